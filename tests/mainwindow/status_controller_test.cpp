// The status bar and caption over a fake host, with no main window: the hold
// rule of the status text against an injected clock, the caret panel's
// throttle, the saved-state panel, message boxes echoed to the status line,
// and the caption of the shown document.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>

#include <memory>

#include "../app/scoped_answers.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyStatusController.h"

namespace {

using C = KyStatusController;

class FakeStatusHost : public KyStatusHost {
public:
    QWidget *dialogParent() override { return nullptr; }
    int64_t now() override { return tick; }
    QLabel *locationPanel() override { return &location; }
    QLabel *insertModePanel() override { return &insertMode; }
    QLabel *savedStatePanel() override { return &savedState; }
    QLabel *textPanel() override { return &text; }
    bool statusBarVisible() override { return true; }
    void setCaption(const QString &c) override { caption = c; }
    KyEditView *activeEditView() override { return view; }
    QTabBar *currentTabControl() override { return &tabs; }
    fileinfoclass *currentDocument() override { return fileinfoclass::getFileInfoClassPtr(&tabs, -1); }
    bool isShuttingDown() const override { return shuttingDown; }
    void goToLine() override { ++goToLines; }
    bool linksPageActive() override { return linksPage; }
    void holdLiveSpelling() override { ++liveSpellingHolds; }

    int goToLines = 0;
    int liveSpellingHolds = 0;
    int64_t tick = 1000000;
    QLabel location, insertMode, savedState, text;
    QTabBar tabs;
    QString caption;
    KyEditView *view = nullptr;
    bool shuttingDown = false;
    bool linksPage = false;
};

class StatusController : public ControllerTest<FakeStatusHost, C> {
protected:
    void configure() override
    {
        KyDocuments::install();
        ASSERT_TRUE(dir.isValid());
        prg->vol.firstIdle = true;
    }
    // A document of a file, shown in the fake's tab bar and its view active.
    fileinfoclass *show(const char *name, const QByteArray &text)
    {
        auto doc = documentOfFile(dir.filePath(QLatin1String(name)), text);
        fileinfoclass *d = doc.get();
        prg->vol.openDocuments.add(doc.release());
        fileinfoclass::setTabDocument(&host->tabs, host->tabs.addTab(QString()), d);
        host->tabs.setCurrentIndex(host->tabs.count() - 1);
        host->view = &d->editDocument->editor();
        return d;
    }
    QString shown() const { return host->text.text(); }

    QTemporaryDir dir;
    ScopedAnswers boxes;
};

TEST_F(StatusController, HeldErrorsAndNoticesAgainstTheClock)
{
    struct Step {
        const char16_t *text;
        unsigned flags;
        int64_t advanceMs;
        int result;
        const char *shows; // a part of the panel's markup
    };
    const Step steps[] = {
        {u"saved", C::ST_NOTICE, 0, C::ST_HANDLED, "#008000"},
        {u"broken", C::ST_ERROR, 100, C::ST_HANDLED, "#FF0000"}, // an error replaces a held notice
        {u"plain", 0, 1000, C::ST_REFUSED, "broken"},
        {u"notice", C::ST_NOTICE_NAVY, 500, C::ST_REFUSED, "broken"}, // no notice replaces a held error
        {u"plain", 0, 499, C::ST_REFUSED, "broken"},                  // 1999 ms after the error
        {u"plain", 0, 2, C::ST_HANDLED, "plain"},                     // 2001 ms
        {u"navy", C::ST_NOTICE_NAVY, 0, C::ST_HANDLED, "#000080"},
        {u"green", C::ST_NOTICE, 10, C::ST_HANDLED, "#008000"}, // a notice replaces a held notice
        {u"plain", 0, 10, C::ST_REFUSED, "green"},
        {u"again", C::ST_ERROR, 0, C::ST_HANDLED, "again"},
        {u"", C::ST_CLEAR, 2001, C::ST_HANDLED, nullptr},
        {u"<b>x</b>\n\ny", C::ST_STRIP_TAGS, 0, C::ST_HANDLED, "x y"},
        {u"a < b", 0, 0, C::ST_HANDLED, "a &lt; b"},
    };
    for (const Step &s : steps) {
        host->tick += s.advanceMs;
        EXPECT_EQ(controller->setStatusBarTextEx(s.text, s.flags), s.result)
            << QString::fromUtf16(s.text).toStdString();
        const QString expected = s.shows ? QLatin1String(s.shows) : QString();
        EXPECT_TRUE(s.shows ? shown().contains(expected) : shown().isEmpty()) << shown().toStdString();
    }
    // A refused text still counts as status activity; a caption text is also the caption.
    host->tick += 100;
    controller->setStatusBarTextEx(u"held", C::ST_ERROR);
    host->tick += 100;
    EXPECT_EQ(controller->setStatusBarTextEx(u"later", 0), C::ST_REFUSED);
    EXPECT_EQ(controller->statusTextTick(), host->tick);
    host->tick += 2001;
    controller->setStatusBarTextEx(u"Caption too", C::ST_CAPTION);
    EXPECT_EQ(host->caption, QStringLiteral("Caption too"));
}

TEST_F(StatusController, CaretPanelIsRefreshedAtMostTwiceASecond)
{
    show("page.html", "<p>one</p>\n<p>two</p>\n");
    KyEdit::setCursor(host->view, 1, 3, 0);
    controller->updateCaretLocation();
    EXPECT_EQ(host->location.text(), QStringLiteral("2: 4"));
    EXPECT_FALSE(controller->caretUpdatePending());
    // Within 500 ms the panel waits and the refresh is left pending.
    KyEdit::setCursor(host->view, 0, 1, 0);
    host->tick += 499;
    controller->updateCaretLocation();
    EXPECT_EQ(host->location.text(), QStringLiteral("2: 4"));
    EXPECT_TRUE(controller->caretUpdatePending());
    host->tick += 1;
    controller->updateCaretLocation();
    EXPECT_EQ(host->location.text(), QStringLiteral("1: 2"));
    EXPECT_FALSE(controller->caretUpdatePending());
    EXPECT_EQ(controller->caretShownTick(), host->tick);
    // Without a view the panel is emptied.
    host->view = nullptr;
    host->tick += 500;
    controller->updateCaretLocation();
    EXPECT_TRUE(host->location.text().isEmpty());
}

// Live spelling rests while the caret is on a document's only line.
TEST_F(StatusController, TheCaretOnTheOnlyLineHoldsLiveSpelling)
{
    const struct {
        const char *text;
        int line;
        bool holds;
    } cases[] = {
        {"", 0, true},
        {"<p>one</p>", 0, true},
        {"<p>one</p>\n", 0, false}, // the caret's line is not the last
        {"<p>one</p>\n<p>two</p>", 1, false},
    };
    for (const auto &c : cases) {
        show("page.html", c.text);
        KyEdit::setCursor(host->view, c.line, 0, 0);
        host->liveSpellingHolds = 0;
        host->tick += 1000;
        controller->updateCaretLocation();
        EXPECT_EQ(host->liveSpellingHolds, c.holds ? 1 : 0) << c.text;
    }
}

// Typing stops inside the throttle: the panel still shows where the caret
// went, with no further event asking for it.
TEST_F(StatusController, ThrottledCaretPanelCatchesUpByItself)
{
    show("page.html", "<p>one</p>\n<p>two</p>\n");
    KyEdit::setCursor(host->view, 1, 3, 0);
    controller->updateCaretLocation();
    KyEdit::setCursor(host->view, 0, 1, 0);
    host->tick += 100;
    controller->updateCaretLocation();
    EXPECT_EQ(host->location.text(), QStringLiteral("2: 4"));
    host->tick += 400;
    QElapsedTimer waited;
    waited.start();
    while (host->location.text() != QStringLiteral("1: 2") && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(host->location.text(), QStringLiteral("1: 2"));
    EXPECT_FALSE(controller->caretUpdatePending());
}

TEST_F(StatusController, SavedStateAndInsertModePanels)
{
    struct Case {
        int saved, readOnly;
        const char *shows;
    };
    const Case cases[] = {{1, 0, "UNCHANGED"}, {0, 0, "CHANGED"}, {0, 1, "READ ONLY"}, {1, 1, "READ ONLY"}};
    for (const Case &c : cases) {
        controller->updateStatusBar(C::SB_SAVED_STATE, c.saved, c.readOnly);
        EXPECT_EQ(host->savedState.text(), QLatin1String(c.shows)) << c.saved << c.readOnly;
    }
    // No document: the panel is emptied, and shows the next state again.
    controller->updateStatusBar(C::SB_CURRENT_DOCUMENT);
    EXPECT_TRUE(host->savedState.text().isEmpty());
    fileinfoclass *doc = show("style.css", "p {}\n");
    doc->editDocument->setModified(true);
    controller->updateStatusBar(C::SB_CURRENT_DOCUMENT | C::SB_INSERT_MODE);
    EXPECT_EQ(host->savedState.text(), QStringLiteral("CHANGED"));
    EXPECT_EQ(host->insertMode.text(), QStringLiteral("INS"));
    // A click on the insert-mode panel toggles the view's mode.
    controller->HTMLStatusBarClicked(1);
    EXPECT_TRUE(host->view->overwriteMode());
    EXPECT_EQ(host->insertMode.text(), QStringLiteral("OVR"));
    EXPECT_EQ(host->goToLines, 0);
    // A click on the location panel goes to a line.
    controller->HTMLStatusBarClicked(0);
    EXPECT_EQ(host->goToLines, 1);
    // Nothing changes before the first idle pass.
    prg->vol.firstIdle = false;
    controller->updateStatusBar(C::SB_EMPTY);
    EXPECT_EQ(host->savedState.text(), QStringLiteral("CHANGED"));
}

TEST_F(StatusController, MessageBoxesEchoToTheStatusLine)
{
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES}));
    EXPECT_EQ(controller->displayMessage(u"Really?", u"Quorvale: Ask", C::DM_QUESTION, u"Go on?"), IDYES);
    EXPECT_TRUE(shown().contains(QStringLiteral("Really?")));
    ASSERT_EQ(boxes.answers->seen.size(), 1u);
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Ask"));
    // An error with no text puts its instruction on the line, held; no box with DM_NO_BOX.
    host->tick += 5000;
    EXPECT_EQ(controller->displayMessage(u"", nullptr, C::DM_ERROR | C::DM_NO_BOX, u"Failed."), 0);
    EXPECT_TRUE(shown().contains(QStringLiteral("#FF0000"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("Failed.")));
    EXPECT_EQ(boxes.answers->seen.size(), 1u);
    // DM_NO_STATUS leaves the line alone; the default caption is the program's.
    host->tick += 5000;
    controller->displayMessageAux(C::NOTICE_NO_MESSAGES);
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_EQ(boxes.answers->seen[1].caption, QStringLiteral("Quorvale: No Messages"));
    controller->displayMessage(u"quiet", nullptr, C::DM_INFO | C::DM_NO_STATUS, nullptr);
    EXPECT_EQ(boxes.answers->seen.back().caption, QStringLiteral("Quorvale"));
    EXPECT_FALSE(shown().contains(QStringLiteral("quiet")));
}

TEST_F(StatusController, CaptionOfTheShownDocument)
{
    auto caption = [this](fileinfoclass *doc) {
        const char16_t *c = controller->getCaptionEx(nullptr, doc);
        return c ? QString::fromUtf16(c) : QStringLiteral("(none)");
    };
    const QString product = QStringLiteral("Quorvale 2021");
    prg->iface->Flags6 &= ~interfaceclass::Flags6Bits::OUT_OF_DATE;
    EXPECT_EQ(caption(nullptr), product);
    fileinfoclass *first = show("a.html", "<p>a</p>\n");
    fileinfoclass *second = show("b.html", "<p>b</p>\n");
    const QString b = dir.filePath(QStringLiteral("b.html"));
    EXPECT_EQ(caption(nullptr), b + QStringLiteral(" - ") + product);
    EXPECT_EQ(caption(first), QStringLiteral("(none)")); // not the one shown
    second->editDocument->setModified(true);
    second->setReadOnly(true);
    prg->iface->Flags6 |= interfaceclass::Flags6Bits::OUT_OF_DATE;
    EXPECT_EQ(caption(second), b + QStringLiteral("** [READ-ONLY] - ") + product + QStringLiteral(" (out-of-date)"));
    controller->updateCaption(nullptr, first);
    EXPECT_TRUE(host->caption.isEmpty());
    controller->updateCaption(nullptr, nullptr);
    EXPECT_TRUE(host->caption.startsWith(b + QStringLiteral("**")));
    host->shuttingDown = true;
    EXPECT_EQ(caption(nullptr), QStringLiteral("[shutting down]"));
}

} // namespace
