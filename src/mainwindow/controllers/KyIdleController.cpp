// The idle pass, the enabling table and the five-minute timer over the
// window's host.  A pass must not grow with the document: the facts the
// rules read come from stored counts, and the clipboard is asked about only
// after it changed and only when the answer matters.
#include "mainwindow/controllers/KyIdleController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/editor_classdefs.h"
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
        m_host.runStage(Stage::First);
    }
    switch (m_passes++) {
    case kSecondPass: m_host.runStage(Stage::Second); break;
    case kThirdPass: m_host.runStage(Stage::Third); break;
    case kFifthPass: m_host.runStage(Stage::Fifth); break;
    case kTenthPass: m_host.runStage(Stage::Tenth); break;
    case kFiftiethPass: m_host.runStage(Stage::Fiftieth); break;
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
        (prg->config->Flags40 & prgconfigclass::Flags40Bits::PERIODIC_UPDATE_CHECKS))
        prg->vol.addCommand(u"-CheckForUpdates", 0);
    m_host.checkNumDocumentsOpen();
}
