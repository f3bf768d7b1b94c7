// Message boxes: the descriptions the calls build (the edge list as a table),
// the real task dialog's Escape and custom buttons, the answers from
// QUORVALE_TEST_ANSWERS in a child process, and the safe text rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "app/dialogs/KyTaskDialog.h"
#include "app/dialogs/KyTaskDialogWidget.h"
#include "scoped_answers.h"

namespace {

// Only the tests that run a dialog or the unattended path call this. Boxes of the MessageBoxes
// fixture are recorded in answers->seen and need no QApplication.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "message_boxes_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

using B = KyMessageDescription::Button;
using Buttons = std::vector<B>;

// answers refers to the pointer inside boxes, so boxes must be declared first. After
// boxes.replace() the same name leads to the new answers without being assigned again.
class MessageBoxes : public ::testing::Test {
protected:
    ScopedAnswers boxes;
    std::shared_ptr<KyScriptedAnswers> &answers = boxes.answers;
};

} // namespace

TEST_F(MessageBoxes, DescriptionsOfTheEdgeCases)
{
    // An empty fill means that the call gets a null record. flagsAfter is what the call leaves in
    // the record's flags, since it writes back the bits it worked out.
    struct Case {
        const char *name;
        unsigned type;
        std::function<void(KyTDInfo &)> fill; // null: no record
        Buttons buttons;
        int defaultButton;
        bool allowCancel;
        uint32_t flagsAfter;
    };
    const B yes{IDYES, "&Yes"}, no{IDNO, "&No"}, ok{IDOK, "OK"}, cancel{IDCANCEL, "Cancel"}, retry{IDRETRY, "&Retry"};
    const B save{100, "&Save"}, dontSave{101, "Do&n't Save"};
    // The group bits choose the buttons. 0x201 and 0x601 differ only in 0x400, which drops Cancel
    // and with it the right to dismiss the box. Afterwards 0x10 has been added to all three
    // groups, and 0x8 only to the two that received a Cancel button: 0x201 becomes 0x219, 0x601
    // becomes 0x611. Yes/No may be dismissed although it has no Cancel button, and
    // Abort/Retry/Ignore is reduced to Retry and Cancel.
    const std::vector<Case> cases = {
        {"yes/no question", MB_YESNO | MB_ICONQUESTION, nullptr, {yes, no}, -1, true, 0},
        {"save group", MB_OK, [](KyTDInfo &r) { r.flags = 0x201; }, {save, dontSave, cancel}, 0, true, 0x219},
        {"save group without cancel", MB_OK, [](KyTDInfo &r) { r.flags = 0x601; }, {save, dontSave}, 0, false, 0x611},
        {"reload group",
         MB_OK,
         [](KyTDInfo &r) { r.flags = 0x1801; },
         {{100, "&Reload"}, {101, "Do&n't Reload"}, {102, "Reload &All"}, cancel},
         100,
         true,
         0x1819},
        {"abort/retry/ignore", MB_ABORTRETRYIGNORE, nullptr, {retry, cancel}, -1, true, 0},
        {"custom buttons after OK/cancel's removal",
         MB_OKCANCEL,
         [](KyTDInfo &r) {
             // Custom buttons take their ids from 100 upwards in the order they are added, and
             // stand before the Cancel that remains of the OK/Cancel pair.
             r.flags = KyTDInfo::LINKS | KyTDInfo::REMOVE_OK;
             r.addButton_Custom(u"&Open");
             r.addButton_Custom(u"&Keep");
         },
         {{100, "&Open"}, {101, "&Keep"}, cancel},
         -1,
         true,
         0x11},
        {"OK alone", MB_OK | MB_ICONERROR, nullptr, {ok}, -1, true, 0},
        {"retry/cancel", MB_RETRYCANCEL, nullptr, {retry, cancel}, -1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answers->seen.clear();
        // A fresh record for each case, because the call changes the flags.
        KyTDInfo record;
        if (c.fill) c.fill(record);
        KyTaskDialogMBW(nullptr, u"text", u"Quorvale: Caption", c.type, nullptr, c.fill ? &record : nullptr);
        ASSERT_EQ(answers->seen.size(), 1u);
        const KyMessageDescription &d = answers->seen[0];
        EXPECT_EQ(d.form, KyMessageDescription::Form::Task);
        EXPECT_EQ(d.buttons, c.buttons);
        EXPECT_EQ(d.defaultButton, c.defaultButton);
        EXPECT_EQ(d.allowCancel, c.allowCancel);
        EXPECT_EQ(d.instruction, QStringLiteral("Quorvale: Caption")); // the caption when none is given
        // Without fill the record was never passed, so there is nothing to compare.
        if (c.fill) {
            EXPECT_EQ(record.flags, c.flagsAfter);
        }
    }
    // Looks at the last case, whose type has no icon bits.
    EXPECT_EQ(answers->seen[0].icon, KyMessageDescription::Icon::None);
}

TEST_F(MessageBoxes, AnswersAndTheRecordsState)
{
    // Four answers for the first four boxes below, taken in order; the fifth box finds none left
    // and gets IDCANCEL.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO, 101, IDOK, IDOK}));
    EXPECT_EQ(KyTaskDialogMBW(nullptr, u"?", u"c", MB_YESNO | MB_ICONQUESTION, u"Go on?", nullptr), IDNO);
    EXPECT_EQ(answers->seen.back().icon, KyMessageDescription::Icon::Question);
    EXPECT_EQ(answers->seen.back().instruction, QStringLiteral("Go on?"));

    // A footer and details used once are gone on the second call; the verification box reports back.
    KyTDInfo r;
    r.setFooterWarning(KyTDInfo::FOOTER_PRESET_CHANGES_LOST);
    // The footer and the details each have their own once option; both are set so that the second
    // call can show that both are dropped.
    r.flags |= KyTDInfo::FOOTER_ONCE;
    r.setExpandedText(u"details", KyTDInfo::OPTION_ONCE);
    r.verifyText = new StrStore(u"Do not ask again");
    answers->verifyAnswer = true;
    // The box offers only OK, yet the scripted 101 comes back unchanged: an answer is not checked
    // against the buttons.
    EXPECT_EQ(KyTaskDialogMBW(nullptr, u"t", u"c", MB_OK, nullptr, &r), 101);
    const KyMessageDescription &first = answers->seen.back();
    EXPECT_EQ(first.footer, QStringLiteral("Changes will be lost if not saved."));
    EXPECT_EQ(first.footerIcon, KyMessageDescription::Icon::Warning);
    EXPECT_EQ(first.details, QStringLiteral("details"));
    // The test sets no label for opening the details, so this is the default one.
    EXPECT_EQ(first.moreText, QStringLiteral("More..."));
    // The tick is written back in two places, a flag and the low bit of verifyState.
    EXPECT_TRUE(r.flags & KyTDInfo::VERIFY_CHECKED);
    EXPECT_EQ(r.verifyState & 1, 1);
    KyTaskDialogMBW(nullptr, u"t", u"c", MB_OK, nullptr, &r);
    EXPECT_TRUE(answers->seen.back().footer.isEmpty());
    EXPECT_TRUE(answers->seen.back().details.isEmpty());
    // The tick outlives the once-only parts: stored in the record by the first call, it makes the
    // second box start ticked.
    EXPECT_TRUE(answers->seen.back().verifyChecked);

    // The input form hands the entered text back.
    KyTDInfo input;
    // Setting 0 turns the box into the input form; the records above leave this field alone and
    // get the task form.
    input.inputType = 0;
    input.inputText = new StrStore(u"before");
    answers->inputAnswer = QStringLiteral("entered");
    EXPECT_EQ(KyTaskDialogMBW(nullptr, u"Name?", u"c", MB_OKCANCEL, nullptr, &input), IDOK);
    EXPECT_EQ(answers->seen.back().form, KyMessageDescription::Form::Input);
    // The description keeps the text the box started with, while the record's own text is replaced
    // by what was entered.
    EXPECT_EQ(answers->seen.back().inputText, QStringLiteral("before"));
    EXPECT_EQ(std::u16string(input.inputText->c_str()), u"entered");
    EXPECT_EQ(KyTaskDialogMBW(nullptr, u"?", u"c", MB_OK, nullptr, nullptr), IDCANCEL); // answers ran out
}

TEST_F(MessageBoxes, PlainBoxCarriesTheFooterInItsText)
{
    struct Case {
        int kind;
        const char16_t *footer;
        const char *text;
    };
    // A plain box has no footer area or footer icon, so the kind becomes a word in the text: none
    // for information, "WARNING!" or "ERROR!" for the others. An empty footer adds nothing, not
    // even the blank line.
    const Case cases[] = {
        {KyTDInfo::FOOTER_INFORMATION, u"Note.", "Body\n\nNote."},
        {KyTDInfo::FOOTER_WARNING, u"Careful.", "Body\n\nWARNING! Careful."},
        {KyTDInfo::FOOTER_ERROR, u"Broken.", "Body\n\nERROR! Broken."},
        {KyTDInfo::FOOTER_ERROR, u"", "Body"},
    };
    for (const Case &c : cases) {
        KyTDInfo r;
        r.footerText = new StrStore(c.footer);
        r.footerKind = c.kind;
        KyTaskDialogMBWDisable(nullptr, u"Body", u"Caption", MB_YESNO | MB_ICONEXCLAMATION, u"Instruction", &r);
        const KyMessageDescription &d = answers->seen.back();
        EXPECT_EQ(d.form, KyMessageDescription::Form::Plain);
        EXPECT_EQ(d.text, QString::fromUtf8(c.text));
        EXPECT_EQ(d.buttons, (Buttons{{IDYES, "&Yes"}, {IDNO, "&No"}}));
        // The icon comes from the type's MB_ICONEXCLAMATION and stays the same whatever the
        // footer's kind is.
        EXPECT_EQ(d.icon, KyMessageDescription::Icon::Warning);
    }
}

TEST_F(MessageBoxes, InternalErrorAndPrinterTexts)
{
    // The code passed in is returned unchanged, so a caller can report and return in one
    // statement.
    EXPECT_EQ(PMQError(7, u"loadThing", u"it broke"), 7);
    EXPECT_EQ(answers->seen.back().text,
              QStringLiteral("Quorvale error in function or function call for loadThing(): it broke"));
    EXPECT_EQ(answers->seen.back().caption, QStringLiteral("Quorvale Error"));
    // With a number in place of a text, the message is a ready-made one; 1 selects the one about a
    // null parameter.
    EXPECT_EQ(PMQError(3, u"f", 1), 3);
    EXPECT_TRUE(answers->seen.back().text.endsWith(QStringLiteral("f(): nullptr passed for needed parameter")));

    KyTDInfo r;
    StrStore text(u"Cannot print.");
    // An empty error returns true and leaves the text alone, as the check below shows with a
    // single "Error:" part. A real one returns false, appends itself after a blank line and gives
    // the record an information footer.
    EXPECT_TRUE(KyPrinterException(u"", text, &r));
    EXPECT_FALSE(KyPrinterException(u"invalid (or NOT set) default system printer", text, &r));
    EXPECT_EQ(std::u16string(text.c_str()), u"Cannot print.\n\nError: invalid (or NOT set) default system printer");
    EXPECT_EQ(r.footerKind, KyTDInfo::FOOTER_INFORMATION);
}

TEST(MessageText, OnlyAnchorsAreMarkupAndOnlyWebAndMailLinksOpen)
{
    // Everything is escaped except a plain anchor, so a file name containing tags shows as it is
    // written. The "&" inside an address is escaped too, and a line feed becomes <br>. The third
    // row's tag, with its extra attribute, is escaped whole together with its closing tag; in the
    // fourth the anchor stays but the tag inside it does not.
    const std::vector<std::pair<QString, QString>> rich = {
        {QStringLiteral("File \"<b>x</b>.html\" & more"),
         QStringLiteral("File &quot;&lt;b&gt;x&lt;/b&gt;.html&quot; &amp; more")},
        {QStringLiteral("See <a href=\"https://q.example/?a=1&b=2\">the page</a>.\nNext"),
         QStringLiteral("See <a href=\"https://q.example/?a=1&amp;b=2\">the page</a>.<br>Next")},
        {QStringLiteral("<a href=\"x\" onclick=\"y\">z</a>"),
         QStringLiteral("&lt;a href=&quot;x&quot; onclick=&quot;y&quot;&gt;z&lt;/a&gt;")},
        {QStringLiteral("<a href=\"https://q\"><img src=x></a>"),
         QStringLiteral("<a href=\"https://q\">&lt;img src=x&gt;</a>")},
    };
    for (const auto &[in, out] : rich)
        EXPECT_EQ(KyMessageService::richText(in, true), out);
    // With links switched off even a well-formed anchor is shown as text.
    EXPECT_EQ(KyMessageService::richText(QStringLiteral("<a href=\"https://q\">z</a>"), false),
              QStringLiteral("&lt;a href=&quot;https://q&quot;&gt;z&lt;/a&gt;"));

    // Decided by scheme: http, https and mailto open. Local files, scripts, shares, bare paths and
    // the empty string do not.
    const std::vector<std::pair<const char *, bool>> links = {
        {"https://www.trinavel.example/", true},
        {"http://127.0.0.1/x", true},
        {"mailto:help@trinavel.example", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/home/user/x.html", false},
        {"smb://host/share", false},
        {"", false},
    };
    for (const auto &[link, openable] : links)
        EXPECT_EQ(KyMessageService::isOpenableLink(QString::fromUtf8(link)), openable) << link;
}

// A box's buttons and verification box give each accelerator letter once;
// every box a run shows is checked on its way to the presenter.
TEST(MessageText, EachAcceleratorLetterLeadsToOneControlOfTheBox)
{
    struct Case {
        Buttons buttons;
        QString verify;
        QStringList clashes;
    };
    // Letters are compared without regard to case, and the verification box counts along with the
    // buttons: "&Yes" and "&yes, always" clash on y. A doubled "&&" is a literal ampersand and
    // claims no letter, so in the last case "&&Co" leaves c to "&Chips" alone.
    const std::vector<Case> cases = {
        {{{100, QStringLiteral("&Reload")},
          {101, QStringLiteral("Do&n't Reload")},
          {102, QStringLiteral("Reload &All")}},
         QString(),
         {}},
        {{{100, QStringLiteral("&Save")}, {101, QStringLiteral("&Save As...")}},
         QString(),
         {QStringLiteral("'s' in &Save, &Save As...")}},
        {{{IDYES, QStringLiteral("&Yes")}},
         QStringLiteral("&yes, always"),
         {QStringLiteral("'y' in &Yes, &yes, always")}},
        {{{100, QStringLiteral("Fish && &Chips")}, {101, QStringLiteral("&&Co")}, {102, QStringLiteral("&Open")}},
         QString(),
         {}},
    };
    for (const Case &c : cases) {
        KyMessageDescription box;
        box.buttons = c.buttons;
        box.verifyText = c.verify;
        EXPECT_EQ(KyMessageService::acceleratorClashes(box), c.clashes);
    }
}

// The drawn task dialog: Escape answers IDCANCEL, a custom button its id, and
// a box with neither OK alone nor Cancel ignores Escape.
TEST(TaskDialogWidget, EscapeAndCustomButtons)
{
    app();
    auto runWith = [](const KyMessageDescription &box, const std::function<void(KyTaskDialogWidget &)> &act) {
        KyTaskDialogWidget dialog(box, nullptr);
        // exec() blocks, so the action is queued first and runs inside the dialog's own event
        // loop. The lambda may hold references because exec() returns before dialog and act go out
        // of scope. A dialog still visible after the action is closed with 999, which no button
        // uses, so the test ends instead of hanging.
        QTimer::singleShot(0, &dialog, [&] {
            act(dialog);
            if (dialog.isVisible()) dialog.done(999); // Escape was refused
        });
        dialog.exec();
        return dialog.answer().id;
    };
    auto escape = [](KyTaskDialogWidget &d) {
        // The key is sent straight to the dialog and handled before sendEvent() returns, so the
        // result does not depend on which window has the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &press);
    };
    KyMessageDescription save;
    save.caption = QStringLiteral("Quorvale: Save");
    save.buttons = {
        {100, QStringLiteral("&Save")}, {101, QStringLiteral("Do&n't Save")}, {IDCANCEL, QStringLiteral("Cancel")}};
    save.links = true;
    save.text = QStringLiteral("Save \"<b>a.html</b>\"?");
    EXPECT_EQ(runWith(save, escape), IDCANCEL);
    EXPECT_EQ(runWith(save,
                      [](KyTaskDialogWidget &d) {
                          // Buttons are found by object name, "button" followed by the id. Should
                          // the lookup fail, the assertion leaves the lambda and runWith() closes
                          // the dialog with 999.
                          auto *b = d.findChild<QPushButton *>(QStringLiteral("button101"));
                          ASSERT_NE(b, nullptr);
                          EXPECT_EQ(b->text(), QStringLiteral("Do&n't Save"));
                          b->click();
                      }),
              101);
    // Both the button and the permission have to go: a box that lacks Cancel but has allowCancel
    // set can still be dismissed.
    KyMessageDescription noCancel = save;
    noCancel.buttons = {{100, QStringLiteral("&Save")}, {101, QStringLiteral("Do&n't Save")}};
    noCancel.allowCancel = false;
    EXPECT_EQ(runWith(noCancel, escape), 999);

    // Return answers the default button: the one asked for, else the first.
    auto enter = [](KyTaskDialogWidget &d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &press);
    };
    // The first button, 100, answers in two cases: -1 asks for no default, and 0 is the id of no
    // button in the box. A default that does match is taken wherever it stands, Cancel included.
    const struct {
        const char *name;
        int defaultButton;
        int answer;
    } defaults[] = {{"none asked", -1, 100},
                    {"the second", 101, 101},
                    {"the save group's 0", 0, 100},
                    {"Cancel", IDCANCEL, IDCANCEL}};
    for (const auto &c : defaults) {
        KyMessageDescription box = save;
        box.defaultButton = c.defaultButton;
        EXPECT_EQ(runWith(box, enter), c.answer) << c.name;
    }
    // The same fallback with standard ids: no default is set, so Return gives the first button,
    // Yes.
    KyMessageDescription yesNo;
    yesNo.buttons = {{IDYES, QStringLiteral("&Yes")}, {IDNO, QStringLiteral("&No")}};
    EXPECT_EQ(runWith(yesNo, enter), IDYES);
}

// A box whose record lets Escape close it may be dismissed without a Cancel button.
TEST_F(MessageBoxes, EscapeClosesWithoutACancelButtonWhenTheRecordSaysSo)
{
    for (const bool escape : {false, true}) {
        KyTDInfo info;
        info.addButton_Custom(u"&Continue");
        // The type has no button bits, which means MB_OK, so REMOVE_OK is needed to leave
        // "&Continue" alone. Only ESCAPE_CLOSES differs between the rounds; the button count stays
        // 1 and allowCancel follows the flag.
        info.flags |= KyTDInfo::REMOVE_OK | (escape ? KyTDInfo::ESCAPE_CLOSES : 0);
        KyTaskDialogMBW(nullptr, u"", u"Quorvale: Welcome!", MB_ICONQUESTION, u"What would you like to do?", &info);
        ASSERT_FALSE(answers->seen.empty());
        EXPECT_EQ(answers->seen.back().allowCancel, escape);
        EXPECT_EQ(answers->seen.back().buttons.size(), 1u);
    }
}

// A child process answers from QUORVALE_TEST_ANSWERS and names each box on stderr.
TEST(MessageBoxesProcess, AnswersFromTheEnvironment)
{
    // The test starts its own program again, and this variable tells the child to show the boxes
    // instead of starting a further child.
    if (qEnvironmentVariableIsSet("QV_MESSAGE_BOX_CHILD")) {
        const int a = KyTaskDialogMBW(nullptr, u"t", u"Quorvale: One", MB_YESNO, u"First?", nullptr);
        const int b = KyTaskDialogMBW(nullptr, u"t", u"Quorvale: Two", MB_OK, nullptr, nullptr);
        const int c = KyTaskDialogMBWDisable(nullptr, u"t", u"Quorvale: Three", MB_OK, u"Third", nullptr);
        std::printf("answers=%d,%d,%d\n", a, b, c);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_MESSAGE_BOX_CHILD"), QStringLiteral("1"));
    // Two answers for three boxes: 7 is No for the first, 101 passes through the second although
    // it offers only OK, and the third falls back to IDCANCEL, which is 2. The space after the
    // comma is accepted.
    env.insert(QStringLiteral("QUORVALE_TEST_ANSWERS"), QStringLiteral("7, 101"));
    child.setProcessEnvironment(env);
    // /proc/self/exe is the Linux path to the running program, so the child is the same binary
    // wherever it was built. The filter keeps it to this one test.
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=MessageBoxesProcess.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(child.readAllStandardOutput()).contains(QStringLiteral("answers=7,101,2")));
    const QString err = QString::fromUtf8(child.readAllStandardError());
    // Each box is logged as its caption and instruction; the second box was given no instruction,
    // so its caption appears twice.
    EXPECT_TRUE(err.contains(
        QStringLiteral("Quorvale: One | First?\nQuorvale: Two | Quorvale: Two\nQuorvale: Three | Third\n")))
        << err.toStdString();
}

// With no one to answer, a box takes the answer of a box closed unanswered:
// Cancel where it may be dismissed, else its default, else its first button.
TEST(UnattendedBoxes, AnswerAtOnceWithoutShowingAWindow)
{
    app();
    struct Case {
        const char *name;
        Buttons buttons;
        int defaultButton;
        bool allowCancel;
        int expected;
    };
    const B yes{IDYES, "&Yes"}, no{IDNO, "&No"}, ok{IDOK, "OK"}, save{100, "&Save"}, dontSave{101, "Do&n't Save"};
    // Yes/No has no Cancel button but may be dismissed, so it answers IDCANCEL. Where dismissal is
    // barred, a default that names a button wins; the save group's 0 names none and gives the
    // first button, 100. A box without buttons answers IDCANCEL even though dismissal is barred.
    const std::vector<Case> cases = {
        {"yes/no", {yes, no}, -1, true, IDCANCEL},
        {"ok only", {ok}, -1, true, IDCANCEL},
        {"no cancel, a default", {save, dontSave}, 101, false, 101},
        {"no cancel, the save group's default 0", {save, dontSave}, 0, false, 100},
        {"no buttons", {}, -1, false, IDCANCEL},
    };
    // This setting belongs to the whole service, not to one box, so it is switched back below
    // before other tests run.
    KyMessageService::setUnattended(true);
    bool windowShown = false;
    QTimer watcher;
    // The timer can fire only while events are processed. Had a box opened a modal window and
    // waited in it, that wait would let the timer fire and record the window. If the boxes return
    // at once, nothing sets the flag.
    QObject::connect(&watcher, &QTimer::timeout,
                     [&] { windowShown = windowShown || QApplication::activeModalWidget(); });
    watcher.start(1);
    for (const Case &c : cases) {
        KyMessageDescription box;
        box.caption = QStringLiteral("Quorvale: Case");
        box.instruction = QString::fromLatin1(c.name);
        box.buttons = c.buttons;
        box.defaultButton = c.defaultButton;
        box.allowCancel = c.allowCancel;
        // The rule is checked by itself first, then through show(), which has to reach the same
        // answer without a presenter.
        EXPECT_EQ(KyMessageService::unansweredResult(box), c.expected) << c.name;
        EXPECT_EQ(KyMessageService::show(box, nullptr).id, c.expected) << c.name;
    }
    // The plain box too.
    EXPECT_EQ(KyTaskDialogMBWDisable(nullptr, u"t", u"Quorvale: Plain", MB_OK | MB_ICONERROR, u"Plain", nullptr),
              IDCANCEL);
    // Gives the pending timer a chance to run, so that a window left open would still be noticed.
    QCoreApplication::processEvents();
    KyMessageService::setUnattended(false);
    EXPECT_FALSE(windowShown);
    EXPECT_TRUE(KyMessageService::isUnattendedPlatform(QStringLiteral("offscreen")));
    EXPECT_TRUE(KyMessageService::isUnattendedPlatform(QStringLiteral("minimal")));
    EXPECT_FALSE(KyMessageService::isUnattendedPlatform(QStringLiteral("xcb")));
    EXPECT_FALSE(KyMessageService::isUnattendedPlatform(QStringLiteral("wayland")));
}

// Outside text (a file name handed over, a server's text) is shortened in
// the middle line by line before any presenter sees it: both ends stay.
TEST_F(MessageBoxes, LongOutsideTextIsShortenedInTheMiddle)
{
    using KyMessageService::elideMiddle;
    const QChar ellipsis(0x2026);
    // One character made of two UTF-16 units, so a cut counted in units can fall inside it.
    const QString smile = QString::fromUtf16(u"\U0001F600");
    struct Case {
        const char *name;
        QString text;
        qsizetype max;
        QString expected; // null: only the bounds are checked
    };
    // The ellipsis counts towards the bound. At 5, "abcdef" has four units left, two for each end.
    // Four smiles are eight units; at 4, three are left, two for the first smile and one that
    // would be half of another, so it is dropped and the result is only three units long.
    const std::vector<Case> cases = {
        {"short", QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {"exactly the bound", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"one over", QStringLiteral("abcdef"), 5, QStringLiteral("ab") + ellipsis + QStringLiteral("ef")},
        {"pairs are not split", smile.repeated(4), 4, smile + ellipsis},
        {"long path", QStringLiteral("/home/u/") + QString(100000, u'x') + QStringLiteral("/name.html"), 400, {}},
    };
    for (const Case &c : cases) {
        const QString out = elideMiddle(c.text, c.max);
        EXPECT_LE(out.size(), c.max) << c.name;
        if (!c.expected.isNull()) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
        // A low surrogate must directly follow its high one; anywhere else a pair has been cut in
        // half.
        for (qsizetype i = 0; i < out.size(); ++i)
            EXPECT_FALSE(out.at(i).isLowSurrogate() && (i == 0 || !out.at(i - 1).isHighSurrogate())) << c.name;
    }
    // The long path has no exact expectation, so its two ends are checked here; the case must stay
    // last in the table for back() to find it.
    EXPECT_TRUE(elideMiddle(cases.back().text, 400).startsWith(QStringLiteral("/home/u/")));
    EXPECT_TRUE(elideMiddle(cases.back().text, 400).endsWith(QStringLiteral("/name.html")));

    // A 131 072-unit name in a box: every line bounded, the program's own short lines kept.
    const QString name = QStringLiteral("/tmp/") + QString(131072, u'n') + QStringLiteral(".html");
    const std::u16string text =
        (QStringLiteral("Error opening \"") + name + QStringLiteral("\".\n\nMore info: none")).toStdU16String();
    KyTDInfo info;
    info.setExpandedText(std::u16string(200000, u'd').c_str(), 0);
    KyTaskDialogMBW(nullptr, text.c_str(), (u"Quorvale: " + name.toStdU16String()).c_str(), MB_OK, nullptr, &info);
    ASSERT_EQ(answers->seen.size(), 1u);
    const KyMessageDescription &seen = answers->seen.front();
    // The bound holds for each line, not for the whole text, which is why the text is split before
    // measuring.
    for (const QString &line : seen.text.split(u'\n'))
        EXPECT_LE(line.size(), KyMessageService::kMaxBoxLine);
    // The quote and full stop end the overlong first line, so finding them shows that its end
    // survived and that the short lines after it were not touched.
    EXPECT_TRUE(seen.text.endsWith(QStringLiteral("\".\n\nMore info: none")));
    EXPECT_TRUE(seen.text.contains(ellipsis));
    // Caption and details have bounds of their own. The caption loses its middle as well, so the
    // program's name and the start of the path stay readable.
    EXPECT_LE(seen.caption.size(), KyMessageService::kMaxBoxCaption);
    EXPECT_TRUE(seen.caption.startsWith(QStringLiteral("Quorvale: /tmp/")));
    EXPECT_LE(seen.details.size(), KyMessageService::kMaxBoxDetails);
}
