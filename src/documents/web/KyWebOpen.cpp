// Open from the Web and the completion of its fetch.
#include "documents/web/KyWebOpen.h"

#include <QFile>
#include <QFileInfo>

#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_neighbours.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "documents/web/TOpenFromWebForm.h"
#include "documents/web/TUpdateCheckForm.h"

namespace {

// Starts a web fetch into a fresh receive file and, when it completes, hands the file and its
// request record to the opener's callback. Both entry points set the state, attach the callbacks
// and call openFromWeb, which returns while the fetch still runs. From then on the completion
// handler owns the record: it goes to the new document or is deleted there. The receive file is
// removed on either path.
void attach(fileinfoextraclass &r, const KyWebOpen::Opener &opener)
{
    r.onOpenComplete = [opener](fileinfoextraclass &done) { KyWebOpen::openUsingFIEComplete(done, opener); };
    r.onOpenServerResponse = opener.openResponse;
}

} // namespace

int32_t KyWebOpen::openUsingFIEC(fileinfoextraclass *request, const QString &stem, unsigned flags, const Opener &opener)
{
    if (!request) return fileinfoextraclass::RESULT_FAILED;
    fileinfoextraclass *used = request;
    if (flags & OPEN_COPY) {
        used = new fileinfoextraclass();
        *used = *request;
    }
    const QString file = KyWebFetch::receiveFilePath(stem);
    used->receiveFile = StrStore(file);
    // Plain assignment also drops STATE_SYNCHRONOUS, with which openFromWebFinish would skip the
    // completion callback.
    used->state = fileinfoextraclass::STATE_OPEN_NEW_TAB;
    attach(*used, opener);
    const int32_t result = file.isEmpty() ? fileinfoextraclass::RESULT_FAILED : used->openFromWeb();
    // A start that failed brings no completion, so the record is freed here. With OPEN_COPY that
    // is the copy, and the caller keeps its own.
    if (result < 0) {
        if (!file.isEmpty()) QFile::remove(file);
        delete used;
    }
    return result;
}

int32_t KyWebOpen::openWithTabArguments(fileinfoextraclass *request, const QString &stem, const TabArgsMaker &makeArgs,
                                        const Opener &opener)
{
    if (!request) return fileinfoextraclass::RESULT_FAILED;
    const QString file = KyWebFetch::receiveFilePath(stem);
    request->receiveFile = StrStore(file);
    request->state = fileinfoextraclass::STATE_OPEN_WITH_ARGS;
    // Runs before the fetch, so the path names a file still without content, or is empty when none
    // could be made.
    if (makeArgs) request->tabArguments = makeArgs(file);
    attach(*request, opener);
    const int32_t result = file.isEmpty() ? fileinfoextraclass::RESULT_FAILED : request->openFromWeb();
    if (result < 0) {
        if (!file.isEmpty()) QFile::remove(file);
        delete request;
    }
    return result;
}

void KyWebOpen::openUsingFIEComplete(fileinfoextraclass &request, const Opener &opener)
{
    const QString file = QString::fromUtf16(request.receiveFile.c_str());
    bool taken = false;
    if ((!opener.mayOpen || opener.mayOpen()) && request.result >= 0 && QFileInfo::exists(file)) {
        // An empty body only adds a message; the document is still opened below.
        if (QFileInfo(file).size() == 0 && request.showDocumentIsEmptyMessage()) {
            if (gMainForm) gMainForm->setStatusBarText(u"Document is empty.", 24);
            QWidget *owner = request.hasProgressForm() ? static_cast<QWidget *>(request.getProgressForm())
                                                       : opener.owner;
            KyTaskDialogMBW(owner, StrStore(u""), u"Quorvale: Document Empty", MB_ICONINFORMATION,
                            u"Document is empty.", nullptr);
        }
        constexpr uint32_t OPEN_MODES = fileinfoextraclass::STATE_OPEN_NEW_TAB |
                                        fileinfoextraclass::STATE_OPEN_WITH_ARGS;
        if ((request.state & OPEN_MODES) && request.isTextEditable() && opener.openDocument) {
            // The document takes the request over when it is made.
            request.onOpenComplete = nullptr;
            taken = opener.openDocument(file, &request);
        }
    }
    // Runs even when the document was opened, so openDocument must have finished with the file
    // when it returns.
    QFile::remove(file);
    if (!taken) delete &request;
}

void KyWebOpen::FileOpenFromTheWeb(QWidget *owner, const Opener &opener)
{
    TOpenFromWebForm form(owner);
    form.mode = TOpenFromWebForm::MODE_OPEN;
    if (form.exec() != QDialog::Accepted) return;
    // Flags 0 passes the form's request itself, uncopied; it must outlive the form, which is gone
    // while the fetch runs.
    openUsingFIEC(form.getFileInfoExtraClass(), QStringLiteral("QVLOpenFromWeb"), 0, opener);
}
