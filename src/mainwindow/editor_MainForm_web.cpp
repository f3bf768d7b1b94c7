// Web documents in the main window: File > Open from the Web, addresses that
// reach addNewFileTab, and the completion that turns a received page into a
// tab.  The fetch itself and its failure rules live in documents/web; this
// file only says how a received file becomes a document here.  The opener's
// callbacks hold the window weakly: a fetch may outlive it at exit.
#include <QFile>
#include <QPointer>

#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebOpen.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using A = AddNewFileTabArgsClass;

// The open arguments an address carries to its fetch's completion.
class WebTabArgs : public KyRequestTabArgs {
public:
    A args;
};

bool openReceived(TQVLMWForm &w, const QString &file, fileinfoextraclass *request)
{
    std::unique_ptr<KyRequestTabArgs> carried;
    A own;
    A *args = &own;
    if (request->state & fileinfoextraclass::STATE_OPEN_WITH_ARGS) {
        // The tab arguments end with this open, whatever it gives.
        carried = std::move(request->tabArguments);
        auto *tab = dynamic_cast<WebTabArgs *>(carried.get());
        if (!tab) return false;
        args = &tab->args;
        args->flags |= A::FLAG_NO_FOREGROUND;
    } else {
        own.set_filename(StrStore(file));
        own.flags = TQVLMWForm::WEB_OPEN_FLAGS;
    }
    args->set_fiecptr(request);
    w.addNewFileTab(*args);
    if (args->tempstring()) QFile::remove(QString::fromUtf16(args->tempstring()->c_str()));
    if (fileinfoclass *doc = args->addedfic(); doc && !carried) doc->setReadOnly(false);
    // Taken over by the new document (or deleted with it after a failed load).
    return args->requestRecord == nullptr;
}

// A failed fetch's body: a changed untitled document without a request, so
// it can neither pass for the page nor be reloaded as it.
void openResponse(TQVLMWForm &w, const QString &file)
{
    A args;
    args.set_filename(StrStore(file));
    args.flags = A::FLAG_TEMPORARY_COPY | A::FLAG_NO_SCREENING;
    w.addNewFileTab(args);
}

KyWebOpen::Opener opener(TQVLMWForm *window)
{
    QPointer<TQVLMWForm> w(window);
    KyWebOpen::Opener o;
    o.owner = window;
    o.mayOpen = [w] { return w && !w->isShuttingDown(); };
    o.openDocument = [w](const QString &file, fileinfoextraclass *request) {
        return w && openReceived(*w, file, request);
    };
    o.openResponse = [w](const QString &file) {
        if (w && !w->isShuttingDown()) openResponse(*w, file);
    };
    return o;
}

} // namespace

void TQVLMWForm::FileOpenFromTheWebClick()
{
    if (!prg || !prg->vol.firstIdle.load() || isShuttingDown()) return;
    KyWebOpen::FileOpenFromTheWeb(this, opener(this));
}

int32_t TQVLMWForm::openUsingFIEC(fileinfoextraclass *request, const QString &stem, unsigned flags)
{
    return KyWebOpen::openUsingFIEC(request, stem, flags, opener(this));
}

void TQVLMWForm::openUsingFIEComplete(fileinfoextraclass *request)
{
    if (request) KyWebOpen::openUsingFIEComplete(*request, opener(this));
}

int TQVLMWForm::addNewFileTabWebStep(A &args)
{
    fileinfoextraclass *request = nullptr;
    if ((args.flags & A::FLAG_FETCH_REQUEST) && args.fetchRequest) {
        request = args.fetchRequest;
        args.requestRecord = args.fetchRequest = nullptr;
    } else {
        request = new fileinfoextraclass();
        request->url = StrStore(args.nameText);
    }
    QTabBar *tabs = args.tabControl;
    auto makeArgs = [tabs](const QString &file) {
        auto carried = std::make_unique<WebTabArgs>();
        carried->args.set_filename(StrStore(file));
        carried->args.tabControl = tabs;
        carried->args.flags = WEB_TAB_ARGS_FLAGS;
        return std::unique_ptr<KyRequestTabArgs>(std::move(carried));
    };
    if (KyWebOpen::openWithTabArguments(request, QStringLiteral("QVLAddNewHTTP"), makeArgs, opener(this)) < 0)
        return KyDocumentsController::OPEN_WEB_FAILED;
    return KyDocumentsController::OPEN_OK;
}
