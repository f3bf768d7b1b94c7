// The interface and editor settings records.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/settings/KyRegistryExW.h"
#include "qv_test_env.h"

namespace {

// Checks that the interface record loads, merges and writes back its file filters, and that the
// editor record copies and converts its font and tags. Each fixture test gets its own empty
// database as the current user's settings. Filters a test wants loaded go in through storeFilters
// before it builds an interfaceclass from the same store, as the constructor already fills the
// list and its indexes. The editor test uses neither the fixture nor a database.
QApplication *app()
{
    // QApplication keeps references to argc and argv, so they are static; plain locals would
    // dangle once this function returned.
    static int argc = 1;
    static char name[] = "settings_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The counter runs on for the whole process, so the first test opens user1.db, the next
        // user2.db, and no test sees another's settings.
        static int n = 0;
        const std::string p = qvTestHome().toStdString() + "/settings/user" + std::to_string(++n) + ".db";
        // Files of the same name from an earlier run would bring old settings in. The -wal and
        // -shm side files go with the main one, since a leftover log belongs to the old database.
        for (const char *s : {"", "-wal", "-shm"})
            ::unlink((p + s).c_str());
        // The store member is constructed before SetUp runs, so records that read through it
        // belong in the test body, after this line.
        KyReg::Database::setCurrentUser(KyReg::Database::open(p, false));
        KyReg::Database::setDefaultUser(nullptr, true);
    }
    // A failed ASSERT_TRUE leaves only this helper, so the calling test would still run on. Items
    // are added at the end because the tests check the resulting positions.
    void storeFilters(std::initializer_list<const char16_t *> items)
    {
        StringArrayStore l(20);
        for (auto *t : items)
            l.addStringEx2(t, StringArrayStore::ADD_AT_END);
        ASSERT_TRUE(l.writeToRegistry(&store, KyReg::Root::CurrentUser, interfaceclass::kFileFiltersKey, -1, 0));
    }
    KyRegistryExW store{1};
    volatileclass vol;
};

std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

} // namespace

TEST_F(SettingsTest, BuiltInFiltersOnAFirstStart)
{
    interfaceclass i(&store, vol);
    ASSERT_EQ(i.fileFilters.size(), 14u);
    const std::u16string text = str(i.filterText);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(text.rfind(u"All Files (*.*)|*.*|C/C++ Files (*.c;*.cpp;*.h;*.hpp)|*.c;*.cpp;*.h;*.hpp|", 0), 0u);
    // The indexes count from 1: 13 stands for fileFilters.at(12), and 14 is the last of the 14
    // entries.
    EXPECT_EQ(i.filterWebFiles, 13);
    EXPECT_EQ(i.filterCSSFiles, 3);
    EXPECT_EQ(i.filterXMLFiles, 14);
    EXPECT_EQ(i.filterTextFiles, 11);
    EXPECT_EQ(vol.flags.load() & volatileclass::FLAG_QUIT_PROGRAM, 0u);
    // The list was written back, and a second start reads the same list.
    interfaceclass again(&store, vol);
    EXPECT_TRUE(again.fileFilters == i.fileFilters);
    EXPECT_EQ(str(again.filterText), text);

    // Defaults of the record.
    EXPECT_EQ(i.Flags40, 0x0DC2058Fu);
    EXPECT_EQ(i.Flags6, 0x3FFF0000u);
    EXPECT_EQ(i.recentFiles.maxCount, 15);
    EXPECT_EQ(i.openFromWebPasswords.maxCount, 20);
    EXPECT_EQ(i.recentFolders.maxCount, 15);
    EXPECT_TRUE(i.DefaultValidationMode.matchCase(u"Errors only"));
    EXPECT_EQ(i.TipCurrentIndex, -1);
    EXPECT_EQ(str(i.SelectedFolder), u"/");
    EXPECT_TRUE(i.isAutoUpdateEnabled());
}

TEST_F(SettingsTest, StoredFiltersMergeWithTheBuiltIns)
{
    // Three cases: a new filter, a built-in name in other case with one more pattern, and an entry
    // without its closing bracket. The second takes over slot 10, the others follow the 14
    // built-ins at 14 and 15.
    storeFilters({u"My Templates (*.tpl2)", u"TEXT FILES (*.txt;*.log)", u"Broken (*.x"});
    interfaceclass i(&store, vol);
    // Built-ins first; the extended Text Files entry sits at the built-in place.
    EXPECT_TRUE(i.fileFilters.at(10)->matchCase(u"TEXT FILES (*.txt;*.log)"));
    EXPECT_TRUE(i.fileFilters.at(14)->matchCase(u"My Templates (*.tpl2)"));
    EXPECT_TRUE(i.fileFilters.at(15)->matchCase(u"Broken (*.x"));
    const std::u16string text = str(i.filterText);
    EXPECT_NE(text.find(u"My Templates (*.tpl2)|*.tpl2"), std::u16string::npos);
    // The malformed entry stays in the list but is left out of the dialog text, so positions in
    // the two can differ.
    EXPECT_EQ(text.find(u"Broken"), std::u16string::npos);
    // "TEXT FILES" does not begin with "Text Files" in the same case.
    EXPECT_EQ(i.filterTextFiles, 1);
    EXPECT_EQ(i.filterWebFiles, 13);
}

TEST_F(SettingsTest, FilterTextReachesQtDialogsWithItsNumbering)
{
    interfaceclass i(&store, vol);
    const QStringList filters = i.qtFilterText().split(QStringLiteral(";;"));
    ASSERT_EQ(filters.size(), 14);
    // "*.*" would hide files without a dot; commas part patterns as semicolons do.
    EXPECT_EQ(filters.at(0), QStringLiteral("All Files (*)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("XML Files (*.xml *.xsd)")));
    // The stored 1-based indexes pick the same filters in Qt's list.
    EXPECT_TRUE(filters.at(i.filterWebFiles - 1).startsWith(QStringLiteral("Web Files (*.css *.htm")));
    EXPECT_EQ(filters.at(i.filterCSSFiles - 1), QStringLiteral("CSS Files (*.css)"));
    // QString equality treats null and empty alike, so this accepts either.
    EXPECT_EQ(interfaceclass::toQtNameFilters(QString()), QString());
}

TEST_F(SettingsTest, DialogFilterIndexAndResultsSizes)
{
    interfaceclass i(&store, vol);
    // The extension outranks the type: type 13 gives the JavaScript filter for an empty name, but
    // the web filter for x.html. Type 99 with no name, and a bare "js" without a dot, end at the
    // web filter. The wanted values come from the record, so the table must be built after it.
    struct Case {
        int type;
        std::u16string name;
        int want;
    } cases[] = {
        {13, u"/a/APP.JS", i.filterJavaScriptFiles},
        {13, u"/a/x.html", i.filterWebFiles},
        {13, u"", i.filterJavaScriptFiles},
        {1, u"/a/x.HTM", i.filterHTMLFiles},
        {1, u"", i.filterWebFiles},
        {8, u"n.txt", i.filterTextFiles},
        {11, u"s.css", i.filterCSSFiles},
        {22, u"d.xml", i.filterXMLFiles},
        {40, u"t.csv", i.filterCSVFiles},
        {99, u"p.php", i.filterPHPFiles},
        {99, u"", i.filterWebFiles},
        {8, u"js", i.filterWebFiles},
    };
    for (const auto &c : cases)
        EXPECT_EQ(i.getDialogFilterIndex(c.type, StrStore(c.name.c_str())), c.want)
            << c.type << " " << QString::fromStdU16String(c.name).toStdString();

    EXPECT_EQ(i.getResultsWindow_TreeViewItemHeight(96), 19);
    EXPECT_EQ(i.getResultsWindow_TreeViewItemHeight(192), 17);
    i.ResultsWindowFontName = u"DejaVu Sans";
    EXPECT_EQ(i.getResultsWindow_TreeViewItemHeight(96), 18);
    // The font name and the larger-fonts flag change together, so 21 is the result of both. The
    // flag stays set for the font size check below.
    i.ResultsWindowFontName = u"segoe ui";
    i.Flags4 |= interfaceclass::Flags4Bits::LARGER_RESULTS_FONTS;
    EXPECT_EQ(i.getResultsWindow_TreeViewItemHeight(96), 21);
    EXPECT_EQ(i.getResultsWindow_PageControlFontSize(), QApplication::font().pointSize() + 1);

    // The two conversions are not inverses: 7 reads as vsReport, yet vsReport is written as 3.
    EXPECT_EQ(interfaceclass::getViewStyleViewStyle(7), interfaceclass::vsReport);
    EXPECT_EQ(interfaceclass::getViewStyleInt(interfaceclass::vsReport), 3);
    EXPECT_EQ(interfaceclass::getViewStyleViewStyle(1), interfaceclass::vsSmallIcon);
}

TEST(EditorSettings, DefaultsCopyAndClipboardTags)
{
    prgconfigclass c;
    EXPECT_EQ(c.Flags40, 0x3FF003FDu);
    EXPECT_EQ(c.EditorFontSize, 11);
    EXPECT_TRUE(c.DefaultFileExtension.matchCase(u"html"));
    EXPECT_EQ(prgconfigclass::toQColor(c.EditorFontColor), QColor(0, 0, 0x80));
    EXPECT_TRUE(c.isInClipboardWatchArray(StrStore(u"BODY")));
    EXPECT_FALSE(c.isInClipboardWatchArray(StrStore(u"div")));

    prgconfigclass d;
    d.editorFont->setFamily(QStringLiteral("Monospace"));
    d.editorFont->setItalic(true);
    d.RightMargin = 120;
    d.ClipboardWatchTags = u"div";
    // Assignment must replace the clipboard lookup as well as the tag text: "div" is found
    // afterwards, in any case, and the former "body" is gone.
    c = d;
    EXPECT_EQ(c.RightMargin, 120);
    EXPECT_EQ(c.editorFont->family(), QStringLiteral("Monospace"));
    EXPECT_TRUE(c.editorFont->italic());
    EXPECT_TRUE(c.isInClipboardWatchArray(StrStore(u"DIV"))); // rebuilt from the new tags
    EXPECT_FALSE(c.isInClipboardWatchArray(StrStore(u"body")));

    QFont f;
    QColor colour;
    c.EditorFontSize = 14;
    // The point size comes from EditorFontSize, set to 14 just above, while the family comes from
    // editorFont.
    c.getMemoFont(nullptr, &f, prgconfigclass::MEMO_FONT_COLOR, &colour);
    EXPECT_EQ(f.pointSize(), 14);
    EXPECT_EQ(f.family(), QStringLiteral("Monospace"));
    EXPECT_EQ(colour, QColor(0, 0, 0x80));
    QFont g(QStringLiteral("Serif"), 9);
    g.setBold(true);
    // Without MEMO_FONT_SIZE only the font's other traits are taken: bold arrives, but the size
    // stays 14 until the second call passes the flag and brings in 9.
    c.setMemoFont(nullptr, &g, 0);
    EXPECT_EQ(c.EditorFontSize, 14);
    EXPECT_TRUE(c.editorFont->bold());
    c.setMemoFont(nullptr, &g, prgconfigclass::MEMO_FONT_SIZE);
    EXPECT_EQ(c.EditorFontSize, 9);
}
