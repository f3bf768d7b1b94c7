// The main window's side of the control set-up: the set-up routines of the
// lower layer name a handler of this window for each control they prepare,
// and attachHandler connects it (once per control and name, whoever asks
// again).  Also the edit documents handed back by closed documents, which
// are deleted at idle time once no view shows them.
#include <QDockWidget>
#include <QEvent>
#include <QTabBar>
#include <QVariant>

#include <algorithm>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "editor/edittools/KyLineFlash.h"
#include "editor/typing/KyCommandDispatch.h"
#include "mainwindow/KyDocumentTabBar.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// The property that lists the handlers attached to a control.
constexpr char kAttachedHandlers[] = "attachedHandlers";
// The property that keeps the overwrite mode an edit view showed last.
constexpr char kOverwriteSeen[] = "overwriteSeen";
// Moves this soon after the first idle pass are the saved layout being restored.
constexpr int64_t kLayoutRestoreMs = 3000;

// Calls the window's move handler for every move of the control it watches,
// while that window is the program's (not once its destructor has begun).
class MoveWatcher : public QObject {
public:
    MoveWatcher(TQVLMWForm *form, QObject *control) : QObject(control), m_form(form), m_services(form) {}
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Move && gMainForm == m_services) m_form->SPXToolbarMove(watched);
        return false;
    }

private:
    TQVLMWForm *m_form;
    const KyMainWindowServices *m_services;
};

} // namespace

QStringList TQVLMWForm::attachedHandlers(const QObject *control)
{
    return control ? control->property(kAttachedHandlers).toStringList() : QStringList();
}

void TQVLMWForm::attachHandler(QObject *control, const char16_t *handler)
{
    if (!control || !handler) return;
    const QString name = QString::fromUtf16(handler);
    QStringList attached = attachedHandlers(control);
    if (attached.contains(name)) return;
    attached << name;
    control->setProperty(kAttachedHandlers, attached);

    auto *view = qobject_cast<KyEditView *>(control);
    auto *tabs = qobject_cast<QTabBar *>(control);
    if (name == QLatin1String("EditEnter") && view) {
        // The window's event filter follows the focus (and claims the
        // program's shortcuts from the editor); installing it again is harmless.
        view->installEventFilter(this);
    } else if ((name == QLatin1String("EditGetLineAttributes") ||
                name == QLatin1String("StructureEditGetLineAttributes")) &&
               view) {
        KyLineFlash::attach(view);
    } else if (name == QLatin1String("LMDEdit1BeforeCommand") && view) {
        // Both command hooks ride on one dispatch.
        KyCommandDispatch::attach(view, &typingHooks());
    } else if (name == QLatin1String("LMDEditStatusChanged") && view) {
        connect(view, &QsciScintilla::cursorPositionChanged, this,
                [this, view] { LMDEditStatusChanged(view, EDIT_STATUS_CURSOR); });
        // The view tells a change of mode (the Insert key) only as an update
        // of its display: compared with the mode seen last.
        connect(view, &QsciScintillaBase::SCN_UPDATEUI, this, [this, view] {
            const bool overwrite = view->overwriteMode();
            if (view->property(kOverwriteSeen).toBool() == overwrite) return;
            view->setProperty(kOverwriteSeen, overwrite);
            LMDEditStatusChanged(view, EDIT_STATUS_SETTINGS);
        });
    } else if (name == QLatin1String("LMDDocChanged") && view) {
        connect(view, &QsciScintilla::modificationChanged, this, [this, view] {
            if (view->editDocument()) LMDDocChanged(view->editDocument());
        });
    } else if (name == QLatin1String("TabControlChange") && tabs) {
        connect(tabs, &QTabBar::currentChanged, this, [this, tabs] { TabControlChange(tabs); });
    } else if (name == QLatin1String("RzTabControl1MouseDown")) {
        if (auto *documentTabs = qobject_cast<KyDocumentTabBar *>(control))
            connect(documentTabs, &KyDocumentTabBar::middleClicked, this, [this, documentTabs](int index) {
                if (fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(documentTabs, index))
                    closeFileTab(documentTabs, doc, KyDocumentsController::CLOSE_OFFER_CANCEL);
            });
    } else if (name == QLatin1String("SPXToolbarMove")) {
        control->installEventFilter(new MoveWatcher(this, control));
    }
    // The other names are recorded only.  Popups are connected by the set-up
    // routine itself from the menu of that name; the shell views and the
    // results trees connect their own signals, since those handlers need to
    // know which view of several sent them.
}

void TQVLMWForm::LMDEditStatusChanged(KyEditView *view, unsigned changes)
{
    if (isShuttingDown() || !prg || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) return;
    if (view != m_activeEditView) return;
    updateStatusBar(((changes & EDIT_STATUS_CURSOR) ? SB_CARET : 0) |
                    ((changes & EDIT_STATUS_SETTINGS) ? SB_INSERT_MODE : 0));
}

void TQVLMWForm::SPXToolbarMove(QObject *)
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle) return;
    if (now() - firstIdleTick > kLayoutRestoreMs) mwFlags |= MW_LAYOUT_MOVED;
}

// ---------------------------------------------------------------------------
// edit documents of closed documents

void TQVLMWForm::retireEditDocument(KyEditDocument *document)
{
    if (!document) return;
    if (std::find(m_retiredEditDocuments.begin(), m_retiredEditDocuments.end(), document) ==
        m_retiredEditDocuments.end())
        m_retiredEditDocuments.push_back(document);
}

void TQVLMWForm::deleteRetiredEditDocuments(bool all)
{
    std::vector<KyEditDocument *> kept;
    std::vector<KyEditDocument *> retired;
    retired.swap(m_retiredEditDocuments);
    for (KyEditDocument *d : retired) {
        if (!all && !d->views().empty())
            kept.push_back(d); // still shown: a later pass takes it
        else
            delete d;
    }
    // Anything retired meanwhile stays listed too.
    m_retiredEditDocuments.insert(m_retiredEditDocuments.end(), kept.begin(), kept.end());
}
