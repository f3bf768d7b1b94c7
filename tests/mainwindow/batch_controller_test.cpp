// The batch checker hand-off over a fake host and a fake checker window, with
// no main window: the current document or every checkable open document with
// text goes over, with the item it was asked from; with none, the box that
// says why, whose tick queues the File Types page.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/KyException.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyBatchController.h"

namespace {

using C = KyBatchController;

// Stands in for the main window on the controller's side: it hands out actions by name, reports
// the current document the test chose, and counts requests to refresh the results.
class FakeBatchHost : public FakeWindowHost<KyBatchHost> {
public:
    QAction *action(const char *name) const override
    {
        // operator[] makes an empty slot the first time a name is asked for and the next line
        // fills it, so later requests return the same QAction. The sender check in the first test
        // compares that pointer.
        auto &a = items[name];
        if (!a) a = std::make_unique<QAction>(QString::fromLatin1(name));
        return a.get();
    }
    fileinfoclass *currentDocument() override { return current; }
    int updateCurrentResults() override { return ++refreshes; }

    // Owns the actions. It is mutable because action() is const in the interface yet creates them
    // on demand.
    mutable std::map<std::string, std::unique_ptr<QAction>> items;
    fileinfoclass *current = nullptr;
    int refreshes = 0;
};

// The checker's window: what it was handed.
class FakeChecker : public KyBatchWizardServices {
public:
    bool hasJobThread() const override { return false; }
    void GoProcess(QObject *from, const std::vector<fileinfoclass *> *docs, unsigned how) override
    {
        sender = from;
        // Copies the list itself, so a test can still read it after the caller's vector has gone.
        documents = *docs;
        goFlags = how;
        ++runs;
    }
    QObject *sender = nullptr;
    std::vector<fileinfoclass *> documents;
    unsigned goFlags = 0;
    int runs = 0;
};

class BatchController : public ControllerTest<FakeBatchHost, C> {
protected:
    void configure() override
    {
        KyDocuments::install();
        ASSERT_TRUE(dir.isValid());
        prg->vol.firstIdle = true;
        // The checker window is made only when the controller asks for it, so a null checker in a
        // test means that no window was opened. The fixture keeps ownership and the hook returns a
        // bare pointer.
        gBatchWizardWindowHooks.create = [this](QWidget *) {
            checker = std::make_unique<FakeChecker>();
            return checker.get();
        };
    }
    void TearDown() override
    {
        // The global pointer and the hook, which captures this fixture, are reset first. The fake
        // checker is freed last, so it still exists while the base class tears the controller
        // down.
        gBatchWizardForm = nullptr;
        gBatchWizardWindowHooks = KyBatchWizardWindowHooks();
        ControllerTest::TearDown();
        checker.reset();
    }
    // An open document loaded from a file of that name and text.
    fileinfoclass *open(const char *name, const QByteArray &text)
    {
        auto doc = documentOfFile(dir.filePath(QLatin1String(name)), text);
        // The type by the name, as the window's open works it out.
        doc->getFileType(fileinfoclass::TYPE_UPDATE_UNDETERMINED | fileinfoclass::TYPE_UPDATE_UNKNOWN);
        // The bare pointer is read before release() empties the unique_ptr on the next line, so
        // the test can compare it later.
        fileinfoclass *d = doc.get();
        prg->vol.openDocuments.add(doc.release());
        return d;
    }
    // Copies the queued commands out in queue order, so that a test can compare the whole queue at
    // once.
    std::vector<std::u16string> queued() const
    {
        std::vector<std::u16string> out;
        for (uint64_t i = 0; i < prg->vol.commandQueue.size(); ++i)
            out.emplace_back(prg->vol.commandQueue.at(i)->c_str());
        return out;
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<FakeChecker> checker;
};

// The sender must be the very action the host returns for the menu item. The results are refreshed
// once and no box appears.
TEST_F(BatchController, TheCurrentDocumentGoesOverWithTheItemAskedFrom)
{
    host->current = open("page.html", "<p>x</p>");
    controller->ToolsValidateWithBatchWizardClick();
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->runs, 1);
    EXPECT_EQ(checker->documents, std::vector<fileinfoclass *>{host->current});
    EXPECT_EQ(checker->sender, host->action("ToolsValidateWithBatchWizard"));
    EXPECT_EQ(host->refreshes, 1);
    EXPECT_TRUE(boxes.answers->seen.empty());
}

TEST_F(BatchController, AllHandsOverTheCheckableDocumentsWithText)
{
    fileinfoclass *page = open("page.html", "<p>x</p>");
    open("empty.html", "");
    open("notes.txt", "text");
    fileinfoclass *style = open("site.css", "p { color: red }");
    host->current = page;
    // Of the four open documents, empty.html has no text and notes.txt is not of a checkable type,
    // so page.html and site.css go over, in the order they were opened.
    EXPECT_EQ(controller->processWithBatchWizard(nullptr, C::BATCH_ALL_DOCUMENTS), 1);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->documents, (std::vector<fileinfoclass *>{page, style}));
}

TEST_F(BatchController, NothingCheckableSaysWhyAndTheTickQueuesTheFileTypesPage)
{
    host->current = open("empty.html", "");
    open("notes.txt", "text");
    // The box's tick is off in the first pass and on in the second. Both passes show one box, but
    // just the second may queue a command, so exactly one is expected after the loop.
    for (const unsigned flags : {C::BATCH_CURRENT_DOCUMENT, C::BATCH_ALL_DOCUMENTS}) {
        boxes.answers->seen.clear();
        boxes.answers->verifyAnswer = flags == C::BATCH_ALL_DOCUMENTS;
        controller->processWithBatchWizard(nullptr, flags);
        ASSERT_EQ(boxes.answers->seen.size(), 1u) << flags;
        EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: No Checkable Document Types"));
    }
    EXPECT_FALSE(checker);
    EXPECT_EQ(host->refreshes, 0);
    EXPECT_EQ(queued(), std::vector<std::u16string>{u"-EditorOptionsOpenFileTypesPage"});
    // Flags of 0 name neither the current document nor all of them, which is an error rather than
    // an empty hand-off.
    EXPECT_THROW(controller->processWithBatchWizard(nullptr, 0), Exception);
}

TEST_F(BatchController, TheMenuItemOpensTheCheckerWithoutHandingAnythingOver)
{
    // The window is created through the hook, but GoProcess does not run.
    controller->ToolsBatchWizardMenuClick();
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->runs, 0);
}

} // namespace
