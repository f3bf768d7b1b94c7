// The drop window: taking local files, working through them one by one
// between event-loop turns, and its popup menu.
#include "app/dragdrop/DragDropForm.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/KyShippedData.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/dragdrop/DragDropToolForm.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "app/prgconfigclass.h"

namespace {

using O40 = prgconfigclass::Flags40Bits;
namespace calls = KyEngineCalls;

// The engine's options dialog flags, and the configuration editor's, from here.
constexpr unsigned ENGINE_DIALOG_FLAGS = 4;

// Zero without a program or configuration, which OnDragDrop() treats as no action chosen.
uint32_t dropActions() { return prg && prg->config ? prg->config->Flags40 : 0; }

void mainWindowStatus(const QString &text, unsigned flags)
{
    // The temporary StrStore lives until the call returns, so the pointer from c_str() is good
    // only during it.
    if (gMainForm) gMainForm->setStatusBarText(StrStore(text).c_str(), flags);
}

QPixmap programIcon(const QWidget *w)
{
    // A missing or unreadable picture gives a null pixmap, and the style's desktop icon stands in,
    // so the window still has something to grab.
    const QPixmap shipped(KyShippedDataPath(QStringLiteral("quorvale.png")));
    if (!shipped.isNull())
        return shipped.scaled(TDragDropForm::kIconSize, TDragDropForm::kIconSize, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    return w->style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(TDragDropForm::kIconSize);
}

} // namespace

// ---------------------------------------------------------------------------
// the engine's answers

int KyEngineDropJobs::runTool(QWidget *owner, int tool) { return ::runTool(owner, tool, KyJobRunner::FILE_MODE); }

// Takes no path: processNext() puts it into prg->vol.validationPath beforehand. The leading :: is
// needed because the method hides the global function of the same name.
int KyEngineDropJobs::runValidation() { return ::runValidation(nullptr, 0, KyJobRunner::FILE_MODE); }

bool KyEngineDropJobs::pauseBetweenValidations()
{
    // Without a program or a bound engine there is no setting to read, and the files follow each
    // other without a pause.
    if (!prg || !KyEngine::isBound()) return false;
    return calls::getFlag(prg->cfghandle(), QVE_CFG_FLAGS_1003, QVE_CFG1003_WAIT_BETWEEN_DROPS) == 0;
}

// ---------------------------------------------------------------------------
// the window

TDragDropForm::TDragDropForm(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_jobs(std::make_shared<KyEngineDropJobs>())
{
    setObjectName(QStringLiteral("TDragDropForm"));
    setWindowTitle(QStringLiteral("Quorvale Drag and Drop Window"));
    if (prg) prg->KyInitializeForm(this);
    setAcceptDrops(true);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(programIcon(this));
    Image1->setFixedSize(kIconSize, kIconSize);
    // The window takes the image's mouse events (drag, double click, menu).
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    setFixedSize(kIconSize, kIconSize);
    // The window is the timer's context, so a pause still running when the window is destroyed
    // never calls back into it. setPauser() can replace this, but a replacement must call next, or
    // the drop stays unfinished and further drops are refused.
    m_pauser = [this](int ms, std::function<void()> next) { QTimer::singleShot(ms, this, std::move(next)); };
    buildMenu();
}

TDragDropForm::~TDragDropForm() = default;

void TDragDropForm::setPauser(Pauser pauser) { m_pauser = std::move(pauser); }

void TDragDropForm::setJobs(std::shared_ptr<KyDropJobs> jobs) { m_jobs = std::move(jobs); }

void TDragDropForm::buildMenu()
{
    DragDropPopupMenu = new QMenu(this);
    DragDropPopupMenu->setObjectName(QStringLiteral("DragDropPopupMenu"));
    // Makes one menu entry and connects its handler; keys may be null for an entry without a
    // shortcut.
    auto add = [this](const char *name, const char *caption, const char *keys, auto handler) {
        QAction *a = DragDropPopupMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QLatin1String(name));
        if (keys) {
            a->setShortcut(QKeySequence(QLatin1String(keys)));
            a->setShortcutContext(Qt::WindowShortcut);
            // Adding the action to the window as well lets the shortcut work while the menu is
            // closed, as long as this window is active.
            addAction(a);
        }
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    RevalidateLastDocument = add("RevalidateLastDocument", "&Revalidate Last Document", "F12",
                                 [this] { KyRevalidateLastDocument(this); });
    HideWindow = add("HideWindow", "&Hide Window", nullptr, [] {
        if (gMainForm) gMainForm->HideDragDropWindowClick();
    });
    UseSelectedTool = add("UseSelectedTool", "Use Selected &Tool on Dropped Files", nullptr, [] {
        if (gMainForm) gMainForm->DragDropUseToolClick();
    });
    UseValidator = add("UseValidator", "Use &Validator on Dropped Files", "Ctrl+F2", [] {
        if (gMainForm) gMainForm->DragDropUseValidatorClick();
    });
    DragDropOptions = add("DragDropOptions", "&Drag and Drop Options...", nullptr,
                          [this] { ShowDragDropToolForm(this, KY_CHOOSER_OVER_DROP_WINDOW); });
    ValidatorEngineOptions = add("ValidatorEngineOptions", "Validator &Engine Options...", "Ctrl+F4",
                                 [this] { ShowValidatorOptions(this, ENGINE_DIALOG_FLAGS); });
    ConfigurationEditor = add("ConfigurationEditor", "C&onfiguration Editor...", "Ctrl+F5",
                              [this] { ShowHTMLConfigurationEditor(this, ENGINE_DIALOG_FLAGS, KY_OWNER_DRAG_DROP); });
    BatchWizard = add("BatchWizard", "&Vidar Ozidov", "F2", [] {
        if (gMainForm) gMainForm->ToolsBatchWizardClick();
    });
    UseSelectedTool->setCheckable(true);
    UseValidator->setCheckable(true);
    // The ticks and the enabled state are refreshed only when the menu is about to open, not when
    // the configuration changes.
    connect(DragDropPopupMenu, &QMenu::aboutToShow, this, &TDragDropForm::DragPopupMenuPopup);
}

void TDragDropForm::DragPopupMenuPopup()
{
    // A click flips a checkable action by itself, so the ticks are set again from the
    // configuration each time. setChecked() does not emit triggered, so no handler runs from here.
    UseValidator->setChecked(dropActions() & O40::DROP_USE_VALIDATOR);
    UseSelectedTool->setChecked(dropActions() & O40::DROP_USE_DEFAULT_TOOL);
    RevalidateLastDocument->setEnabled(prg && prg->dragDropTool && prg->dragDropTool->lastValidatedFile.isNotEmpty());
}

// ---------------------------------------------------------------------------
// mouse and drops

void TDragDropForm::mousePressEvent(QMouseEvent *event)
{
    // A press alone only marks where a drag would start: a move taken over
    // at the press would swallow the release, and with it a double click and
    // the focus that F12 needs.
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->globalPosition().toPoint();
        m_dragging = true;
    }
    QWidget::mousePressEvent(event);
}

void TDragDropForm::mouseMoveEvent(QMouseEvent *event)
{
    // A move without the left button held means the release went elsewhere; the drag ends here
    // instead of sticking to the mouse.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    // m_dragFrom stays put on this return, so small steps add up until together they reach the
    // distance.
    if ((at - m_dragFrom).manhattanLength() < QApplication::startDragDistance()) return;
    // Wayland lets only the compositor move a window; elsewhere the window
    // follows the mouse itself, which every window manager allows.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && windowHandle() &&
        windowHandle()->startSystemMove()) {
        // From here the compositor moves the window and may keep the release to itself, so the
        // drag is ended now.
        m_dragging = false;
        return;
    }
    // Shifts the window by the mouse's way since m_dragFrom: from 110,110 to 125,110 takes a
    // window at 100,100 to 115,100. m_dragFrom must then follow, or the next move would count the
    // same 15 again.
    move(pos() + at - m_dragFrom);
    m_dragFrom = at;
}

void TDragDropForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TDragDropForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is left out because it would treat the second click as a press and start a
    // drag. trigger() does nothing while the action is disabled.
    if (event->button() == Qt::LeftButton) RevalidateLastDocument->trigger();
}

void TDragDropForm::contextMenuEvent(QContextMenuEvent *event) { DragDropPopupMenu->popup(event->globalPos()); }

void TDragDropForm::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; the main window owns it.
    event->ignore();
    hide();
}

namespace {

// The local files of a drop; empty when anything else is in it.
QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl &url : data->urls()) {
        // One remote address refuses the whole drop: two local files and a web link give an empty
        // list, not two files.
        if (!url.isLocalFile()) return {};
        files << url.toLocalFile();
    }
    return files;
}

} // namespace

void TDragDropForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused while an earlier drop is being worked on, so the pointer shows it before the user
    // lets go.
    if (!m_processing && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDragDropForm::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    // OnDragDrop() may show boxes and work through the files before it returns, and the event is
    // accepted only afterwards. False means that another drop is still in progress.
    if (files.isEmpty() || !OnDragDrop(files)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------
// processing

bool TDragDropForm::OnDragDrop(const QStringList &paths)
{
    // Boxes and pauses let the event loop run, so a second drop can arrive in the middle; the flag
    // keeps it from replacing m_paths. Once it is set, each way out must go through finish(),
    // which clears it.
    if (m_processing) return false;
    if (paths.isEmpty()) return true;
    m_processing = true;
    setCursor(Qt::BusyCursor);
    raise();
    activateWindow();
    // Both choices are read once per drop, so a change in the menu during the work counts from the
    // next drop on.
    m_useValidator = dropActions() & O40::DROP_USE_VALIDATOR;
    m_useTool = dropActions() & O40::DROP_USE_DEFAULT_TOOL;
    if (!m_useValidator && !m_useTool) {
        KyTaskDialogMBW(this,
                        u"You must first choose whether you want to use the dragged and dropped file(s) with the "
                        u"validator, the default tool, or both. You can choose this from the Drag and Drop Menu.",
                        u"Quorvale: Drag And Drop Action Not Specified", MB_SETFOREGROUND | MB_ICONINFORMATION,
                        u"Need to specify drag and drop action.", nullptr);
        finish();
        return true;
    }
    // The chooser comes up only when the tool is to be used and its flag is set. Cancelling it
    // drops the validator's part as well, yet returns true, since the drop was dealt with.
    if (m_useTool && prg && prg->dragDropTool && (prg->dragDropTool->flags & TDragDropToolForm::FLAG_SHOW_CHOOSER) &&
        ShowDragDropToolForm(this, KY_CHOOSER_OVER_DROP_WINDOW) == TDragDropToolForm::kCancelled) {
        finish();
        return true;
    }
    // The cast gives null when there is no main form or it is not a widget, and then only this
    // window shows the busy cursor.
    if (QWidget *main = dynamic_cast<QWidget *>(gMainForm)) main->setCursor(Qt::BusyCursor);
    m_paths = paths;
    m_next = 0;
    processNext();
    return true;
}

// Runs from m_next to the end, or up to a pause, after which the pauser calls it again and it goes
// on from the members. With three files and pauses on it works on file 1, waits, file 2, waits,
// file 3, and finishes without a last wait.
void TDragDropForm::processNext()
{
    const int count = int(m_paths.size());
    while (m_next < count) {
        // Counted up before the work, so n is the file's number from 1 and its index is n - 1; a
        // call after a pause starts at the next file.
        const int n = ++m_next;
        const QString &path = m_paths.at(n - 1);
        // The second of five files reads like [2<>5] page.html. The name is filled in last, so a
        // percent sign in it is not taken for a place marker.
        const QString progress =
            QStringLiteral("[%1<>%2] %3").arg(n).arg(count).arg(path.section(QLatin1Char('/'), -1));
        setToolTip(progress);
        mainWindowStatus(progress, 0);
        // Must be set before the jobs run, as neither of them is handed the path.
        if (prg) prg->vol.validationPath = StrStore(path);
        // A negative result is a failure. If the user goes on after it, the validator still gets
        // the same file; a No leaves the loop for finish().
        if (m_useTool && m_jobs->runTool(this, prg && prg->dragDropTool ? prg->dragDropTool->tool : 1) < 0 &&
            !reportFailure(QStringLiteral("An error occurred attempting to use the tool on the document \""), path,
                           u"Quorvale: Error Using Tool On Dropped File", u"Error using tool."))
            break;
        if (m_useValidator && m_jobs->runValidation() < 0 &&
            !reportFailure(QStringLiteral("An error occurred attempting to validate the document \""), path,
                           u"Quorvale: Error Using Validator On Dropped File", u"Error validating document."))
            break;
        if (m_useValidator && n < count && m_jobs->pauseBetweenValidations()) {
            m_pauser(kPauseMs, [this] { processNext(); });
            return;
        }
    }
    finish();
}

bool TDragDropForm::reportFailure(const QString &start, const QString &path, const char16_t *caption,
                                  const char16_t *instruction)
{
    // m_next already counts the current file, so it equals the size at the last one. Nothing is
    // left to ask about then: the box only informs, and true lets the loop end by itself.
    if (m_next >= m_paths.size()) {
        KyTaskDialogMBW(this, StrStore(start + path + QStringLiteral("\".")), caption, MB_SETFOREGROUND | MB_ICONERROR,
                        instruction, nullptr);
        return true;
    }
    const QString text = start + path +
                         QStringLiteral("\".\n\nDo you want to continue processing the rest of the dropped files?");
    // Any answer but No goes on with the remaining files.
    return KyTaskDialogMBW(this, StrStore(text), caption, MB_SETFOREGROUND | MB_ICONERROR | MB_YESNO,
                           u"Continue processing?", nullptr) != IDNO;
}

// The common end of a drop, also of one given up before the first file. The state is reset before
// the signal goes out, so a receiver of dropFinished can start the next drop at once.
void TDragDropForm::finish()
{
    m_paths.clear();
    m_next = 0;
    m_processing = false;
    unsetCursor();
    setToolTip(QString());
    if (QWidget *main = dynamic_cast<QWidget *>(gMainForm)) main->unsetCursor();
    if (gMainForm) gMainForm->checkForFileTimeChange(0, nullptr);
    emit dropFinished();
}
