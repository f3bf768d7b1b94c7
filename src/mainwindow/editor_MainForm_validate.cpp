// The validation commands of the main window: validating the current
// document (the engine runs on a worker thread, the results window then
// shows what it found), validating every open document one after another
// with a summary, revalidating the last validated file, the validation modes
// and fixed items of the Validate button and the default-mode submenus, the
// quick text tools, converting a chosen file, and the outside style-sheet
// checker (never found here: it says so).
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/KyException.h"
#include "mainwindow/editor_MainForm.h"
#include "results/KyResultsWindow.h"

namespace {

// runValidation flags ValidateIt and Validate All pass.
constexpr unsigned JOB_ALWAYS = KyJobRunner::SET_RUN_20;
constexpr unsigned JOB_OTHER_DOCUMENT = KyJobRunner::NO_STATUS_REFRESH;
constexpr unsigned JOB_OTHERS = KyJobRunner::NO_STATUS_REFRESH | KyJobRunner::CLEAR_JOB_40000;
// ValidateIt flags of the current tab's document during Validate All.
constexpr unsigned VALIDATE_ALL_CURRENT = 0x5;
// selectTab option that handles a file changed on disk.
constexpr unsigned SEL_CHECK_FILE_CHANGE = 0x40000;
// The results refresh after a validation (counts, not forced).
constexpr unsigned UPDATE_AFTER_VALIDATION = 0x4;
// getInteger codes: counts of the Grouped, Access and CSS pages.
constexpr int COUNT_GROUPED = 10, COUNT_ACCESS = 11, COUNT_CSS = 12;
constexpr int COUNT_ERRORS = 1, COUNT_WARNINGS = 2;
// The engine is told that Validate All has finished.
constexpr int64_t kValidateAllDone = 1;
// Engine mode flags (4006) and the mode listed only with flag 0x10000 of 1032.
constexpr int64_t MODE_FLAG_LINKS_ONLY = 0x1;
constexpr const char16_t *kJsLintMode = u"JavaScript Lint messages only";
// Shortcuts go up to Alt+9.
constexpr int kLastDigitMode = 8;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

bool ready() { return prg && prg->vol.firstIdle.load(); }

int64_t config() { return prg ? prg->cfghandle() : -1; }

// Every line empty or blank (or no text at all).
bool isBlank(const fileinfoclass *doc)
{
    if (!doc || !doc->editDocument) return true;
    KyEditDocument *ed = doc->editDocument;
    for (int64_t i = 0, n = ed->lineCount(); i < n; ++i)
        if (!ed->lineText(i).trimmed().isEmpty()) return false;
    return true;
}

// The engine's validation modes 1..n-1 that are listed: (mode, name).
std::vector<std::pair<int, QString>> engineModes()
{
    std::vector<std::pair<int, QString>> out;
    if (!KyEngine::isBound()) return out;
    const int64_t cfg = config();
    const int64_t n = KyEngine::PMQGetIntegerEZ(cfg, QVE_CFG_MODE_COUNT);
    const bool jsLint = KyEngine::PMQGetFlag(cfg, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS) != 0;
    for (int64_t i = 1; i < n; ++i) {
        const char16_t *name = KyEngine::PMQGetString2W(cfg, QVE_CFG_MODE_NAME, i);
        if (!name || !*name) continue;
        const QString text = QString::fromUtf16(name);
        if (!jsLint && text == QString::fromUtf16(kJsLintMode)) continue;
        out.emplace_back(int(i), text);
    }
    return out;
}

QString documents(int64_t n) { return QStringLiteral("%1 document%2").arg(n).arg(n == 1 ? "" : "s"); }

} // namespace

void TQVLMWForm::initValidateCommands()
{
    // The Validate button opens its mode menu beside its own click.
    m_validateMenu = new QMenu(this);
    m_validateMenu->setObjectName(QStringLiteral("ValidateBigBtnMenu"));
    updateView2_32_Aux();
    connect(m_validateMenu, &QMenu::aboutToShow, this, &TQVLMWForm::ValidateBigBtnPopup);
    if (QAction *button = action("ValidateBigBtn")) {
        button->setMenu(m_validateMenu);
        if (auto *tool = qobject_cast<QToolButton *>(MainToolbarSPX->widgetForAction(button)))
            tool->setPopupMode(QToolButton::MenuButtonPopup);
    }
    if (auto *options = findChild<QMenu *>(QStringLiteral("SetDefaultValidationMode")))
        connect(options, &QMenu::aboutToShow, this, [this, options] { OnValidationModePopup(options); });
    if (QAction *summary = action("ValidateDisplayResultsMessage"))
        summary->setChecked(ifc() && (ifc()->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY));
}

// ---------------------------------------------------------------------------
// one document

namespace {

// What follows the job's end of the next ValidateIt of the current document
// (for Validate All and the link check); set just before that call.
std::function<void(int)> gFollowUp;

// Validate All going on: what it has still to do, and what it found so far.
struct ValidateAllRun {
    QPointer<TQVLMWForm> window;
    QPointer<QObject> sender;
    unsigned flags = 0;
    bool summary = false;
    fileinfoclass *remembered = nullptr;
    // The open documents as listed at the start; one closed meanwhile is passed over.
    std::vector<fileinfoclass *> documents;
    size_t next = 0;
    int64_t validated = 0, refused = 0, withErrors = 0, withWarnings = 0, errors = 0, warnings = 0;
    // Starts the next document's run (whose end comes back here), or ends.
    std::function<void()> step;
};
std::shared_ptr<ValidateAllRun> gValidateAll;

bool validatingAll()
{
    if (gValidateAll && !gValidateAll->window) gValidateAll.reset(); // its window went
    return gValidateAll != nullptr;
}

// A validation is going: the status says which, and the request is refused.
bool refuseWhileValidating(TQVLMWForm &window)
{
    if (!validatingAll() && !KyBackgroundValidation::running()) return false;
    // One run at a time: a second request says what is still going.
    StrStore name(u"Still validating");
    if (const fileinfoclass *running = KyBackgroundValidation::document()) {
        StrStore file;
        running->getFileName(file, fileinfoclass::NAME_STATUS);
        name << u" " << file;
    }
    name << u"...";
    window.setStatusBarText(name.c_str(), KyMainWindowServices::STATUS_NORMAL);
    return true;
}

unsigned jobFlags(unsigned flags)
{
    unsigned job = JOB_ALWAYS;
    if (flags & TQVLMWForm::VAL_CLEAR_JOB_40000) job |= KyJobRunner::CLEAR_JOB_40000;
    if (flags & TQVLMWForm::VAL_STORE_MODE) job |= KyJobRunner::STORE_SUBTYPE;
    return job;
}

bool isOpen(const fileinfoclass *doc)
{
    if (!prg || !doc) return false;
    const fileinfoclass::List &list = prg->vol.openDocuments;
    for (uint64_t k = 0; k < list.size(); ++k)
        if (list.at(k) == doc) return true;
    return false;
}

// A document given to validate (on opening or reloading it) while another
// run goes waits for its turn here, in order, with the window answering.
struct WaitingRun {
    QPointer<TQVLMWForm> window;
    fileinfoclass *doc = nullptr;
    int mode = -1;
    unsigned flags = 0;
    std::function<void(int)> then;
};
std::deque<WaitingRun> gWaiting;
// How often a waiting run looks whether the one going has ended.
constexpr int kWaitingPollMs = 20;

bool busy() { return validatingAll() || KyBackgroundValidation::running(); }

bool gTakingTurn = false;      // a waiting run is being started: it goes ahead of the others
QPointer<TQVLMWForm> gLooking; // the window whose timer looks next

void takeWaitingTurn();

void lookAgainLater(TQVLMWForm *window)
{
    if (gLooking) return;
    gLooking = window;
    QTimer::singleShot(kWaitingPollMs, window, [] {
        gLooking = nullptr;
        takeWaitingTurn();
    });
}

void takeWaitingTurn()
{
    while (!gWaiting.empty()) {
        if (!gWaiting.front().window || gWaiting.front().window->isShuttingDown()) {
            gWaiting.pop_front();
            continue;
        }
        if (busy()) {
            lookAgainLater(gWaiting.front().window);
            return;
        }
        WaitingRun run = std::move(gWaiting.front());
        gWaiting.pop_front();
        // A document closed meanwhile is passed over.
        if (!isOpen(run.doc)) {
            if (run.then) run.then(KyJobRunner::NO_DOCUMENT);
            continue;
        }
        gFollowUp = std::move(run.then);
        gTakingTurn = true;
        run.window->ValidateIt(nullptr, run.doc, run.mode, run.flags);
        gTakingTurn = false;
    }
}

} // namespace

int TQVLMWForm::ValidateIt(QObject *sender, fileinfoclass *doc, int mode, unsigned flags)
{
    std::function<void(int)> then = std::exchange(gFollowUp, {});
    const auto notStarted = [&then](int result, int answer) {
        if (then) then(result);
        return answer;
    };
    if (isShuttingDown()) return VAL_REFUSED;
    if (flags & VAL_GIVEN) {
        if (!doc) throw Exception(u"TQVLMWForm::ValidateIt(): ficptr is nullptr");
        // Both ways run on the worker thread; while another run goes, this one waits.
        if (busy() || (!gWaiting.empty() && !gTakingTurn)) {
            gWaiting.push_back(WaitingRun{this, doc, mode, flags, std::move(then)});
            lookAgainLater(this);
            return VAL_DONE;
        }
        if ((flags & VAL_OTHER_DOCUMENT) || doc != getActiveFileInfoClassPtr()) {
            const int started = KyBackgroundValidation::start(doc, mode, jobFlags(flags) | JOB_OTHER_DOCUMENT, this,
                                                              [this, then](int result) {
                                                                  m_lastJobResult = result;
                                                                  if (then) then(result);
                                                              });
            if (started == KyJobRunner::OK) return VAL_DONE;
            m_lastJobResult = started;
            return notStarted(started, VAL_DONE);
        }
        gFollowUp = std::move(then);
        return ValidateIt(sender, nullptr, -1, (flags & VAL_JUMP) | VAL_CURRENT);
    }
    if (!(flags & VAL_CURRENT)) return notStarted(KyJobRunner::NO_DOCUMENT, VAL_DONE);
    // Who asks for a follow-up has already been let through.
    if (!then && refuseWhileValidating(*this)) return VAL_REFUSED;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return notStarted(KyJobRunner::NO_DOCUMENT, VAL_DONE);
    }
    if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    doc = getActiveFileInfoClassPtr();
    if (!doc) return notStarted(KyJobRunner::NO_DOCUMENT, VAL_DONE);
    if (isBlank(doc)) {
        if (prg && prg->vol.openDocuments.size() == 1) {
            if (displayMessage(u"The current document is empty and cannot be validated. Would you like to open a "
                               u"document to validate now?",
                               u"Quorvale: Open Document Now?", DM_QUESTION, u"Open a document now?") == IDYES)
                FileOpenClickAuxEx(sender, nullptr, nullptr, -1, 0);
        } else {
            displayMessage(u"Please select a different document, open a document, or create a new document and try "
                           u"again.",
                           u"Quorvale: Empty Document", DM_INFO,
                           u"The current document is empty and cannot be validated.");
        }
        return notStarted(KyJobRunner::NO_DOCUMENT, VAL_EMPTY);
    }
    if (doc->getFileType() == fileinfoclass::FILETYPE_UNKNOWN) doc->update();
    // The engine runs on its worker thread: a run that takes longer than a
    // moment goes on while the window answers.
    const int started = KyBackgroundValidation::start(doc, mode, jobFlags(flags), this,
                                                      [this, doc, flags, then](int result) {
                                                          m_lastJobResult = result;
                                                          if (result == KyJobRunner::OK && !isShuttingDown())
                                                              showValidationResults(doc, flags);
                                                          if (then) then(result);
                                                      });
    if (started == KyJobRunner::OK) return VAL_DONE;
    m_lastJobResult = started;
    return notStarted(started, VAL_DONE);
}

void TQVLMWForm::showValidationResults(fileinfoclass *doc, unsigned flags)
{
    // The user may have gone to another document meanwhile: the results
    // wait for its tab.
    if (doc != getActiveFileInfoClassPtr()) {
        updateStatusBarText();
        updateDocumentTabs(doc, 0);
        return;
    }
    interfaceclass *i = ifc();
    if (i && !(i->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW)) ViewWindowsResultsClick();
    updateResults(doc, UPDATE_AFTER_VALIDATION, flags & VAL_JUMP);
    const QWidget *page = ResultsPageControl->currentWidget();
    if ((page == StylesSheet && doc->getInteger(COUNT_CSS) <= 0) ||
        (page == AccessibilitySheet && doc->getInteger(COUNT_ACCESS) <= 0) ||
        (page == GroupedSheet && doc->getInteger(COUNT_GROUPED) <= 0))
        ResultsPageControl->setCurrentWidget(MessagesSheet);
    updateStatusBarText();
    updateDocumentTabs(doc, 0);
}

void TQVLMWForm::ToolsValidateClick()
{
    if (ready()) ValidateIt(sender(), nullptr, -1, VAL_CURRENT);
}

// ---------------------------------------------------------------------------
// every document

void TQVLMWForm::ToolsValidateAllClick()
{
    if (ready()) ToolsValidateAllClickWork(sender(), 0);
}

// One document after another, each on the worker thread, the event loop
// turning between them; each document's results are its own as its run ends.
void TQVLMWForm::ToolsValidateAllClickWork(QObject *sender, unsigned flags)
{
    if (isShuttingDown() || !prg || refuseWhileValidating(*this)) return;
    auto run = std::make_shared<ValidateAllRun>();
    run->window = this;
    run->sender = sender;
    run->flags = flags;
    run->remembered = getActiveFileInfoClassPtr();
    interfaceclass *i = ifc();
    run->summary = i && (i->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY) &&
                   !(flags & VALIDATE_ALL_NO_SUMMARY);
    const fileinfoclass::List &list = prg->vol.openDocuments;
    for (uint64_t k = 0; k < list.size(); ++k)
        if (fileinfoclass *d = list.at(k)) run->documents.push_back(d);
    ValidateAllRun *r = run.get();
    r->step = [this, r] {
        const std::shared_ptr<ValidateAllRun> keep = gValidateAll;
        while (r->next < r->documents.size() && !isShuttingDown()) {
            fileinfoclass *d = r->documents[r->next++];
            if (!isOpen(d)) continue;
            if (!d->canValidate()) {
                ++r->refused;
                continue;
            }
            if (d->hasFileTimeChangedEx(0) == 1) selectTabEx(nullptr, d, SEL_CHECK_FILE_CHANGE, nullptr);
            update();
            const auto ended = [this, run = keep, d](int result) {
                if (gValidateAll != run) return;
                m_lastJobResult = result;
                // A failed job was reported by the job runner; the document was
                // still visited and counts as validated ("can't be validated" is
                // only for documents that cannot be checked at all).
                if (run->summary && isOpen(d)) {
                    ++run->validated;
                    const int64_t e = d->getInteger(COUNT_ERRORS), w = d->getInteger(COUNT_WARNINGS);
                    if (e > 0) {
                        ++run->withErrors;
                        run->errors += e;
                    }
                    if (w > 0) {
                        ++run->withWarnings;
                        run->warnings += w;
                    }
                }
                QTimer::singleShot(0, this, [run] {
                    if (gValidateAll == run) run->step();
                });
            };
            if (d == getActiveFileInfoClassPtr()) {
                gFollowUp = ended;
                ValidateIt(r->sender, nullptr, -1, VALIDATE_ALL_CURRENT);
                return;
            }
            const unsigned job = (r->flags & VALIDATE_ALL_MARK_OTHERS) ? JOB_OTHERS | KyJobRunner::SET_JOB_40000000
                                                                       : JOB_OTHERS;
            const int started = KyBackgroundValidation::start(d, -1, job, this, ended);
            if (started != KyJobRunner::OK) ended(started);
            return;
        }
        gValidateAll.reset();
        if (isShuttingDown()) return;
        if (isOpen(r->remembered) && getActiveFileInfoClassPtr() != r->remembered)
            selectTabEx(nullptr, r->remembered, 0, nullptr);
        if (KyEngine::isBound()) KyEngine::PMQSetInteger3(QVE_ENGINE_16006, kValidateAllDone);
        updateStatusBarText();
        if (!r->summary) return;
        KyMessageDescription box;
        box.caption = QStringLiteral("Quorvale: Validate All Results");
        box.instruction = QStringLiteral("The 'validate all' results are...");
        box.icon = KyMessageDescription::Icon::Information;
        box.text = QStringLiteral("%1 validated\n%2 can't be validated\n%3 with errors\n%4 with warnings\n---\n"
                                  "Totals: %5 errors, %6 warnings")
                       .arg(documents(r->validated), documents(r->refused), documents(r->withErrors),
                            documents(r->withWarnings))
                       .arg(r->errors)
                       .arg(r->warnings);
        box.verifyText = QStringLiteral("Show these results");
        box.verifyChecked = true;
        box.topmost = true;
        box.buttons = {{IDOK, QStringLiteral("OK")}};
        interfaceclass *i = ifc();
        if (!KyMessageService::show(box, this).verifyChecked && i) {
            i->Flags4 &= ~interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
            if (QAction *a = action("ValidateDisplayResultsMessage")) a->setChecked(false);
        }
    };
    gValidateAll = run;
    r->step();
}
void TQVLMWForm::ToolsValidateShowValidateAllMessageClick()
{
    interfaceclass *i = ifc();
    if (!i) return;
    i->Flags4 ^= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    if (QAction *a = action("ValidateDisplayResultsMessage"))
        a->setChecked(i->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY);
}

void TQVLMWForm::RevalidateLastDocument1Click()
{
    if (ready()) KyRevalidateLastDocument(sender());
}

// ---------------------------------------------------------------------------
// modes

void TQVLMWForm::ValidateBigBtnPopup() { updateView_ValidationModePopup(); }

void TQVLMWForm::updateView_ValidationModePopup()
{
    if (!m_validateMenu || !KyEngine::isBound()) return;
    // The mode items are those above the first separator.
    while (!m_validateMenu->actions().isEmpty() && !m_validateMenu->actions().first()->isSeparator())
        delete m_validateMenu->actions().first();
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    const int current = doc ? doc->get_jobsubtype() : -1;
    QAction *before = m_validateMenu->actions().value(0);
    auto *group = new QActionGroup(m_validateMenu);
    auto add = [&](int mode, const QString &caption, const QString &hint, const QString &keys, bool radio) {
        auto *a = new QAction(caption, m_validateMenu);
        a->setData(mode);
        a->setStatusTip(hint);
        if (!keys.isEmpty()) a->setShortcut(QKeySequence(keys));
        if (radio) {
            a->setCheckable(true);
            a->setChecked(mode == current);
            group->addAction(a);
        }
        connect(a, &QAction::triggered, this, [this, mode] {
            if (mode == KyJobRunner::SUBTYPE_LINKS_ONLY) {
                // The link check follows the job's end, which gave it its links.
                if (isShuttingDown() || refuseWhileValidating(*this)) return;
                gFollowUp = [this](int) { LinksPlayBtnClickAux(LINKCHECK_USER | LINKCHECK_TAB_FIRST); };
            }
            ValidateIt(sender(), nullptr, mode, VAL_CURRENT | VAL_STORE_MODE);
        });
        m_validateMenu->insertAction(before, a);
    };
    add(KyJobRunner::SUBTYPE_DEFAULT, QStringLiteral("Use &Default Validation Mode"),
        QStringLiteral("Validate this document using the default validation mode."), QStringLiteral("Alt+0"), true);
    add(0, QStringLiteral("Full"), QStringLiteral("Validate showing all validation messages (normal validation)."),
        QStringLiteral("Alt+1"), true);
    for (const auto &[mode, name] : engineModes())
        add(mode, name, QString(), mode <= kLastDigitMode ? QStringLiteral("Alt+%1").arg(mode + 1) : QString(), true);
    if (KyEngine::PMQGetIntegerEZ(config(), QVE_CFG_MODE_FLAGS) & MODE_FLAG_LINKS_ONLY)
        add(KyJobRunner::SUBTYPE_LINKS_ONLY, QStringLiteral("&Link check only"), QString(), QStringLiteral("Alt+L"),
            false);
}

void TQVLMWForm::updateView2_32_Aux()
{
    if (mwFlags & MW_VALIDATE_ITEMS) throw Exception(u"items already added");
    mwFlags |= MW_VALIDATE_ITEMS;
    m_validateMenu->addSeparator()->setObjectName(QStringLiteral("ValidateBigBtnSep"));
    // The keys are shown beside the captions; the Tools menu's items own them.
    auto add = [this](const char *name, const QString &caption, const char *keys, const QString &hint,
                      void (TQVLMWForm::*handler)()) {
        auto *a = new QAction(keys ? caption + QLatin1Char('\t') + QLatin1String(keys) : caption, m_validateMenu);
        a->setObjectName(QLatin1String(name));
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, handler);
        m_validateMenu->addAction(a);
        return a;
    };
    validateCurrentItem = add("validateCurrentItem", QStringLiteral("Validate &Current Document"), "F6",
                              QStringLiteral("Validate (check syntax) current document. (F6)"),
                              &TQVLMWForm::ToolsValidateClick);
    add("validateAllItem", QStringLiteral("Validate &All Open Documents"), "Alt+F6",
        QStringLiteral("Validate (check syntax) all open documents."), &TQVLMWForm::ToolsValidateAllClick);
    validateWithBatchWizardItem = add(
        "validateWithBatchWizardItem", QStringLiteral("Validate with Batch &Wizard"), "Shift+F2",
        QStringLiteral("Validate (check syntax) the current document using the Vidar Ozidov. (Shift+F2)"),
        &TQVLMWForm::ToolsValidateWithBatchWizardClick);
    validateAllWithBatchWizardItem = add(
        "validateAllWithBatchWizardItem", QStringLiteral("Validate All with Batch Wi&zard"), "Alt+F2",
        QStringLiteral("Validate (check syntax) all open documents using the Vidar Ozidov."),
        &TQVLMWForm::ToolsValidateAllWithBatchWizardClick);
    if (getTopStylePath().isNotEmpty()) {
        m_validateMenu->addSeparator();
        validateTopStyleItem = add(
            "validateTopStyleItem", QStringLiteral("Validate Style Sheet with TopStyle"), nullptr,
            QStringLiteral("Validate the current style sheet with TopStyle (TopStyle must be installed)."),
            &TQVLMWForm::ValidateStyleSheetwithTopStyle1Click);
    }
    m_validateMenu->addSeparator();
    QMenu *defaults = m_validateMenu->addMenu(QStringLiteral("Set Default &Validation Mode"));
    defaults->setObjectName(QStringLiteral("ValidateBigBtnDefaultMode"));
    defaults->menuAction()->setStatusTip(QStringLiteral("Set the default validation mode."));
    connect(defaults, &QMenu::aboutToShow, this, [this, defaults] { OnValidationModePopup(defaults); });
}

void TQVLMWForm::OnValidationModePopup(QMenu *submenu)
{
    if (!submenu) return;
    submenu->clear();
    interfaceclass *i = ifc();
    const int stored = i ? i->getDefaultJobSubtype_AsInt() : -1;
    auto *group = new QActionGroup(submenu);
    auto add = [&](int mode, const QString &caption, bool checked) {
        QAction *a = submenu->addAction(caption);
        a->setCheckable(true);
        a->setChecked(checked);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [mode] {
            if (prg && prg->iface) prg->iface->setDefaultJobSubtype(mode);
        });
    };
    add(-1, QStringLiteral("Full"), stored == -1 || stored == 0);
    for (const auto &[mode, name] : engineModes())
        add(mode, name, stored == mode);
}

// ---------------------------------------------------------------------------
// the outside style-sheet checker

const StrStore &TQVLMWForm::getTopStylePath()
{
    // TopStyle registers itself only in the machine-wide tree, which the
    // registry here does not hold, so the look-up finds nothing.
    return m_topStylePath;
}

void TQVLMWForm::ValidateStyleSheetwithTopStyle1Click()
{
    if (!ready()) return;
    if (getTopStylePath().isEmpty()) {
        KyTDInfo info;
        info.setFooterInfo(u"TopStyle is available from its maker's web site, <a "
                           u"href=\"https://www.topstyle4.com/\">https://www.topstyle4.com/</a>.",
                           KyTDInfo::OPTION_LINKS);
        displayMessage(u"This feature requires TopStyle Pro 2.0 or greater. A compatible version of TopStyle was not "
                       u"found on this system.",
                       u"Quorvale: TopStyle Not Found", DM_INFO, u"Can't find a compatible version of TopStyle.",
                       &info);
    }
}

// ---------------------------------------------------------------------------
// quick tools

void TQVLMWForm::runQuickTool(int tool)
{
    if (!ready()) return;
    runTool(this, tool, KyJobRunner::TOOL_INTO_DOCUMENT);
    if (const char16_t *caption = getCaptionEx(nullptr, nullptr)) setWindowTitle(QString::fromUtf16(caption));
}

void TQVLMWForm::ToolsLowercaseClick() { runQuickTool(QVE_TOOL_LOWERCASE); }

void TQVLMWForm::ToolsUppercaseClick() { runQuickTool(QVE_TOOL_UPPERCASE); }

void TQVLMWForm::ToolsStripClick() { runQuickTool(QVE_TOOL_STRIP); }

void TQVLMWForm::ToolsTemplateClick() { runQuickTool(QVE_TOOL_TEMPLATE); }

void TQVLMWForm::ToolsConvertClick()
{
    if (!ready()) return;
    interfaceclass *i = ifc();
    KyFileDialogRequest request;
    request.title = QStringLiteral("Select File to Convert");
    if (i) {
        request.folder = QString::fromUtf16(i->LastOpenFileFolder.c_str());
        request.filter = i->qtFilterText();
        request.filterIndex = i->ConvertFilterIndex;
    }
    if (prg->config) request.defaultSuffix = QString::fromUtf16(prg->config->DefaultFileExtension.c_str());
    const KyFileDialogAnswer answer = runFileDialog(request);
    if (!answer.accepted || answer.files.isEmpty()) return;
    prg->vol.validationPath = StrStore(answer.files.first().toStdU16String().c_str());
    if (i) i->ConvertFilterIndex = answer.filterIndex;
    runTool(this, QVE_TOOL_CONVERT, KyJobRunner::FILE_MODE);
}
