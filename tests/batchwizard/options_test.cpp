// The batch checker's options: defaults, the string getter and setter (whose
// numberings differ), verbosity, tool names, and the list options' element.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/BatchWizClass.h"
#include "base/strings/KyException.h"
#include "base/xml/KyNodeClass.h"

namespace {

// Copies by explicit length, so a comparison covers the whole stored string and does not stop at
// an embedded null character.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// Each test gets its own b and list, but batch2 is a static pointer that outlives them. TearDown
// clears it before list is destroyed, so the next test starts with no current list.
class Options : public ::testing::Test {
protected:
    void TearDown() override { BatchWizClass::batch2 = nullptr; }
    BatchWizClass b;
    batchwizclass2 list;
};

// Verbosity is spread over two words: the minimum bit sits in Flags2 and the maximum bit in
// Flags40. Level 1 sets the first, level 3 the second, and level 2 is the state with both clear.
TEST_F(Options, DefaultsAndVerbosity)
{
    EXPECT_EQ(b.Flags40, 0x3FFD801Fu);
    EXPECT_EQ(b.Flags2, 0xFFFEu);
    EXPECT_TRUE(b.Flags2 & BatchWizClass::F2_VERBOSITY_MIN); // minimum by default
    b.setMessageVerbosity(2);
    EXPECT_FALSE(b.Flags2 & BatchWizClass::F2_VERBOSITY_MIN);
    EXPECT_FALSE(b.Flags40 & BatchWizClass::F40_VERBOSITY_MAX);
    b.setMessageVerbosity(3);
    EXPECT_TRUE(b.Flags40 & BatchWizClass::F40_VERBOSITY_MAX);
    // Going straight from 3 to 1 shows that the setter also clears the opposite bit; otherwise
    // minimum and maximum would both be set.
    b.setMessageVerbosity(1);
    EXPECT_EQ(b.Flags40 & BatchWizClass::F40_VERBOSITY_MAX, 0u);
    EXPECT_TRUE(b.Flags2 & BatchWizClass::F2_VERBOSITY_MIN);
    EXPECT_EQ(list.optionflags, 0xFFFF);
    EXPECT_EQ(str(list.reportScripts), u"(default)");
}

// Selector bits combine: 0x1 picks the report file and 0x2 lets the current list override it, so
// 0x3 tries the list first and falls back to the global value when the list's is empty. 0x4 reads
// the list's own value and therefore needs batch2.
TEST_F(Options, GetterOverridesAndThrows)
{
    b.DefaultReportFileV210 = u"/g/report.html";
    b.DefaultCITargetStrings = u"g*";
    // No list: the global value, and a list selector throws.
    EXPECT_EQ(str(b.getString(0x3)), u"/g/report.html");
    EXPECT_THROW(b.getString(0x4), Exception);
    EXPECT_THROW(b.getString(0x4000), Exception);
    BatchWizClass::batch2 = &list;
    EXPECT_EQ(str(b.getString(0x3)), u"/g/report.html"); // the list's is empty
    list.setStringEx(batchwizclass2::STR_REPORT_FILE, u"/l/report.html");
    EXPECT_EQ(str(b.getString(0x3)), u"/l/report.html");
    EXPECT_EQ(str(b.getString(0x1)), u"/g/report.html"); // without 0x2 the global one
    EXPECT_EQ(str(b.getString(0x4)), u"/l/report.html");
    // 0x102 is 0x100, the target strings, plus the override bit 0x2. The list has none set, so the
    // global g* comes back.
    EXPECT_EQ(str(b.getString(0x102)), u"g*");
}

// Writes through each setter selector and reads back through the matching getter selector. The
// pairs are not a plain shift: 0x2 is read as 0x4, 0x20 keeps its number, and 0x100 and 0x200
// trade places.
TEST_F(Options, SetterNumberingDiffersFromGetter)
{
    BatchWizClass::batch2 = &list;
    bool saved = true;
    list.listSaved = &saved;
    struct Case {
        unsigned setSelector;
        unsigned getSelector;
    } cases[] = {
        {0x1, 0x1},   {0x2, 0x4},     {0x4, 0x8},     {0x8, 0x10},    {0x20, 0x20},
        {0x40, 0x40}, {0x100, 0x200}, {0x200, 0x100}, {0x400, 0x400},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own text, valuea to valuei, so a value left by an earlier case cannot
        // satisfy a later check.
        const std::u16string text = u"value" + std::u16string(1, char16_t(u'a' + n++));
        b.setString(text.c_str(), c.setSelector);
        EXPECT_EQ(str(b.getString(c.getSelector)), text) << std::hex << c.setSelector;
    }
    EXPECT_FALSE(saved); // list strings changed
    saved = true;
    // The second case stored valueb through selector 0x2, so this text depends on the order of the
    // table above.
    b.setString(u"valueb", 0x2); // unchanged: the list stays saved
    EXPECT_TRUE(saved);
}

TEST_F(Options, ToolNamesAndLastReport)
{
    StrStore out;
    struct Case {
        int tool;
        unsigned flags;
        // Flag 1 adds the errors-only suffix for tool 1 but not for tool 7. Tools 10 and 11 share
        // a name, and 0 and 12, just outside the named range, give Error.
        const char16_t *text;
    } cases[] = {{1, 1, u"Validate (Errors only)"},
                 {1, 0, u"Validate"},
                 {7, 1, u"Link check"},
                 {10, 0, u"HTML Tidy"},
                 {11, 0, u"HTML Tidy"},
                 {0, 0, u"Error"},
                 {12, 0, u"Error"}};
    for (const Case &c : cases) {
        b.Tool = c.tool;
        EXPECT_EQ(str(b.getToolAsText(out, c.flags)), c.text) << c.tool;
    }
    QTemporaryDir dir;
    const QString present = dir.filePath("r.html");
    QFile f(present);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    b.setLastReportFilename(StrStore(present));
    EXPECT_TRUE(b.RuntimeFlags & BatchWizClass::RT_LAST_REPORT_EXISTS);
    // The same folder with a file that was never created: the setter must clear the flag left by
    // the previous call, not just set it when a file is found.
    b.setLastReportFilename(StrStore(dir.filePath("missing.html")));
    EXPECT_FALSE(b.RuntimeFlags & BatchWizClass::RT_LAST_REPORT_EXISTS);
}

// Assignment brings over the edited options but leaves LastReportFile and ReportScripts as the
// target had them. Both are empty in b beforehand, so finding them empty afterwards shows they
// were not copied.
TEST_F(Options, CopyKeepsTheTargetsOwnReportState)
{
    BatchWizClass edited;
    edited = b;
    edited.Tool = 7;
    edited.LastReportFile = u"/x/other.html";
    edited.ReportScripts = u"s.js";
    edited.FollowLinksDefaultExt2 = u"html";
    b = edited;
    EXPECT_EQ(b.Tool, 7);
    EXPECT_EQ(str(b.FollowLinksDefaultExt2), u"html");
    EXPECT_TRUE(b.LastReportFile.isEmpty());
    EXPECT_TRUE(b.ReportScripts.isEmpty());
}

TEST_F(Options, ListOptionsElementKeepsWhatItDoesNotKnow)
{
    KyNodeClass source;
    source.setNodeTypeAux(KyNodeClass::KYNODE_ELEMENT);
    KyNodeClass *e = source.addChildNode(u"options");
    // Zero differs from the 0xFFFF default, so the check below passes only if the attribute was
    // really read.
    e->addAttribute_NotRaw(u"optionflags", u"0");
    e->addAttribute_NotRaw(u"cistrings", u"*/Docs/*");
    e->addAttribute_NotRaw(u"futureoption", u"kept");
    list.loadFromNode(e);
    EXPECT_EQ(list.optionflags, 0); // ignoring query strings is off
    EXPECT_EQ(str(list.getString(batchwizclass2::STR_CI_TARGETS)), u"*/Docs/*");
    EXPECT_EQ(str(list.reportScripts), u"(default)");
    EXPECT_THROW(list.getString(9), Exception);

    list.setStringEx(batchwizclass2::STR_CI_TARGETS, u"");
    list.setStringEx(batchwizclass2::STR_EXCLUDE, u"*.bak");
    KyNodeClass out;
    out.setNodeTypeAux(KyNodeClass::KYNODE_ELEMENT);
    ASSERT_EQ(list.saveToNode(&out), 0);
    const KyNodeClass *saved = out.getFirstChildNodeWithTagName(u"options", true);
    ASSERT_TRUE(saved);
    // Tells a missing attribute from an empty one, which the checks on removed strings rely on.
    auto value = [&](const char16_t *name) -> std::u16string {
        const StrStore *v = saved->getAttributeValueString2(name, KyNodeClass::ATTR_SKIP_TAG_NAME);
        return v ? str(*v) : u"<absent>";
    };
    EXPECT_EQ(value(u"futureoption"), u"kept");
    EXPECT_EQ(value(u"optionflags"), u"0");
    EXPECT_EQ(value(u"cistrings"), u"<absent>"); // emptied: removed
    EXPECT_EQ(value(u"excludestrings"), u"*.bak");
    // The scripts still hold their default, and a default is not written out.
    EXPECT_EQ(value(u"htmlreportscripts"), u"<absent>");

    batchwizclass2 copy;
    copy = list;
    EXPECT_EQ(str(copy.getString(batchwizclass2::STR_EXCLUDE)), u"*.bak");
    ASSERT_TRUE(copy.keptNode);
    // The copy must own a separate node; sharing one would let a change to either list's kept
    // attributes show up in the other.
    EXPECT_NE(copy.keptNode.get(), list.keptNode.get());
}

} // namespace
