// The job runner: validation set-up and failures against stub engines (their
// log shows what the job was told), byte buffers handed to the real engine and
// read back, and the standard messages.
#include <gtest/gtest.h>

#include <utility>

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/dialogs/KyMessageService.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "app/interfaceclass.h"
#include "platform/KyMemoryStream.h"
#include "qv_test_env.h"
#include "scoped_answers.h"

namespace {

// The process gets one QApplication, made on the first call and never deleted. argc and argv are
// static because QApplication keeps referring to them for as long as it lives.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "job_runner_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

std::u16string engineDir() { return QStringLiteral(QV_ENGINE_DIR).toStdU16String(); }
// The variant names a subfolder of the stub engines' directory, so each variant is a separate
// engine library that load() can pick.
std::u16string stubDir(const char *variant)
{
    return (QStringLiteral(QV_STUB_ENGINES_DIR "/") + QLatin1String(variant)).toStdU16String();
}

// Registers itself in gMainForm for its own lifetime, so the code under test reaches it with no
// real window. The destructor stores null instead of the earlier value, so only one may exist at a
// time.
struct FakeMainWindow : KyMainWindowServices {
    std::vector<std::u16string> status;
    FakeMainWindow() { gMainForm = this; }
    ~FakeMainWindow() override { gMainForm = nullptr; }
    // Copies the text, so the caller's pointer need not outlive the call. Texts are kept oldest
    // first: front() is the first message of a test and back() the latest.
    void setStatusBarText(const char16_t *text, unsigned) override { status.emplace_back(text); }
    void updateStatusBarText() override { ++refreshes; }
    int refreshes = 0;
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    KyEditView *activeEditView() const override { return active; }
    KyEditView *active = nullptr;
};

// A program object with an engine loaded from a folder, a document, and a box answerer.
class JobRunner : public ::testing::Test {
protected:
    void load(const std::u16string &folder)
    {
        app();
        program = std::make_unique<prgclass>(prg);
        ASSERT_EQ(program->vol.loadDLLFrom(folder, nullptr, 0), 0);
        // Assigning alone would build the new document while the old one still exists; the reset
        // makes the old one go first.
        doc.reset();
        doc = std::make_unique<fileinfoclass>();
        edit = doc->editDocument;
        for (const char16_t *line : {u"<!DOCTYPE html>", u"<title>t</title>", u"<p>one", u"<p>two three</p>"})
            KyEdit::addLine(edit, line);
    }
    // The document goes before the program whose engine it worked with, and edit is cleared
    // because it points into the document. Left to the members' own destruction, window would go
    // before program. Resetting an empty pointer does nothing, so a test may call this itself and
    // let gtest call it again.
    void TearDown() override
    {
        doc.reset();
        edit = nullptr;
        program.reset();
    }
    // Looks the log function up in the engine module that is loaded now, so program must be alive.
    // An engine without that symbol gives an empty string. The log keeps growing over the runs of
    // one load, which is why tests note its size first and read only what follows.
    std::string log() const
    {
        auto f = reinterpret_cast<const char *(*)()>(dlsym(program->vol.engineModule, "QVStubLog"));
        return f ? f() : std::string();
    }

    // Must stay declared before answers, which is a reference to a member of this object.
    ScopedAnswers boxes;
    std::shared_ptr<KyScriptedAnswers> &answers = boxes.answers;
    std::unique_ptr<prgclass> program;
    FakeMainWindow window;
    KyEditDocument *edit = nullptr;
    std::unique_ptr<fileinfoclass> doc;
};

} // namespace

TEST_F(JobRunner, SubtypesAndJobTypes)
{
    load(stubDir("current"));
    program->iface->DefaultValidationMode = u"Errors only"; // mode 3 in the stub's configuration
    struct Case {
        int stored, argument;
        int fileType;
        std::vector<std::string> expected;
    };
    // In both stored and argument, -1 means that no mode was chosen. The first case has neither
    // and ends at the configured mode 3; the second stops at the stored 5. Argument 0 in the last
    // case is a mode of its own, not an absence, and arrives as 5004=0.
    const std::vector<Case> cases = {
        {-1, -1, 0, {"setint 5001=6;", "setint 5004=3;"}},  // the interface default
        {5, -1, 0, {"setint 5004=5;"}},                     // the document's own
        {-1, -2, 0, {"setint 5001=8;"}},                    // links only
        {-1, 2, 11, {"setint 5001=10;", "setint 5004=2;"}}, // CSS
        {-1, 0, 38, {"setint 5001=19;", "setint 5004=0;"}}, // JSON
    };
    for (const Case &c : cases) {
        doc->jobsubtype = c.stored;
        doc->fileType = c.fileType;
        // Cuts the log down to this run; without it a setting logged by an earlier case could
        // satisfy this one.
        const size_t before = log().size();
        EXPECT_EQ(runValidation(doc.get(), c.argument, 0), KyJobRunner::OK);
        const std::string run = log().substr(before);
        for (const std::string &part : c.expected)
            EXPECT_NE(run.find(part), std::string::npos) << part << " in " << run;
        // These four hold whatever the job type: both flags are set, the document's last line is
        // handed over, and a document without a name goes by [Untitled].
        EXPECT_NE(run.find("setflag 2000:c000;"), std::string::npos);
        EXPECT_NE(run.find("setflag 2000:2000;"), std::string::npos);
        EXPECT_NE(run.find("setstr 8002=<p>two three</p>;"), std::string::npos);
        EXPECT_NE(run.find("setstr 8000=[Untitled];"), std::string::npos);
    }
    // A failed run leaves -1 here, so zero or more means that a result was kept.
    EXPECT_GE(doc->resultHandle, 0); // the document owns the result
    EXPECT_TRUE(answers->seen.empty());
    EXPECT_EQ(window.status.front(), u"Validating [Untitled]...");
    EXPECT_EQ(runValidation(nullptr, 0, 0), KyJobRunner::NO_DOCUMENT);

    // The status bar is brought up to date after a run unless asked not to.
    for (auto [flags, refreshes] : {std::pair{0u, 1}, {KyJobRunner::QUIET, 0}, {KyJobRunner::NO_STATUS_REFRESH, 0}}) {
        // Zeroed for each round so that the count belongs to one run: 1 with no flags, 0 with
        // either flag.
        window.refreshes = 0;
        EXPECT_EQ(runValidation(doc.get(), 0, flags), KyJobRunner::OK);
        EXPECT_EQ(window.refreshes, refreshes) << flags;
    }
}

// Validate Again from the drop window: the last dropped file is validated by
// its path; with none yet, the user is told to validate one first.
TEST_F(JobRunner, RevalidatingTheLastDroppedFile)
{
    load(stubDir("current"));
    ASSERT_NE(program->dragDropTool, nullptr);
    // Puts the tool in the state of having validated nothing, whatever it held after loading.
    program->dragDropTool->lastValidatedFile.reset();
    window.status.clear();
    // The return value is 1 when there is nothing to validate and 0 when the run went through, as
    // the second half shows.
    EXPECT_EQ(KyRevalidateLastDocument(nullptr), 1);
    ASSERT_EQ(answers->seen.size(), 1u);
    EXPECT_EQ(answers->seen[0].caption, QStringLiteral("Quorvale: No Previous Document"));
    EXPECT_EQ(answers->seen[0].instruction, QStringLiteral("Validate a document first."));
    // The main window's status bar says it too.
    ASSERT_EQ(window.status.size(), 1u);
    EXPECT_EQ(window.status[0], u"There is no previous document to validate. Please validate a document first.");

    program->dragDropTool->lastValidatedFile = StrStore(u"/tmp/dropped page.html");
    window.status.clear();
    const size_t before = log().size();
    EXPECT_EQ(KyRevalidateLastDocument(nullptr), 0);
    EXPECT_EQ(program->vol.validationPath, u"/tmp/dropped page.html");
    ASSERT_FALSE(window.status.empty());
    EXPECT_EQ(window.status.front(), u"Validating /tmp/dropped page.html...");
    // The search starts at the old end of the log, so only text logged by this run counts.
    EXPECT_NE(log().find("/tmp/dropped page.html", before), std::string::npos) << log().substr(before);
    // Still the one box from the first half: the successful run added none.
    EXPECT_EQ(answers->seen.size(), 1u);
}

TEST_F(JobRunner, SelectionOnly)
{
    load(stubDir("current"));
    // Created after load(), since the view is a widget and needs the QApplication made there.
    KyEditView view;
    view.resize(400, 300);
    view.setEditDocument(edit);
    view.show();
    // The runner finds the selection through activeEditView(), which returns this pointer.
    window.active = &view;
    program->iface->Flags5 |= interfaceclass::Flags5Bits::VALIDATE_SELECTION_ONLY;
    // In "<p>two three</p>" column 4 is the "w" and column 9, the exclusive end, the "r", which
    // leaves five characters. The four spaces before them in the expected string keep the text at
    // column 4, so columns in the results still match the document.
    view.setSelection(3, 4, 3, 9); // "wo th", handed at its column
    const size_t before = log().size();
    EXPECT_EQ(runValidation(doc.get(), 0, 0), KyJobRunner::OK);
    EXPECT_TRUE(doc->selectionHanded());
    const std::string run = log().substr(before);
    for (const char *part : {"setint 5014=3;", "setflag 2002:200;", "setstr 8002=    wo th;"})
        EXPECT_NE(run.find(part), std::string::npos) << part << " in " << run;
    EXPECT_EQ(run.find("setstr 8002=<p>one;"), std::string::npos) << run;
}

TEST_F(JobRunner, FailedRuns)
{
    struct Case {
        const char *variant;
        bool box;
    };
    // Both variants fail the run and end with the same code and status text; they differ in
    // whether the runner shows a box of its own. "runfails" needs one, "reported" must add none.
    for (const Case &c : {Case{"runfails", true}, Case{"reported", false}}) {
        SCOPED_TRACE(c.variant);
        load(stubDir(c.variant));
        EXPECT_EQ(runValidation(doc.get(), 0, 0), KyJobRunner::RUN_FAILED);
        EXPECT_EQ(window.status.back(), u"Validation failed.");
        // The counter is not reset inside the loop, so 0 in the second round covers both runs: a
        // failure leaves its message in the status bar instead of refreshing over it.
        EXPECT_EQ(window.refreshes, 0);
        EXPECT_EQ(doc->resultHandle, -1);
        ASSERT_EQ(answers->seen.size(), c.box ? 1u : 0u);
        if (c.box) {
            const KyMessageDescription &d = answers->seen[0];
            EXPECT_EQ(d.caption, QStringLiteral("Quorvale: PMQRunJob() Failed"));
            EXPECT_EQ(d.text, QStringLiteral("PMQRunJob() failed.\n\nThe stub could not run the job."));
            EXPECT_EQ(d.instruction, QStringLiteral("Function failure."));
            EXPECT_TRUE(d.footer.contains(QStringLiteral("<a href=\"https://")));
        }
        // Called by hand so that the next variant loads with no program or document left from this
        // one. The recorded boxes are cleared as well, because the next round counts them from
        // zero.
        TearDown();
        answers->seen.clear();
    }
}

TEST_F(JobRunner, StandardMessageRows)
{
    load(stubDir("current"));
    // Rows with several bits show which message wins. 0x1 alone reports the configuration file,
    // but with 0x2 added the editor's caption is shown; 0x4 alone reports the handle, but gives
    // way in the third row. The 0x1 row must stay last, because the text check after the loop
    // reads the latest box.
    const std::vector<std::pair<unsigned, const char *>> rows = {
        {0x1 | 0x2, "Quorvale: Error Opening Configuration Editor"},
        {0x4, "Quorvale: PMQGetNewHandle() Failed"},
        {0x8 | 0x4 | 0x200, "Quorvale: PMQSetString3() Failed"},
        {0x100 | 0x80, "Quorvale: PMQSetFlag() Failed"},
        {0x20, "Quorvale: PMQFreeHandle() Failed"},
        {0x1, "Quorvale: Error Opening Configuration File"},
    };
    for (const auto &[bits, caption] : rows) {
        EXPECT_EQ(displayStandardMessage(bits, -1), 0);
        EXPECT_EQ(answers->seen.back().caption, QString::fromUtf8(caption));
    }
    EXPECT_TRUE(
        answers->seen.back().text.startsWith(QStringLiteral("There was an error opening the configuration file \"")));
    const size_t shown = answers->seen.size();
    // A bit without a row returns the same 0 as a shown message, so only the unchanged count tells
    // the two apart.
    EXPECT_EQ(displayStandardMessage(0x400, -1), 0); // no row
    EXPECT_EQ(answers->seen.size(), shown);
    // Row 0x10 appends the job's error text.
    displayStandardMessage(0x10, 7);
    EXPECT_EQ(answers->seen.back().text, QStringLiteral("PMQRunJob() failed.\n\nThe stub could not run the job."));
}

TEST_F(JobRunner, ByteBuffersIntoAJob)
{
    load(engineDir());
    struct Case {
        const char *name;
        QByteArray bytes;
        const char16_t *charset; // null: none
        uint32_t mark;           // job flag 2003
        std::vector<std::u16string> lines;
    };
    // The length is passed because the bytes contain zeros, and QByteArray would otherwise stop at
    // the first one. Each holds five two-byte units, "a b", a line feed and "c", once per byte
    // order.
    const QByteArray le("a\0 \0b\0\n\0c\0", 10), be("\0a\0 \0b\0\n\0c", 10);
    // A byte order mark decides before the charset name does, and its flag is 0x1, 0x2 or 0x4;
    // without a mark the flag is 0x8, even when UTF-16 is guessed from the bytes. In the last case
    // two of the five bytes are the mark, two make "a", and the single one left becomes U+FFFD.
    // Literals are split after a mark because a hex escape would take the following "a" as another
    // digit.
    const std::vector<Case> cases = {
        {"utf-8 mark",
         QByteArray("\xEF\xBB\xBF"
                    "a\r\n\xC3\xA9"),
         nullptr,
         0x1,
         {u"a", u"é"}},
        {"utf-16be mark", QByteArray("\xFE\xFF", 2) + be, nullptr, 0x2, {u"a b", u"c"}},
        {"utf-16le mark", QByteArray("\xFF\xFE", 2) + le, nullptr, 0x4, {u"a b", u"c"}},
        {"no mark", QByteArray("p\nq"), nullptr, 0x8, {u"p", u"q"}},
        {"utf-16 little-endian guess", le, u"UTF-16", 0x8, {u"a b", u"c"}},
        {"utf-16 big-endian guess", be, u"utf-16", 0x8, {u"a b", u"c"}},
        {"utf-16 with a big-endian mark", QByteArray("\xFE\xFF", 2) + be, u"utf-16", 0x2, {u"a b", u"c"}},
        {"utf-8 by name", QByteArray("\xC3\xA9t\xC3\xA9"), u"UTF-8", 0x8, {u"été"}},
        {"known charset", QByteArray("\xE9t\xE9"), u"iso-8859-1", 0x8, {u"été"}},
        {"unknown charset, bytes as they are", QByteArray("ok\xE9"), u"x-unknown", 0x8, {u"oké"}},
        {"odd trailing byte",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         nullptr,
         0x4,
         {u"a\uFFFD"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KyMemoryStream stream;
        stream.write(c.bytes.constData(), uint64_t(c.bytes.size()));
        const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
        ASSERT_GE(job, 0);
        StrStore charset(c.charset ? c.charset : u"");
        saveMemoryStreamToJobBuffer(&stream, job, c.charset ? &charset : nullptr, 0);
        std::vector<std::u16string> lines;
        // Reads until the engine returns null for a line that does not exist, copying each line
        // before asking for the next.
        for (int64_t i = 0; const char16_t *line = KyEngine::PMQGetString2W(job, QVE_JOB_INPUT_LINE, i); ++i)
            lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines);
        // Exactly one of the four flags may be set, so the three others are checked to be off.
        for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u})
            EXPECT_EQ(KyEngine::PMQGetFlag(job, QVE_JOB_BUFFER_FLAGS, bit) > 0, bit == c.mark) << bit;
        KyEngine::PMQFreeHandle(job, 0);
    }
    saveMemoryStreamToJobBuffer(nullptr, 1, nullptr, 0); // nothing happens
}

TEST_F(JobRunner, ToolOnAnEditDocument)
{
    load(engineDir());
    KyEditDocument d;
    // Only the tag and attribute names are to change: the value x has no capitals and the text
    // "Hello" keeps its own.
    KyEdit::addLine(&d, u"<P CLASS=x>Hello</P>");
    EXPECT_EQ(runToolOnDoc(nullptr, &d, u"page.html", QVE_TOOL_LOWERCASE), KyJobRunner::OK);
    EXPECT_EQ(d.lineText(0), QStringLiteral("<p class=x>Hello</p>"));
    // The tool's output replaces the text with no undo step (and no copy kept
    // for one); the edits after it are recorded again.
    EXPECT_EQ(d.editor().SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
    // Proves that recording was switched on again after the tool's replacement; otherwise later
    // edits by the user could not be undone.
    KyEdit::addLine(&d, u"<p>more</p>");
    EXPECT_NE(d.editor().SendScintilla(QsciScintillaBase::SCI_CANUNDO), 0);
    EXPECT_TRUE(answers->seen.empty());
}
