// The idle pass, its start-up stages, the welcome timer, the enabling table
// and the five-minute timer over the window's host.  A pass must not grow
// with the document: the facts the rules read come from stored counts, and
// the clipboard is asked about only after it changed and only when the
// answer matters.  Nothing polls: the welcome timer stops once it has shown
// its dialog or given up.
#include "mainwindow/controllers/KyIdleController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "app/dialogs/KyTaskDialog.h"
#include "app/dialogs/KyUserQuiet.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"

namespace {

using Facts = KyIdleHost::Facts;

// What enables a command, by the idle pass's table.
enum Rule : uint8_t {
    SAVE_ALL,   // some document unsaved, or Shift down
    PASTE,      // (clipboard text and writable) or focus elsewhere or fewer than three pastes
    CUT,        // focus elsewhere: something to cut there; else selection and writable
    COPY,       // focus elsewhere: something to copy there; else selection
    POPUP_CUT,  // selection and writable
    SELECTION,  // selection
    WRITABLE,   // the view's document is writable
    IN_EDITOR,  // the focus is in a document view
    HAS_TEXT,   // the view holds non-blank text
    SELECT_ALL, // focus elsewhere or text
    EXTERNAL,   // text; only when the view is the active one
    REPLACE,    // writable and text
    VALIDATE,   // the current document holds non-blank text
    SPELL,      // the spelling view is writable and holds text
    REDO,       // redo state
    UNDO,       //
    RELOAD,     // the current document can reload (only with one)
    SAVE,       // the current document can save (only with one)
};

struct Row {
    const char *name;
    Rule rule;
};

constexpr Row kRows[] = {
    {"FileSaveAll", SAVE_ALL},
    {"FileSaveAllBtn", SAVE_ALL},
    {"EditPaste", PASTE},
    {"EditPasteBtn", PASTE},
    {"EditCut", CUT},
    {"EditCutBtn", CUT},
    {"EditCopy", COPY},
    {"EditCopyBtn", COPY},
    {"EditorPopupCut", POPUP_CUT},
    {"EditorPopupCopy", SELECTION},
    {"EditorPopupSelection", SELECTION},
    {"UnindentBtn", WRITABLE},
    {"IndentBtn", WRITABLE},
    {"TagsMenu", WRITABLE},
    {"HiddenUnindent2Item", IN_EDITOR},
    {"FilePrintBtn", HAS_TEXT},
    {"FilePrint", HAS_TEXT},
    {"EditSelectAll", SELECT_ALL},
    {"ViewExternalBtn", EXTERNAL},
    {"ViewExternalViewer", EXTERNAL},
    {"SearchFindAgain", HAS_TEXT},
    {"SearchFind", HAS_TEXT},
    {"SearchFindBtn", HAS_TEXT},
    {"SearchFindMatchingTag", HAS_TEXT},
    {"ResultsPopupValidateHTML", HAS_TEXT},
    {"SearchReplace", REPLACE},
    {"SearchReplaceBtn", REPLACE},
    {"ValidateBtn", VALIDATE},
    {"ValidateBigBtn", VALIDATE},
    {"TidyBtn", VALIDATE},
    {"SpellCheckBtnItem", SPELL},
    {"SpellCheckSmallBtn", SPELL},
    {"EditRedo", REDO},
    {"EditRedoBtn", REDO},
    {"EditUndo", UNDO},
    {"EditUndoBtn", UNDO},
    {"FileReload", RELOAD},
    {"EditorPopupReload", RELOAD},
    {"FileSave", SAVE},
    {"FileSaveBtn", SAVE},
};
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Pastes before Paste asks the clipboard.
constexpr int kFreePastes = 3;

// volatileclass::addCommand flag: the start-up tips replace an equal command.
constexpr unsigned kReplaceEqualCommand = 2;

} // namespace

KyIdleController::KyIdleController(KyIdleHost &host) : m_host(host) {}

void KyIdleController::pass()
{
    if (!prg || m_host.isShuttingDown() || m_host.closingDown()) return;
    const uint32_t flags = prg->vol.flags.load();
    if (flags & volatileclass::FLAG_QUIT_REQUESTED) {
        m_host.closeWindow();
        return;
    }
    if (!prg->vol.firstIdle.load()) {
        // A quit asked for before the first pass: no stage runs.
        if (flags & volatileclass::FLAG_QUIT_PROGRAM) {
            m_host.processCommands();
            m_host.closeWindow();
            return;
        }
        goFirstTimeIdleStuff();
    }
    switch (m_passes++) {
    case kSecondPass: goSecondTimeIdleStuff(); break;
    case kThirdPass: goThirdTimeIdleStuff(); break;
    case kFifthPass: go5TimeIdleStuff(); break;
    case kTenthPass: go10TimeIdleStuff(); break;
    case kFiftiethPass: go50TimeIdleStuff(); break;
    default: break;
    }
    m_host.releaseRetiredDocuments(false);
    const size_t before = m_host.queuedCommands();
    if (before > 0) {
        m_host.processCommands();
        if (prg->vol.flags.load() & volatileclass::FLAG_QUIT_REQUESTED) {
            m_host.closeWindow();
            return;
        }
        // The rest waits for the next pass, which is asked for: the driver
        // runs none while nothing happens.
        if (m_host.queuedCommands() < before) {
            m_host.requestPass();
            return;
        }
    }
    KyEditView *view = m_host.passView();
    if (!view) return;
    fileinfoclass *doc = m_host.activeDocument();
    updateCommandStates(view, doc);
    m_host.passWork(view, doc, m_passes);
    if (m_passes % kCleanUpPasses == 0) m_host.cleanUp();
    m_host.batchCheckerIdle();
}

// ---------------------------------------------------------------------------
// the start-up stages

void KyIdleController::goFirstTimeIdleStuff() { m_host.startUp(); }

void KyIdleController::goSecondTimeIdleStuff()
{
    const uint32_t flags = prg->vol.flags.load();
    if (!(flags & volatileclass::FLAG_FIRST_RUN)) {
        // A welcome box to come shows first; the tips follow once it is closed.
        m_tipsAfterWelcome = !(flags & volatileclass::FLAG_QUIET_START) && prg->iface &&
                             (prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME);
        if (!m_tipsAfterWelcome) prg->vol.addCommand(u"-ShowStartupTips", kReplaceEqualCommand);
    }
    if (prg->vol.configHandle < 0 && KyEngine::isBound()) {
        m_host.setStatusText(u"Loading configuration...", KyWindowHost::STATUS_PLAIN);
        prg->vol.loadDLLConfig();
        m_host.reloadSpellingOptions();
    }
    m_host.showValidationModes();
    if (prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::WEB_BROWSER) &&
        !(flags & volatileclass::FLAG_QUIET_START)) {
        m_host.setStatusText(u"Navigating to location with web browser...", KyWindowHost::STATUS_PLAIN);
        m_host.navigateBrowser();
    }
    if (flags & volatileclass::FLAG_START_MINIMIZED) m_host.minimize();
}

void KyIdleController::goThirdTimeIdleStuff()
{
    const uint32_t flags = prg->vol.flags.load();
    if (!prg->iface) return;
    if (flags & volatileclass::FLAG_FIRST_RUN) prg->iface->Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
    if (!(flags & volatileclass::FLAG_QUIET_START) &&
        ((prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME) || m_host.shiftKeyDown()))
        startWelcomeTimer();
    else
        tipsAfterWelcome();
    m_host.narrowMessagePanel();
}

void KyIdleController::go5TimeIdleStuff()
{
    m_host.lockToolbars(prg->iface && !(prg->iface->Flags4 & interfaceclass::Flags4Bits::LOCK_TOOLBARS));
}

void KyIdleController::go10TimeIdleStuff()
{
    if (KyEngine::PMQGetFlag2 && KyEngine::PMQGetFlag2(QVE_ENGINE_STATE_26002, QVE_STATE2_JUST_UPDATED)) {
        KyEngine::PMQSetFlag2(QVE_ENGINE_STATE_26002, QVE_STATE2_JUST_UPDATED, 0);
        if (prg->iface) prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
        m_host.setStatusText(u"Thanks for updating!", KyWindowHost::STATUS_NOTICE_NAVY);
        m_host.updateCaption();
    }
    m_host.quickUpdateCheck();
}

void KyIdleController::go50TimeIdleStuff() {}

// ---------------------------------------------------------------------------
// the welcome timer and dialog

void KyIdleController::tipsAfterWelcome()
{
    if (!m_tipsAfterWelcome || !prg) return;
    m_tipsAfterWelcome = false;
    prg->vol.addCommand(u"-ShowStartupTips", kReplaceEqualCommand);
}

void KyIdleController::startWelcomeTimer()
{
    if (m_gettingStartedTimer) return;
    m_gettingStartedTicks = 0;
    m_gettingStartedTimer = new QTimer(&m_context);
    m_gettingStartedTimer->setObjectName(QStringLiteral("GettingStartedTimer"));
    m_gettingStartedTimer->setInterval(kWelcomeFirstMs);
    QObject::connect(m_gettingStartedTimer, &QTimer::timeout, &m_context, [this] { GettingStartedTimer(); });
    m_gettingStartedTimer->start();
}

void KyIdleController::GettingStartedTimer()
{
    if (!prg || m_host.isShuttingDown() || !m_gettingStartedTimer || m_host.closingDown()) return;
    const KyIdleHost::Ticks t = m_host.ticks();
    // Never while the user types or a validation runs: the box would take the keys.
    const bool quiet = prg->vol.firstIdle.load() && m_host.editorFocused() &&
                       t.caretShown + kWelcomeCaretQuietMs <= t.now && t.statusShown + kWelcomeStatusQuietMs <= t.now &&
                       KyUserQuiet::quiet();
    if (quiet) {
        m_gettingStartedTimer->stop();
        if (!prg->isUnderWine()) showGettingStartedDialog();
        tipsAfterWelcome();
        return;
    }
    if (++m_gettingStartedTicks >= kWelcomeTries) {
        m_gettingStartedTimer->stop();
        tipsAfterWelcome();
        return;
    }
    m_gettingStartedTimer->setInterval(kWelcomeRetryMs);
}

int KyIdleController::showGettingStartedDialog()
{
    if (!prg || !prg->iface) return WELCOME_CONTINUE;
    interfaceclass &iface = *prg->iface;
    QWidget *owner = m_host.dialogParent();
    KyTDInfo info;
    for (const char16_t *caption :
         {u"&Continue using Quorvale", u"View &Getting Started Documentation", u"Validate a &URL",
          u"Validate a &local document", u"Validate a &website with the Vidar Ozidov"})
        info.addButton_Custom(caption);
    // Return continues; Escape closes the box as Continue does.
    info.flags |= KyTDInfo::REMOVE_OK | KyTDInfo::ESCAPE_CLOSES;
    info.defaultButton = WELCOME_CONTINUE;
    StrStore verify(u"&Show this at startup");
    info.verifyText = &verify;
    // The box shows its verification tick from the flag word.
    if (iface.Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME) info.flags |= KyTDInfo::VERIFY_CHECKED;
    const int answer = KyTaskDialogMBW(owner, u"", u"Quorvale: Welcome!", MB_ICONQUESTION | MB_SETFOREGROUND,
                                       u"What would you like to do?", &info);
    info.verifyText = nullptr;
    if (info.verifyState)
        iface.Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
    else
        iface.Flags5 &= ~interfaceclass::Flags5Bits::SHOW_WELCOME;
    switch (answer) {
    case WELCOME_GETTING_STARTED: m_host.showHelpTopic(u"getting_started.htm"); break;
    case WELCOME_URL: welcomeUrl(); break;
    case WELCOME_LOCAL:
        remindOfF6();
        m_host.openFile();
        break;
    case WELCOME_BATCH:
        if (prg->vol.firstIdle.load()) m_host.showBatchChecker();
        break;
    default: break;
    }
    return answer;
}

void KyIdleController::welcomeUrl()
{
    QWidget *owner = m_host.dialogParent();
    // The two ways, as buttons of the second box.
    constexpr int kBrowser = WELCOME_CONTINUE, kOpenFromTheWeb = WELCOME_GETTING_STARTED;
    int how = kOpenFromTheWeb;
    if (prg->iface->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS) {
        KyTDInfo ask;
        ask.addButton_Custom(u"Use the integrated &web browser");
        ask.addButton_Custom(u"Use 'File->Open from the We&b'");
        ask.flags |= KyTDInfo::REMOVE_OK;
        ask.setFooterInfo(u"The integrated web browser allows you to browse a website manually while checking "
                          u"the source of each visited page.",
                          0);
        how = KyTaskDialogMBW(owner, u"", u"Quorvale: Validate a URL", MB_ICONQUESTION | MB_SETFOREGROUND,
                              u"How would you like to validate the URL?", &ask);
    }
    if (how == kBrowser) {
        KyTaskDialogMBW(owner,
                        u"The integrated web browser, when in browse mode instead of preview mode, lets you "
                        u"browse a website manually (page by page) while the source is checked.",
                        u"Quorvale: Switching to Browser Tab", MB_ICONINFORMATION | MB_SETFOREGROUND,
                        u"The program will now switch to the 'Browser' tab to use the integrated web browser.",
                        nullptr);
        m_host.showBrowserPage();
    } else if (how == kOpenFromTheWeb) {
        remindOfF6();
        if (prg->vol.firstIdle.load()) m_host.openFromTheWeb();
    }
}

void KyIdleController::remindOfF6()
{
    KyTaskDialogMBW(m_host.dialogParent(), u"", u"Quorvale: Press F6 to Validate",
                    MB_ICONINFORMATION | MB_SETFOREGROUND,
                    u"Don't forget, after the document is opened, just press F6 to validate it.", nullptr);
}

// ---------------------------------------------------------------------------
// the enabling table

QAction *KyIdleController::item(size_t row)
{
    if (m_items.empty()) {
        m_items.resize(kRowCount, nullptr);
        for (size_t i = 0; i < kRowCount; ++i)
            m_items[i] = m_host.enablingItem(kRows[i].name);
    }
    return row < m_items.size() ? m_items[row] : nullptr;
}

bool KyIdleController::clipboardHoldsText()
{
    // Asking the clipboard is a round trip to its owner: once per change.
    if (m_clipboardTextKnown < 0) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_clipboardWatched) {
            QObject::connect(clipboard, &QClipboard::dataChanged, &m_context, [this] { m_clipboardTextKnown = -1; });
            m_clipboardWatched = true;
        }
        const QMimeData *data = clipboard->mimeData();
        m_clipboardTextKnown = data && data->hasText() ? 1 : 0;
    }
    return m_clipboardTextKnown == 1;
}

void KyIdleController::updateCommandStates(KyEditView *view, fileinfoclass *doc)
{
    const Facts f = m_host.facts(view, doc);
    auto enabled = [&](Rule r, bool &skip) {
        skip = false;
        switch (r) {
        case SAVE_ALL: return f.saveAll;
        case PASTE:
            if (f.focusElsewhere || f.pasteChecks < kFreePastes) return true;
            return f.writable && clipboardHoldsText();
        case CUT: return f.focusElsewhere ? f.otherCanCut : f.selection && f.writable;
        case COPY: return f.focusElsewhere ? f.otherCanCopy : f.selection;
        case POPUP_CUT: return f.selection && f.writable;
        case SELECTION: return f.selection;
        case WRITABLE: return f.writable;
        case IN_EDITOR: return f.inEditor;
        case HAS_TEXT: return f.hasText;
        case SELECT_ALL: return f.focusElsewhere || f.hasText;
        case EXTERNAL: skip = !f.viewIsActive; return f.hasText;
        case REPLACE: return f.writable && f.hasText;
        case VALIDATE: return f.docHasText;
        case SPELL: return f.spell;
        case REDO: return f.redo;
        case UNDO: return f.undo;
        case RELOAD: skip = !f.haveDoc; return f.canReload;
        case SAVE: skip = !f.haveDoc; return f.canSave;
        }
        return false;
    };
    for (size_t i = 0; i < kRowCount; ++i) {
        QAction *a = item(i);
        if (!a) continue;
        bool skip = false;
        const bool on = enabled(kRows[i].rule, skip);
        if (!skip && a->isEnabled() != on) a->setEnabled(on);
    }
    m_host.afterEnabling(f.docHasText);
}

void KyIdleController::FiveMinuteTimerTimer()
{
    if (!prg || m_host.isShuttingDown()) return;
    ++m_fiveMinuteTicks;
    prg->vol.cleanUp();
    m_host.saveRecoveryState(m_fiveMinuteTicks % 2 == 0, m_fiveMinuteTicks % kLayoutTicks == 0);
    const uint32_t flags = prg->vol.flags.load();
    if (m_fiveMinuteTicks == kUpdateCheckTick && (flags & volatileclass::FLAG_QUICK_UPDATE_CHECK) &&
        !(flags & volatileclass::FLAG_QUIET_START) && prg->config &&
        (prg->config->Flags40 & prgconfigclass::Flags40Bits::PERIODIC_UPDATE_CHECKS) && !m_host.openFromWebShown())
        prg->vol.addCommand(u"-CheckForUpdates", 0);
    m_host.checkNumDocumentsOpen();
}
