// Clipboard watching: the text rules as one table, the window's reaction
// through the read seam (modal dialogs, automatic validation, a text taken
// twice), and, on an X display, another program's copy against our own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabBar>
#include <QTimer>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/prgconfigclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "qv_main_window_test.h"
#include "qv_test_env.h"

namespace {

// The window tests set these bits in the program's Flags40, while the table hands them straight to
// decideClipboardText, so the same constants serve both routes. WRAPPER_ONLY only narrows what is
// accepted and is used together with WATCH.
constexpr uint32_t WATCH = 0x1000, VALIDATE = 0x2000, WRAPPER_ONLY = 0x8000;

// A complete page without a wrapper, so the document opened from it must equal the clipboard text
// exactly. Tests append an HTML comment to it when they need a different text that still counts as
// a page.
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html><head><title>t</title></head><body><p>x</p></body></html>");
// The status for a text that was looked at but gave no document. It differs from an empty status,
// which the table expects for texts passed over without a word.
const QString kNotDetected = QStringLiteral(
    "Detected clipboard change but checkable document not detected in clipboard text.");

// The decision is a plain function of text, flags and settings, called on the class itself, so the
// rules are checked here without a window or a real clipboard.
TEST(ClipboardRules, EachTextGetsItsStatusAndDocument)
{
    // Supplies the settings for rows whose addP is false. The registry is not read here, so those
    // rows use the settings the record starts with.
    prgclass program(prg);
    prgconfigclass withP;
    // Adds p to the watched tags. The same text, "<p>hello</p>", is reported as not detected with
    // the settings above and opens a document with these, which shows that the list decides and
    // not the markup.
    withP.ClipboardWatchTags = StrStore(u"body,head,html,p");
    struct Case {
        const char *what;
        QString text;
        uint32_t flags;
        bool addP;
        QString status;
        bool open;
        // The document is compared only in rows that open one; the base is compared in every row,
        // so a refused text must also leave the base empty.
        QString document, base;
    };
    // Only the opening wrapper tag is cut off. The document starts with the line break right after
    // its ">" and still ends with the closing wrapper tag, as the expected texts below show.
    const QString wrapped = QStringLiteral(
        "<qvlclip url=\"https://example.com/a/\">\n<html><body></body></html></qvlclip>");
    // An empty status in a row means that the user is told nothing. That applies to the short
    // doctype and to an ordinary page while only the wrapper is accepted; other refusals carry a
    // message.
    const Case cases[] = {
        {"a whole page",
         kPage,
         WATCH,
         false,
         QStringLiteral("Found \"<!DOCTYPE html\" in clipboard text."),
         true,
         kPage,
         {}},
        {"a doctype too short to be a page", QStringLiteral("<!doctype html>"), WATCH, false, {}, false, {}, {}},
        {"a paragraph", QStringLiteral("<p>hello</p>"), WATCH, false, kNotDetected, false, {}, {}},
        {"a paragraph with p watched",
         QStringLiteral("<p>hello</p>"),
         WATCH,
         true,
         QStringLiteral("Found \"p\" start tag in clipboard text."),
         true,
         QStringLiteral("<p>hello</p>"),
         {}},
        {"plain words", QStringLiteral("hello"), WATCH, false, kNotDetected, false, {}, {}},
        {"a watched tag after white space",
         QStringLiteral(" \n<html><body>"),
         WATCH,
         false,
         QStringLiteral("Found \"html\" start tag in clipboard text."),
         true,
         QStringLiteral(" \n<html><body>"),
         {}},
        {"the wrapper with a quoted https url", wrapped, WATCH, false,
         QStringLiteral("Found \"qvlclip\" start tag in clipboard text."), true,
         QStringLiteral("\n<html><body></body></html></qvlclip>"), QStringLiteral("https://example.com/a/")},
        {"the other wrapper, single quotes, the last url wins",
         QStringLiteral("<pmqclip url='http://a/' url='HTTPS://b/' x=\"1\">t"), WATCH, false,
         QStringLiteral("Found \"pmqclip\" start tag in clipboard text."), true, QStringLiteral("t"),
         QStringLiteral("HTTPS://b/")},
        {"a url that is no web address sets no base",
         QStringLiteral("<qvlclip url=\"ftp://a/\">t"),
         WATCH,
         false,
         QStringLiteral("Found \"qvlclip\" start tag in clipboard text."),
         true,
         QStringLiteral("t"),
         {}},
        {"an unquoted url",
         QStringLiteral("<qvlclip url=https://example.com/><html>"),
         WATCH,
         false,
         QStringLiteral("Detected clipboard change but error in \"pmqclip\" or \"qvlclip\" tag."),
         false,
         {},
         {}},
        {"a wrapper that never closes",
         QStringLiteral("<qvlclip url=\"https://a/\""),
         WATCH,
         false,
         QStringLiteral("Detected clipboard change but error in \"pmqclip\" or \"qvlclip\" tag."),
         false,
         {},
         {}},
        {"the unfilled placeholder",
         QStringLiteral("<qvlclip>%html_source%"),
         WATCH,
         false,
         QStringLiteral("Found \"qvlclip\" start tag in clipboard text."),
         false,
         {},
         {}},
        {"limited to the wrapper: a page is ignored silently", kPage, WATCH | WRAPPER_ONLY, false, {}, false, {}, {}},
        {"limited to the wrapper: the wrapper opens", wrapped, WATCH | WRAPPER_ONLY, false,
         QStringLiteral("Found \"qvlclip\" start tag in clipboard text."), true,
         QStringLiteral("\n<html><body></body></html></qvlclip>"), QStringLiteral("https://example.com/a/")},
        {"a wrapper in other case is no wrapper",
         QStringLiteral("<QVLCLIP><html>"),
         WATCH,
         false,
         kNotDetected,
         false,
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Picks the settings for the row: the list with p where addP is set, the program's own
        // otherwise.
        const prgconfigclass &config = c.addP ? withP : *program.config;
        const KyClipboardDecision d = KyClipboardController::decideClipboardText(c.text, c.flags, config);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.open, c.open);
        if (c.open) {
            EXPECT_EQ(d.text, c.document);
        }
        EXPECT_EQ(d.baseHref, c.base);
    }
}

// The fixture replaces the clipboard read with the member "copied". A test changes that text and
// calls OnDrawClipboard itself, so neither a real clipboard nor its change signal is involved,
// except in the X display test.
class Clipboard : public QvMainWindowTest {
protected:
    void SetUp() override
    {
        // The X entry runs this program on a virtual X server (before the
        // application object exists; the test program's start says offscreen).
        if (qEnvironmentVariableIsSet("QV_CLIPBOARD_XTEST") && qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        // Has to come after the platform variable is set, because Qt reads it when the application
        // object is created and ignores later changes.
        QvMainWindowTest::SetUp();
        // A failed ASSERT in the base set-up returns from that function only. Without this check
        // the lines below would go on to use a program and a window that may not exist.
        if (HasFatalFailure()) return;
        // The text is read through "this" at the time of each call, so a test can assign "copied"
        // after set-up and the next read sees it.
        KyClipboardController::clipboardReader = [this] {
            KyClipboardRead r;
            r.hasText = true;
            r.text = copied;
            return r;
        };
        program->config->Flags40 |= WATCH;
        // Setting the bit alone does not start the watching; this update makes the window join or
        // leave according to it. The first test checks both directions through joined().
        window->updateView2(TQVLMWForm::V2_CLIPBOARD);
    }
    void TearDown() override
    {
        // The reader is a static member that holds a pointer to this fixture, so it must be
        // cleared before the fixture goes or a later call would use a dead object.
        KyClipboardController::clipboardReader = nullptr;
        QvMainWindowTest::TearDown();
    }
    // Documents holding text (an untitled empty one may give way to a new one).
    int tabs()
    {
        // Tests compare this count with one taken before the change rather than with a fixed
        // number, since the window may already hold documents. Null entries and records without an
        // edit document are skipped.
        int n = 0;
        for (uint64_t i = 0; i < program->vol.openDocuments.size(); ++i) {
            const fileinfoclass *d = program->vol.openDocuments.at(i);
            if (d && d->editDocument && !d->editDocument->text().isEmpty()) ++n;
        }
        return n;
    }
    QString copied;
    ScopedAnswers boxes;
};

TEST_F(Clipboard, ACopiedPageOpensOnceAndNotWhileADialogIsOpen)
{
    ASSERT_TRUE(window->controllers().clipboard().joined());
    const int before = tabs();
    copied = kPage;
    // The read and the opening finish within this call when the read succeeds, so the count can be
    // checked straight after it without running the event loop.
    window->controllers().clipboard().OnDrawClipboard();
    ASSERT_EQ(tabs(), before + 1);
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    ASSERT_TRUE(doc && doc->editDocument);
    EXPECT_EQ(doc->editDocument->text(), kPage);
    EXPECT_EQ(doc->getFileType(), fileinfoclass::FILETYPE_HTML);
    // The same text published again (a clipboard manager) opens nothing.
    window->controllers().clipboard().OnDrawClipboard();
    EXPECT_EQ(tabs(), before + 1);

    // A modal dialog of ours: changes are not looked at.
    copied = kPage + QStringLiteral("\n<!-- 2 -->");
    // The text now differs from the one already opened, so the unchanged count below is due to the
    // dialog and not to the check for repeated text.
    QDialog dialog(window.get());
    // The timer cannot fire before exec() runs its event loop, so the change arrives while the
    // dialog is modal. Rejecting the dialog then ends exec() and lets the test continue.
    QTimer::singleShot(0, &dialog, [&] {
        window->controllers().clipboard().OnDrawClipboard();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(tabs(), before + 1);

    // Watching off: the window leaves, and a change does nothing.
    program->config->Flags40 &= ~WATCH;
    window->updateView2(TQVLMWForm::V2_CLIPBOARD);
    EXPECT_FALSE(window->controllers().clipboard().joined());
    // "copied" still holds the second page, which has not been opened, so an open tab here would
    // mean that the watching had not stopped.
    window->controllers().clipboard().OnDrawClipboard();
    EXPECT_EQ(tabs(), before + 1);
}

TEST_F(Clipboard, WithAutomaticValidationTheNewDocumentIsValidated)
{
    program->config->Flags40 |= VALIDATE;
    // The paragraph is left unclosed, and the text comes in a wrapper, so unwrapping and
    // validation are tried together.
    copied = QStringLiteral("<qvlclip url=\"https://example.com/\"><html><body><p>unclosed</body></html></qvlclip>");
    window->controllers().clipboard().OnDrawClipboard();
    fileinfoclass *doc = window->getActiveFileInfoClassPtr();
    ASSERT_TRUE(doc && doc->editDocument);
    // The opening wrapper tag is gone and the closing one remains, the same cut as in the table of
    // rules.
    EXPECT_TRUE(doc->editDocument->text().startsWith(QStringLiteral("<html>")));
    EXPECT_TRUE(doc->editDocument->text().endsWith(QStringLiteral("</qvlclip>")));
    // A run longer than the hand-off (a loaded machine) ends in the background.
    ASSERT_TRUE(qvSpinUntil([] { return !KyBackgroundValidation::running(); }, 120000));
    // The handle is looked at only after the background run has ended; before that the result may
    // not have been stored yet.
    EXPECT_GE(doc->resultHandle, 0); // checked by the engine
}

TEST_F(Clipboard, AFailedReadIsTriedThreeTimes)
{
    int reads = 0;
    KyClipboardController::clipboardReader = [&] {
        KyClipboardRead r;
        // The counter rises before the comparison: reads 1 and 2 give 1 < 3 and 2 < 3 and fail,
        // read 3 gives 3 < 3, which is false, and delivers the page.
        r.failed = ++reads < 3;
        r.hasText = !r.failed;
        r.text = kPage;
        return r;
    };
    const int before = tabs();
    window->controllers().clipboard().OnDrawClipboard();
    QElapsedTimer t;
    t.start();
    // Later attempts need the event loop, so events are processed until the tab appears. The five
    // seconds only bound the wait when it never does.
    while (tabs() == before && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(tabs(), before + 1);
}

// Another program's copy on an X display opens a tab; our own does not.
TEST_F(Clipboard, OnXAnotherProgramsCopyOpensATabAndOurOwnNone)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    // Takes the replaced reader out again, so this test goes through the real clipboard and its
    // change signal.
    KyClipboardController::clipboardReader = nullptr;
    const int before = tabs();
    QProcess owner;
    owner.start(QStringLiteral(QV_CLIPBOARD_OWNER), {kPage});
    ASSERT_TRUE(owner.waitForStarted(10000));
    // The first output of the helper is awaited before the clock starts. On X the owner of a
    // selection supplies its content on request, so the helper has to stay alive until the tab has
    // opened.
    ASSERT_TRUE(owner.waitForReadyRead(10000));
    QElapsedTimer t;
    t.start();
    while (tabs() == before && t.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(tabs(), before + 1);
    // Ends the helper's standard input, then gives it up to ten seconds to finish.
    owner.closeWriteChannel();
    owner.waitForFinished(10000);

    // The added comment makes this text new, so the check for repeated text cannot be what keeps
    // the tab from opening.
    QGuiApplication::clipboard()->setText(kPage + QStringLiteral("<!-- ours -->"));
    t.restart();
    // Nothing signals that a tab will not come, so the loop runs its full 1.5 seconds instead of
    // stopping on a condition.
    while (t.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(tabs(), before + 1);
}

} // namespace
