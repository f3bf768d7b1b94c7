// The validation commands over the window's host.  Every run goes on the
// worker and ends through a callback; what a caller wants after the end
// travels with the request (a Then), so Validate All, the waiting queue and
// "link check only" chain onto a run without the window knowing of them.
#include "mainwindow/controllers/KyValidationController.h"
#include "documents/KyDocuments.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include <utility>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "base/strings/KyException.h"
#include "platform/KyPhaseLog.h"

namespace {

using Page = KyValidationHost::Page;

// runValidation flags of the runs started here.
constexpr unsigned JOB_ALWAYS = KyJobRunner::SET_RUN_20;
constexpr unsigned JOB_OTHER_DOCUMENT = KyJobRunner::NO_STATUS_REFRESH;
constexpr unsigned JOB_OTHERS = KyJobRunner::NO_STATUS_REFRESH | KyJobRunner::CLEAR_JOB_40000;
// validate flags of the current tab's document during Validate All.
constexpr unsigned VALIDATE_ALL_CURRENT = KyValidationController::VAL_CURRENT |
                                          KyValidationController::VAL_CLEAR_JOB_40000;
// The results refresh after a validation (counts, not forced).
constexpr unsigned UPDATE_AFTER_VALIDATION = 0x4;
// getInteger codes: counts of the Grouped, Access and CSS pages; errors and warnings.
constexpr int COUNT_GROUPED = 10, COUNT_ACCESS = 11, COUNT_CSS = 12;
constexpr int COUNT_ERRORS = 1, COUNT_WARNINGS = 2;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }

// The mode items' keys (Alt+0, Alt+1, ...) belong to the Validate button's
// menu: they choose a mode while it is open, and elsewhere Alt+1 to Alt+6
// stay the Headings' keys.  Each item shows its key after a tab and keeps it
// in this property.
const char *const kMenuKeyProperty = "qvMenuKey";

class MenuKeys : public QObject {
public:
    explicit MenuKeys(QMenu *menu) : QObject(menu), m_menu(menu)
    {
        setObjectName(QStringLiteral("ValidateModeKeys"));
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu || event->type() != QEvent::KeyPress) return false;
        const auto *k = static_cast<QKeyEvent *>(event);
        // Alt alone would close the menu before its digit comes.
        if (k->key() == Qt::Key_Alt) return true;
        if (!(k->modifiers() & Qt::AltModifier)) return false;
        const QKeySequence pressed(QKeyCombination(k->modifiers() & ~Qt::KeypadModifier, Qt::Key(k->key())));
        for (QAction *a : m_menu->actions()) {
            const QVariant key = a->property(kMenuKeyProperty);
            if (!key.isValid() || key.value<QKeySequence>() != pressed || !a->isEnabled()) continue;
            m_menu->close();
            a->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu *m_menu;
};

// Every line empty or blank (or no text at all).
bool isBlank(const fileinfoclass *doc)
{
    if (!doc || !doc->editDocument) return true;
    KyEditDocument *ed = doc->editDocument;
    for (int64_t i = 0, n = ed->lineCount(); i < n; ++i)
        if (!ed->lineText(i).trimmed().isEmpty()) return false;
    return true;
}

unsigned jobFlags(unsigned flags, bool reloadingMany)
{
    unsigned job = JOB_ALWAYS;
    // The engine is told that a mass reload validates, not the user.
    if (reloadingMany) job |= KyJobRunner::SET_JOB_40000000;
    if (flags & KyValidationController::VAL_CLEAR_JOB_40000) job |= KyJobRunner::CLEAR_JOB_40000;
    if (flags & KyValidationController::VAL_STORE_MODE) job |= KyJobRunner::STORE_SUBTYPE;
    return job;
}

constexpr const char16_t *kJsLintMode = u"JavaScript Lint messages only";
// Mode shortcuts go up to Alt+9.
constexpr int kLastDigitMode = 8;

QString documents(int64_t n) { return QStringLiteral("%1 document%2").arg(n).arg(n == 1 ? "" : "s"); }

} // namespace

KyValidationController::KyValidationController(KyValidationHost &host) : m_host(host) {}
KyValidationController::~KyValidationController() = default;

bool KyValidationController::validatingAll() { return m_all != nullptr; }

bool KyValidationController::busy() { return validatingAll() || m_host.validationRunning(); }

bool KyValidationController::isOpen(const fileinfoclass *doc)
{
    if (!doc) return false;
    for (const fileinfoclass *d : m_host.openDocuments())
        if (d == doc) return true;
    return false;
}

// A validation is going: the status says which, and the request is refused.
bool KyValidationController::refuseWhileValidating()
{
    if (!busy()) return false;
    StrStore name(u"Still validating");
    if (const fileinfoclass *running = m_host.validationDocument()) {
        StrStore file;
        running->getFileName(file, fileinfoclass::NAME_STATUS);
        name << u" " << file;
    }
    name << u"...";
    m_host.setStatusText(name.c_str(), KyWindowHost::STATUS_NOTICE);
    return true;
}

// ---------------------------------------------------------------------------
// one document

int KyValidationController::ValidateIt(QObject *sender, fileinfoclass *doc, int mode, unsigned flags)
{
    return ValidateIt(sender, doc, mode, flags, {});
}

int KyValidationController::ValidateIt(QObject *sender, fileinfoclass *doc, int mode, unsigned flags, Then then)
{
    if (m_host.isShuttingDown()) return VAL_REFUSED;
    if (flags & VAL_GIVEN) {
        if (!doc) throw Exception(u"TQVLMWForm::ValidateIt(): ficptr is nullptr");
        // Both ways run on the worker; while another run goes, this one waits.
        if (busy() || (!m_waiting.empty() && !m_takingTurn)) {
            m_waiting.push_back(WaitingRun{doc, mode, flags, std::move(then)});
            lookAgainLater();
            return VAL_DONE;
        }
        if ((flags & VAL_OTHER_DOCUMENT) || doc != m_host.activeDocument()) {
            const int started = m_host.startValidation(doc, mode,
                                                       jobFlags(flags, m_host.reloadingMany()) | JOB_OTHER_DOCUMENT,
                                                       &m_context, [this, then](int r) {
                                                           m_lastJobResult = r;
                                                           if (then) then(r);
                                                       });
            if (started == KyJobRunner::OK) return VAL_DONE;
            m_lastJobResult = started;
            if (then) then(started);
            return VAL_DONE;
        }
        return validateCurrent(sender, -1, (flags & VAL_JUMP) | VAL_CURRENT, std::move(then));
    }
    if (!(flags & VAL_CURRENT)) {
        if (then) then(KyJobRunner::NO_DOCUMENT);
        return VAL_DONE;
    }
    // Who asks for a follow-up has already been let through.
    if (!then && refuseWhileValidating()) return VAL_REFUSED;
    return validateCurrent(sender, mode, flags, std::move(then));
}

int KyValidationController::validateCurrent(QObject *sender, int mode, unsigned flags, Then then)
{
    const auto notStarted = [&then](int result, int answer) {
        if (then) then(result);
        return answer;
    };
    if (!m_host.selectCurrentTab()) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return notStarted(KyJobRunner::NO_DOCUMENT, VAL_DONE);
    }
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc) return notStarted(KyJobRunner::NO_DOCUMENT, VAL_DONE);
    if (isBlank(doc)) {
        if (m_host.openDocuments().size() == 1) {
            if (m_host.displayMessage(u"The current document is empty and cannot be validated. Would you like to "
                                      u"open a document to validate now?",
                                      u"Quorvale: Open Document Now?", KyWindowHost::BOX_QUESTION,
                                      u"Open a document now?") == IDYES)
                m_host.openDocumentDialog(sender);
        } else {
            m_host.displayMessage(u"Please select a different document, open a document, or create a new document "
                                  u"and try again.",
                                  u"Quorvale: Empty Document", KyWindowHost::BOX_INFO,
                                  u"The current document is empty and cannot be validated.");
        }
        return notStarted(KyJobRunner::NO_DOCUMENT, VAL_EMPTY);
    }
    if (doc->getFileType() == fileinfoclass::FILETYPE_UNKNOWN) doc->update();
    const int started = m_host.startValidation(doc, mode, jobFlags(flags, m_host.reloadingMany()), &m_context,
                                               [this, doc, flags, then](int r) {
                                                   m_lastJobResult = r;
                                                   if (r == KyJobRunner::OK && !m_host.isShuttingDown())
                                                       showResults(doc, flags);
                                                   if (then) then(r);
                                               });
    if (started == KyJobRunner::OK) return VAL_DONE;
    m_lastJobResult = started;
    return notStarted(started, VAL_DONE);
}

void KyValidationController::showResults(fileinfoclass *doc, unsigned flags)
{
    // The user may have gone to another document meanwhile: the results
    // wait for its tab.
    if (doc == m_host.activeDocument()) {
        interfaceclass *i = ifc();
        if (i && !(i->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW)) m_host.showResultsWindow();
        m_host.updateResults(doc, UPDATE_AFTER_VALIDATION, flags & VAL_JUMP);
        // A page of its own kind of messages without any gives way to the messages.
        int count = -1;
        switch (m_host.resultsPage()) {
        case Page::Styles: count = COUNT_CSS; break;
        case Page::Accessibility: count = COUNT_ACCESS; break;
        case Page::Grouped: count = COUNT_GROUPED; break;
        case Page::Messages:
        case Page::Other: break;
        }
        if (count >= 0 && m_host.resultCount(doc, count) <= 0) m_host.showMessagesPage();
        KyPhaseLog::mark("validation-shown");
    }
    m_host.updateStatusLine();
    m_host.updateDocumentTab(doc);
}

void KyValidationController::validateInMode(QObject *sender, int mode)
{
    Then then;
    if (mode == KyJobRunner::SUBTYPE_LINKS_ONLY) {
        // The link check follows the run's end, which gave it its links.
        if (m_host.isShuttingDown() || refuseWhileValidating()) return;
        then = [this](int) { m_host.startLinkCheck(); };
    }
    ValidateIt(sender, nullptr, mode, VAL_CURRENT | VAL_STORE_MODE, std::move(then));
}

// ---------------------------------------------------------------------------
// documents given while a run goes

void KyValidationController::lookAgainLater()
{
    if (m_looking) return;
    m_looking = true;
    QTimer::singleShot(kWaitingPollMs, &m_context, [this] {
        m_looking = false;
        takeWaitingTurn();
    });
}

void KyValidationController::takeWaitingTurn()
{
    while (!m_waiting.empty()) {
        if (m_host.isShuttingDown()) {
            m_waiting.clear();
            return;
        }
        if (busy()) {
            lookAgainLater();
            return;
        }
        WaitingRun run = std::move(m_waiting.front());
        m_waiting.pop_front();
        // A document closed meanwhile is passed over.
        if (!isOpen(run.doc)) {
            if (run.then) run.then(KyJobRunner::NO_DOCUMENT);
            continue;
        }
        m_takingTurn = true;
        ValidateIt(nullptr, run.doc, run.mode, run.flags, std::move(run.then));
        m_takingTurn = false;
    }
}

// ---------------------------------------------------------------------------
// every document

void KyValidationController::ToolsValidateAllClickWork(QObject *sender, unsigned flags)
{
    if (m_host.isShuttingDown() || !prg || refuseWhileValidating()) return;
    auto run = std::make_shared<AllRun>();
    run->sender = sender;
    run->flags = flags;
    run->remembered = m_host.activeDocument();
    interfaceclass *i = ifc();
    run->summary = i && (i->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY) &&
                   !(flags & VALIDATE_ALL_NO_SUMMARY);
    for (fileinfoclass *d : m_host.openDocuments())
        if (d) run->documents.push_back(d);
    m_all = run;
    stepAll(run);
}

// One document after another, the event loop turning between them; each
// document's results are its own as its run ends.
void KyValidationController::stepAll(const std::shared_ptr<AllRun> &run)
{
    while (run->next < run->documents.size() && !m_host.isShuttingDown()) {
        fileinfoclass *d = run->documents[run->next++];
        if (!isOpen(d)) continue;
        if (!KyDocuments::canValidate(*d)) {
            ++run->tally.refused;
            continue;
        }
        if (KyDocuments::hasFileTimeChangedEx(*d, 0) == 1) {
            // The selection's own check must look again, not answer from
            // the look just taken: it asks whether to reload.
            d->lastFileCheckTick = 0;
            m_host.selectDocument(d, true);
        }
        m_host.repaint();
        const auto ended = [this, run, d](int result) {
            if (m_all != run) return;
            m_lastJobResult = result;
            // A failed job was reported by the job runner; the document was
            // still visited and counts as validated ("can't be validated" is
            // only for documents that cannot be checked at all).
            if (run->summary && isOpen(d)) {
                Tally &t = run->tally;
                ++t.validated;
                const int64_t e = m_host.resultCount(d, COUNT_ERRORS), w = m_host.resultCount(d, COUNT_WARNINGS);
                if (e > 0) {
                    ++t.withErrors;
                    t.errors += e;
                }
                if (w > 0) {
                    ++t.withWarnings;
                    t.warnings += w;
                }
            }
            QTimer::singleShot(0, &m_context, [this, run] {
                if (m_all == run) stepAll(run);
            });
        };
        if (d == m_host.activeDocument()) {
            ValidateIt(run->sender, nullptr, -1, VALIDATE_ALL_CURRENT, ended);
            return;
        }
        const unsigned job = (run->flags & VALIDATE_ALL_MARK_OTHERS) ? JOB_OTHERS | KyJobRunner::SET_JOB_40000000
                                                                     : JOB_OTHERS;
        const int started = m_host.startValidation(d, -1, job, &m_context, ended);
        if (started != KyJobRunner::OK) ended(started);
        return;
    }
    endAll(run);
}

void KyValidationController::endAll(const std::shared_ptr<AllRun> &run)
{
    m_all.reset();
    if (m_host.isShuttingDown()) return;
    if (isOpen(run->remembered) && m_host.activeDocument() != run->remembered)
        m_host.selectDocument(run->remembered, false);
    m_host.tellEngineValidateAllDone();
    m_host.updateStatusLine();
    if (!run->summary) return;
    interfaceclass *i = ifc();
    if (!m_host.showSummary(summaryText(run->tally)) && i) {
        i->Flags4 &= ~interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
        m_host.setMenuChecked(kSummaryItem, false);
    }
}

QString KyValidationController::summaryText(const Tally &t)
{
    return QStringLiteral("%1 validated\n%2 can't be validated\n%3 with errors\n%4 with warnings\n---\n"
                          "Totals: %5 errors, %6 warnings")
        .arg(documents(t.validated), documents(t.refused), documents(t.withErrors), documents(t.withWarnings))
        .arg(t.errors)
        .arg(t.warnings);
}

void KyValidationController::ToolsValidateShowValidateAllMessageClick()
{
    interfaceclass *i = ifc();
    if (!i) return;
    i->Flags4 ^= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    m_host.setMenuChecked(kSummaryItem, i->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY);
}

// ---------------------------------------------------------------------------
// modes

std::vector<std::pair<int, QString>> KyValidationController::engineModes()
{
    std::vector<std::pair<int, QString>> out;
    if (!m_host.engineReady()) return out;
    const int n = m_host.engineModeCount();
    const bool jsLint = m_host.jsLintModeListed();
    for (int i = 1; i < n; ++i) {
        const QString name = m_host.engineModeName(i);
        if (name.isEmpty()) continue;
        if (!jsLint && name == QString::fromUtf16(kJsLintMode)) continue;
        out.emplace_back(i, name);
    }
    return out;
}

void KyValidationController::fillModeItems(QMenu *menu, int current)
{
    if (!menu || !m_host.engineReady()) return;
    // The mode items are those above the first separator.
    while (!menu->actions().isEmpty() && !menu->actions().first()->isSeparator())
        delete menu->actions().first();
    QAction *before = menu->actions().value(0);
    if (!menu->findChild<QObject *>(QStringLiteral("ValidateModeKeys"), Qt::FindDirectChildrenOnly)) new MenuKeys(menu);
    auto *group = new QActionGroup(menu);
    auto add = [&](int mode, const QString &caption, const QString &hint, const QString &keys, bool radio) {
        auto *a = new QAction(keys.isEmpty() ? caption : caption + QLatin1Char('\t') + keys, menu);
        a->setData(mode);
        a->setStatusTip(hint);
        if (!keys.isEmpty()) a->setProperty(kMenuKeyProperty, QVariant::fromValue(QKeySequence(keys)));
        if (radio) {
            a->setCheckable(true);
            a->setChecked(mode == current);
            group->addAction(a);
        }
        QObject::connect(a, &QAction::triggered, &m_context, [this, a, mode] { validateInMode(a, mode); });
        menu->insertAction(before, a);
    };
    add(KyJobRunner::SUBTYPE_DEFAULT, QStringLiteral("Use &Default Validation Mode"),
        QStringLiteral("Validate this document using the default validation mode."), QStringLiteral("Alt+0"), true);
    add(0, QStringLiteral("Full"), QStringLiteral("Validate showing all validation messages (normal validation)."),
        QStringLiteral("Alt+1"), true);
    for (const auto &[mode, name] : engineModes())
        add(mode, name, QString(), mode <= kLastDigitMode ? QStringLiteral("Alt+%1").arg(mode + 1) : QString(), true);
    if (m_host.linkCheckOnlyOffered())
        add(KyJobRunner::SUBTYPE_LINKS_ONLY, QStringLiteral("&Link check only"), QString(), QStringLiteral("Alt+L"),
            false);
}

void KyValidationController::OnValidationModePopup(QMenu *submenu)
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
        QObject::connect(a, &QAction::triggered, &m_context, [mode] {
            if (prg && prg->iface) prg->iface->setDefaultJobSubtype(mode);
        });
    };
    add(-1, QStringLiteral("Full"), stored == -1 || stored == 0);
    for (const auto &[mode, name] : engineModes())
        add(mode, name, stored == mode);
}
