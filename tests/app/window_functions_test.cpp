// Window state, focus and file helpers: restoring and focusing forms, the
// shut-down guard, saving an edit document through the atomic writer, the
// scratch pads, sorting selected lines and listing new-document templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/KyException.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"

namespace {

// The application is made on the first call and then reused, since Qt allows one application
// object per process. Nothing deletes it, so it outlives every test.
QApplication *app()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so these have to be
    // static; locals would dangle once app() returns.
    static int argc = 1;
    static char name[] = "window_functions_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// Stands in for the program's main window. It puts itself into gMainForm while it lives and sets
// that back to nullptr on destruction, so a test without one runs with no main window, and two
// must not be alive together. Status texts are collected for the test to read, and the tab calls
// do nothing.
struct FakeMainWindow : QWidget, KyMainWindowServices {
    std::vector<QString> status;
    // Looked up by formComponent(). The pointers are borrowed: the test owns the objects and must
    // keep them alive while code under test may ask for them.
    std::map<std::u16string, QObject *> components;
    FakeMainWindow() { gMainForm = this; }
    ~FakeMainWindow() override { gMainForm = nullptr; }
    void setStatusBarText(const char16_t *text, unsigned) override { status.push_back(QString::fromUtf16(text)); }
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
    QObject *formComponent(const char16_t *name) const override
    {
        // An unknown name gives nullptr, so a test registers only the components it cares about.
        auto i = components.find(name);
        return i == components.end() ? nullptr : i->second;
    }
};

// Counts the window-state changes a form goes through.
struct StateChanges : QObject {
    // Counts events, not results, so a redundant change that ends in the same state is still
    // noticed.
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::WindowStateChange) ++count;
        // Returning false lets the event go on to the form; true would swallow it and alter what
        // is being watched.
        return false;
    }
};

// Gives each test a new program object with its flags cleared, so a shutdown or flag value set in
// one test does not carry over to the next. The object exists from SetUp to TearDown, and tests
// steer the functions through its vol and config members.
class WindowFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because no widget may be created before the QApplication exists.
        app();
        program = std::make_unique<prgclass>(prg);
        program->vol.flags = 0;
    }
    void TearDown() override { program.reset(); }
    std::unique_ptr<prgclass> program;
};

// A file that cannot be opened yields a marker text rather than an empty array, so a missing file
// and an empty one compare differently.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}


} // namespace

TEST_F(WindowFunctions, FormStateRestoresShowsAndFocusesWithoutTheApplication)
{
    FakeMainWindow main;
    // Minimised beforehand, so that the check below can tell whether the call touched the main
    // window as well.
    main.showMinimized();
    QWidget form;
    form.showMinimized();
    ASSERT_TRUE(form.isMinimized());
    FormStateStuff(&form, KyFormState::PRESET | KyFormState::NO_RESTORE_APP);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(main.isMinimized()); // the application was left alone

    QWidget other;
    other.showMinimized();
    // The same preset without NO_RESTORE_APP also brings back the main window, which is still
    // minimised from the start of the test.
    FormStateStuff(&other, KyFormState::PRESET);
    EXPECT_FALSE(main.isMinimized());

    // While shutting down a minimised form stays minimised.
    QWidget late;
    late.showMinimized();
    program->vol.shutdown = true;
    FormStateStuff(&late, KyFormState::RESTORE_FORM);
    EXPECT_TRUE(late.isMinimized());
    FormStateStuff(nullptr, KyFormState::PRESET); // nothing
}

TEST_F(WindowFunctions, WindowStateChangesOnlyWhatIsNeeded)
{
    QWidget form;
    form.show();
    StateChanges changes;
    form.installEventFilter(&changes);
    // Zero means success whether or not anything had to change, so the event count is what shows
    // that a form already in the wanted state is left alone.
    EXPECT_EQ(KyWindowState(&form, Qt::WindowNoState), 0);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(KyWindowState(&form, Qt::WindowMaximized), 0);
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(KyWindowState(&form, Qt::WindowNoState), 0);
    EXPECT_FALSE(form.isMaximized());
    // A null form is an error in normal running, but during shutdown, further down, the same call
    // returns 0: there the shutdown answer wins over the null check.
    EXPECT_EQ(KyWindowState(nullptr, Qt::WindowNoState), -1);
    // A form not shown yet stays hidden and comes up in the state asked for.
    QWidget later;
    EXPECT_EQ(KyWindowState(&later, Qt::WindowMaximized), 0);
    EXPECT_FALSE(later.isVisible());
    later.show();
    EXPECT_TRUE(later.isMaximized());
    program->vol.shutdown = true;
    EXPECT_EQ(KyWindowState(nullptr, Qt::WindowNoState), 0);
    // Success is reported although nothing is done: during shutdown the request is dropped and the
    // form keeps its state.
    EXPECT_EQ(KyWindowState(&form, Qt::WindowMinimized), 0);
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(WindowFunctions, ActiveControlNeedsAVisibleEnabledFocusableControl)
{
    QWidget form;
    auto *shown = new QLineEdit(&form);
    auto *hidden = new QLineEdit(&form);
    form.show();
    hidden->hide();
    form.activateWindow();
    ASSERT_TRUE(KySetActiveControl(&form, shown));
    EXPECT_FALSE(KySetActiveControl(&form, hidden));
    // The refused call for the hidden control must not have moved the focus away from the one set
    // before.
    EXPECT_EQ(form.focusWidget(), shown);
    EXPECT_FALSE(KySetActiveControl(nullptr, shown));
    EXPECT_FALSE(KySetActiveControl(&form, nullptr));

    program->vol.flags = volatileclass::FLAG_MAIN_FORM_BUILDING; // focus held back
    EXPECT_FALSE(KySetActiveControl(&form, shown));
    // Cleared again so that shutdown alone accounts for the next refusal.
    program->vol.flags = 0;
    program->vol.shutdown = true;
    EXPECT_FALSE(KySetActiveControl(&form, shown));
}

TEST_F(WindowFunctions, EnableFormsAndHandles)
{
    // Has to run before FakeMainWindow is constructed, while gMainForm is still null.
    EXPECT_EQ(KyGetHandle(nullptr, KY_HANDLE_WANTED), nullptr); // no main window
    FakeMainWindow main;
    KyEnableForms(false);
    EXPECT_FALSE(main.isEnabled());
    KyEnableForms(true);
    EXPECT_TRUE(main.isEnabled());
    // With a main window present, a null form still gives nullptr unless KY_HANDLE_WANTED asks for
    // the main window as a substitute.
    EXPECT_EQ(KyGetHandle(nullptr, 0), nullptr);
    EXPECT_EQ(KyGetHandle(nullptr, KY_HANDLE_WANTED), &main);
}

TEST_F(WindowFunctions, SaveToFileWritesTheChosenEncodingAtomically)
{
    QTemporaryDir dir;
    KyEditDocument doc;
    KyEdit::addLine(&doc, u"caf\u00e9");
    KyEdit::addLine(&doc, u"\u6f22");
    // Set after the lines were added and still decisive: the file gets the break of the mode in
    // force when it is saved. The document further down is filled the same way and ends up with CR
    // LF.
    doc.editor().SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_LF);
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    const std::u16string p = fromQString(path);

    struct Case {
        codepage_t cp;
        bool signature;
        unsigned outFlags;
        QByteArray bytes;
    };
    // The text has six UTF-16 units: c, a, f, U+00E9, the line feed and U+6F22. That makes 12
    // bytes, or 14 with the two-byte mark, and the lengths are spelled out because the zero bytes
    // would otherwise end the literal. The mark is a separate literal since c, a and f are hex
    // digits and would be read into the \xBF or \xFE escape. The expected flags are nonzero just
    // where a mark is written.
    const Case cases[] = {
        {65001, true, 1,
         QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\xA9\n\xE6\xBC\xA2")},
        {65001, false, 0, QByteArray("caf\xC3\xA9\n\xE6\xBC\xA2")},
        {1200, true, 4,
         QByteArray("\xFF\xFE"
                    "c\0a\0f\0\xE9\0\n\0\x22\x6F",
                    14)},
        {1201, false, 0, QByteArray("\0c\0a\0f\0\xE9\0\n\x6F\x22", 12)},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a call that leaves it unset fails the comparison.
        unsigned out = 99;
        // All cases save to the same path, so each one also has to replace the previous content
        // completely.
        KySaveToFile(&doc, p.c_str(), c.cp, c.signature, &out);
        EXPECT_EQ(out, c.outFlags) << c.cp;
        EXPECT_EQ(fileBytes(path), c.bytes) << c.cp;
    }

    // The text goes back as it is: a final line break only when it has one.
    KyEditDocument ended;
    KyEdit::addLine(&ended, u"x");
    // An empty last line is how a document expresses a closing break: "x" and "" joined by CR LF
    // give "x\r\n".
    KyEdit::addLine(&ended, u"");
    ended.editor().SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    KySaveToFile(&ended, p.c_str(), 65001, false);
    EXPECT_EQ(fileBytes(path), QByteArray("x\r\n"));

    // A negative code page keeps the document's own encoding and mark.
    doc.codePage = 65001;
    // The mark is written although the call passes false for the signature, because with a
    // negative code page the document's own settings decide.
    doc.preambleFlags = KyEditDocument::PREAMBLE_MARK;
    KySaveToFile(&doc, p.c_str(), -1, false);
    EXPECT_TRUE(fileBytes(path).startsWith("\xEF\xBB\xBF"
                                           "caf"));

    // A text the code page cannot hold fails and leaves the old file.
    const QByteArray before = fileBytes(path);
    // Code page 1252 has U+00E9 but not U+6F22, so it is the second line that makes the conversion
    // fail.
    EXPECT_THROW(KySaveToFile(&doc, p.c_str(), 1252, false), Exception);
    EXPECT_EQ(fileBytes(path), before);
    // The failed save must not leave a second file beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});

    try {
        KySaveToFile(nullptr, p.c_str(), 65001, false);
        // Reached only when the call did not throw.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(std::u16string(e.message()), u"KySaveToFile(): source is nullptr");
    }
}

TEST_F(WindowFunctions, ScratchPadsSaveWhenModifiedAndAnErrorOnTheFirstKeepsTheSecond)
{
    QTemporaryDir dir;
    FakeMainWindow main;
    KyEditDocument pad1, pad2;
    KyEdit::addLine(&pad1, u"one");
    KyEdit::addLine(&pad2, u"two");
    main.components[u"LMDScratchPad1EditDoc"] = &pad1;
    main.components[u"LMDScratchPad2EditDoc"] = &pad2;
    const QString file2 = dir.filePath(QStringLiteral("scratchpad2.txt"));
    // The folder "missing" is not created, so saving the first pad fails each time it is tried.
    // The second pad must be saved all the same, and the error must not escape to the caller.
    program->config->ScratchPad1FileV210 = fromQString(dir.filePath(QStringLiteral("missing/scratchpad1.txt"))).c_str();
    program->config->ScratchPad2FileV210 = fromQString(file2).c_str();

    program->config->Flags40 |= prgconfigclass::Flags40Bits::SCRATCH_PADS;
    // The option is on and both pads are modified, so the missing loaded flag alone holds the save
    // back. Saving before loading could replace the user's file with an unloaded pad.
    KySaveScratchPads(); // not loaded yet: nothing
    EXPECT_FALSE(QFile::exists(file2));

    program->vol.flags = volatileclass::FLAG_SCRATCH_PADS_LOADED;
    KySaveScratchPads();
    EXPECT_TRUE(fileBytes(file2).startsWith("two"));

    // An unmodified pad is not written again.
    QFile::remove(file2);
    // The file was removed first, so its absence afterwards shows that no write took place. The
    // earlier save must have cleared the modified state.
    KySaveScratchPads();
    EXPECT_FALSE(QFile::exists(file2));

    program->config->Flags40 &= ~prgconfigclass::Flags40Bits::SCRATCH_PADS;
    // Makes the pad modified again, so that only the switched-off option can explain why nothing
    // is written.
    KyEdit::addLine(&pad2, u"more");
    KySaveScratchPads();
    EXPECT_FALSE(QFile::exists(file2));
}

TEST_F(WindowFunctions, SortEditLinesSortsTheSelectionAndSaysHowMany)
{
    FakeMainWindow main;
    constexpr long CRLF = QsciScintillaBase::SC_EOL_CRLF, LF = QsciScintillaBase::SC_EOL_LF,
                   CR = QsciScintillaBase::SC_EOL_CR;
    struct Case {
        const char16_t *text;
        long eol; // the document's line break
        unsigned flags;
        const char16_t *sorted;
        const char *status;
    };
    // KY_SORT_CASE compares by character code, where B (66) comes before a (97): descending order
    // gives c, a, B, and without the flag c, B, a. A closing break does not count as a further
    // line, so "b\na\n" is two lines.
    const Case cases[] = {
        {u"b\r\na\r\n", CRLF, 0, u"a\r\nb\r\n", "2 lines sorted."},
        {u"b\r\nA\r\nc", CRLF, 0, u"A\r\nb\r\nc", "3 lines sorted."},
        {u"b\r\nA\r\nc", CRLF, KY_SORT_CASE, u"A\r\nb\r\nc", "3 lines sorted."},
        {u"a\r\nB\r\nc", CRLF, KY_SORT_CASE | KY_SORT_DESCENDING, u"c\r\na\r\nB", "3 lines sorted."},
        {u"a\r\nB\r\nc", CRLF, KY_SORT_DESCENDING, u"c\r\nB\r\na", "3 lines sorted."},
        {u"only", CRLF, 0, u"only", "1 line sorted."},
        // Bare line feeds stay bare, and the closing break stays at the end.
        {u"b\na\n", LF, 0, u"a\nb\n", "2 lines sorted."},
        {u"c\nA\nb", LF, KY_SORT_DESCENDING, u"c\nb\nA", "3 lines sorted."},
        {u"b\ra\r", CR, 0, u"a\rb\r", "2 lines sorted."},
    };
    for (const Case &c : cases) {
        KyEditView view;
        view.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, (unsigned long)c.eol);
        view.setText(QString::fromUtf16(c.text));
        view.selectAll();
        main.status.clear();
        KySortEditLines(&view, c.flags);
        EXPECT_EQ(view.text(), QString::fromUtf16(c.sorted)) << QString::fromUtf16(c.text).toStdString();
        // Asserted rather than expected, because the next line reads element 0.
        ASSERT_EQ(main.status.size(), 1u);
        EXPECT_EQ(main.status[0], QString::fromUtf8(c.status));
    }
    KyEditView empty;
    empty.setText(QStringLiteral("x"));
    main.status.clear();
    // The view has text but no selection, so neither a sort nor a status message may follow.
    KySortEditLines(&empty, 0); // nothing selected
    KySortEditLines(nullptr, 0);
    EXPECT_TRUE(main.status.empty());
}

TEST_F(WindowFunctions, TemplatesAreListedOnceInOrderWithoutCase)
{
    QTemporaryDir dir;
    // Each name covers one rule: Alpha.TXT matches the pattern despite its case, beta.txt repeats
    // an entry already in the list, and notes.md does not match.
    for (const char *name : {"Robots.txt", "robots.txt.txt", "beta.txt", "Alpha.TXT", "notes.md"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name fits the pattern must not be listed as a template.
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    PointerArrayManagerT<StrStoreEx> list(true);
    // Present before loading: it keeps its own spelling against beta.txt and is sorted in among
    // the loaded names.
    list.add(new StrStoreEx(u"BETA"));
    const std::u16string pattern = fromQString(dir.path()) + u"/*.txt";
    KyLoadTemplatesFromFile(list, pattern.c_str());
    std::vector<std::u16string> names;
    for (uint64_t i = 0; i < list.size(); ++i)
        names.emplace_back(list.at(i)->c_str());
    // "Robots" sorts first by name; "robots.txt" is the same template.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"BETA", u"Robots"}));

    const std::u16string nothing = fromQString(dir.path()) + u"/none/*.txt";
    // A folder that does not exist adds nothing, raises no error and keeps the earlier entries.
    KyLoadTemplatesFromFile(list, nothing.c_str());
    EXPECT_EQ(list.size(), 3u);
}
