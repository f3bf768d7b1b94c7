// The control helpers: caret tests, combo tables, tree lookups, the save
// failure text, the maker's page addresses and the browser waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include "app/controls/KyBrowserWait.h"
#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"

namespace {

// Builds the QApplication on the first call and hands back the same pointer afterwards.
// QApplication keeps references to argc and argv, so they are static and live as long as it does.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "control_functions_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// Copies by length rather than up to a terminator, so the comparisons below test the stored length
// as well as the characters, and compare contents instead of pointers.
std::u16string text(const KyStuff::String &s) { return std::u16string(s.c_str(), s.length()); }
std::u16string text(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

} // namespace

TEST(CaretTests, Colours)
{
    struct Case {
        const char16_t *line;
        int x;
        bool result;
        const char16_t *colour;
    };
    // Columns count from zero. In "color: #abc;" the '#' is at column 7, so x 8 is inside the
    // colour and x 7 is not. Three digits are doubled one by one: a, b, c become AA, BB, CC.
    const Case cases[] = {
        {u"color: #abc;", 8, true, u"#AABBCC"},      // three digits, caret on the second
        {u"color: #11223344;", 9, true, u"#112233"}, // the alpha pair is dropped
        {u"color: #112233;", 13, true, u"#112233"},
        {u"color: #12345;", 9, false, nullptr}, // five digits
        {u"color: #abc;", 7, false, nullptr},   // caret on the '#'
        {u"#abcd", 1, true, u"#AABBCC"},        // a fourth digit (alpha) is ignored
        {u"abc", 1, false, nullptr},            // no '#'
        {u"#abc", 9, false, nullptr},           // outside the line
    };
    for (const Case &c : cases) {
        KyStuff::String out;
        EXPECT_EQ(KyStuff::isCursorUnderColor(QPoint(c.x, 0), c.line, &out), c.result)
            << QString::fromUtf16(c.line).toStdString();
        // A null colour marks the rows that expect no match, and there the output text is not
        // looked at. Upper-casing first makes the comparison independent of the letter case the
        // function returns.
        if (c.colour) {
            EXPECT_EQ(QString::fromStdU16String(text(out)).toUpper().toStdU16String(), c.colour);
        }
    }
}

TEST(CaretTests, LinksAndTokens)
{
    // An address that starts with // counts only inside quotes: the two script rows differ in
    // nothing but the quotes and have opposite results. The last row puts the caret at column 5 of
    // a one-character line.
    const std::vector<std::tuple<const char16_t *, int, bool>> links = {
        {u"see HTTPS://example.com/a now", 10, true},
        {u"see http://example.com", 3, true}, // the space right before the address
        {u"<a href='//cdn.example/x.js'>", 15, true},
        {u"<a href=//cdn.example/x.js>", 15, false},
        {u"plain words here", 3, false},
        {u"x", 5, false},
    };
    for (const auto &[line, x, result] : links)
        EXPECT_EQ(KyStuff::isCursorUnderLink(QPoint(x, 0), line), result) << QString::fromUtf16(line).toStdString();

    StrStore token;
    // The digit ends a token. In "ab1cd" column 4 lies in "cd", and only those two letters come
    // back, while column 2 is the digit itself and gives false.
    EXPECT_TRUE(KyStuff::isCursorUnderToken(QPoint(4, 0), u"ab1cd", &token));
    EXPECT_EQ(text(token), u"cd");
    EXPECT_FALSE(KyStuff::isCursorUnderToken(QPoint(2, 0), u"ab1cd", &token));
}

TEST(Controls, CombosAndTrees)
{
    app();
    const KyComboOption table[] = {{u"Errors only", 1}, {u"All messages", 2}, {u"Links", 3}, {u"", 0}};
    QComboBox combo;
    // The final 2 selects by the option's number, not by its position: "All messages" carries
    // number 2, while the entry at index 2 would be "Links". The table's last row adds no entry,
    // so four rows give a count of 3.
    KyComboBox_Initialize(&combo, table, -1, 2);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("All messages"));
    EXPECT_EQ(KyComboBox_GetOption(&combo, table, 9), 2);
    combo.setEditable(true);
    combo.setEditText(QStringLiteral("Something else"));
    // The lookup goes by the text now in the box. Text that matches no row returns the caller's
    // default, here 9, and so does a null combo below.
    EXPECT_EQ(KyComboBox_GetOption(&combo, table, 9), 9);
    EXPECT_EQ(KyComboBox_GetOption(nullptr, table, 9), 9);
    EXPECT_EQ(std::u16string(KyComboBox_GetOptionStringFromInt(table, 3)), u"Links");
    EXPECT_EQ(KyComboBox_GetOptionStringFromInt(table, 4), nullptr);

    QStandardItemModel model;
    auto *a = new QStandardItem(QStringLiteral("A"));
    auto *b = new QStandardItem(QStringLiteral("B"));
    auto *c = new QStandardItem(QStringLiteral("C"));
    // Each append hands the child to its parent, and the model takes over A and D, so nothing here
    // is deleted by hand. The tree is A > B > C with D beside A.
    b->appendRow(c);
    a->appendRow(b);
    model.appendRow(a);
    model.appendRow(new QStandardItem(QStringLiteral("D")));
    QTreeView tree;
    tree.setModel(&model);
    StrStore caption;
    // Without flags the search ignores case, so "c" finds C two levels down, and the caption is
    // joined from the top node to the found one. With KY_TREE_EXACT the same "c" finds nothing.
    EXPECT_EQ(text(KyTreeNodeGetTopCaption(caption, KyTreeNodeGetByText(&tree, u"c", 0))), u"A > B > C");
    EXPECT_FALSE(KyTreeNodeGetByText(&tree, u"c", KY_TREE_EXACT).isValid());
    EXPECT_TRUE(KyTreeNodeEnableByText(&tree, u"b", false));
    // Must be read before the delete by text further down, which destroys the item b points to.
    EXPECT_FALSE(b->isEnabled());
    const QModelIndex d = KyTreeNodeSelectByText(&tree, u"d");
    EXPECT_TRUE(d.isValid());
    EXPECT_EQ(d, tree.currentIndex());
    StrStore debug;
    KyTreeDebugText(debug, &tree);
    // The nodes of every level are counted, parents before their children.
    EXPECT_EQ(text(debug), u"Count: 4, \"A\", \"B\", \"C\", \"D\".");
    // Deleting B takes its child C along, so the count falls from 4 to 2.
    EXPECT_TRUE(KyTreeNodeDeleteByText(&tree, u"B", KY_TREE_EXACT));
    StrStore after;
    KyTreeDebugText(after, &tree);
    EXPECT_EQ(text(after), u"Count: 2, \"A\", \"D\".");
    StrStore none;
    KyTreeDebugText(none, nullptr);
    EXPECT_EQ(text(none), u"TreeView is nullptr");
}

TEST(Controls, MessagesAndMakerPages)
{
    KyTDInfo info;
    StrStore out;
    KySetSaveErrorMessage(out, u"/tmp/a.html", info, u"disk full");
    EXPECT_EQ(text(out), u"Error saving /tmp/a.html.\n\nMore info: disk full");
    EXPECT_EQ(info.footerKind, KyTDInfo::FOOTER_INFORMATION);
    EXPECT_TRUE(QString::fromUtf16(info.footerText->c_str()).startsWith(QStringLiteral("Check the path")));

    // Only the end of the address is compared, which leaves its host and path free to change.
    EXPECT_TRUE(text(KyMakerPageAddress(KY_PAGE_QUESTION)).ends_with(u"?s=Ask+a+Question&v=21.0400"));
    // In the topic "a b&c" the space becomes + and the & becomes %26; a bare & would start a new
    // query parameter.
    EXPECT_TRUE(text(KyMakerPageAddress(KY_PAGE_HELP, 12, u"a b&c")).ends_with(u"?m=12&h=a+b%26c&v=21.0400"))
        << QString::fromUtf16(KyMakerPageAddress(KY_PAGE_HELP, 12, u"a b&c").c_str()).toStdString();
    EXPECT_FALSE(KyDynamicHelp(-1, u"topic"));
    EXPECT_FALSE(KyDynamicHelp(3, u""));

    // The result tells whether the text had to be replaced, so the same text gives false and a
    // different one gives true and is stored.
    StrStore s(u"same");
    EXPECT_FALSE(KySetIfChanged(s, QStringLiteral("same")));
    EXPECT_TRUE(KySetIfChanged(s, QStringLiteral("other")));
    EXPECT_EQ(text(s), u"other");
}

namespace {
// A browser whose state is set by hand. Calling isBusy does not lower busyPasses, so a wait ends
// by itself only if a timer changes the fields meanwhile.
struct FakeBrowser : KyBrowserWaitable {
    int busyPasses = 0;
    bool complete = false;
    int stops = 0;
    bool isBusy() const override { return busyPasses > 0; }
    void stop() override { ++stops; }
    bool isComplete() const override { return complete; }
};
} // namespace

TEST(BrowserWaits, IdleStopAndReadyState)
{
    app();
    FakeBrowser browser;
    browser.busyPasses = 1;
    // The timer can fire only while KyWBWait lets events run, so a wait that blocks the event loop
    // would not see the browser become idle.
    QTimer::singleShot(10, [&] { browser.busyPasses = 0; });
    KyWBWait(&browser, KY_WB_STOP);
    EXPECT_EQ(browser.stops, 1);
    EXPECT_FALSE(browser.isBusy());

    KyBrowserWaitable *p = &browser;
    // Starts as true so that the false expected after giving up must have been written by the
    // call.
    bool ready = true;
    KyWBWaitReadyState(p, ready); // never completes: gives up
    EXPECT_FALSE(ready);
    QTimer::singleShot(10, [&] { browser.complete = true; });
    KyWBWaitReadyState(p, ready);
    EXPECT_TRUE(ready);
    KyBrowserWaitable *none = nullptr;
    KyWBWaitReadyState(none, ready);
    EXPECT_FALSE(ready);

    // A page that never stops loading does not hold its caller.
    FakeBrowser stuck;
    // No timer clears this one, so both waits have to end on their own limit; returning at all is
    // the main check, and the browser is still busy afterwards.
    stuck.busyPasses = 1;
    KyWBWait(&stuck, KY_WB_STOP);
    KyWBWait(&stuck, KY_WB_WAIT_IDLE);
    EXPECT_TRUE(stuck.isBusy());
}
