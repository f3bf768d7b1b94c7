// The validation controller over a fake host, with no main window and no
// engine: the host's runs end when the test says so.  One run at a time (the
// user's second request refused and said so, a given document queued in
// order, a closed one passed over), empty documents, a run that cannot
// start, Validate All's tally and summary, the page shown after a run, the
// link check after "link check only" and the mode menus.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>

#include <deque>
#include <memory>
#include <vector>

#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "mainwindow/controllers/KyValidationController.h"
#include "qv_test_env.h"

namespace {

using Controller = KyValidationController;
using Page = KyValidationHost::Page;

// Stands in for the main window: it answers the controller from public fields that a test sets and
// records each call that matters. Nothing is validated. startValidation stores the run with its
// callback, and the test ends it with finish(), so a test decides what happens while a run is
// going.
class FakeValidationHost : public FakeWindowHost<KyValidationHost> {
public:
    struct Run {
        fileinfoclass *doc;
        int mode;
        unsigned jobFlags;
        // A QPointer turns null when its object is deleted, so finish() can tell that the receiver
        // is gone and leave the callback uncalled.
        QPointer<QObject> context;
        std::function<void(int)> done;
    };
    bool tabControl = true;
    fileinfoclass *active = nullptr;
    std::vector<fileinfoclass *> open;
    // Any value other than OK makes startValidation refuse the run.
    int startResult = KyJobRunner::OK;
    std::deque<Run> runs; // the one going first
    std::vector<fileinfoclass *> started;
    std::vector<unsigned> startedFlags;
    // A document with no entry gets zero errors and zero warnings, since the lookup in resultCount
    // creates one.
    std::map<const fileinfoclass *, std::pair<int64_t, int64_t>> counts; // errors, warnings
    Page page = Page::Messages;
    // The count given for any result code other than 1 and 2, which stand for errors and warnings
    // here.
    int64_t pageCount = 0;
    std::vector<fileinfoclass *> shown, tabs, selected;
    std::vector<QString> summaries;
    // What showSummary returns: true keeps the summary on for later runs, false is the user taking
    // the tick out.
    bool keepSummary = true;
    int dialogs = 0, resultsWindows = 0, messagesPages = 0, statusLines = 0, engineTold = 0, linkChecks = 0;

    bool selectCurrentTab() override { return tabControl; }
    fileinfoclass *activeDocument() override { return active; }
    std::vector<fileinfoclass *> openDocuments() override { return open; }
    void selectDocument(fileinfoclass *doc, bool) override
    {
        selected.push_back(doc);
        // The chosen document becomes the active one at once, so what the controller does next
        // sees the switch.
        active = doc;
    }
    void repaint() override {}
    void openDocumentDialog(QObject *) override { ++dialogs; }
    int startValidation(fileinfoclass *doc, int mode, unsigned jobFlags, QObject *context,
                        std::function<void(int)> done) override
    {
        EXPECT_TRUE(runs.empty()) << "one run at a time";
        // A refused run leaves no trace in the lists, and its callback is dropped without being
        // called. The controller has to go on from the returned value alone.
        if (startResult != KyJobRunner::OK) return startResult;
        started.push_back(doc);
        startedFlags.push_back(jobFlags);
        runs.push_back({doc, mode, jobFlags, context, std::move(done)});
        return KyJobRunner::OK;
    }
    bool validationRunning() override { return !runs.empty(); }
    bool manyReloading = false;
    bool reloadingMany() override { return manyReloading; }
    const fileinfoclass *validationDocument() override { return runs.empty() ? nullptr : runs.front().doc; }
    int64_t resultCount(fileinfoclass *doc, int code) override
    {
        if (code == 1) return counts[doc].first;
        if (code == 2) return counts[doc].second;
        return pageCount;
    }
    void showResultsWindow() override { ++resultsWindows; }
    void updateResults(fileinfoclass *doc, unsigned, unsigned) override { shown.push_back(doc); }
    Page resultsPage() override { return page; }
    void showMessagesPage() override { ++messagesPages; }
    void updateStatusLine() override { ++statusLines; }
    void updateDocumentTab(fileinfoclass *doc) override { tabs.push_back(doc); }
    void tellEngineValidateAllDone() override { ++engineTold; }
    bool showSummary(const QString &text) override
    {
        summaries.push_back(text);
        return keepSummary;
    }
    void startLinkCheck() override { ++linkChecks; }
    // There is no separate switch for the engine: it is ready as soon as a test fills modeNames.
    bool engineReady() override { return !modeNames.empty(); }
    int engineModeCount() override { return int(modeNames.size()); }
    QString engineModeName(int mode) override { return modeNames.at(size_t(mode)); }
    bool jsLintModeListed() override { return jsLint; }
    bool linkCheckOnlyOffered() override { return linksOnly; }
    std::vector<QString> modeNames; // none: no engine
    bool jsLint = false, linksOnly = true;

    // The run going ends (as the worker's end reaches the UI thread).
    void finish(int result = KyJobRunner::OK)
    {
        ASSERT_FALSE(runs.empty());
        // The run is taken off the list before its callback is called. The callback may ask
        // whether a validation is running or start the next one, and startValidation expects the
        // list to be empty by then.
        Run r = std::move(runs.front());
        runs.pop_front();
        if (r.context && r.done) r.done(result);
    }
};

class ValidationController : public ControllerTest<FakeValidationHost, Controller> {
protected:
    // The results window counts as visible from the start, so showing results does not open it. A
    // test that wants it hidden clears the bit.
    void configure() override { prg->iface->Flags40 |= interfaceclass::Flags40Bits::RESULTS_WINDOW; }
    void TearDown() override
    {
        // The controller goes before the documents, since it can still hold pointers to those that
        // wait. The base class clears up last.
        controller.reset();
        docs.clear();
        ControllerTest::TearDown();
    }
    // An open document of that type and text (one line); the first is current.
    fileinfoclass *add(const char16_t *name, int type, const char16_t *text = u"<p>text</p>")
    {
        auto doc = std::make_unique<fileinfoclass>();
        KyDocuments::setFileName(*doc, StrStore(name));
        doc->fileType = type;
        // The length leaves out the closing zero, so the line holds just the text. An empty text
        // still makes one line.
        doc->editDocument->appendLine(text, std::char_traits<char16_t>::length(text));
        // The host gets a plain pointer while docs keeps the ownership, so the pointer stays good
        // until docs is cleared.
        host->open.push_back(doc.get());
        if (!host->active) host->active = doc.get();
        docs.push_back(std::move(doc));
        return docs.back().get();
    }
    // Closing only takes the document off the host's list. The object lives on in docs, so a
    // pointer the controller still has queued can be compared without touching freed memory.
    void close(fileinfoclass *doc) { std::erase(host->open, doc); }
    // What F6 does: no document is named, so the current one is taken, and a run already going
    // means a refusal. give() names its document and waits in the queue instead.
    int f6() { return controller->ValidateIt(nullptr, nullptr, -1, Controller::VAL_CURRENT); }
    int give(fileinfoclass *doc) { return controller->ValidateIt(nullptr, doc, -1, Controller::VAL_GIVEN); }
    // Lets the controller's timers run until the host has started n runs.
    bool startedReaches(size_t n)
    {
        // The first run starts inside the call, but later ones start from the event loop, so a
        // test must wait here before it may call finish() again. The count covers all runs since
        // the host was made, and false means the time ran out.
        return qvSpinUntil([&] { return host->started.size() >= n; }, 5000);
    }

    std::vector<std::unique_ptr<fileinfoclass>> docs;
};

TEST_F(ValidationController, TheUsersSecondRequestIsRefusedWhileARunGoes)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    add(u"/tmp/style.css", fileinfoclass::FILETYPE_CSS);
    ASSERT_EQ(f6(), Controller::VAL_DONE);
    ASSERT_EQ(host->started, std::vector<fileinfoclass *>{page});
    EXPECT_TRUE(host->shown.empty()) << "the results wait for the run's end";

    EXPECT_EQ(f6(), Controller::VAL_REFUSED);
    ASSERT_FALSE(host->status.empty());
    EXPECT_EQ(host->status.back(), QStringLiteral("Still validating /tmp/page.html..."));
    EXPECT_EQ(host->statusKinds.back(), KyWindowHost::STATUS_NOTICE);
    // Cleared so that the two messages counted below can only come from the two calls that follow.
    host->status.clear();
    controller->ToolsValidateAllClickWork(nullptr, 0);
    controller->validateInMode(nullptr, KyJobRunner::SUBTYPE_LINKS_ONLY);
    EXPECT_EQ(host->status.size(), 2u) << "Validate All and a mode are refused the same way";
    EXPECT_EQ(host->started.size(), 1u);
    // A refused Validate All must not leave its own state on, otherwise the controller would stay
    // busy with no run to end it.
    EXPECT_FALSE(controller->validatingAll());

    host->finish();
    EXPECT_EQ(host->shown, std::vector<fileinfoclass *>{page});
    EXPECT_EQ(f6(), Controller::VAL_DONE) << "over: the next one runs";
    EXPECT_EQ(host->started.size(), 2u);
    host->finish();
    EXPECT_EQ(host->linkChecks, 0);

    // The same run without the reload first, so that the flag below is known to come from
    // manyReloading.
    EXPECT_FALSE(host->startedFlags.back() & KyJobRunner::SET_JOB_40000000);
    // A validation during Reload All of many documents tells the engine so.
    host->manyReloading = true;
    EXPECT_EQ(f6(), Controller::VAL_DONE);
    EXPECT_TRUE(host->startedFlags.back() & KyJobRunner::SET_JOB_40000000);
    host->finish();

    // No run is going at this point, so the refusals come from the shutdown alone. A given
    // document is refused too, not queued, and the count stays at the three runs started before.
    host->shuttingDown = true;
    EXPECT_EQ(f6(), Controller::VAL_REFUSED);
    EXPECT_EQ(give(page), Controller::VAL_REFUSED);
    EXPECT_EQ(host->started.size(), 3u);
}

TEST_F(ValidationController, GivenDocumentsWaitTheirTurnInOrderAndAClosedOneIsPassedOver)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    fileinfoclass *sheet = add(u"/tmp/style.css", fileinfoclass::FILETYPE_CSS);
    fileinfoclass *script = add(u"/tmp/code.js", fileinfoclass::FILETYPE_JAVASCRIPT);
    fileinfoclass *data = add(u"/tmp/data.json", fileinfoclass::FILETYPE_JSON);
    ASSERT_EQ(f6(), Controller::VAL_DONE);
    // The document being validated is given again as well. It is not dropped as a duplicate but
    // queued as the fourth.
    for (fileinfoclass *d : {sheet, script, data, page})
        EXPECT_EQ(give(d), Controller::VAL_DONE);
    EXPECT_EQ(controller->waiting(), 4u);
    EXPECT_TRUE(host->status.empty()) << "a given document is not refused";
    // The document is closed while it is queued. It keeps its place until its turn comes and is
    // then skipped without a run, so four waiting documents lead to three more runs.
    close(script);

    host->finish();
    // Each queued run starts on a later turn of the event loop, and finish() fails when no run is
    // going. That is why a wait stands between the calls.
    ASSERT_TRUE(startedReaches(2));
    host->finish();
    ASSERT_TRUE(startedReaches(3));
    host->finish();
    ASSERT_TRUE(startedReaches(4));
    host->finish();
    EXPECT_EQ(host->started, (std::vector<fileinfoclass *>{page, sheet, data, page}));
    EXPECT_EQ(controller->waiting(), 0u);
    // Another tab's document keeps the status line and its results for its
    // tab; the current one's results are shown as after F6.
    EXPECT_TRUE(host->startedFlags[1] & KyJobRunner::NO_STATUS_REFRESH);
    EXPECT_FALSE(host->startedFlags[3] & KyJobRunner::NO_STATUS_REFRESH);
    EXPECT_EQ(host->shown, (std::vector<fileinfoclass *>{page, page}));
}

TEST_F(ValidationController, ARunThatCannotStartEndsTheCommand)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    fileinfoclass *sheet = add(u"/tmp/style.css", fileinfoclass::FILETYPE_CSS);
    host->startResult = KyJobRunner::NO_JOB; // no engine
    // The command counts as done even though no run started. The reason is kept apart, in
    // lastJobResult().
    EXPECT_EQ(f6(), Controller::VAL_DONE);
    EXPECT_EQ(controller->lastJobResult(), KyJobRunner::NO_JOB);
    EXPECT_EQ(give(sheet), Controller::VAL_DONE);
    EXPECT_TRUE(host->shown.empty());
    EXPECT_FALSE(controller->busy()) << "nothing is left waiting";
    EXPECT_EQ(controller->waiting(), 0u);

    // Validate All visits both and ends with its summary.
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    // No callback ever comes when a run cannot start, so Validate All must move on by itself.
    // There is no finish() here, and a controller that waited for one would run into the time
    // limit.
    controller->ToolsValidateAllClickWork(nullptr, 0);
    ASSERT_TRUE(qvSpinUntil([&] { return !controller->validatingAll(); }, 5000));
    ASSERT_EQ(host->summaries.size(), 1u);
    // The tally goes by documents visited, so both are counted although neither run started.
    EXPECT_TRUE(host->summaries[0].startsWith(QStringLiteral("2 documents validated\n")));
    EXPECT_EQ(host->active, page);
    EXPECT_TRUE(host->started.empty());
}

// Text of blanks and tabs counts as empty. Only when the document is the sole one open does the
// box offer to open another, and only then does yes lead to the dialog. With others open the same
// answer opens nothing.
TEST_F(ValidationController, AnEmptyDocumentIsNotValidated)
{
    struct Case {
        const char *name;
        const char16_t *text;
        bool another;
        int answer;
        QString caption;
        int dialogs;
    } cases[] = {
        {"blank, the only document, yes", u"  \t", false, IDYES, QStringLiteral("Quorvale: Open Document Now?"), 1},
        {"blank, the only document, no", u"", false, IDNO, QStringLiteral("Quorvale: Open Document Now?"), 0},
        {"blank among others", u" ", true, IDYES, QStringLiteral("Quorvale: Empty Document"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *host = FakeValidationHost();
        // The host is replaced first, so that its lists no longer point at the documents freed
        // here.
        docs.clear();
        add(u"/tmp/empty.html", fileinfoclass::FILETYPE_HTML, c.text);
        if (c.another) add(u"/tmp/other.html", fileinfoclass::FILETYPE_HTML);
        host->answers = {c.answer};
        EXPECT_EQ(f6(), Controller::VAL_EMPTY);
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(host->boxes[0].caption, c.caption);
        EXPECT_EQ(host->dialogs, c.dialogs);
        // The empty document is caught before the host is asked to run anything.
        EXPECT_TRUE(host->started.empty());
    }
}

// Four documents cover the four outcomes: page has errors and warnings, sheet has warnings only,
// notes.txt is of a type that can't be validated, and script is closed before its turn.
TEST_F(ValidationController, ValidateAllTalliesEveryDocumentAndSummarises)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    add(u"/tmp/notes.txt", fileinfoclass::FILETYPE_TEXTFILE);
    fileinfoclass *sheet = add(u"/tmp/style.css", fileinfoclass::FILETYPE_CSS);
    fileinfoclass *script = add(u"/tmp/code.js", fileinfoclass::FILETYPE_JAVASCRIPT);
    // The current document is not the first one, so the order of the runs is seen to follow the
    // open documents and not the active tab.
    host->active = sheet;
    host->counts[page] = {2, 1};
    host->counts[sheet] = {0, 3};
    // The script's five errors would make the total seven. They must not show up, because it is
    // closed before it is validated.
    host->counts[script] = {5, 0};
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY;
    host->keepSummary = false;

    controller->ToolsValidateAllClickWork(nullptr, Controller::VALIDATE_ALL_MARK_OTHERS);
    EXPECT_TRUE(controller->busy());
    // Between the runs of Validate All the controller still counts as busy, so F6 is refused here
    // as during a single run.
    EXPECT_EQ(f6(), Controller::VAL_REFUSED);
    host->finish(); // page
    // The sheet's run must have started before the script is closed, so that the script is next in
    // line and not yet begun.
    ASSERT_TRUE(startedReaches(2));
    close(script);  // before its turn: passed over
    host->finish(); // sheet, the current document
    ASSERT_TRUE(qvSpinUntil([&] { return !controller->validatingAll(); }, 5000));

    EXPECT_EQ(host->started, (std::vector<fileinfoclass *>{page, sheet}));
    EXPECT_TRUE(host->startedFlags[0] & KyJobRunner::SET_JOB_40000000);
    EXPECT_TRUE(host->startedFlags[1] & KyJobRunner::CLEAR_JOB_40000);
    EXPECT_EQ(host->shown, std::vector<fileinfoclass *>{sheet}) << "only the current document's results show";
    // The engine hears of the end once for the whole command, not once for each document.
    EXPECT_EQ(host->engineTold, 1);
    ASSERT_EQ(host->summaries.size(), 1u);
    // Page and sheet make two validated and notes.txt the one that can't be. Errors are 2 + 0 on
    // one document, warnings 1 + 3 on two. The closed script appears in no line.
    EXPECT_EQ(host->summaries[0], QStringLiteral("2 documents validated\n1 document can't be validated\n"
                                                 "1 document with errors\n2 documents with warnings\n---\n"
                                                 "Totals: 2 errors, 4 warnings"));
    // Unticked: the summary is off from now on.
    EXPECT_FALSE(prg->iface->Flags4 & interfaceclass::Flags4Bits::VALIDATE_ALL_SUMMARY);
    EXPECT_FALSE(host->checked.at(Controller::kSummaryItem));
    // The second round visits page and sheet again, which makes runs three and four. It ends
    // without a summary, so the number of summaries stays at one.
    controller->ToolsValidateAllClickWork(nullptr, 0);
    host->finish();
    ASSERT_TRUE(startedReaches(4));
    host->finish();
    ASSERT_TRUE(qvSpinUntil([&] { return !controller->validatingAll(); }, 5000));
    EXPECT_EQ(host->summaries.size(), 1u);
    // The menu item switches the summary back on, and its tick follows the setting.
    controller->ToolsValidateShowValidateAllMessageClick();
    EXPECT_TRUE(host->checked.at(Controller::kSummaryItem));
}

TEST_F(ValidationController, ValidateAllGoesBackToTheDocumentItStartedFrom)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    fileinfoclass *sheet = add(u"/tmp/style.css", fileinfoclass::FILETYPE_CSS);
    // The summary is turned off for this call by its argument, whatever the stored setting says.
    controller->ToolsValidateAllClickWork(nullptr, Controller::VALIDATE_ALL_NO_SUMMARY);
    host->active = sheet; // the user went to another tab meanwhile
    host->finish();
    ASSERT_TRUE(startedReaches(2));
    host->finish();
    ASSERT_TRUE(qvSpinUntil([&] { return !controller->validatingAll(); }, 5000));
    // Exactly one selection, at the end. The documents in between are validated without their tabs
    // being brought to the front.
    EXPECT_EQ(host->selected, std::vector<fileinfoclass *>{page});
    EXPECT_TRUE(host->summaries.empty());
}

// A page for one kind of message gives way when its count is zero or below, so -1 on the grouped
// page is treated like none. The messages page and other pages stay, even with nothing on them.
TEST_F(ValidationController, APageWithoutItsKindOfMessagesGivesWayToTheMessages)
{
    struct Case {
        Page page;
        int64_t count;
        bool toMessages;
    } cases[] = {
        {Page::Styles, 0, true},   {Page::Styles, 3, false},  {Page::Accessibility, 0, true},
        {Page::Grouped, -1, true}, {Page::Grouped, 1, false}, {Page::Messages, 0, false},
        {Page::Other, 0, false},
    };
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.page) * 100 + int(c.count));
        host->messagesPages = 0;
        host->page = c.page;
        host->pageCount = c.count;
        // Called directly, without a run: which page to show depends only on the open page and its
        // count.
        controller->showResults(page, 0);
        EXPECT_EQ(host->messagesPages, c.toMessages ? 1 : 0);
    }
    // The rows ran with the results window marked visible, so none of them may have opened it.
    EXPECT_EQ(host->resultsWindows, 0);

    // Hidden, the results window is shown; another tab's document only gets
    // its tab and the status line.
    prg->iface->Flags40 &= ~interfaceclass::Flags40Bits::RESULTS_WINDOW;
    controller->showResults(page, 0);
    EXPECT_EQ(host->resultsWindows, 1);
    fileinfoclass *other = add(u"/tmp/other.html", fileinfoclass::FILETYPE_HTML);
    host->shown.clear();
    // The page was added first and is still the current document, so this one belongs to another
    // tab and its results are not brought up.
    controller->showResults(other, 0);
    EXPECT_TRUE(host->shown.empty());
    EXPECT_EQ(host->tabs.back(), other);
}

TEST_F(ValidationController, LinkCheckOnlyChecksTheLinksWhenTheRunHasEnded)
{
    fileinfoclass *page = add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    controller->validateInMode(nullptr, KyJobRunner::SUBTYPE_LINKS_ONLY);
    ASSERT_EQ(host->runs.size(), 1u);
    // The chosen mode reaches the run unchanged. F6 passes -1 instead and leaves the choice to the
    // controller.
    EXPECT_EQ(host->runs[0].mode, KyJobRunner::SUBTYPE_LINKS_ONLY);
    EXPECT_TRUE(host->runs[0].jobFlags & KyJobRunner::STORE_SUBTYPE);
    // The link check may not start together with the validation. It waits until the run's callback
    // has come.
    EXPECT_EQ(host->linkChecks, 0);
    host->finish();
    EXPECT_EQ(host->linkChecks, 1);
    EXPECT_EQ(host->shown, std::vector<fileinfoclass *>{page});

    // Another mode runs without one; a failed run still lets the check go.
    controller->validateInMode(nullptr, 0);
    host->finish();
    EXPECT_EQ(host->linkChecks, 1);
    host->startResult = KyJobRunner::RUN_FAILED;
    // The run does not start, so there is no finish() to wait for, and the link check is started
    // within this call.
    controller->validateInMode(nullptr, KyJobRunner::SUBTYPE_LINKS_ONLY);
    EXPECT_EQ(host->linkChecks, 2);
}

TEST_F(ValidationController, TheModeMenusListTheEnginesModes)
{
    add(u"/tmp/page.html", fileinfoclass::FILETYPE_HTML);
    QMenu menu;
    // The separator and the fixed item belong to the menu itself. Mode items go in front of them,
    // and refilling must leave both in place.
    menu.addSeparator();
    menu.addAction(QStringLiteral("fixed"));
    controller->fillModeItems(&menu, 4);
    EXPECT_EQ(menu.actions().size(), 2) << "no engine: the menu is left as it is";

    // Filling the names also makes the engine ready. Mode 2 has no name and is left out, and mode
    // 3 is left out until jsLint is set.
    host->modeNames = {QStringLiteral("Full"), QStringLiteral("HTML only"), QString(),
                       QStringLiteral("JavaScript Lint messages only"), QStringLiteral("CSS only")};
    struct Row {
        QString text, keys;
        bool checked;
    };
    // An item's text is its label, a tab and its shortcut, so the two are split at the tab. The
    // shortcut is the mode's number plus one and not the row: CSS only is mode 4 and keeps Alt+5
    // although two modes before it are left out.
    auto rows = [&menu] {
        std::vector<Row> out;
        for (QAction *a : menu.actions())
            out.push_back({a->isSeparator() ? QStringLiteral("-") : a->text().section(u'\t', 0, 0),
                           a->text().section(u'\t', 1), a->isChecked()});
        return out;
    };
    for (int pass = 0; pass < 2; ++pass) // made again, not added twice
        controller->fillModeItems(&menu, 4);
    const std::vector<Row> got = rows();
    const std::vector<Row> want = {
        {QStringLiteral("Use &Default Validation Mode"), QStringLiteral("Alt+0"), false},
        {QStringLiteral("Full"), QStringLiteral("Alt+1"), false},
        {QStringLiteral("HTML only"), QStringLiteral("Alt+2"), false},
        {QStringLiteral("CSS only"), QStringLiteral("Alt+5"), true},
        {QStringLiteral("&Link check only"), QStringLiteral("Alt+L"), false},
        {QStringLiteral("-"), QString(), false},
        {QStringLiteral("fixed"), QString(), false},
    };
    // The loop reads got by the positions of want, so a difference in size has to stop the test
    // here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].text, want[k].text) << k;
        EXPECT_EQ(got[k].keys, want[k].keys) << k;
        EXPECT_EQ(got[k].checked, want[k].checked) << k;
    }
    host->jsLint = true;
    // Now the lint mode is listed at position 3 and moves the link check to 5. With -1 as the mode
    // the tick goes to the default item instead of a named mode.
    controller->fillModeItems(&menu, -1);
    EXPECT_EQ(menu.actions().at(3)->text().section(u'\t', 0, 0), QStringLiteral("JavaScript Lint messages only"));
    EXPECT_TRUE(menu.actions().at(0)->isChecked());
    menu.actions().at(5)->trigger(); // link check only
    ASSERT_EQ(host->runs.size(), 1u);
    EXPECT_EQ(host->runs[0].mode, KyJobRunner::SUBTYPE_LINKS_ONLY);
    host->finish();
    EXPECT_EQ(host->linkChecks, 1);

    // The default-mode submenu: Full stands for -1 and 0; a choice is stored.
    QMenu defaults;
    prg->iface->setDefaultJobSubtype(0);
    controller->OnValidationModePopup(&defaults);
    // Only the four named modes are listed, with neither the default item nor the link check.
    ASSERT_EQ(defaults.actions().size(), 4);
    EXPECT_TRUE(defaults.actions().at(0)->isChecked());
    defaults.actions().at(3)->trigger();
    // The item at position 3 stores mode 4, because the unnamed mode 2 takes no position. What is
    // stored is the engine's number and not the row.
    EXPECT_EQ(prg->iface->getDefaultJobSubtype_AsInt(), 4);
    // Opening the submenu again makes its items anew from the stored mode: still four of them,
    // with the tick moved to the one chosen.
    controller->OnValidationModePopup(&defaults);
    ASSERT_EQ(defaults.actions().size(), 4);
    EXPECT_TRUE(defaults.actions().at(3)->isChecked());
}

} // namespace
