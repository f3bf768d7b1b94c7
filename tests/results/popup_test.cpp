// The results popup (message options through the engine's configuration,
// flag items rebuilt without doubles, exports into a new tab) and the
// interaction handlers (keys, clicks, the close button).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QTabWidget>

#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsPopup.h"
#include "results_test_support.h"

namespace {

// Each test starts on page 0 with three messages listed and a popup whose hooks record what they
// are given: newTab builds a document for the popup to fill, and saveAs only notes which document
// it was handed. Tests select a row and call the popup's about-to-show methods directly, as
// opening the menu would.
class Popup : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // One mask clears the four bits and leaves the rest of Flags2V45 as it was. This comes
        // before buildPanel, so the window is attached with them already off.
        program->iface->Flags2V45 &= ~(
            interfaceclass::Flags2V45Bits::GROUPED_ON_MAIN | interfaceclass::Flags2V45Bits::CSS_ON_MAIN |
            interfaceclass::Flags2V45Bits::ACCESSIBILITY_ON_MAIN | interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS);
        buildPanel();
        // Row 0 carries ID 77 and flag numbers 12 and 34; the other two have 0 for all three,
        // meaning no ID and no flags. Tests address these rows by index and exact text, so a
        // change here changes what they expect.
        load("one\ntwo\nthree\n", {{1, 1, 1, 0, 0, u"with id and flags", u"", 77, 12, 34},
                                   {2, 2, 1, 0, 0, u"no id", u"", 0, 0, 0},
                                   {4, 3, 1, 0, 0, u"<b>", u"", 0, 0, 0}});
        KyResultsPopup::Hooks hooks;
        // Every call replaces target, which destroys the document of the call before. The fixture
        // keeps ownership and the popup gets a plain pointer, so a pointer from one export must
        // not be used after the next.
        hooks.newTab = [this](int type, const char16_t *name) {
            newTabType = type;
            target = std::make_unique<fileinfoclass>();
            KyDocuments::setFileName(*target, StrStore(name));
            return target.get();
        };
        hooks.saveAs = [this](fileinfoclass *d) { savedAs = d; };
        popup = std::make_unique<KyResultsPopup>(window, panel.get(), hooks);
        main = view("ResultsListView");
        window->pages()->setCurrentIndex(0);
        window->updateMessageResults(main, doc.get(), KyResultsWindow::UPDATE_FORCE);
    }
    void TearDown() override
    {
        // The popup was given the window and the panel, so it goes before the base TearDown
        // destroys the panel.
        popup.reset();
        target.reset();
        ResultsFixture::TearDown();
    }
    void select(int row)
    {
        main->selectionModel()->setCurrentIndex(main->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QStringList topItems(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    QMenu *messageOptions() { return popup->item("ResultsPopupMessageOptions")->menu(); }

    std::unique_ptr<KyResultsPopup> popup;
    std::unique_ptr<fileinfoclass> target;
    QTreeView *main = nullptr;
    int newTabType = -1;
    fileinfoclass *savedAs = nullptr;
};

} // namespace

TEST_F(Popup, FlagItemsAreRebuiltOnceInOrder)
{
    select(0);
    popup->aboutToShow();
    EXPECT_TRUE(popup->item("ResultsPopupMessageOptions")->isEnabled());
    EXPECT_EQ(popup->item("ResultsPopupMessageOptions")->statusTip(), "This message's ID is 77.");
    // Opened twice on the same message: the items of the first opening must be gone before the
    // second adds its own, or the checks below would find doubles.
    for (int i = 0; i < 2; ++i)
        popup->messageOptionsAboutToShow();
    const QStringList items = topItems(messageOptions()).mid(0, 5);
    EXPECT_EQ(items, (QStringList{"Enable Flag 12 (currently disabled)", "What Does Flag 12 do?",
                                  "Enable Flag 34 (currently disabled)", "What Does Flag 34 do?", "-"}));
    // The flag items bring one separator of their own, seen at index 4 above. Left behind by the
    // first opening, it would make three here.
    EXPECT_EQ(topItems(messageOptions()).count("-"), 2);
    EXPECT_TRUE(popup->item("ResultsPopupChangeMessageTypeToSubmenu")->isEnabled());
    // The stub answers 5 as the type override of an ID that has none set, and the popup shows that
    // as the default.
    EXPECT_TRUE(popup->item("ResultsPopupChangeToDefault")->isChecked());

    // A message without an ID: the hint says so and the ID items are disabled; no flag items remain.
    select(1);
    popup->aboutToShow();
    EXPECT_EQ(popup->item("ResultsPopupMessageOptions")->statusTip(),
              "This message does not have a message ID so some options are not available.");
    popup->messageOptionsAboutToShow();
    EXPECT_FALSE(popup->item("ResultsPopupChangeMessageTypeToSubmenu")->isEnabled());
    EXPECT_FALSE(popup->item("ResultsPopupDisableMessageUsingID")->isEnabled());
    // The separator after the flag items has to leave with them, or the menu would begin with it.
    EXPECT_NE(topItems(messageOptions()).first(), "-");
    EXPECT_FALSE(topItems(messageOptions()).join(",").contains("Flag 12"));
}

TEST_F(Popup, MessageOptionsGoToTheEngine)
{
    select(0);
    popup->aboutToShow();
    popup->messageOptionsAboutToShow();
    popup->item("ResultsPopupChangeToWarning")->trigger();
    popup->item("ResultsPopupDisableMessageUsingID")->trigger();
    popup->item("ResultsPopupDisableMessageUsingExactMatch")->trigger();
    // The stub logs the setting number, the key and the value. Changing to a warning gives 77=2,
    // disabling by ID gives 77=0, and the exact-match option is keyed by the message's text
    // instead of its ID.
    EXPECT_TRUE(stubLog().contains("set2 13000 77=2;")) << stubLog().toStdString();
    EXPECT_TRUE(stubLog().contains("set2 13001 77=0;"));
    EXPECT_TRUE(stubLog().contains("set4 21004 with id and flags=0;"));
    // The stub keeps the values it was given, so reopening the menu shows that the check marks
    // follow the engine's answers.
    popup->messageOptionsAboutToShow();
    EXPECT_TRUE(popup->item("ResultsPopupChangeToWarning")->isChecked());
    EXPECT_TRUE(popup->item("ResultsPopupDisableMessageUsingID")->isChecked());

    // Enabling a flag asks, sets it in the flag set, then offers to revalidate.
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDYES, IDNO}));
    popup->setEngineFlag(12, true);
    EXPECT_TRUE(stubLog().contains("flag 1007 12=1;"));
    ASSERT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_EQ(boxes.answers->seen[0].caption, "Quorvale: Enable Flag?");
    EXPECT_TRUE(boxes.answers->seen[0].text.contains("Flag description: (not available)"));
    EXPECT_EQ(boxes.answers->seen[1].instruction, "Flag 12 has been enabled.");
    popup->setEngineFlag(12, true);
    EXPECT_EQ(boxes.answers->seen.back().caption, "Quorvale: Flag Already Enabled");
    popup->messageOptionsAboutToShow();
    EXPECT_EQ(topItems(messageOptions()).first(), "Disable Flag 12 (currently enabled)");
}

// On the Links page Message Options and its separator leave the menu and
// Other Options takes its image; on any other page, or when Message Options
// opens, Other Options gives the image back.
TEST_F(Popup, OtherOptionsCarriesTheMessageOptionsImageWhileItIsHidden)
{
    QAction *messageItem = popup->item("ResultsPopupMessageOptions");
    QAction *otherItem = popup->item("ResultsPopupOptions");
    QPixmap red(16, 16);
    red.fill(Qt::red);
    messageItem->setIcon(QIcon(red));
    auto *links = new QWidget;
    links->setObjectName(QStringLiteral("LinksSheet"));
    const int linksPage = window->pages()->addTab(links, QStringLiteral("Links"));
    // A separator that is not in the menu counts as hidden. The case on page 0 expects true, so it
    // also proves that the name is found.
    auto separatorShown = [&] {
        for (QAction *a : popup->menu()->actions())
            if (a->objectName() == u"ResultsPopupMessageOptionsSeparator") return a->isVisible();
        return false;
    };
    select(0);
    struct Case {
        int page;
        bool messageOptionsShown;
    };
    // The image has to move over, come back, and move over a second time. Ending on the Links page
    // leaves Other Options holding it for the step after the loop.
    for (const Case c : {Case{linksPage, false}, Case{0, true}, Case{linksPage, false}}) {
        SCOPED_TRACE(c.page);
        window->pages()->setCurrentIndex(c.page);
        popup->aboutToShow();
        EXPECT_EQ(messageItem->isVisible(), c.messageOptionsShown);
        EXPECT_EQ(separatorShown(), c.messageOptionsShown);
        EXPECT_EQ(otherItem->icon().isNull(), c.messageOptionsShown);
    }
    // aboutToShow is not called after this page change, so opening Message Options has to be
    // enough to give the image back.
    window->pages()->setCurrentIndex(0);
    popup->messageOptionsAboutToShow();
    EXPECT_TRUE(messageItem->isVisible());
    EXPECT_TRUE(otherItem->icon().isNull());
}

TEST_F(Popup, SaveAsXmlOpensANewTab)
{
    const char16_t *xml[] = {u"<?xml version=\"1.0\"?>", u"<messages/>"};
    setLines(1, xml, 2);
    const char16_t *csv[] = {u"Type,Line,Message"};
    setLines(2, csv, 1);
    popup->exportToTextFunction(KyResultsPopup::EXPORT_NEW_DOCUMENT | KyResultsPopup::EXPORT_XML);
    ASSERT_TRUE(target);
    EXPECT_EQ(newTabType, 22);
    StrStore name;
    EXPECT_EQ(toQString(target->getFileName(name, fileinfoclass::NAME_SHORT | fileinfoclass::NAME_NO_STARS)),
              "messageexport.xml");
    EXPECT_EQ(target->editDocument->text(), "<?xml version=\"1.0\"?>\n<messages/>");
    EXPECT_EQ(savedAs, target.get());
    // CSV and text go to their own kinds of tab.
    const struct {
        unsigned flags;
        int type;
        const char *name;
    } kinds[] = {{KyResultsPopup::EXPORT_CSV, 40, "messageexport.csv"},
                 {KyResultsPopup::EXPORT_MESSAGES, 8, "messageexport.txt"}};
    for (const auto &k : kinds) {
        // Cleared so that a pointer left by the export before cannot pass for a new call.
        savedAs = nullptr;
        popup->exportToTextFunction(KyResultsPopup::EXPORT_NEW_DOCUMENT | k.flags);
        EXPECT_EQ(newTabType, k.type);
        EXPECT_EQ(toQString(target->getFileName(name, fileinfoclass::NAME_SHORT | fileinfoclass::NAME_NO_STARS)),
                  k.name);
        EXPECT_FALSE(target->editDocument->text().isEmpty());
        EXPECT_EQ(savedAs, target.get());
    }

    // "Selected Only" under Save copies the message gone to, as the Copy one does.
    select(2);
    // Emptied first, so that old text cannot satisfy the check. Without EXPORT_NEW_DOCUMENT the
    // result goes to the clipboard, where "<b>" arrives as it is, not escaped.
    QGuiApplication::clipboard()->clear();
    popup->exportToTextFunction(KyResultsPopup::EXPORT_SELECTED);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Message in line 3 at character 1: <b>\n");
}

TEST_F(Popup, KeysClicksAndTheCloseButton)
{
    bool hidden = false;
    window->hooks().hideResultsWindow = [&] { hidden = true; };
    emit window->pages()->tabCloseRequested(3);
    EXPECT_TRUE(hidden);

    // Enter twice on one row: one go-to (the guard).
    panel->show();
    editView->show();
    select(0);
    doc->currentMessage = nullptr;
    // The window reads its time from tick. It moves on by 1000 before the first Enter and stands
    // still between the two, so the second falls at the very same tick and is held back.
    tick += 1000;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(main, &enter);
    EXPECT_EQ(doc->currentMessage, doc->messages->at(0));
    // Set back to null so that a second go-to would show as a changed pointer.
    doc->currentMessage = nullptr;
    QApplication::sendEvent(main, &enter);
    EXPECT_EQ(doc->currentMessage, nullptr);

    // Ctrl+C in a tree on a category node copies the message gone to last.
    window->goToMessage(doc.get(), doc->messages->at(1), 0);
    QTreeView *tree = view("ResultsTreeViewNew");
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(tree, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Warning in line 2 at character 1: no id\n");
}
