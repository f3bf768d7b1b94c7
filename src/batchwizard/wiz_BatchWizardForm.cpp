// The batch window's frame: its controls, the one table of menu commands
// (each command one QAction, shared by the menus, the popups and the
// toolbar), the idle refresh of the commands, the view toggles, closing,
// showing and dropping files.
#include "batchwizard/wiz_BatchWizardForm.h"
#include "app/edit/KyWordWrap.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "app/BatchWizClass.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/helpers/KyHelpers.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyRegistry.h"

// Null while no batch window exists. The constructor sets it after the controls and menus are
// built, so code that finds it non-null can use them; the destructor clears it again.
TBatchWizardForm *BatchWizardForm = nullptr;
// A replaceable hook. It asks for the state of the keys at the moment of the call, not the state
// as of the last event this program handled, so it gives the right answer between events too.
std::function<bool()> TBatchWizardForm::shiftHeld = [] {
    return (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
};
// A replaceable hook around the folder dialog. It blocks until the user has chosen, and the result
// is an empty string when the dialog is cancelled, so a caller must test for that before using the
// path.
std::function<QString(QWidget *, const QString &)> TBatchWizardForm::folderPicker = [](QWidget *owner,
                                                                                       const QString &start) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select Folder Target to Add"), start);
};
// Milliseconds since the first call, plus a million. The first call starts the clock and returns
// about 1000000, so a stored stamp of 0 counts as long past and a test such as the one in OnIdle
// passes at once. The value has no relation to the time of day.
std::function<uint64_t()> TBatchWizardForm::tick = [] {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return uint64_t(clock.elapsed()) + 1000000; // never near 0
};

namespace {

using F = TBatchWizardForm;
// The constructor reads the layout value directly under this key and the recent lists under its
// "Reopen" subkey; the destructor and exiting() write them back to the same places.
constexpr const char16_t *kWizardKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard";
constexpr const char16_t *kLayoutValue = u"BatchWizardLayout";
// Given to both saveState and restoreState. Qt refuses a stored state whose version differs, so
// raising this number makes old stored layouts be ignored instead of being applied to toolbars
// they no longer fit.
constexpr int kLayoutVersion = 1;
// Starting widths in pixels, not scaled for the screen. The larger of this and columnMinimum() is
// used: the first column starts at 125 on a 96 dpi screen, but at 150 on a 144 dpi one, where its
// minimum of 100 grows to 150.
constexpr int kColumnWidths[F::kColumnCount] = {125, 40, 45, 55, 300};
// Minimum widths at 96 dpi; columnMinimum() scales them to the screen. Both arrays are indexed by
// column, so a new column needs an entry in each.
constexpr int kColumnMinimums[F::kColumnCount] = {100, 40, 45, 55, 200};
// Counted from zero. For these two columns the minimum also depends on the text they must show
// whole.
constexpr int kFlagsColumn = 2, kResultsColumn = 3;
// A cell's margins and the header's sort arrow around its text.
constexpr int kCellPadding = 24;
// Pixels added to the toolbar's size hint when the constructor chooses the window width.
constexpr int kToolbarSlack = 48;

// Owned by the main window, the window is one the window manager keeps above
// it (X11 names the owner only for the dialog type), with the title bar of a
// main window.  The owner is the window manager's, not a Qt parent: a job
// disables the main window, and would disable every child window with it.
constexpr Qt::WindowFlags kOwnedWindowFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// A dialog opened while the batch window was the active one hands the
// activation back to it when it closes: the window manager would otherwise
// give it to the main window, and the batch window would be lost behind it.
class DialogReturn : public QObject {
public:
    // The filter sits on the application, because dialogs are created in many places and nobody
    // announces them to this window. As a child of the window the object is deleted with it, and
    // Qt then drops the filter.
    explicit DialogReturn(QWidget *window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

protected:
    // Only watches: the result is false on every path, so no event is withheld from its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cheapest test comes first, since every event of the program's widgets passes through
        // here.
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
        // A dialog embedded in another widget is no window of its own and takes no activation, so
        // isWindow() rules it out.
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow()) return false;
        if (event->type() == QEvent::Show) {
            // At this moment the new dialog has not been activated yet, so activeWindow() still
            // names the window it was opened from. The parent test adds dialogs that belong to the
            // batch window but open while another window is active.
            if (QApplication::activeWindow() == m_window || dialog->parentWidget() == m_window)
                m_dialogs.insert(dialog);
        } else if (m_dialogs.remove(dialog) && m_window->isVisible()) {
            // Put off to the next turn of the event loop, when the closing of the dialog is over
            // and the window manager's own choice can be overridden. With m_window as context the
            // call is dropped if the window is destroyed first.
            QTimer::singleShot(0, m_window, [w = m_window] {
                // Checked again because things may have changed since the hide: the window may be
                // hidden by now, or one dialog may have been followed at once by another modal
                // one, which must keep the activation.
                if (!w->isVisible() || QApplication::activeModalWidget()) return;
                w->raise();
                w->activateWindow();
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    // The pointers serve as keys and are not followed. remove() tells whether the dialog was noted
    // at its show, so a dialog opened from elsewhere does not pull the batch window to the front.
    QSet<QObject *> m_dialogs;
};

// One row of the command table.
struct Command {
    // Item and Check rows create a new action, Check with a check mark. Shared creates nothing: it
    // puts an action made by an earlier row into a second place, so text, icon and enabled state
    // stay the same in both.
    enum Kind { Item, Check, Submenu, Separator, Shared };
    Kind kind;
    // Becomes the object name and is the key for action(), iconOf() and the menu map. Renaming a
    // row means changing the strings in those lookups too, as the compiler does not check them.
    const char *name;
    const char *caption;
    const char *shortcut;
    // A submenu must have its own row above the rows that name it here, because the table is read
    // once from top to bottom.
    const char *parent; // "bar", a submenu, a popup or "toolbar"
    // A plain function pointer, so a handler can capture nothing; the window and the triggered
    // action arrive as arguments. It is null for rows that run no command.
    void (*handler)(F *, QObject *sender);
    // Text for the status bar and the tooltip. buildMenus appends the shortcut where the row has
    // one.
    const char *hint = nullptr;
};

// Wraps a statement list in a lambda without captures, which converts to the handler pointer.
// Semicolons may separate statements, but a comma outside parentheses would be taken as the start
// of a second macro argument.
#define H(body)            \
    [](F *w, QObject *s) { \
        (void)s;           \
        body;              \
    }
// clang-format off
const Command kCommands[] = {
    {Command::Submenu, "FileMenu", "&File", nullptr, "bar", nullptr},
    {Command::Item, "FileNew", "&New List", "Ctrl+N", "FileMenu", H(w->FileNewClick()), "Create a new target list."},
    {Command::Item, "FileOpen", "&Open List...", "Ctrl+O", "FileMenu", H(w->openFileAux(s, nullptr, F::OPEN_DIALOG)), "Open a target list."},
    {Command::Submenu, "FileRecentLists", "Recent &Lists", nullptr, "FileMenu", nullptr},
    {Command::Separator, "FileSep1", nullptr, nullptr, "FileMenu", nullptr},
    {Command::Item, "FileSave", "&Save List", "Ctrl+S", "FileMenu", H(w->FileSaveClick()), "Save the target list."},
    {Command::Item, "FileSaveAs", "Save List &As...", "Shift+Ctrl+S", "FileMenu", H(w->FileSaveAsClick()), "Save the target list under a new name."},
    {Command::Item, "FileClose", "&Close List", "Ctrl+W", "FileMenu", H(w->FileCloseClick()), "Close the target list."},
    {Command::Separator, "FileSep2", nullptr, nullptr, "FileMenu", nullptr},
    {Command::Item, "FileStartProcessing", "S&tart Processing", "F6", "FileMenu", H(w->FileStartProcessingClick(s)), "Start processing the target list."},
    {Command::Item, "FilePauseProcessing", "Pa&use Processing", nullptr, "FileMenu", H(w->FilePauseProcessingClick()), "Pause processing."},
    {Command::Item, "FileStopProcessing", "Stop &Processing", "F7", "FileMenu", H(w->FileStopProcessingClick()), "Stop processing."},
    {Command::Separator, "FileSep3", nullptr, nullptr, "FileMenu", nullptr},
    {Command::Item, "FileReopenLastReport", "&Reopen Last Report", "Ctrl+R", "FileMenu", H(w->FileReopenLastReportClick()), "Open the last report."},
    {Command::Separator, "FileSep4", nullptr, nullptr, "FileMenu", nullptr},
    {Command::Item, "FileExit", "E&xit Vidar Ozidov", nullptr, "FileMenu", H(w->FileExitClick()), "Close the Vidar Ozidov window."},

    {Command::Submenu, "ViewMenu", "&View", nullptr, "bar", nullptr},
    {Command::Check, "ViewLargeIcons", "&Large Icons", nullptr, "ViewMenu", H(prg->batchWiz->Flags40 ^= BatchWizClass::F40_LARGE_ICONS)},
    {Command::Check, "ViewToolbar", "&Toolbar", nullptr, "ViewMenu", H(prg->batchWiz->Flags40 ^= BatchWizClass::F40_TOOLBAR; w->KyUpdateWindowState(0))},

    {Command::Submenu, "TargetMenu", "&Target", nullptr, "bar", nullptr},
    {Command::Submenu, "Selection", "Selection", nullptr, "TargetMenu", nullptr},
    {Command::Item, "SetProcesstoYes1", "Set Process to &Yes", "Ctrl+P", "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_PROCESS, true))},
    {Command::Item, "SetProcesstoNo1", "Set Process to &No", "Shift+Ctrl+P", "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_PROCESS, false))},
    {Command::Separator, "SelectionSep1", nullptr, nullptr, "Selection", nullptr},
    {Command::Item, "SetIFlagIncludeSubdirectories1", "&Set I Flag (Include Subfolders)", nullptr, "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_SUBFOLDERS, true))},
    {Command::Item, "ClearIFlagDontIncludeSubdirs1", "&Clear I Flag (Don't Include Subfolders)", nullptr, "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_SUBFOLDERS, false))},
    {Command::Item, "SetNFlagNeverValidateTarget1", "Set N Flag (Never &Validate Target)", nullptr, "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_NEVER_VALIDATE, true))},
    {Command::Item, "ClearNFlag1", "Clear N &Flag", nullptr, "Selection", H(w->setSelectionFlag(BatchWizTargetClass::FLAG_NEVER_VALIDATE, false))},
    {Command::Separator, "SelectionSep2", nullptr, nullptr, "Selection", nullptr},
    {Command::Item, "OpeninEditorFileandURLTargets1", "&Open in Editor (File and URL Targets)", nullptr, "Selection", H(w->OpenInEditorClick())},
    {Command::Separator, "SelectionSep3", nullptr, nullptr, "Selection", nullptr},
    // The Selection menu's "Dele&te" is the Target menu's: one action.
    {Command::Item, "TargetDelete", "Dele&te", "Del", "Selection", H(w->TargetDeleteClick()), "Delete the selected targets."},
    {Command::Separator, "TargetSep1", nullptr, nullptr, "TargetMenu", nullptr},
    {Command::Item, "TargetAddFile", "Add &File(s)", "Ctrl+F", "TargetMenu", H(w->TargetAddFileClick()), "Add file targets."},
    {Command::Item, "TargetAddFolder", "Add Fol&der", "Ctrl+D", "TargetMenu", H(w->TargetAddFolderClick()), "Add a folder target."},
    {Command::Item, "TargetAddURL", "Add &URL", "Ctrl+U", "TargetMenu", H(w->TargetAddURLClick()), "Add a URL target."},
    {Command::Shared, "TargetDelete", nullptr, nullptr, "TargetMenu", nullptr},
    {Command::Separator, "TargetSep2", nullptr, nullptr, "TargetMenu", nullptr},
    {Command::Submenu, "TargetAll", "&All Targets", nullptr, "TargetMenu", nullptr},
    {Command::Item, "TargetAllProcess", "Set Process to &Yes", nullptr, "TargetAll", H(w->TargetAllProcessAux(F::ALL_SET))},
    {Command::Item, "TargetAllNotProcess", "Set Process to &No", nullptr, "TargetAll", H(w->TargetAllProcessAux(F::ALL_CLEAR))},
    {Command::Item, "TargetSelectAll", "&Select All Targets", "Ctrl+A", "TargetMenu", H(w->TargetSelectAllClick(s)), "Select all targets. (Ctrl+A)"},
    {Command::Separator, "TargetSep3", nullptr, nullptr, "TargetMenu", nullptr},
    {Command::Item, "TargetProperties", "P&roperties", "F5", "TargetMenu", H(w->WizardPopupPropertiesClick()), "Show the properties of the selected target."},

    {Command::Submenu, "OptionsMenu", "&Options", nullptr, "bar", nullptr},
    {Command::Check, "OptionsOfflineMode", "O&ffline Mode", nullptr, "OptionsMenu", H(if (QAction *a = w->action("MainOptionsOfflineMode")) a->trigger())},
    {Command::Separator, "OptionsSep1", nullptr, nullptr, "OptionsMenu", nullptr},
    {Command::Item, "OptionsAutoSize", "AutoSize &Columns", nullptr, "OptionsMenu", H(w->WizardPopupAutoSizeClickAux(F::SIZE_FIT))},
    {Command::Separator, "OptionsSep2", nullptr, nullptr, "OptionsMenu", nullptr},
    {Command::Item, "OptionsWizard", "V&idar Ozidov Options...", "F4", "OptionsMenu", H(w->OptionsWizardClick(s)), "Change the Vidar Ozidov options."},
    {Command::Item, "OptionsValidatorEngineOptions", "&Validator Engine Options...", "Ctrl+F4", "OptionsMenu", H(ShowValidatorOptions(w, 4))},
    {Command::Item, "OptionsHTMLConfigurationEditor", "C&onfiguration Editor...", "Ctrl+F5", "OptionsMenu", H(ShowHTMLConfigurationEditor(w, 4, KY_OWNER_BATCH_WIZARD))},

    {Command::Submenu, "HelpMenu", "&Help", nullptr, "bar", nullptr},
    {Command::Item, "HelpWizard", "&Vidar Ozidov Help", "F1", "HelpMenu", H(if (KyEngine::isBound()) KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, u"wizard_main.htm", 0)), "Open the Vidar Ozidov help."},
    {Command::Item, "HelpWizardTips", "Vidar Ozidov &Tips", nullptr, "HelpMenu", H(if (KyEngine::isBound()) KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, u"wizard_tips.htm", 0))},
    {Command::Separator, "HelpSep1", nullptr, nullptr, "HelpMenu", nullptr},
    {Command::Item, "HelpAbout", "&About Quorvale...", nullptr, "HelpMenu", H(if (QAction *a = w->action("MainHelpAboutPMQ")) a->trigger())},

    // The list popup: its own captions for the main menu's commands.
    {Command::Item, "WizardPopupProperties", "P&roperties", nullptr, "WizardPopup", H(w->WizardPopupPropertiesClick())},
    {Command::Item, "WizardPopupOpenInEditor", "&Open in Editor", nullptr, "WizardPopup", H(w->OpenInEditorClick())},
    {Command::Submenu, "WizardPopupAll", "&All Targets", nullptr, "WizardPopup", nullptr},
    {Command::Shared, "TargetAllProcess", nullptr, nullptr, "WizardPopupAll", nullptr},
    {Command::Shared, "TargetAllNotProcess", nullptr, nullptr, "WizardPopupAll", nullptr},
    {Command::Submenu, "WizardPopupSelection", "&Selection", nullptr, "WizardPopup", nullptr},
    {Command::Separator, "WizardPopupSep1", nullptr, nullptr, "WizardPopup", nullptr},
    {Command::Item, "WizardPopupAddFile", "Add &File Target(s)", nullptr, "WizardPopup", H(w->TargetAddFileClick())},
    {Command::Item, "WizardPopupAddFolder", "Add Fol&der Target", nullptr, "WizardPopup", H(w->TargetAddFolderClick())},
    {Command::Item, "WizardPopupAddURL", "Add &URL Target", nullptr, "WizardPopup", H(w->TargetAddURLClick())},
    {Command::Separator, "WizardPopupSep2", nullptr, nullptr, "WizardPopup", nullptr},
    {Command::Shared, "OptionsAutoSize", nullptr, nullptr, "WizardPopup", nullptr},
    {Command::Item, "WizardPopupDelete", "Delete &Target(s)", nullptr, "WizardPopup", H(w->TargetDeleteClick())},
    {Command::Separator, "WizardPopupSep3", nullptr, nullptr, "WizardPopup", nullptr},
    {Command::Item, "WizardPopupStart", "Start Processing", nullptr, "WizardPopup", H(w->FileStartProcessingClick(s))},
    {Command::Item, "WizardPopupStop", "Stop Processing", nullptr, "WizardPopup", H(w->FileStopProcessingClick())},

    // The progress popup.
    {Command::Check, "ProgressAutoScroll", "&Auto Scroll", nullptr, "BatchProgressPopupMenu", H(w->flags ^= F::RUN_AUTO_SCROLL)},
    {Command::Check, "ProgressWordWrap", "&Word Wrap", nullptr, "BatchProgressPopupMenu", H(prg->batchWiz->Flags40 ^= BatchWizClass::F40_WORD_WRAP; w->KyUpdateWindowState(0))},
    {Command::Item, "ProgressSelectAll", "&Select All", nullptr, "BatchProgressPopupMenu", H(w->TargetSelectAllClick(w->BatchProgressPopupMenu))},

    // The toolbar: the menu's actions, and the buttons with a life of their own.
    {Command::Shared, "FileNew", nullptr, nullptr, "toolbar", nullptr},
    {Command::Shared, "FileOpen", nullptr, nullptr, "toolbar", nullptr},
    {Command::Shared, "FileClose", nullptr, nullptr, "toolbar", nullptr},
    {Command::Item, "SaveButton", "Save", nullptr, "toolbar", H(w->FileSaveClick()), "Save the target list."},
    {Command::Separator, "ToolbarSep1", nullptr, nullptr, "toolbar", nullptr},
    {Command::Shared, "OptionsWizard", nullptr, nullptr, "toolbar", nullptr},
    {Command::Shared, "TargetProperties", nullptr, nullptr, "toolbar", nullptr},
    {Command::Item, "TargetAddBtn", "Add Target", nullptr, "toolbar", H(w->TargetAddBtnClick(s)), "Add a target."},
    {Command::Shared, "TargetDelete", nullptr, nullptr, "toolbar", nullptr},
    {Command::Separator, "ToolbarSep2", nullptr, nullptr, "toolbar", nullptr},
    {Command::Item, "StartButton", "Start", nullptr, "toolbar", H(w->FileStartProcessingClick(s))},
    {Command::Item, "StopButton", "Stop", nullptr, "toolbar", H(w->FileStopProcessingClick())},
    {Command::Separator, "ToolbarSep3", nullptr, nullptr, "toolbar", nullptr},
    {Command::Shared, "HelpWizard", nullptr, nullptr, "toolbar", nullptr},
};
// clang-format on
#undef H

// Returns a null icon when the desktop theme lacks the name; an action with such an icon shows its
// text instead.
QIcon themeIcon(const char *name) { return QIcon::fromTheme(QString::fromLatin1(name)); }

// Finds the theme icon for a command's name, or null when the command has none. The names are
// compared exactly: "SaveButton" on the toolbar has an icon, while the menu's "FileSave" stays
// without one.
const char *iconOf(const char *name)
{
    static const std::pair<const char *, const char *> icons[] = {
        {"FileNew", "document-new"},
        {"FileOpen", "document-open"},
        {"FileClose", "document-close"},
        {"SaveButton", "document-save"},
        {"OptionsWizard", "preferences-system"},
        {"TargetProperties", "document-properties"},
        {"TargetAddBtn", "list-add"},
        {"TargetDelete", "edit-delete"},
        {"StartButton", "media-playback-start"},
        {"StopButton", "media-playback-stop"},
        {"HelpWizard", "help-contents"},
    };
    for (const auto &[n, icon] : icons)
        if (std::strcmp(n, name) == 0) return icon;
    return nullptr;
}

} // namespace

// Hands out one table of dialog functions by reference, so an entry replaced by a caller stays
// replaced for later callers.
TBatchWizardForm::Dialogs &TBatchWizardForm::dialogs()
{
    // Filled from the defaults on the first call, so no order of static initialisation across
    // source files matters.
    static Dialogs d = defaultDialogs();
    return d;
}

// Builds the whole window without showing it. The owner goes into m_owner instead of the Qt parent
// slot, and showEvent later tells the window manager about it; without an owner this is an
// ordinary top-level window.
TBatchWizardForm::TBatchWizardForm(QWidget *owner)
    : QMainWindow(nullptr, owner ? kOwnedWindowFlags : Qt::WindowFlags(Qt::Window)), m_owner(owner),
      m_model(new TBatchTargetModel(this))
{
    setObjectName(QStringLiteral("BatchWizardForm"));
    // Closing must leave the object alive, because closeEvent merely hides the window and the
    // target list lives in it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Sets the whole word, so the other run bits start cleared. OnIdle and isShowToolbar read
    // further bits from the same field.
    flags = RUN_AUTO_SCROLL;
    KyBatchWizardWindow::runFlags = 0;
    jobControl = 0;
    columnWidths.assign(kColumnCount, -1);
    // The order counts: buildMenus connects to the target list that buildControls makes, and
    // buildProgressView fills the progress sheet and places the bar from there. The width computed
    // below needs the finished toolbar.
    buildControls();
    buildMenus();
    buildProgressView();
    // Wide enough for the whole toolbar (with room for "Resume"): a job's
    // Pause, Resume and Stop never hide in its overflow menu.
    resize(std::max(width(), WiardToolBar->sizeHint().width() + kToolbarSlack), height());
    // No pointer is kept, as the window owns the object as its parent.
    new DialogReturn(this);
    updateCaption(0);
    BatchWizardPageControl->setCurrentIndex(0);
    // Root, key and limits must match those in exiting(), which writes this list. It is read
    // before updateReopenMenu so that the menu starts with the stored entries.
    if (prg && prg->batchWiz && prg->registry())
        prg->batchWiz->RecentListFiles.readFromRegistry(prg->registry(), KyReg::Root::CurrentUser,
                                                        std::u16string(kWizardKey) + u"\\Reopen", kRecentLists, 3);
    updateReopenMenu();
    WizardPopupAutoSizeClickAux(SIZE_REMEMBER);
    setAcceptDrops(true);
    for (QLineEdit *e : {HTMLReportFilenameEdit, HTMLReportScriptsEdit, HTMLReportCSSFilenameEdit,
                         FunctionsFilenameEdit, VEOFilenameEdit, HTMLReportFooterFilenameEdit, CITargetStringsEdit,
                         ProcessOnlyTargetsEdit, CheckOnlyLinkStringsEdit, ExcludeStringsEdit, ExcludeLinkStringsEdit})
        e->clear();
    // Opened for reading, without creating the key. On a first run, or when the key cannot be
    // opened, the window keeps the layout it was built with.
    if (std::shared_ptr<KyReg::Database> db = KyReg::Database::currentUser()) {
        KyReg::Key key;
        if (db->openKey(db->root(false), kWizardKey, false, false, key) == KyReg::OK && key.valid()) {
            KyReg::Value v;
            // A value of another type is ignored. restoreState also checks its own header and the
            // version, and leaves the layout alone when they do not fit. It finds the toolbar by
            // object name, so it must run after buildMenus.
            if (key.query(kLayoutValue, v) == KyReg::OK && v.type == KyReg::REG_BINARY)
                restoreState(QByteArray(reinterpret_cast<const char *>(v.bytes.data()), qsizetype(v.bytes.size())),
                             kLayoutVersion);
        }
    }
    updateStatusBar2(nullptr, LABEL_REBUILD);
    // From here on other code can reach the window, so this stays behind the building of controls
    // and menus.
    BatchWizardForm = this;
    if (prg && prg->iface) {
        KyStuff::loadFormStuff_Prepare(prg->iface->BatchWizardFormPosition, this);
        // Placed before its first show: the window manager then puts the
        // frame where the frame was, while a move during the show would put
        // the inside there and the window would climb a title bar each run.
        m_placedBeforeShow = KyStuff::loadFormStuff(prg->iface->BatchWizardFormPosition, this, 0);
    }
    // restoreState also brings back whether the toolbar was visible. Applying the setting
    // afterwards gives the setting the last word.
    applyToolbar();
    applyWordWrap();
    // batch2 holds a pointer into this window's own target list, so it must not outlive the
    // window; the destructor deletes it for that reason. An existing object is kept as it is.
    if (!BatchWizClass::batch2) {
        BatchWizClass::batch2 = new batchwizclass2();
        BatchWizClass::batch2->listSaved = &m_targets.saved;
    }
    if (prg) {
        prg->vol.flags |= VOL_BATCH_WINDOW_MADE;
        if (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG) prg->DebugLog(u"Vidar Ozidov constructor finished");
    }
}

// Takes things down in the order of their use: first the timer and the job thread, then the list's
// link to the view, then the targets themselves. The layout is stored while the toolbar still
// exists, since the base class deletes the child widgets later.
TBatchWizardForm::~TBatchWizardForm()
{
    if (progressTimer) progressTimer->stop();
    // A job still running at this point is stopped and let finish.
    if (m_thread) {
        // The stop bit is set before controlChanged(), so the job finds it when it is told to
        // look. wait() then blocks until the thread has ended, which must happen before the thread
        // object is deleted.
        jobControl |= CONTROL_STOP;
        if (job) job->controlChanged();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        job = nullptr;
    }
    // The model reads m_targets directly. Detaching it first means the view cannot ask for the
    // text of a target that resetArray has already freed.
    m_model->setList(nullptr);
    BatchWizTargetClass::resetArray(m_targets);
    // Opened for writing, and created if absent, unlike in the constructor. When the registry
    // cannot be opened the layout is simply not stored and the destruction goes on.
    if (std::shared_ptr<KyReg::Database> db = KyReg::Database::currentUser()) {
        KyReg::Key key;
        if (db->openKey(db->root(true), kWizardKey, true, true, key) == KyReg::OK && key.valid()) {
            KyReg::Value v;
            v.type = KyReg::REG_BINARY;
            const QByteArray state = saveState(kLayoutVersion);
            v.bytes.assign(state.begin(), state.end());
            key.set(kLayoutValue, v);
        }
    }
    // Deleted here, while m_targets still exists, because its listSaved points at a member of it.
    delete BatchWizClass::batch2;
    BatchWizClass::batch2 = nullptr;
    // Both globals are cleared only if they still point here, so destroying this window leaves a
    // pointer to another one intact.
    if (BatchWizardForm == this) BatchWizardForm = nullptr;
    if (gBatchWizardForm == this) gBatchWizardForm = nullptr;
}

// ---------------------------------------------------------------------------
// controls

void TBatchWizardForm::buildControls()
{
    // Everything inside the window hangs below this widget, with the pages on top and the tool
    // label and its button in a row underneath.
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    BatchWizardPageControl = new QTabWidget(central);
    BatchWizardPageControl->setObjectName(QStringLiteral("BatchWizardPageControl"));
    layout->addWidget(BatchWizardPageControl, 1);
    // Takes the member pointer by reference and fills it in. The order of the calls below is the
    // order of the tabs, so the target list is page 0, the one the constructor selects.
    auto sheet = [&](QWidget *&w, const char *name, const char *caption) {
        w = new QWidget(BatchWizardPageControl);
        w->setObjectName(QString::fromLatin1(name));
        BatchWizardPageControl->addTab(w, QString::fromLatin1(caption));
    };
    sheet(TargetSheet, "TargetSheet", "Target List");
    sheet(TargetOptionsSheet, "TargetOptionsSheet", "Target List Options");
    sheet(ExclusionsSheet, "ExclusionsSheet", "Exclusions");
    sheet(AdvancedSheet, "AdvancedSheet", "Advanced");
    sheet(BatchProgressSheet, "BatchProgressSheet", "Batch Progress");
    // Page changes are refused while a job runs: clicks and keys on the tabs,
    // and the page control's own Ctrl+Tab from the page inside.
    BatchWizardPageControl->tabBar()->installEventFilter(this);
    // Both the tab bar and the page control are watched, because a page can be changed through
    // either; eventFilter treats them separately.
    BatchWizardPageControl->installEventFilter(this);
    // Connected after the pages are added: adding the first tab already emits currentChanged, and
    // OnIdle uses actions that buildMenus has yet to create.
    connect(BatchWizardPageControl, &QTabWidget::currentChanged, this, [this] { OnIdle(); });

    TargetListView = new QTreeView(TargetSheet);
    TargetListView->setObjectName(QStringLiteral("TargetListView"));
    TargetListView->setRootIsDecorated(false);
    // Lets the view measure one row and reuse the height, which matters for long target lists.
    // Rows of different heights would then be drawn wrongly.
    TargetListView->setUniformRowHeights(true);
    TargetListView->setAllColumnsShowFocus(true);
    TargetListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TargetListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TargetListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TargetListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model keeps a pointer to the member and makes no copy, so code that changes m_targets
    // has to let the model know.
    m_model->setList(&m_targets);
    TargetListView->setModel(m_model);
    TargetListView->header()->setSectionsClickable(true);
    // The last column would otherwise be stretched to fill the window, and its own width and
    // minimum would have no effect.
    TargetListView->header()->setStretchLastSection(false);
    for (int c = 0; c < kColumnCount; ++c)
        TargetListView->setColumnWidth(c, std::max(kColumnWidths[c], columnMinimum(c)));
    connect(TargetListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { sortListView(c, 1); });
    // The same setting decides for a double click here and for Enter in eventFilter; both places
    // must agree.
    connect(TargetListView, &QTreeView::doubleClicked, this, [this] {
        if (prg->batchWiz->Flags40 & BatchWizClass::F40_DOUBLE_CLICK_OPENS)
            OpenInEditorClick();
        else
            WizardPopupPropertiesClick();
    });
    // For the keys Enter and Ctrl+Backspace, which are not shortcuts of the command table.
    TargetListView->installEventFilter(this);
    auto *targetLayout = new QVBoxLayout(TargetSheet);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->addWidget(TargetListView);
    buildPages();

    // Created here, but placed under the text by buildProgressView, which therefore has to run
    // later.
    BatchProgressBar = new QProgressBar(BatchProgressSheet);
    BatchProgressBar->setObjectName(QStringLiteral("BatchProgressBar"));
    BatchProgressBar->setRange(0, 100);
    BatchProgressBar->setValue(0);

    auto *bottom = new QHBoxLayout;
    ToolHTMLabel = new QLabel(central);
    ToolHTMLabel->setObjectName(QStringLiteral("ToolHTMLabel"));
    ToolHTMLabel->setTextFormat(Qt::RichText);
    // With this off, Qt emits linkActivated instead of opening the link itself, and the handler
    // below decides what may be opened.
    ToolHTMLabel->setOpenExternalLinks(false);
    connect(ToolHTMLabel, &QLabel::linkActivated, this, [](const QString &link) {
        // Web links are passed on; a link with another scheme, such as file: or mailto:, does
        // nothing when clicked.
        const QString scheme = QUrl(link).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            OpenURL(nullptr, link.toStdU16String().c_str(), 0);
    });
    ChangeToolButton = new QPushButton(QStringLiteral("Change..."), central);
    ChangeToolButton->setObjectName(QStringLiteral("ChangeToolButton"));
    connect(ChangeToolButton, &QPushButton::clicked, this, [this] { OptionsWizardClick(ChangeToolButton); });
    bottom->addWidget(ToolHTMLabel, 1);
    bottom->addWidget(ChangeToolButton);
    layout->addLayout(bottom);
    setCentralWidget(central);

    BatchWizardStatusBar = new QStatusBar(this);
    BatchWizardStatusBar->setObjectName(QStringLiteral("BatchWizardStatusBar"));
    setStatusBar(BatchWizardStatusBar);
    // The starting size. The constructor widens it if the toolbar needs more than 700, and a
    // stored position may replace it after that.
    resize(700, 500);
}

void TBatchWizardForm::buildProgressView()
{
    // The text belongs to the document and the view displays it, so lines are appended through the
    // document.
    BatchProgressEditDocument = new KyEditDocument(this);
    BatchProgressEditDocument->setObjectName(QStringLiteral("BatchProgressEditDocument"));
    LMDBatchProgressEdit = new KyEditView(BatchProgressSheet);
    LMDBatchProgressEdit->setObjectName(QStringLiteral("LMDBatchProgressEdit"));
    LMDBatchProgressEdit->setEditDocument(BatchProgressEditDocument);
    KyInitializeEdit(LMDBatchProgressEdit, EDIT_ROLE_PROGRESS);
    LMDBatchProgressEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LMDBatchProgressEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // The check marks are set when the popup opens, because the flags can also change
        // elsewhere. setChecked does not emit triggered, so the handlers that flip the flags are
        // not run by this.
        if (QAction *a = action("ProgressAutoScroll")) a->setChecked(flags & RUN_AUTO_SCROLL);
        if (QAction *a = action("ProgressWordWrap"))
            a->setChecked(prg->batchWiz->Flags40 & BatchWizClass::F40_WORD_WRAP);
        BatchProgressPopupMenu->popup(LMDBatchProgressEdit->mapToGlobal(p));
    });
    // The three line styles: background and text colour of the whole line.
    struct Style {
        QColor back, fore;
    };
    // White on dark red, black on yellow, white on dark blue. The loop reads entry s - 1, so the
    // order must follow the style numbers, with STYLE_ERROR as 1.
    const Style styles[] = {
        {QColor(0x80, 0, 0), Qt::white}, {QColor(0xFF, 0xFF, 0), Qt::black}, {QColor(0, 0, 0x80), Qt::white}};
    // Each style is defined twice: as a marker that colours the full width of the line, and as a
    // text style for the characters. Both get the same background, so letters and the rest of the
    // line match.
    for (int s = STYLE_ERROR; s <= STYLE_HIGHLIGHT; ++s) {
        LMDBatchProgressEdit->markerDefine(QsciScintilla::Background, s);
        LMDBatchProgressEdit->setMarkerBackgroundColor(styles[s - 1].back, s);
        const int textStyle = kProgressTextStyleBase + s;
        LMDBatchProgressEdit->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, textStyle, styles[s - 1].fore);
        LMDBatchProgressEdit->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, textStyle, styles[s - 1].back);
    }
    // The number is the length of the text in characters, 63 here and 56 for the next line, and
    // must be changed together with the wording.
    BatchProgressEditDocument->appendLine(u"When a Vidar Ozidov job is run, its progress is displayed here.", 63);
    BatchProgressEditDocument->appendLine(u"Right-click to display some options, like word wrapping.", 56);
    // Set after the two lines are in, so the user cannot type into the text.
    BatchProgressEditDocument->setReadOnly(true);
    auto *l = new QVBoxLayout(BatchProgressSheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(LMDBatchProgressEdit, 1);
    l->addWidget(BatchProgressBar);
}

// ---------------------------------------------------------------------------
// menus

QAction *TBatchWizardForm::action(const char *name) const
{
    // The main window's own commands this window offers too.
    if (std::strncmp(name, "Main", 4) == 0) {
        // The prefix is cut off before the search: "MainHelpAboutPMQ" looks for "HelpAboutPMQ" in
        // the main window. The result is null when there is no main window, and no command of this
        // window may have a name that starts with "Main".
        TQVLMWForm *main = mainForm();
        return main ? main->action(name + 4) : nullptr;
    }
    // Searches the actions made from Item and Check rows. Submenus and separators are not in
    // m_actions, so their names give null here.
    const QString n = QString::fromLatin1(name);
    for (QAction *a : m_actions)
        if (a->objectName() == n) return a;
    return nullptr;
}

void TBatchWizardForm::buildMenus()
{
    WizardMainMenu = new QMenuBar(this);
    WizardMainMenu->setObjectName(QStringLiteral("WizardMainMenu"));
    setMenuBar(WizardMainMenu);
    WizardPopup = new QMenu(this);
    WizardPopup->setObjectName(QStringLiteral("WizardPopup"));
    BatchProgressPopupMenu = new QMenu(this);
    BatchProgressPopupMenu->setObjectName(QStringLiteral("BatchProgressPopupMenu"));
    RecentListsPopupMenu = new QMenu(this);
    RecentListsPopupMenu->setObjectName(QStringLiteral("RecentListsPopupMenu"));
    WiardToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    // saveState and restoreState identify a toolbar by this name; changing it makes stored layouts
    // lose track of the toolbar.
    WiardToolBar->setObjectName(QStringLiteral("WiardToolBar"));
    addToolBar(WiardToolBar);

    // Finds a menu by the name used in a row's parent field. It starts with the two popups, and
    // the loop adds each submenu as its row is read.
    QHash<QString, QMenu *> menus{{QStringLiteral("WizardPopup"), WizardPopup},
                                  {QStringLiteral("BatchProgressPopupMenu"), BatchProgressPopupMenu}};
    // Puts an action where the row says. A parent that is neither a fixed place nor in the map yet
    // is passed over silently, so a misspelt name shows up as a missing command.
    auto add = [&](const char *parent, QAction *a) {
        if (std::strcmp(parent, "toolbar") == 0) {
            WiardToolBar->addAction(a);
        } else if (std::strcmp(parent, "bar") == 0) {
            WizardMainMenu->addAction(a);
        } else if (QMenu *m = menus.value(QString::fromLatin1(parent))) {
            m->addAction(a);
        }
    };
    // One pass in table order builds the menu bar, both popups and the toolbar. A row that refers
    // to another one, as its parent or as a shared action, must stand below it.
    for (const Command &c : kCommands) {
        const QString name = QString::fromLatin1(c.name);
        switch (c.kind) {
        case Command::Submenu: {
            auto *m = new QMenu(QString::fromLatin1(c.caption), this);
            m->setObjectName(name);
            menus.insert(name, m);
            m->menuAction()->setObjectName(name);
            add(c.parent, m->menuAction());
            break;
        }
        case Command::Separator: {
            auto *a = new QAction(this);
            a->setSeparator(true);
            a->setObjectName(name);
            add(c.parent, a);
            break;
        }
        case Command::Shared:
            // The action already exists with its handler and shortcut, so "TargetDelete" in the
            // Target menu and on the toolbar is the same object as in Selection, and enabling it
            // once changes all three.
            if (QAction *a = action(c.name)) add(c.parent, a);
            break;
        case Command::Item:
        case Command::Check: {
            auto *a = new QAction(QString::fromLatin1(c.caption), this);
            a->setObjectName(name);
            a->setCheckable(c.kind == Command::Check);
            if (c.shortcut) {
                a->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
                // The shortcut works while this window is the active one, so the same keys can
                // mean something else in the main window.
                a->setShortcutContext(Qt::WindowShortcut);
            }
            if (c.hint) {
                QString hint = QString::fromLatin1(c.hint);
                // "Create a new target list." with Ctrl+N becomes "Create a new target list.
                // (Ctrl+N)".
                if (c.shortcut) hint += QStringLiteral(" (%1)").arg(a->shortcut().toString());
                a->setStatusTip(hint);
                a->setToolTip(hint);
            }
            if (const char *icon = iconOf(c.name)) a->setIcon(themeIcon(icon));
            const auto handler = c.handler;
            // triggered comes from a user's choice or from trigger(), not from setChecked, so
            // refreshing a check mark runs no command. The action itself is passed as the sender,
            // which lets a handler tell a menu item from a toolbar button.
            connect(a, &QAction::triggered, this, [this, handler, a] {
                if (handler) handler(this, a);
            });
            m_actions.push_back(a);
            add(c.parent, a);
            break;
        }
        }
    }
    // Added to the window as well, so that a shortcut works even when its menu is closed or the
    // toolbar is hidden.
    addActions(QList<QAction *>(m_actions.begin(), m_actions.end()));
    FileRecentLists = menus.value(QStringLiteral("FileRecentLists"));
    SelectionMenu = menus.value(QStringLiteral("Selection"));
    PopupSelectionMenu = menus.value(QStringLiteral("WizardPopupSelection"));
    // The popup's Selection holds the main menu's Selection actions.
    PopupSelectionMenu->addActions(SelectionMenu->actions());
    // The toolbar creates a button for an action itself; this fetches it. The cast gives null if
    // the widget is of another kind, and the uses below test for that.
    auto button = [&](const char *name) {
        return qobject_cast<QToolButton *>(WiardToolBar->widgetForAction(action(name)));
    };
    StartButton = button("StartButton");
    StopButton = button("StopButton");
    SaveButton = button("SaveButton");
    OpenButton = button("FileOpen");
    // The button's arrow opens the recent lists, while a click on the button itself still runs the
    // open command.
    if (OpenButton) {
        OpenButton->setMenu(RecentListsPopupMenu);
        OpenButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    for (QToolButton *b : {StartButton, StopButton, SaveButton})
        if (b) b->setObjectName(b->defaultAction()->objectName());
    // The toolbar's own Start and Stop have no hint in the table and borrow that of the matching
    // menu command, shortcut included.
    if (QAction *start = action("StartButton")) start->setToolTip(action("FileStartProcessing")->statusTip());
    if (QAction *stop = action("StopButton")) stop->setToolTip(action("FileStopProcessing")->statusTip());
    // The main window's commands whose hints these items take.
    for (const auto &[own, main] : {std::pair{"OptionsOfflineMode", "MainOptionsOfflineMode"},
                                    {"HelpAbout", "MainHelpAboutPMQ"},
                                    {"OptionsValidatorEngineOptions", "MainOptionsValidatorEngineOptions2"},
                                    {"OptionsHTMLConfigurationEditor", "MainOptionsHTMLConfigurationEditor"}})
        if (QAction *a = action(own); a && action(main)) a->setStatusTip(action(main)->statusTip());

    // One command selects either the targets or the progress text, depending on the page in front,
    // so its wording is adjusted just before the menu appears.
    connect(menus.value(QStringLiteral("TargetMenu")), &QMenu::aboutToShow, this, [this] {
        QAction *all = action("TargetSelectAll");
        const bool progress = BatchWizardPageControl->currentWidget() == BatchProgressSheet;
        all->setText(progress ? QStringLiteral("&Select All") : QStringLiteral("&Select All Targets"));
        all->setStatusTip(progress ? QStringLiteral("Select all text. (Ctrl+A)")
                                   : QStringLiteral("Select all targets. (Ctrl+A)"));
    });
    // The flag belongs to the validator engine and can be changed from the main window, so it is
    // read afresh at each opening. Without an engine or a valid configuration handle the item
    // shows unchecked.
    connect(menus.value(QStringLiteral("OptionsMenu")), &QMenu::aboutToShow, this, [this] {
        bool offline = false;
        if (KyEngine::isBound() && prg && prg->vol.configHandle >= 0)
            offline = KyEngine::PMQGetFlag(prg->vol.configHandle, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE) != 0;
        action("OptionsOfflineMode")->setChecked(offline);
    });
    connect(menus.value(QStringLiteral("ViewMenu")), &QMenu::aboutToShow, this, [this] {
        // Also checked when the toolbar is forced on for this run, as the mark tells what is
        // visible and not just what the setting says.
        action("ViewToolbar")->setChecked(isShowToolbar());
        action("ViewLargeIcons")->setChecked(prg->batchWiz->Flags40 & BatchWizClass::F40_LARGE_ICONS);
    });
    connect(WizardPopup, &QMenu::aboutToShow, this, [this] {
        const std::vector<BatchWizTargetClass *> sel = selectedTargets();
        const bool any = !TargetListView->selectionModel()->selectedRows().isEmpty();
        // One file or URL among the selected targets is enough to enable the editor command; a
        // selection of folders alone leaves it disabled.
        bool openable = false;
        for (BatchWizTargetClass *t : sel)
            openable = openable || (t->TargetFlags & (BatchWizTargetClass::FLAG_FILE | BatchWizTargetClass::FLAG_URL));
        action("WizardPopupProperties")->setEnabled(any);
        PopupSelectionMenu->menuAction()->setEnabled(any);
        action("WizardPopupDelete")->setEnabled(any);
        action("WizardPopupOpenInEditor")->setEnabled(openable);
    });
    connect(TargetListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // The popup is withheld during a job, so its commands cannot change the list that is being
        // processed.
        if (isRunning()) return;
        WizardPopup->popup(TargetListView->viewport()->mapToGlobal(p));
    });
}

// ---------------------------------------------------------------------------
// idle refresh

bool TBatchWizardForm::isRunning() const { return job != nullptr || (flags & FLAG_PROCESSING); }

// Derives the state of the commands afresh from the list, the job and the settings, so code that
// changes one of these need not update menus itself. It can be called as often as wanted and does
// nothing while the program is shutting down.
void TBatchWizardForm::OnIdle()
{
    // A window nobody can see is never shown, and still ends its jobs here.
    if (!prg || prg->vol.shutdown || QCoreApplication::closingDown() || (!isVisible() && !prg->vol.windowsUnseen))
        return;
    const bool list = m_targets.size() > 0;
    const bool running = isRunning();
    // The pause bit counts only together with a running job; one left over from an ended job does
    // not make the button say "Resume".
    const bool paused = running && (jobControl & CONTROL_PAUSE);
    const bool saved = m_targets.isSaved();
    // Runs once, on the first pass after a job has ended, to release the controls. lastRunning is
    // updated after the test, since otherwise the change could not be seen.
    if (running != lastRunning && !running) enableForProcessing(false);
    lastRunning = running;
    action("FileReopenLastReport")->setEnabled(prg->batchWiz->RuntimeFlags & BatchWizClass::RT_LAST_REPORT_EXISTS);
    QAction *start = action("StartButton");
    // Stays enabled during a job even if the list is empty, because the same button then pauses
    // and resumes.
    start->setEnabled(list || running);
    // Set only on a change: a new icon re-lays the toolbar out, and the events
    // that makes would ask for another idle pass, and so on for ever.
    const StartLook look = paused ? StartLook::Resume : running ? StartLook::Pause : StartLook::Start;
    if (look != m_startLook) {
        m_startLook = look;
        if (look == StartLook::Resume) {
            start->setText(QStringLiteral("Resume"));
            start->setIcon(themeIcon("media-playback-start"));
            start->setToolTip(QStringLiteral("Resume processing."));
        } else if (look == StartLook::Pause) {
            start->setText(QStringLiteral("Pause"));
            start->setIcon(themeIcon("media-playback-pause"));
            start->setToolTip(action("FilePauseProcessing")->statusTip());
        } else {
            start->setText(QStringLiteral("Start"));
            start->setIcon(themeIcon("media-playback-start"));
            start->setToolTip(action("FileStartProcessing")->statusTip());
        }
    }
    // Resuming a paused job is allowed whatever the list holds. A job that is not paused disables
    // the item, and so does an empty list with no job.
    action("FileStartProcessing")->setEnabled(paused || (list && !running));
    action("OptionsWizard")->setEnabled(!running);
    action("WizardPopupStart")->setEnabled(list && !running);
    for (const char *n : {"StopButton", "FilePauseProcessing", "FileStopProcessing", "WizardPopupStop"})
        action(n)->setEnabled(running);
    // The menu item and the toolbar button are two separate actions, so both are set, by the same
    // rule.
    action("FileSave")->setEnabled(!saved && !running);
    action("SaveButton")->setEnabled(!saved && !running);
    // The selection commands are refreshed at intervals and not on each pass. With a stamp of 0
    // the first pass sees about 1000000 and refreshes at once; after that a change of selection
    // may take up to kSelectionRefreshMs to show.
    const uint64_t now = tick();
    if (now > lastSelectionRefresh + kSelectionRefreshMs) {
        lastSelectionRefresh = now;
        refreshSelectionCommands();
    }
    if (!firstIdleDone) {
        // Set before the call, so an idle pass that comes in while the call is still running does
        // not ask a second time. An empty list is asked about once in the window's life, unless
        // RUN_NO_FIRST_QUESTION is set.
        firstIdleDone = true;
        if (m_targets.size() == 0 && !(flags & RUN_NO_FIRST_QUESTION)) TargetAddBtnClick(nullptr);
    }
}

void TBatchWizardForm::refreshSelectionCommands()
{
    // The selection model is null until the view has a model, hence the first test.
    const bool selected = TargetListView->selectionModel() && TargetListView->selectionModel()->hasSelection();
    // Three conditions together: something is selected, no job runs and the target list is the
    // page in front. Disabling an action disables its shortcut too, so Del does not delete targets
    // from behind another page.
    const bool on = selected && !isRunning() && BatchWizardPageControl->currentWidget() == TargetSheet;
    SelectionMenu->menuAction()->setEnabled(on);
    for (const char *n : {"WizardPopupDelete", "TargetDelete", "TargetProperties", "WizardPopupProperties"})
        action(n)->setEnabled(on);
}

// ---------------------------------------------------------------------------
// view state

bool TBatchWizardForm::isShowToolbar() const
{
    // The run flag shows the toolbar regardless of the stored setting, and without changing it.
    return (flags & RUN_FORCE_TOOLBAR) ||
           (prg && prg->batchWiz && (prg->batchWiz->Flags40 & BatchWizClass::F40_TOOLBAR));
}

void TBatchWizardForm::applyToolbar() { WiardToolBar->setVisible(isShowToolbar()); }

void TBatchWizardForm::applyWordWrap()
{
    const bool wrap = prg && prg->batchWiz && (prg->batchWiz->Flags40 & BatchWizClass::F40_WORD_WRAP);
    KySetWordWrap(LMDBatchProgressEdit, wrap);
}

// Brings the window in line with the settings after one was changed. Bit 1 of the argument also
// restores a minimised window; callers that pass 0 leave it minimised.
void TBatchWizardForm::KyUpdateWindowState(unsigned f)
{
    if ((f & 1) && isMinimized()) showNormal();
    applyToolbar();
    applyWordWrap();
}

int TBatchWizardForm::columnMinimum(int column) const
{
    // Before the window has a screen, 96 dpi is assumed. At 144 dpi the last column's 200 becomes
    // 300; fractions are cut off, so 45 at 120 dpi gives 56.
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    const int scaled = int(kColumnMinimums[column] * dpi / 96.0);
    // The other columns need just the scaled number. The view is tested as well because its font
    // is needed for measuring text.
    if ((column != kResultsColumn && column != kFlagsColumn) || !TargetListView) return scaled;
    // The results text ("00e,00w,00b,00m") and a folder's flag whole, in the list's own font.
    const QString widest = column == kResultsColumn ? QStringLiteral("00e,00w,00b,00m") : QStringLiteral("Folder");
    // Measured in the font actually in use, so a large desktop font widens the column even at 96
    // dpi. The larger of the two results wins.
    const int text = TargetListView->fontMetrics().horizontalAdvance(widest) + kCellPadding;
    return std::max(scaled, text);
}

void TBatchWizardForm::applyColumnMinimums() { WizardPopupAutoSizeClickAux(SIZE_MINIMUM); }

void TBatchWizardForm::showEvent(QShowEvent *event)
{
    // Before the window is mapped: the window manager reads its owner then.
    if (m_owner && windowHandle() && m_owner->windowHandle())
        windowHandle()->setTransientParent(m_owner->windowHandle());
    QMainWindow::showEvent(event);
    // Skipped for the first show if the constructor has already placed the window. Later shows
    // read the position that hideEvent stored, and centre the window when that fails.
    if (prg && prg->iface && !m_placedBeforeShow)
        KyStuff::loadFormStuff(prg->iface->BatchWizardFormPosition, this, KyStuff::LOAD_CENTER_ON_FAILURE);
    m_placedBeforeShow = false;
    applyColumnMinimums();
    // A move to a screen of another density rescales the column minimums.
    if (QWindow *w = windowHandle())
        connect(w, &QWindow::screenChanged, this, &TBatchWizardForm::applyColumnMinimums, Qt::UniqueConnection);
    updateStatusBar(STATUS_COUNT);
    updateStatusBar2(nullptr, LABEL_REBUILD);
    applyToolbar();
}

void TBatchWizardForm::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimising, and stores
    // nothing. The position is stored when the program itself hides the window.
    if (prg && prg->iface && !event->spontaneous())
        KyStuff::saveFormStuff(prg->iface->BatchWizardFormPosition, this, 0);
}

void TBatchWizardForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isRunning()) {
        // Minimising during a job minimises the whole program.
        if (QWidget *main = dynamic_cast<QWidget *>(gMainForm)) main->showMinimized();
    }
    // The toolbar setting may have changed while another window was active, so it is applied again
    // on return.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) applyToolbar();
}

void TBatchWizardForm::closeEvent(QCloseEvent *event)
{
    // A close only hides the window; never while a job runs or when the
    // list's save question is cancelled.  Once the exit has committed the
    // question has been asked (or a quit skips it): the window just goes.
    if (prg && prg->vol.shutdown.load()) {
        // Accepted without asking and without hiding by hand, so that this window cannot hold up
        // the exit.
        event->accept();
        return;
    }
    // The running test comes first, so the save question does not appear during a job.
    if (isRunning() || checkSaved() == 1) {
        event->ignore();
        return;
    }
    // Refusing the event keeps Qt from closing the window; hiding it instead goes through
    // hideEvent, which stores the position.
    event->ignore();
    hide();
}

// Serves the three widgets that buildControls registers. Returning true swallows an event;
// whatever is not handled goes on to the base class.
bool TBatchWizardForm::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel is included because turning it over the tabs changes the page just as a click
    // does.
    if (watched == BatchWizardPageControl->tabBar() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress ||
         event->type() == QEvent::Wheel) &&
        isRunning())
        return true;
    // Ctrl+Shift+Tab arrives as Key_Backtab, so both keys are tested. Other keys still reach the
    // page during a job.
    if (watched == BatchWizardPageControl && event->type() == QEvent::KeyPress && isRunning()) {
        auto *k = static_cast<QKeyEvent *>(event);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier))
            return true;
    }
    if (watched == TargetListView && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Key_Return is the main key and Key_Enter the one on the number pad. Swallowing the key
        // keeps the view from also acting on it.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (prg->batchWiz->Flags40 & BatchWizClass::F40_DOUBLE_CLICK_OPENS)
                OpenInEditorClick();
            else
                WizardPopupPropertiesClick();
            return true;
        }
        // A second way to delete targets beside the Del shortcut of the command table.
        if (k->key() == Qt::Key_Backspace && (k->modifiers() & Qt::ControlModifier)) {
            TargetDeleteClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TBatchWizardForm::dragEnterEvent(QDragEnterEvent *event)
{
    // If the drag is not accepted here, Qt sends no drop for it, so files cannot be dragged in
    // while a job runs.
    if (!isRunning() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TBatchWizardForm::dropEvent(QDropEvent *event)
{
    QStringList files;
    // A dragged web link also counts as a URL and gets past dragEnterEvent, but is left out here.
    // The list handed on can therefore be empty.
    for (const QUrl &u : event->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    event->acceptProposedAction();
    addDroppedFiles(files);
}

// ---------------------------------------------------------------------------
// what the lower layers call

void TBatchWizardForm::showForExit()
{
    // show() alone would leave a minimised window minimised, so it is restored first and then
    // brought to the front.
    if (isMinimized()) showNormal();
    show();
    raise();
}

// The window is hidden, not destroyed, so its list and settings are still there when it is shown
// again.
void TBatchWizardForm::FileExitClick() { hide(); }

void TBatchWizardForm::exiting()
{
    // The counterpart of the read in the constructor, with the same key and limits.
    if (prg && prg->batchWiz && prg->registry())
        prg->batchWiz->RecentListFiles.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser,
                                                       std::u16string(kWizardKey) + u"\\Reopen", kRecentLists, 3);
    KyUpdateWindowState(0);
    // A hidden window has had its position stored by hideEvent already, so this covers one that is
    // still visible at the exit.
    if (prg && prg->iface && isVisible()) KyStuff::saveFormStuff(prg->iface->BatchWizardFormPosition, this, 0);
}

// Null when the list has no file yet. Otherwise it points at the live field itself, so the caller
// must not free it and sees later changes of the name.
const StrStore *TBatchWizardForm::currentTargetListFile() const
{
    if (!prg || !prg->batchWiz || prg->batchWiz->CurrentListFile.isEmpty()) return nullptr;
    return &prg->batchWiz->CurrentListFile;
}

// Null when there is no main window or when the global refers to an object of another class, so
// callers must test the result, as action() does.
TQVLMWForm *TBatchWizardForm::mainForm() const { return dynamic_cast<TQVLMWForm *>(gMainForm); }
