/*
 * Exercises KyNodeClass as a parser, a tree model, a writer and a query interface. Text enters
 * through loadFixture (a file) or parseText (a string held in a FileStore) and becomes children of
 * the node that loads it, so most tests start from getChild(0). Output goes back through
 * printNodeTree into a FileStore, which the helpers join into one string to compare. Attribute
 * slot 0 of an element holds its tag name, which explains the tests that create an element by
 * adding an attribute and the attribute indexes that start at 1. Each test builds its own trees,
 * so the tests share no state.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <iterator>
#include <string>

#include "base/xml/KyNodeClass.h"
#include "qv_test_env.h"

namespace {

std::u16string path16(const QString &s) { return s.toStdU16String(); }

// Gives an empty string when the node carries no error object, so a test can compare with u"" to
// show that nothing was reported, or print the text beside a failed result code.
std::u16string errorText(const KyNodeClass &n)
{
    if (!n.error) return u"";
    StrStore out;
    n.error->getError(out);
    return out.c_str();
}

bool contains(const std::u16string &hay, const char16_t *needle) { return hay.find(needle) != std::u16string::npos; }

// The two flags make the file's top-level nodes children of doc and pass over the XML declaration.
// The root element is therefore doc.getChild(0), and a successful load returns 2 in these tests.
int loadFixture(KyNodeClass &doc, const char *name)
{
    return doc.loadNodeTree(path16(qvFixture(QStringLiteral("xml/") + QLatin1String(name))).c_str(),
                            KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN);
}

// Parses from memory rather than from a file. The default flags give the same holder layout as
// loadFixture. With flags 0 a single element is read into doc itself, as SmallCases shows.
int parseText(KyNodeClass &doc, const char16_t *text, uint32_t flags = 3)
{
    FileStore fs;
    fs.loadString(StrStore(text));
    fs.currentLocation = SpecificLocation(1, -1, -1);
    return doc.loadNodeTree(fs, flags);
}

// Prints into an in-memory FileStore and joins its lines into one string. With 0 as the second
// argument of getWholeFile, line breaks come back as a bare \n, which is what the expected strings
// in the callers contain.
std::u16string written(KyNodeClass &node, int32_t depth = 0, uint32_t flags = 0)
{
    FileStore out;
    node.printNodeTree(&out, depth, flags);
    StrStore whole;
    out.getWholeFile(whole, 0);
    return whole.c_str();
}

// A null node yields the marker "<null>" instead of being dereferenced, so a missing node shows up
// as a readable mismatch in the comparison.
std::u16string text16(const KyNodeClass *n)
{
    if (!n) return u"<null>";
    StrStoreEx t;
    n->getNodeText_NoLoc(t);
    return t.c_str();
}

} // namespace

TEST(XmlReader, FixtureTable)
{
    // One row per fixture. A result of 2 means that the file parsed, and a negative result is an
    // error code. The codes differ by kind of failure: a slash without its '>' gives -3, a bad
    // declaration -4, and the other bad files here give -2.
    struct Case {
        const char *file;
        int result;
        int number;              // number of the first error expected in the text, 0 none
        const char16_t *excerpt; // part of the document's error text
    };
    const Case cases[] = {
        {"good_simple.xml", 2, 0, nullptr},
        {"good_mixed.xml", 2, 0, nullptr},
        {"good_no_declaration.xml", 2, 0, nullptr},
        {"good_empty.xml", 2, 0, nullptr},
        {"bad_misplaced_end.xml", -2, KyNodeClass::ErrorEndTagMisplaced,
         u"found misplaced end tag for \"root\" near/on line 3 - end tag for \"a\" should come first"},
        {"bad_attribute_without_value.xml", -2, KyNodeClass::ErrorAttributeNoValue,
         u"missing '=' for attribute \"href\" for tag \"a\" near/on line 2"},
        {"bad_unterminated.xml", -2, KyNodeClass::ErrorEndOfFileInElement,
         u"ran into end of file before end tag for \"a\"."},
        {"bad_comment.xml", -2, KyNodeClass::ErrorUnterminatedComment, u"missing '-->' after '<!--'"},
        {"bad_cdata.xml", -2, KyNodeClass::ErrorUnterminatedCData, u"missing ']]>' after '<![CDATA['"},
        {"bad_declaration.xml", -4, 0, nullptr},
        {"bad_slash.xml", -3, KyNodeClass::ErrorSlashWithoutGreater, u"missing '>' after '/' near/on line 2"},
    };
    // Each row gets a new document, so an error left by one file cannot show up in the text
    // checked for the next.
    for (const Case &c : cases) {
        KyNodeClass doc;
        const int r = loadFixture(doc, c.file);
        EXPECT_EQ(r, c.result) << c.file << ": " << QString::fromStdU16String(errorText(doc)).toStdString();
        const std::u16string err = errorText(doc);
        // The error number is searched for as decimal text inside the message, together with the
        // excerpt. The outer message about loading a child must be there too, which shows that the
        // error text keeps the whole chain from the inner failure outwards. A row with number 0
        // and a result other than 2 is judged by its code alone.
        if (c.number) {
            EXPECT_TRUE(contains(err, QString::number(c.number).toStdU16String().c_str())) << c.file;
            EXPECT_TRUE(contains(err, c.excerpt)) << c.file << ": " << QString::fromStdU16String(err).toStdString();
            if (r != -4) {
                EXPECT_TRUE(contains(err, u"loadNodeTreeAsChildren(): error loading child")) << c.file;
            }
        } else if (r == 2) {
            EXPECT_EQ(err, u"") << c.file;
        }
    }
    // A file that cannot be opened gives -100, distinct from the parse errors above, and still
    // leaves a message for the caller to show.
    KyNodeClass doc;
    EXPECT_EQ(doc.loadNodeTree(u"/nonexistent/qv/none.xml",
                               KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN),
              -100);
    EXPECT_NE(errorText(doc), u"");
}

TEST(XmlReader, TreeShape)
{
    KyNodeClass doc;
    ASSERT_EQ(loadFixture(doc, "good_simple.xml"), 2);
    // The document node is a plain holder: it has one child, the root element, and that child's
    // parent pointer leads back to it.
    ASSERT_EQ(doc.getChildCount(), 1u);
    KyNodeClass *root = doc.getChild(0);
    EXPECT_EQ(std::u16string(root->getTagName()), u"root");
    EXPECT_EQ(root->parent, &doc);
    // White space between the elements stays as text nodes.
    ASSERT_EQ(root->getChildCount(), 5u);
    // Because white space is kept, child 0 is a text node and the first element is child 1. The
    // index field counts every sibling, text nodes included, so that element's index is 1 and not
    // 0.
    EXPECT_TRUE(root->getChild(0)->isText_OnlyWhitespace());
    EXPECT_EQ(root->getChild(1)->type, KyNodeClass::KYNODE_ELEMENT);
    EXPECT_EQ(root->getChild(1)->getChildCount(), 0u);
    EXPECT_EQ(root->getChild(1)->getAttributeValueInt(u"x"), 1);
    EXPECT_EQ(root->getChild(1)->index, 1);
    // The second argument chooses an exact match of the tag name. With false "B" finds the
    // element, and with true the same call finds nothing because the case differs.
    KyNodeClass *b = root->getFirstChildNodeWithTagName(u"B", false);
    ASSERT_TRUE(b);
    EXPECT_EQ(root->getFirstChildNodeWithTagName(u"B", true), nullptr);
    EXPECT_EQ(b->getChild(0)->type, KyNodeClass::KYNODE_TEXT);
    EXPECT_EQ(text16(b->getChild(0)), u"text");

    KyNodeClass mixed;
    ASSERT_EQ(loadFixture(mixed, "good_mixed.xml"), 2);
    KyNodeClass *cfg = mixed.getChild(0);
    ASSERT_TRUE(cfg);
    // The node type tells how the content is stored, while a flag tells what it is. A comment on
    // one line is KYNODE_TEXT and one spanning lines is KYNODE_LINES, so code looking for comments
    // has to test FLAG_COMMENT and not the type.
    KyNodeClass *oneLine = cfg->getChild(1);
    EXPECT_EQ(oneLine->type, KyNodeClass::KYNODE_TEXT);
    EXPECT_EQ(oneLine->flags & KyNodeClass::FLAG_COMMENT, KyNodeClass::FLAG_COMMENT);
    EXPECT_EQ(text16(oneLine), u" a comment ");
    KyNodeClass *spanning = cfg->getChild(3);
    EXPECT_EQ(spanning->type, KyNodeClass::KYNODE_LINES);
    EXPECT_EQ(spanning->flags & KyNodeClass::FLAG_COMMENT, KyNodeClass::FLAG_COMMENT);

    KyNodeClass *item = cfg->getFirstChildNodeWithTagName(u"item", true);
    ASSERT_TRUE(item);
    // ATTR_SKIP_TAG_NAME keeps the search out of slot 0, where the element's own tag name is
    // stored. Without it, a search for an attribute could run into the tag.
    const KyNodeAttributeStore2 *name = item->getAttributeCase(u"name", KyNodeClass::ATTR_SKIP_TAG_NAME);
    ASSERT_TRUE(name);
    // The raw value keeps the text as the file has it, entities included. The decoded copy is
    // created by the first getValue call, so decodedValue has to be checked for null before that
    // call and for non-null after it. Reversing these lines would break the test.
    EXPECT_EQ(std::u16string(name->rawValue->c_str()), u"A &amp; B");
    EXPECT_EQ(name->decodedValue, nullptr); // decoded on first use
    EXPECT_EQ(std::u16string(name->getValue()->c_str()), u"A & B");
    EXPECT_NE(name->decodedValue, nullptr);
    EXPECT_EQ(std::u16string(item->getAttributeValueStringOldTech(u"id")), u"q\"uote");
    // CDATA content is taken literally: the angle brackets and the ampersand come back unchanged,
    // and FLAG_CDATA marks the node so that it can be told from ordinary text.
    KyNodeClass *cdata = item->getChildNodeEx(0, KyNodeClass::CHILD_TEXT);
    ASSERT_TRUE(cdata);
    EXPECT_EQ(cdata->flags & KyNodeClass::FLAG_CDATA, KyNodeClass::FLAG_CDATA);
    EXPECT_EQ(text16(cdata), u"<raw> & stuff");
    StrStoreEx content;
    item->getTextContent(content);
    EXPECT_NE(std::u16string(content.c_str()).find(u"line two <tag>"), std::u16string::npos);
    EXPECT_TRUE(cfg->getFirstChildNodeWithTagName(u"empty", true));
}

TEST(XmlReader, SmallCases)
{
    // Rows without expected content are those where parsing does not succeed. For them the result
    // code is the whole check.
    struct Case {
        const char16_t *text;
        int result;
        const char16_t *content; // the document's text content, where parsing succeeds
    };
    // Worked examples: &#65; is decimal 65, the letter A, and &#x42; is hexadecimal 42, decimal
    // 66, the letter B. A wrong end tag gives -3, an attribute without a value -7 and a missing
    // end tag -6. A lone end tag gives 1, which is neither the success value 2 nor negative, so a
    // caller testing for a result below 0 would not notice it.
    const Case cases[] = {
        {u"<a/>", 2, u""},
        {u"<a><b/></a>", 2, u""},
        {u"<a>x &lt; y</a>", 2, u"x < y"},
        {u"<a>&amp;&#65;&#x42;&quot;</a>", 2, u"&AB\""},
        {u"<a></b>", -3, nullptr},
        {u"<a b='1' c=\"2\"/>", 2, u""},
        {u"<a b/>", -7, nullptr},
        {u"<a>", -6, nullptr},
        {u"</a>", 1, nullptr},
        {u"<?xml version=\"1.0\"?><a>t</a>", 2, u"t"},
    };
    for (const Case &c : cases) {
        KyNodeClass doc;
        EXPECT_EQ(parseText(doc, c.text), c.result) << QString::fromStdU16String(c.text).toStdString() << " "
                                                    << QString::fromStdU16String(errorText(doc)).toStdString();
        if (!c.content) continue;
        StrStoreEx content;
        doc.getTextContent(content);
        // The string is built from pointer and length rather than up to the first null character,
        // so a wrong length or a stray null inside the content makes the comparison fail.
        EXPECT_EQ(std::u16string(content.c_str(), content.length()), c.content)
            << QString::fromStdU16String(c.text).toStdString();
    }
    // Parsing one node without the children flag.
    KyNodeClass one;
    // Without the children flag the element is loaded into the node itself. The result is then 0
    // instead of 2, and the tag name is read from the node rather than from its first child.
    EXPECT_EQ(parseText(one, u"<a x=\"1\"/>", 0), 0);
    EXPECT_EQ(std::u16string(one.getTagName()), u"a");
    // Dropped text.
    KyNodeClass dropped;
    // The extra bit 4 drops text nodes. The element would otherwise have three children, " t ", b
    // and " u ", and here b alone remains.
    EXPECT_EQ(parseText(dropped, u"<a> t <b/> u </a>", 3 | 4), 2);
    ASSERT_EQ(dropped.getChild(0)->getChildCount(), 1u);
}

TEST(XmlReader, DeepNestingIsRefused)
{
    // Builds 100000 nested elements, far beyond the limit of 512. The input is well formed, so the
    // failure can come from the depth check alone, and the parser must return an error rather than
    // run on.
    std::u16string deep;
    for (int i = 0; i < 100000; ++i)
        deep += u"<a>";
    for (int i = 0; i < 100000; ++i)
        deep += u"</a>";
    KyNodeClass doc;
    const int r = parseText(doc, deep.c_str());
    EXPECT_LT(r, 0);
    EXPECT_TRUE(contains(errorText(doc), u"nested deeper than 512 levels"));

    // 300 levels lie below the limit and must load in full, which shows that the check does not
    // reject ordinary deep input.
    std::u16string ok;
    for (int i = 0; i < 300; ++i)
        ok += u"<a>";
    for (int i = 0; i < 300; ++i)
        ok += u"</a>";
    KyNodeClass fine;
    EXPECT_EQ(parseText(fine, ok.c_str()), 2);
    int depth = 0;
    // Walks down while a node has exactly one child. The first step goes from the holder to the
    // outermost element and the walk stops at the innermost one, which has no children, so the
    // step count equals the nesting depth of 300.
    for (const KyNodeClass *n = &fine; n->getChildCount() == 1; n = n->getChild(0))
        ++depth;
    EXPECT_EQ(depth, 300); // every level is in the tree
}

TEST(XmlModel, BuildingCopyingAndNamespaces)
{
    KyNodeClass doc;
    KyNodeClass *root = doc.addChildNode(u"root");
    // Two of the three attributes declare namespaces: "xmlns:abc" declares the prefix abc, and
    // plain "xmlns" declares the default one, looked up as an empty name. "xmlnsx" merely begins
    // with the same letters and must not count, hence a size of 2.
    root->addAttribute_NotRaw(u"xmlns:abc", u"urn:abc");
    root->addAttribute_NotRaw(u"xmlnsx", u"urn:none");
    root->addAttribute_NotRaw(u"xmlns", u"urn:default");
    EXPECT_TRUE(root->isInNamespace(u"abc"));
    EXPECT_TRUE(root->isInNamespace(u""));
    EXPECT_FALSE(root->isInNamespace(u"xmlnsx"));
    EXPECT_EQ(root->content.tag()->namespaces->size(), 2u);
    // The child has no declaration of its own, so the namespace is found through its parent.
    // ADD_REUSE_CHILD returns the existing child of that name, while flags 0 add a second one. The
    // later count is therefore 2, and it ignores case.
    KyNodeClass *child = root->addChildNode(u"child");
    EXPECT_TRUE(child->isInNamespace(u"abc"));
    EXPECT_EQ(root->addChildNode(u"child", KyNodeClass::ADD_REUSE_CHILD), child);
    EXPECT_NE(root->addChildNode(u"child", 0), child);
    EXPECT_EQ(root->getNumChildElements(u"CHILD"), 2u);

    KyNodeClass copy;
    // Assignment must copy the whole subtree. Deleting a child in the copy leaves the source with
    // two children, which would fail if the nodes were shared. The child left in the copy moves up
    // to index 0, so indexes are renumbered after a deletion.
    copy = doc;
    EXPECT_TRUE(copy.isTreeEqual(doc));
    EXPECT_TRUE(*copy.getChild(0) == *doc.getChild(0));
    copy.getChild(0)->deleteChildNode(copy.getChild(0)->getChild(0));
    EXPECT_EQ(doc.getChild(0)->getChildCount(), 2u);
    EXPECT_EQ(copy.getChild(0)->getChildCount(), 1u);
    EXPECT_EQ(copy.getChild(0)->getChild(0)->index, 0);

    // Equality ignores attribute order but not the tag's case.
    KyNodeClass a, b;
    // The first attribute added to an empty node becomes its tag, here t. The other two are real
    // attributes, added in opposite orders to a and b.
    a.addAttribute_NotRaw(u"t", u"");
    a.addAttribute_NotRaw(u"x", u"1");
    a.addAttribute_NotRaw(u"y", u"2");
    b.addAttribute_NotRaw(u"t", u"");
    b.addAttribute_NotRaw(u"y", u"2");
    b.addAttribute_NotRaw(u"x", u"1");
    EXPECT_TRUE(a == b);
    b.setAttributeValue_NotRaw(u"x", u"3");
    EXPECT_FALSE(a == b);
    // Setting a value changes an existing attribute. For an unknown name the call does nothing
    // unless SET_ADD_MISSING is given, so without that flag a misspelt name is ignored silently.
    b.setAttributeValue_NotRaw(u"z", u"4");
    EXPECT_EQ(b.getAttributeCase(u"z"), nullptr);
    b.setAttributeValue_NotRaw(u"z", u"4", KyNodeClass::SET_ADD_MISSING);
    EXPECT_NE(b.getAttributeCase(u"z"), nullptr);

    // Deleting a node also takes it out of its parent's list: the count drops from 2 to 1. The
    // child pointer is not used after this line. The second element is then removed by tag name,
    // which leaves the root empty.
    KyNodeClass::deleteNode(child, 0);
    EXPECT_EQ(root->getNumChildElements(u"child"), 1u);
    root->deleteChildNodesWithTagName(u"child");
    EXPECT_EQ(root->getChildCount(), 0u);
}

TEST(XmlWriter, DocumentLayoutAndDeclaration)
{
    KyNodeClass doc;
    KyNodeClass *root = doc.addChildNode(u"root");
    // The value holds the five characters with a special meaning in XML. In the expected output &,
    // < and \" are escaped, while > and ' stay as they are, since the value is written in double
    // quotes.
    root->addChildNode(u"first")->addAttribute_NotRaw(u"v", u"a&b<c\"d>e'f");
    root->addChildNode(u"second");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/list.xml");
    // 65001 is the Windows code page number for UTF-8. The file is compared byte by byte, so the
    // CR LF line ends, the indent of one space per level and the space before "/>" are all fixed
    // by this test.
    ASSERT_EQ(doc.printNodeTreeCodePage(path16(path).c_str(), 65001, 0, 0, KyNodeClass::WRITE_UTF8_DECLARATION), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<root>\r\n"
                                " <first v=\"a&amp;b&lt;c&quot;d>e'f\" />\r\n"
                                " <second />\r\n"
                                "</root>\r\n"));

    KyNodeClass back;
    ASSERT_EQ(
        back.loadNodeTree(path16(path).c_str(), KyNodeClass::PARSE_SKIP_DECLARATION | KyNodeClass::PARSE_AS_CHILDREN),
        2)
        << QString::fromStdU16String(errorText(back)).toStdString();
    // The indentation written above comes back as text nodes, so the first element is child 1 of
    // the root. Its value must equal the unescaped one that was set at the start.
    EXPECT_EQ(std::u16string(back.getChild(0)->getChild(1)->getAttributeValueStringOldTech(u"v")), u"a&b<c\"d>e'f");

    // The second write replaces the file while f is still open from the earlier read. Closing and
    // reopening f makes it read from the beginning. With code page 1252 and WRITE_DECLARATION the
    // declaration names no encoding.
    ASSERT_EQ(doc.printNodeTreeCodePage(path16(path).c_str(), 1252, 0, 0, KyNodeClass::WRITE_DECLARATION), 0);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml version=\"1.0\"?>\r\n<root>"));
    // A folder that does not exist gives -100, the same code that loading uses for a file it
    // cannot open.
    EXPECT_EQ(doc.printNodeTreeCodePage(u"/nonexistent/qv/x.xml", 65001, 0, 0, KyNodeClass::WRITE_UTF8_DECLARATION),
              -100);

    EXPECT_EQ(std::u16string(KyNodeClass::getString(1)), u"<?xml version=\"1.0\"?>");
}

TEST(XmlWriter, TextCommentsAndRoundTrip)
{
    KyNodeClass el;
    el.addAttribute_NotRaw(u"p", u"");
    StrStoreEx t(u"say \"hi\" < 3 & 4 > 2");
    // A node added with a null tag becomes a text node through setTextContent. In text > is
    // escaped and quotes are left alone, the reverse of what happens in attribute values.
    el.addChildNode(nullptr)->setTextContent(&t);
    EXPECT_EQ(written(el, 0), u"<p>say \"hi\" &lt; 3 &amp; 4 &gt; 2</p>");

    // A comment holding "--" and "-->" still reads back as one comment.
    KyNodeClass doc;
    KyNodeClass *root = doc.addChildNode(u"root");
    // XML allows neither "--" inside a comment nor a "-" right before its end. The writer puts a
    // space between two hyphens and after a trailing one, so "a-->b--c-" becomes "a- ->b- -c- ".
    // The change is lasting: reading it back gives the text with the added spaces.
    StrStoreEx body(u"a-->b--c-");
    root->addChildNode(nullptr)->setTextContent(&body, KyNodeClass::TEXT_COMMENT);
    root->addChildNode(u"after");
    const std::u16string xml = written(doc, 0);
    EXPECT_EQ(xml, u"<root><!--a- ->b- -c- -->\n <after />\n</root>");
    KyNodeClass back;
    ASSERT_EQ(parseText(back, xml.c_str()), 2) << QString::fromStdU16String(errorText(back)).toStdString();
    KyNodeClass *r = back.getChild(0);
    ASSERT_EQ(r->getNumChildElements(u"after"), 1u);
    EXPECT_EQ(r->getChild(0)->flags & KyNodeClass::FLAG_COMMENT, KyNodeClass::FLAG_COMMENT);
    EXPECT_EQ(text16(r->getChild(0)), u"a- ->b- -c- ");

    // A mixed document written and read again is equal node by node.
    KyNodeClass mixed;
    ASSERT_EQ(loadFixture(mixed, "good_mixed.xml"), 2);
    FileStore out;
    // If the writer put in line breaks or indents of its own here, they would come back as extra
    // text nodes and the trees would differ. The depth of -1, instead of the 0 used elsewhere,
    // belongs to that requirement.
    mixed.printNodeTree(&out, -1, 0);
    StrStore whole;
    out.getWholeFile(whole, FileStore::WholeCrLf);
    KyNodeClass again;
    ASSERT_EQ(parseText(again, whole.c_str()), 2) << QString::fromStdU16String(errorText(again)).toStdString();
    EXPECT_TRUE(again.isTreeEqual(mixed)) << QString::fromStdU16String(std::u16string(whole.c_str())).toStdString();
}

TEST(XmlQueries, AttributesPathsAndRelatives)
{
    KyNodeClass doc;
    ASSERT_EQ(parseText(doc, u"<list><t n=\"12abc\" k=\"v\" d=\"x1\"/><t id=\"it's\"/><t/><g><t/></g></list>"), 2);
    KyNodeClass *list = doc.getChild(0);
    KyNodeClass *t1 = list->getChild(0);
    // The number is read from the leading digits, so "12abc" gives 12. A missing attribute gives
    // -1, which a caller cannot tell from an attribute whose value really is -1.
    EXPECT_EQ(t1->getAttributeValueInt(u"n"), 12);
    EXPECT_EQ(t1->getAttributeValueInt(u"missing"), -1);
    EXPECT_EQ(t1->getAttributeValueStringOldTech(u"n", KyNodeClass::ATTR_CHECKED), nullptr);
    EXPECT_EQ(t1->getAttributeValueStringOldTech(u"N", 0), nullptr);
    EXPECT_EQ(std::u16string(t1->getAttributeValueStringOldTech(u"N", KyNodeClass::ATTR_NO_CASE)), u"12abc");
    EXPECT_EQ(t1->getAttributeNoCase(u"K")->name.c_str()[0], u'k');
    // The tag occupies index 0, so n, k and d are 1, 2 and 3. The value test starts from the index
    // passed in and leaves it at the attribute that matched, here still 3.
    uint64_t idx = 0;
    EXPECT_TRUE(t1->getAttributeIndex_NoCase(idx, u"D"));
    EXPECT_EQ(idx, 3u);
    EXPECT_TRUE(t1->hasAttValueWithStringNoCase(idx, u"X1"));
    EXPECT_EQ(idx, 3u);
    EXPECT_EQ(t1->getAttributeFlags(0), 1u);
    StrStore s;
    // Index 1 is the attribute n. Index 9 is out of range: the call returns -2 and still writes an
    // empty quoted string, so the value from the previous call does not linger in s.
    EXPECT_EQ(t1->getPrintString(s, 3, 1, KyNodeClass::PRINT_QUOTED), 0);
    EXPECT_EQ(std::u16string(s.c_str()), u"\"12abc\"");
    EXPECT_EQ(t1->getPrintString(s, 3, 9, KyNodeClass::PRINT_QUOTED), -2);
    EXPECT_EQ(std::u16string(s.c_str()), u"\"\"");

    uint64_t start = 0;
    EXPECT_EQ(list->getFirstChildNodeWithAttValueEx(u"T", u"K", u"V", start, 0x10 | 2), t1);

    StrStore path;
    // A path normally counts same-named siblings from 1. An element with an id gets a short path
    // through that id instead, in double quotes here because the value contains an apostrophe.
    // PATH_NO_ID forces the counted form. A node without a parent gives "/".
    t1->getPath(path);
    EXPECT_EQ(std::u16string(path.c_str()), u"/list[1]/t[1]");
    list->getChild(1)->getPath(path);
    EXPECT_EQ(std::u16string(path.c_str()), u"//t[@id=\"it's\"]");
    list->getChild(1)->getPath(path, KyNodeClass::PATH_NO_ID);
    EXPECT_EQ(std::u16string(path.c_str()), u"/list[1]/t[2]");
    list->getChild(2)->getPath(path);
    EXPECT_EQ(std::u16string(path.c_str()), u"/list[1]/t[3]");
    KyNodeClass lone;
    lone.addAttribute_NotRaw(u"x", u"");
    lone.getPath(path);
    EXPECT_EQ(std::u16string(path.c_str()), u"/");

    // This is the t inside g. Its ancestors are g, list and the document holder, so the count of 3
    // includes the holder although that has no tag. A search by name from list still finds t1,
    // which comes first in document order.
    KyNodeClass *deep = list->getDescendentNoCase(u"G")->getChild(0);
    EXPECT_EQ(list->getDescendentCase(u"t"), t1);
    EXPECT_TRUE(list->hasDescendent(deep));
    EXPECT_TRUE(deep->hasAncestor(u"G"));
    EXPECT_TRUE(list->hasDescendent_StillOpened(deep));
    EXPECT_EQ(deep->getNumAncestorElements(), 3);
    EXPECT_EQ(t1->getSiblingNodeNext(1), list->getChild(1));
    EXPECT_EQ(list->getChild(1)->getSiblingNodePrevious(), t1);
    EXPECT_EQ(list->getChild(2)->getSiblingMatch(), nullptr);
    EXPECT_TRUE(list->isNChildTag(u"T", 2));
    // The last child is g itself. With the extra true the test also holds for t, the last element
    // inside g.
    EXPECT_TRUE(list->isLastChildNodeTagNoCase(u"g"));
    EXPECT_TRUE(list->isLastChildNodeTagNoCase(u"t", true));
    EXPECT_TRUE(list->isFirstChildNodeTagNoCase(u"t"));
    EXPECT_EQ(list->getLastChildNodeTag()->getTagName()[0], u'g');
}

TEST(XmlWriter, TreeViewWithSourceLines)
{
    KyNodeClass doc;
    // These nodes are built by hand, so the source positions a parser would supply are set here,
    // each with its flag. The tree view takes its line numbers from them.
    StrStoreEx html(u"html"), body(u"body");
    html.startLocation = SpecificLocation(1, 1);
    html.locationFlags |= StrStoreEx::HasStartLocation;
    body.startLocation = SpecificLocation(2, 3);
    body.locationFlags |= StrStoreEx::HasStartLocation;
    KyNodeClass *h = doc.addChildNode(html);
    h->addAttribute_NotRaw(u"lang", u"en");
    KyNodeClass *b = h->addChildNode(body);
    StrStoreEx t(u"hidden in the tree view");
    b->addChildNode(nullptr)->setTextContent(&t);

    KyNodeClass::KyNodeprintNodeTreeArgs args;
    FileStore out;
    PointerArrayManagerT<SpecificLocation> lines(true);
    args.output = &out;
    args.depth = 0;
    args.flags = KyNodeClass::WRITE_TREE_VIEW | KyNodeClass::WRITE_LINE_NUMBERS;
    args.lineLocations = &lines;
    // One location is stored per output line: entry 0 belongs to html and entry 1 to body. The
    // text in body is left out, and body, with nothing else to show, is closed on its own line.
    h->printNodeTree(args);
    StrStore whole;
    out.getWholeFile(whole, 0);
    EXPECT_EQ(std::u16string(whole.c_str()), u"<html> (1)\n| <body> (2) </body>\n</html>");
    ASSERT_TRUE(lines.at(uint64_t(0)));
    EXPECT_EQ(lines.at(uint64_t(0))->line, 1);
    ASSERT_TRUE(lines.at(uint64_t(1)));
    EXPECT_EQ(lines.at(uint64_t(1))->column, 3);

    SpecificLocation loc;
    b->getLocation(loc);
    EXPECT_EQ(loc.line, 2);
}

// An element the caller marked as implied (a flag bit from 0x80 up) shows
// " (i)" only when asked for, and stays on its indented line either way.
TEST(XmlWriter, TreeViewMarksImpliedElementsOnlyWhenAsked)
{
    KyNodeClass doc;
    KyNodeClass *html = doc.addChildNode(u"html");
    KyNodeClass *body = html->addChildNode(u"body");
    body->flags |= 0x80;
    body->addChildNode(u"p");

    struct Case {
        uint32_t flags;
        const char16_t *expected;
    };
    const Case cases[] = {
        {KyNodeClass::WRITE_TREE_VIEW, u"<html>\n| <body>\n| | <p />\n| </body>\n</html>"},
        // the end tags of elements without a close-tag location are marked too
        {KyNodeClass::WRITE_TREE_VIEW | KyNodeClass::WRITE_MARK_IMPLIED,
         u"<html>\n| <body> (i)\n| | <p />\n| </body> (i)\n</html> (i)"},
    };
    // The same tree is printed with and without the marking flag into a new FileStore each time,
    // so the flag is the one difference between the two results.
    for (const Case &c : cases) {
        FileStore out;
        html->printNodeTree(&out, 0, c.flags);
        StrStore whole;
        out.getWholeFile(whole, 0);
        EXPECT_EQ(std::u16string(whole.c_str()), std::u16string(c.expected)) << c.flags;
    }
}

TEST(XmlQueries, DocumentOrderWalks)
{
    KyNodeClass doc;
    ASSERT_EQ(parseText(doc, u"<table><tr><th>H</th><td>a</td></tr><tr><td>\nb</td><td>  </td></tr>"
                             u"<skip><td>x</td></skip><td/></table>"),
              2);
    KyNodeClass *table = doc.getChild(0);
    // The nodes are fetched by position, which works because the source has no white space between
    // elements. The assertion on the last td stops the test early if the tree has another shape.
    KyNodeClass *tr1 = table->getChild(0), *tr2 = table->getChild(1), *skip = table->getChild(2);
    KyNodeClass *th = tr1->getChild(0), *tdA = tr1->getChild(1);
    KyNodeClass *tdB = tr2->getChild(0), *tdBlank = tr2->getChild(1);
    KyNodeClass *tdX = skip->getChild(0), *tdLast = table->getChild(3);
    ASSERT_TRUE(tdLast && tdLast->isTagName(u"td", true));

    // These lists end with an empty string. The mixed case of the entries is deliberate, since
    // names are compared without regard to case.
    static const char16_t *const td[] = {u"td", u""};
    static const char16_t *const rowOrHead[] = {u"TR", u"th", u""};
    static const char16_t *const skipList[] = {u"SKIP", u""};
    struct Case {
        const KyNodeClass *from;
        KyStuff::WordList names;
        KyStuff::WordList noDescend;
        bool forward;
        const KyNodeClass *expected;
    };
    // The start node itself is not a candidate, so going forward from tdA gives tdB in the next
    // row. From tdBlank the next td is tdX inside skip, but with skip on the no-descend list the
    // walk passes over that subtree and reaches tdLast. Backwards from tdLast the same list gives
    // tdBlank instead of tdX.
    const Case cases[] = {
        {table, td, nullptr, true, tdA},
        {tdA, td, nullptr, true, tdB},
        {tdBlank, td, nullptr, true, tdX},
        {tdBlank, td, skipList, true, tdLast},
        {skip, td, skipList, true, tdLast}, // the start's own subtree is skipped too
        {tdLast, td, nullptr, true, nullptr},
        {table, rowOrHead, nullptr, true, tr1},
        {tr1, rowOrHead, nullptr, true, th},
        {tdLast, td, nullptr, false, tdX},
        {tdLast, td, skipList, false, tdBlank},
        {tdB, rowOrHead, nullptr, false, tr2}, // the parent comes before its children
        {tr2, rowOrHead, nullptr, false, th},
        {table, td, nullptr, false, nullptr},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case &c = cases[k];
        const KyNodeClass *got = c.forward ? c.from->getNextMatchingNode(c.names, c.noDescend)
                                           : c.from->getNextMatchingNodeReverse(c.names, c.noDescend);
        EXPECT_EQ(got, c.expected) << "walk case " << k;
    }
    EXPECT_EQ(tdA->getNextMatchingNode(u"TD"), tdB);
    EXPECT_EQ(tdB->getNextMatchingNodeReverse(u"th"), th);
    // The cast selects the overload for a single name, since a bare nullptr could also be meant as
    // a word list. A null name matches nothing.
    EXPECT_EQ(table->getNextMatchingNode(static_cast<const char16_t *>(nullptr)), nullptr);
    // Answers whether the forward walk would find a match. The table has rows after it, while
    // after tdX there is one more td and no row or heading.
    EXPECT_TRUE(table->getNextMatchingNodeTest(rowOrHead));
    EXPECT_FALSE(tdX->getNextMatchingNodeTest(rowOrHead));

    struct LastCase {
        const KyNodeClass *from;
        const char16_t *name;
        uint32_t flags;
        const KyNodeClass *expected;
    };
    // With flags 0 the search takes the node's own subtree first, from its end, then goes back
    // through earlier siblings' subtrees and up to the ancestors. Bit 2 leaves out the node's own
    // subtree, and bit 1 makes the name case-sensitive. From tr2, for example, "th" is not among
    // its own cells and is found in tr1.
    const LastCase last[] = {
        {table, u"td", 0, tdLast},                            // its own subtree, from the end
        {table, u"td", 2, nullptr},                           // nothing before the table
        {tr2, u"th", 0, th},                                  // an earlier sibling's subtree
        {tr2, u"TD", 0, tdBlank},   {tr2, u"TD", 1, nullptr}, // with case
        {tdA, u"tr", 0, tr1},                                 // upwards
        {th, u"th", 0, nullptr},                              // the node itself does not count
        {tdLast, u"td", 2, tdX},    {table, nullptr, 0, nullptr},
    };
    for (size_t k = 0; k < std::size(last); ++k)
        EXPECT_EQ(last[k].from->getLastTag(last[k].name, last[k].flags), last[k].expected) << "getLastTag case " << k;
}

TEST(XmlQueries, ContentTestsOfTheHtmlChecks)
{
    KyNodeClass doc;
    ASSERT_EQ(parseText(doc, u"<r><tr><th>H</th><td>a</td></tr><tr><td>\nb</td><td>  </td></tr>"
                             u"<p><b/>text<i/> \t <u/><!-- c --><s/></p></r>"),
              2);
    KyNodeClass *r = doc.getChild(0);
    // The children of p are b, "text", i, white space, u, a comment and s, at indexes 0 to 6. The
    // elements therefore sit at the even indexes, with one node of another kind between each pair.
    KyNodeClass *tr1 = r->getChild(0), *tr2 = r->getChild(1), *p = r->getChild(2);
    KyNodeClass *tdA = tr1->getChild(1), *tdB = tr2->getChild(0), *tdBlank = tr2->getChild(1);
    KyNodeClass *b = p->getChild(0), *i = p->getChild(2), *u = p->getChild(4), *s = p->getChild(6);
    ASSERT_TRUE(s && s->isTagName(u"s", true));

    // checkChildren looks at direct children, so r fails although it has a th further down.
    // checkChildrenAux searches deeper and finds it.
    EXPECT_TRUE(tr1->checkChildren(KyNodeClass::CONTENT_TH));
    EXPECT_FALSE(tr2->checkChildren(KyNodeClass::CONTENT_TH));
    EXPECT_FALSE(r->checkChildren(KyNodeClass::CONTENT_TH));
    EXPECT_TRUE(r->checkChildrenAux(KyNodeClass::CONTENT_TH));
    EXPECT_FALSE(p->checkChildrenAux(KyNodeClass::CONTENT_TH));
    EXPECT_TRUE(tdBlank->checkChildren(KyNodeClass::CONTENT_WHITESPACE));
    EXPECT_FALSE(tdBlank->checkChildren(KyNodeClass::CONTENT_TEXT));
    // The result is a set of bits. "\nb" holds both a line break and visible text, so both are
    // set, while a comment sets none.
    EXPECT_EQ(tdB->getChild(0)->checkNodeContents(), KyNodeClass::CONTENT_TEXT | KyNodeClass::CONTENT_NEWLINE);
    EXPECT_EQ(p->getChild(5)->checkNodeContents(), 0u); // a comment is not text

    // A line break right after the start tag, whether the text spans lines or not.
    EXPECT_EQ(tdB->getChild(0)->type, KyNodeClass::KYNODE_LINES);
    EXPECT_TRUE(tdB->hasText_StartsWithNewline());
    EXPECT_FALSE(tdA->hasText_StartsWithNewline());
    EXPECT_FALSE(tr1->hasText_StartsWithNewline()); // the first child is an element
    KyNodeClass crlf, plain, noBreakSpace;
    // Three edge cases: a CR LF pair at the start counts as a line break, a break at the end of
    // the text does not, and a no-break space is neither a break nor white space.
    const StrStoreEx crlfText(u"\r\nx"), plainText(u"x\n"), nbspText(u"\u00A0");
    crlf.setTextContent(&crlfText);
    plain.setTextContent(&plainText);
    noBreakSpace.setTextContent(&nbspText);
    EXPECT_TRUE(crlf.isText_StartsWithNewLine());
    EXPECT_FALSE(plain.isText_StartsWithNewLine());
    EXPECT_FALSE(tr1->isText_StartsWithNewLine());
    // White space here is HTML white space: a no-break space is text.
    EXPECT_TRUE(noBreakSpace.hasText_NonWhitespace());
    EXPECT_TRUE(tr1->hasTextOrTag_NonWhitespace());
    EXPECT_FALSE(tdBlank->getChild(0)->hasTextOrTag_NonWhitespace());
    EXPECT_TRUE(tdA->getChild(0)->hasTextOrTag_NonWhitespace());

    // The two nodes must be different siblings under the same parent, in either order, with
    // visible text somewhere between them. A null argument gives false.
    EXPECT_TRUE(KyNodeClass::isTextBetween(b, i));
    EXPECT_TRUE(KyNodeClass::isTextBetween(u, b));  // either order
    EXPECT_FALSE(KyNodeClass::isTextBetween(i, u)); // white space only
    EXPECT_FALSE(KyNodeClass::isTextBetween(u, s)); // a comment only
    EXPECT_FALSE(KyNodeClass::isTextBetween(b, b));
    EXPECT_FALSE(KyNodeClass::isTextBetween(b, tdA)); // different parents
    EXPECT_FALSE(KyNodeClass::isTextBetween(b, nullptr));

    struct EvalCase {
        const char16_t *text;
        uint32_t flags;
        bool expected;
    };
    // Bit 1 accepts server-side includes and bit 2 accepts text enclosed in percent signs. A form
    // is recognised when its own bit is set. A single "%" fails because one character cannot be
    // both the opening and the closing sign, while "%%" is the shortest text that passes.
    const EvalCase evals[] = {
        {u"!--#include virtual=\"x\" --", 1, true},
        {u"!--#include", 2, false},
        {u"!-- plain --", 1, false},
        {u"%= value %", 2, true},
        {u"%= value %", 1, false},
        {u"%", 2, false},
        {u"%%", 3, true},
        {u"", 3, false},
    };
    for (const EvalCase &c : evals) {
        KyNodeClass n;
        const StrStoreEx t(c.text);
        n.setTextContent(&t);
        EXPECT_EQ(n.evaluatesToText(c.flags), c.expected) << QString::fromStdU16String(c.text).toStdString();
    }
    KyNodeClass lines;
    // When the content is stored as several lines, the opening sign is looked for on the first
    // line and the closing one on the last.
    lines.setFileStoreContents(u"% first\nlast %");
    EXPECT_TRUE(lines.evaluatesToText(2));
    EXPECT_FALSE(tr1->evaluatesToText(3));

    // This list ends with a null pointer rather than an empty string. The word has to match a
    // whole entry, apart from case.
    static const char16_t *const names[] = {u"a", u"TR", nullptr};
    EXPECT_TRUE(StrStore(u"tr").matchNoCaseEx(names));
    EXPECT_FALSE(StrStore(u"td").matchNoCaseEx(names));
    uint64_t at = 0;
    KyNodeClass e;
    e.addAttribute_NotRaw(u"e", u"");
    e.addAttribute_NotRaw(u"Href", u"x");
    // The result is 1 because slot 0 holds the tag e. The shorter "hre" must not match Href, so a
    // shared beginning is not enough.
    EXPECT_TRUE(e.getAttributeIndex_NoCase(at, StrStore(u"HREF")));
    EXPECT_EQ(at, 1u);
    EXPECT_FALSE(e.getAttributeIndex_NoCase(at, StrStore(u"hre")));
}
