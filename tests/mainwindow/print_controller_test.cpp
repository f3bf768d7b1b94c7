// The print controller over a fake host, with no main window: page titles
// by view, the option bits, and printing with the browser's refresh held
// on every way out.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/edit/KyPrinter.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/text/TextBridge.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyPrintController.h"

// Checks what the print controller decides by itself: the title a page gets, the options that
// reach the print task, and the value a print call returns. The host below answers the controller
// from plain members, so a test steers it by setting fields and reads the effects back from
// counters and recorded status lines. Pages go to a PDF in a temporary folder, so no real printer
// is needed. PrintTo stands outside the anonymous namespace because GoogleTest finds it by
// argument type, in the global namespace where QString lives.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FakePrintHost : public FakeWindowHost<KyPrintHost> {
public:
    KyEditView scratch1, scratch2, other;
    KyMemo messages;
    QWidget *focus = nullptr;
    bool tabs = true;
    // suspended is the balance of suspend and resume calls and must be back at 0 after a print;
    // suspensions only grows, and tells how many prints got as far as holding the browser.
    int suspended = 0, suspensions = 0;
    // Views are told apart by address, so other and any widget the host does not own both come out
    // as Other.
    View viewKind(const QWidget *view) const override
    {
        return view == &scratch1   ? View::ScratchPad1
               : view == &scratch2 ? View::ScratchPad2
               : view == &messages ? View::Messages
                                   : View::Other;
    }
    QWidget *focusedWidget() const override { return focus; }
    KyMemo *messagesView() const override { return const_cast<KyMemo *>(&messages); }
    // Neither this nor activeDocument yields a document, which is why the expected messages title
    // has nothing between "from " and " - Quorvale".
    fileinfoclass *documentOf(KyEditView *) const override { return nullptr; }
    bool hasTabs() const override { return tabs; }
    fileinfoclass *activeDocument() const override { return nullptr; }
    void suspendBrowserRefresh() override
    {
        ++suspended;
        ++suspensions;
    }
    void resumeBrowserRefresh() override { --suspended; }
};


class PrintController : public ControllerTest<FakePrintHost, KyPrintController> {
protected:
    void configure() override
    {
        ASSERT_TRUE(dir.isValid());
        prg->vol.firstIdle = true;
    }
    void ready() override
    {
        QPrinter *printer = prg->vol.getPrinter();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    }
    void TearDown() override
    {
        // The answerer is static: one left set here would go on answering the print dialogs of
        // later tests.
        KyPrintDialog::answerer = nullptr;
        ControllerTest::TearDown();
    }
    QTemporaryDir dir;
    ScopedAnswers boxes;
};

TEST_F(PrintController, PageTitlesFollowTheView)
{
    struct Case {
        QWidget *view;
        unsigned flags;
        QString expected;
    } cases[] = {
        {&host->scratch1, 0, QStringLiteral("Scratch Pad 1 - Quorvale")},
        {&host->scratch2, KyPrintController::TITLE_NO_PROGRAM, QStringLiteral("Scratch Pad 2")},
        {&host->messages, 0, QStringLiteral("Message(s) from  - Quorvale")},
        {&host->other, 0, QStringLiteral("Quorvale")},
    };
    // One store serves all the cases, so a call that appended to the old title instead of
    // replacing it would fail from the second case on.
    StrStore title;
    for (const Case &c : cases) {
        controller->getPrintTitle(c.view, title, c.flags);
        EXPECT_EQ(toQString(title), c.expected);
    }
    EXPECT_TRUE(boxes.answers->seen.empty());
    // Without a tab control the failure is reported and only the name is left.
    host->tabs = false;
    controller->getPrintTitle(&host->other, title, 0);
    EXPECT_EQ(toQString(title), QStringLiteral("Quorvale"));
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_TRUE(boxes.answers->seen[0].text.contains(QStringLiteral("getCurrentTabControl")));
}

TEST_F(PrintController, OptionBitsMapToThePrintTask)
{
    using P = KyPrintController;
    // 6 is the line number and special character options together, and 7 adds the one remaining
    // option. The many other bits set in 0xFFFF must not leak into the result.
    struct Case {
        uint32_t flags;
        unsigned options;
    } cases[] = {{0, 0},
                 {P::PRINT_HIDDEN_TEXT, KyPrinter::PRINT_HIDDEN_TEXT},
                 {P::PRINT_LINE_NUMBERS | P::PRINT_SPECIAL_CHARS, 6},
                 {0xFFFF | P::PRINT_SPECIAL_CHARS, 7}};
    for (const Case &c : cases)
        EXPECT_EQ(P::printTaskOptions(c.flags), c.options) << c.flags;
    prg->config->PrintFlags = P::PRINT_LINE_NUMBERS;
    controller->toggleOption(P::PRINT_SPECIAL_CHARS);
    EXPECT_EQ(prg->config->PrintFlags, P::PRINT_LINE_NUMBERS | P::PRINT_SPECIAL_CHARS);
    // A toggle changes one bit, but the check marks must match the whole flag word: line numbers
    // were set directly in the config and still have to show as checked.
    EXPECT_TRUE(host->checked["FilePrintSpecialChars"]);
    EXPECT_TRUE(host->checked["FilePrintLineNumbers"]);
    EXPECT_FALSE(host->checked["FilePrintHiddenText"]);
}

// The print dialog makes its PDF file name from the document name in the
// working or home folder: it is given the name alone, never a path, so the
// proposed file is one that can be written.
TEST(PrintProposal, TheDialogGetsTheDocumentNameWithoutItsFolder)
{
    // The name is what follows the last slash, so the program suffix stays on. With nothing left
    // after it, as for "" and "/", the fallback "print" is used.
    const struct {
        const char *title, *name;
    } cases[] = {
        {"/home/ann/site/page.html - Quorvale", "page.html - Quorvale"},
        {"https://example.com/docs/a.html - Quorvale", "a.html - Quorvale"},
        {"Scratch Pad 1 - Quorvale", "Scratch Pad 1 - Quorvale"},
        {"", "print"},
        {"/", "print"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KyPrintController::proposedFileName(QString::fromUtf8(c.title)), QString::fromUtf8(c.name))
            << c.title;
}

TEST_F(PrintController, EveryWayOutOfAPrintResumesTheBrowser)
{
    // scratch2 is left empty on purpose: it is the view with nothing to print further down.
    host->scratch1.setText(QStringLiteral("one line"));
    // Printed: the page count, titled by the view.
    EXPECT_EQ(controller->printEditView(&host->scratch1, false), 1);
    EXPECT_EQ(prg->vol.getPrinter()->docName(), QStringLiteral("Scratch Pad 1 - Quorvale"));
    // The dialog cancelled: 0.
    KyPrintDialog::answerer = [](QPrinter &) { return false; };
    EXPECT_EQ(controller->printEditView(&host->scratch1, true), 0);
    // Nothing to print: -1, said on the status line.
    KyPrintDialog::answerer = nullptr;
    EXPECT_EQ(controller->printEditView(&host->scratch2, false), -1);
    EXPECT_EQ(host->status.back(), QStringLiteral("Print failed. Is printing supported and enabled?"));
    EXPECT_EQ(host->statusKinds.back(), KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
    // Three calls, one hold each, and a balance of 0: the cancelled and the failed print release
    // the browser just as the successful one does.
    EXPECT_EQ(host->suspensions, 3);
    EXPECT_EQ(host->suspended, 0);
}

TEST_F(PrintController, OnlyAnEditViewOrTheMessagesPrint)
{
    EXPECT_EQ(controller->printControl(nullptr, false), -1);
    QWidget plain;
    EXPECT_EQ(controller->printControl(&plain, false), -1);
    host->messages.setPlainText(QStringLiteral("1: an error"));
    EXPECT_EQ(controller->printControl(&host->messages, false), 1);
    // The Print command before start-up, or with the focus elsewhere, does nothing.
    host->focus = &plain;
    controller->FilePrintClick();
    host->focus = &host->scratch1;
    prg->vol.firstIdle = false;
    controller->FilePrintClick();
    // Only the print of the messages counted. Even an empty view takes a hold once its print
    // starts, as the test above shows, so a count of 1 means the refused widgets and both Print
    // commands stopped before that point.
    EXPECT_EQ(host->suspensions, 1);
}

} // namespace
