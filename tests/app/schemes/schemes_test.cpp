// The syntax-scheme table: built-in rows and the user's registry values,
// the shipped scheme files, a scheme that cannot be loaded, and views
// styled with the loaded schemes.
#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <Qsci/qscilexer.h>

#include "../scoped_answers.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/schemes/KySchemeTable.h"
#include "app/schemes/parserclass.h"
#include "base/settings/KyRegistryExW.h"
#include "base/text/TextBridge.h"
#include "platform/KyRegistry.h"

namespace {

using Sci = QsciScintillaBase;

QApplication *app()
{
    static int argc = 1;
    static char name[] = "schemes_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}


QString shipped(const char16_t *relative)
{
    return toQString(parserclass::schemeFolder()) + u'/' + QString::fromUtf16(relative);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Scintilla's 0x00BBGGRR colour of a QColor.
long bgr(const QColor &c) { return long(c.red()) | long(c.green()) << 8 | long(c.blue()) << 16; }

class Schemes : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        KyRegistryExW store(0);
        store.DeleteKey(std::u16string(u"\\") + parserclass::kRegistryKey);
    }
};

TEST_F(Schemes, WithoutUserValuesTheTableIsTheBuiltInOne)
{
    parserclass::List list(true);
    const auto db = KyReg::Database::currentUser();
    ASSERT_TRUE(db);
    // The read that finds no rows, then every default written back in one transaction.
    uint64_t before = db->transactionCount();
    ASSERT_EQ(parserclass::initializeParsers(&list), parserclass::RESULT_OK);
    EXPECT_EQ(db->transactionCount() - before, 2u);
    parserclass::List again(true);
    before = db->transactionCount();
    ASSERT_EQ(parserclass::initializeParsers(&again), parserclass::RESULT_OK);
    EXPECT_EQ(db->transactionCount() - before, 1u);
    ASSERT_EQ(list.size(), 18u);
    const parserclass *html = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0, u"html");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->fileType, 1);
    EXPECT_EQ(html->parserFlags, parserclass::kInitialFlags | parserclass::FLAG_LIVE_SPELLING);
    EXPECT_EQ(toQString(html->delimiters), QStringLiteral("!{}+-*()=,:;><$[]^|'\"#"));
    EXPECT_EQ(toQString(html->schemePath), shipped(u"syntax/HTML.xml"));
    EXPECT_TRUE(QFile::exists(toQString(html->schemePath)));
    const parserclass *colors = list.at(0);
    EXPECT_EQ(colors->fileType, -1);
    EXPECT_EQ(colors->registryKeyName(), u"V9_COLOR_default");
    EXPECT_EQ(toQString(colors->schemePath), shipped(u"color/default.xml"));
    EXPECT_EQ(html->registryKeyName(), u"V9_SYNTAX_HTML");
    EXPECT_TRUE(parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, 8, nullptr)->schemePath.isEmpty());
}

TEST_F(Schemes, LookupsAndTexts)
{
    const parserclass::List &list = parserclass::schemes();
    EXPECT_EQ(toQString(parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, 11, nullptr)->shortName),
              QStringLiteral("CSS"));
    EXPECT_EQ(parserclass::getParserClassPointer(&list, 3, 11, u"CSS"), nullptr);
    struct Case {
        int kind, number;
        int64_t start;
        const char16_t *expected;
    };
    for (const Case &c :
         {Case{parserclass::STRING_DESCRIPTION, 0, -5, u"Default Color Scheme"},
          Case{parserclass::STRING_SHORT_NAME_OR_EXTENSIONS, 13, 0, u"js"},
          Case{parserclass::STRING_SHORT_NAME_OR_EXTENSIONS, -1, 2, u"js"},
          Case{parserclass::STRING_SHORT_NAME_OR_EXTENSIONS, 999, 0, nullptr},
          Case{parserclass::STRING_ON_OFF, 0, 3, u"On"}, Case{parserclass::STRING_DESCRIPTION, 0, 18, nullptr}}) {
        const char16_t *got = parserclass::getString(&list, c.kind, c.number, c.start);
        EXPECT_EQ(got ? std::u16string(got) : u"(null)", c.expected ? c.expected : u"(null)")
            << c.kind << "/" << c.number;
    }
    EXPECT_EQ(std::u16string(parserclass::getString(&list, 1, u"tcl/tk", 0)), u"TCL");
    EXPECT_EQ(parserclass::getString(&list, 2, u"tcl/tk", 0), nullptr);
}

TEST_F(Schemes, UserValuesOverrideAndRoundTrip)
{
    parserclass::List list(true);
    parserclass::initializeParsers(&list);
    parserclass *css = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0, u"CSS");
    css->fileExtensions = u"css,pcss";
    css->parserFlags &= ~parserclass::FLAG_SYNTAX_ON;
    css->delimiters = u"{}";
    ASSERT_EQ(parserclass::writeToRegistry(&list, parserclass::kRegistryKey), parserclass::RESULT_OK);

    parserclass::List again(true);
    ASSERT_EQ(parserclass::initializeParsers(&again), parserclass::RESULT_OK);
    const parserclass *css2 = parserclass::getParserClassPointer(&again, parserclass::BY_SHORT_NAME, 0, u"CSS");
    EXPECT_EQ(toQString(css2->fileExtensions), QStringLiteral("css,pcss"));
    EXPECT_EQ(toQString(css2->delimiters), QStringLiteral("{}"));
    EXPECT_EQ(std::u16string(css2->getString(parserclass::STRING_ON_OFF, 0)), u"Off");
    // After a write every row holds all six values.
    KyRegistryExW store(0);
    ASSERT_TRUE(store.OpenKeyReadOnly(std::u16string(u"\\") + parserclass::kRegistryKey + u"\\V9_SYNTAX_XML"));
    for (const char16_t *v :
         {u"ParserFlags", u"FileType", u"Delimiters", u"Description", u"FileExtensions", u"SchemeFileV210-x64"})
        EXPECT_TRUE(store.ValueExists(v)) << QString::fromUtf16(v).toStdString();
}

// A stored scheme path stands as it is, unless it names no file while the
// shipped one exists (a run from another place wrote it).
TEST_F(Schemes, StoredSchemePath)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("MyHTML.xml"));
    writeFile(elsewhere, "<syntaxscheme lexer=\"html\"/>");
    struct Case {
        const char16_t *row;
        QString stored, expected;
    };
    const Case cases[] = {
        {u"V9_SYNTAX_HTML", elsewhere, elsewhere},
        {u"V9_SYNTAX_HTML", QStringLiteral("/nowhere/build/data/ParserSchemes/syntax/HTML.xml"),
         shipped(u"syntax/HTML.xml")},
        {u"V9_COLOR_default", QStringLiteral("/nowhere/default.xml"), shipped(u"color/default.xml")},
        {u"V9_SYNTAX_TEXTFILE", QStringLiteral("/nowhere/text.xml"), QStringLiteral("/nowhere/text.xml")},
        {u"V9_SYNTAX_HTML", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        {
            KyRegistryExW store(0);
            store.DeleteKey(std::u16string(u"\\") + parserclass::kRegistryKey);
            ASSERT_TRUE(store.OpenKey(std::u16string(u"\\") + parserclass::kRegistryKey + u"\\" + c.row, true));
            ASSERT_TRUE(store.WriteString(u"SchemeFileV210-x64", c.stored));
            store.CloseKey();
        }
        parserclass::List list(true);
        ASSERT_EQ(parserclass::initializeParsers(&list), parserclass::RESULT_OK);
        const std::u16string suffix = std::u16string(c.row).substr(std::u16string(c.row).find(u'_', 3) + 1);
        const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0, suffix.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(toQString(p->schemePath), c.expected);
    }
}

TEST_F(Schemes, EveryShippedSchemeLoads)
{
    KySchemeTable table;
    ASSERT_EQ(parserclass::loadLMDSchemes(&parserclass::schemes(), &table), parserclass::RESULT_OK);
    EXPECT_EQ(table.colorSchemeCount(), 1u);
    EXPECT_EQ(table.syntaxSchemeCount(), 16u); // every row but the Text File
    for (const char16_t *name : {u"VB", u"Rexx"})
        EXPECT_TRUE(table.syntaxScheme(QString::fromUtf16(name))->lexer.isEmpty());
    for (const char16_t *name : {u"PHP", u"DELPHI", u"DFM", u"XML", u"JavaScript"}) {
        const KySyntaxScheme *s = table.syntaxScheme(QString::fromUtf16(name));
        std::unique_ptr<QsciLexer> lexer(KySchemes::createLexer(s->lexer, nullptr));
        EXPECT_NE(lexer, nullptr) << s->lexer.toStdString();
        EXPECT_FALSE(s->styles.empty());
    }
}

// The shipped files read ahead on a thread give the table the same schemes
// as reading them in turn; a row naming another file reads that file, with
// its failure box, and what was read ahead is used at most once.
TEST_F(Schemes, ReadingAheadGivesTheSameTable)
{
    KySchemeTable plain;
    ASSERT_EQ(parserclass::loadLMDSchemes(&parserclass::schemes(), &plain), parserclass::RESULT_OK);
    const auto sameAs = [&plain](const KySchemeTable &t) {
        EXPECT_EQ(t.colorSchemeCount(), plain.colorSchemeCount());
        ASSERT_EQ(t.syntaxSchemeCount(), plain.syntaxSchemeCount());
        const parserclass::List &rows = parserclass::schemes();
        for (uint64_t i = 0; i < rows.size(); ++i) {
            const parserclass *p = rows.at(i);
            if (!p || p->schemePath.isEmpty()) continue;
            const QString name = toQString(p->shortName);
            SCOPED_TRACE(name.toStdString());
            if (p->isColorScheme()) {
                const KyColorScheme *a = plain.colorScheme(name), *b = t.colorScheme(name);
                ASSERT_TRUE(a && b);
                EXPECT_EQ(b->name, a->name);
                for (int c = 0; c < int(KyTokenClass::Count); ++c) {
                    EXPECT_EQ(b->classes[c].set, a->classes[c].set);
                    EXPECT_EQ(b->classes[c].color, a->classes[c].color);
                    EXPECT_EQ(b->classes[c].background, a->classes[c].background);
                    EXPECT_EQ(b->classes[c].bold, a->classes[c].bold);
                }
            } else {
                const KySyntaxScheme *a = plain.syntaxScheme(name), *b = t.syntaxScheme(name);
                ASSERT_TRUE(a && b);
                EXPECT_EQ(b->name, a->name);
                EXPECT_EQ(b->lexer, a->lexer);
                EXPECT_EQ(b->styles, a->styles);
            }
        }
    };
    KySchemes::prefetch();
    KySchemeTable ahead;
    ASSERT_EQ(parserclass::loadLMDSchemes(&parserclass::schemes(), &ahead), parserclass::RESULT_OK);
    sameAs(ahead);
    // Taken once: a second table reads the files again, and still matches.
    KySchemeTable again;
    ASSERT_EQ(parserclass::loadLMDSchemes(&parserclass::schemes(), &again), parserclass::RESULT_OK);
    sameAs(again);
    KySchemes::dropPrefetched();

    // Another file for a row while the shipped ones are read ahead: that file
    // is read, and its failure is shown as without the read-ahead.
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("HTML.xml"));
    writeFile(broken, "<syntaxscheme lexer=\"cobol\"/>");
    parserclass::List list(true);
    parserclass::initializeParser(&list, u"HTML", u"HTML", 1, u"htm", u"HTML.xml", nullptr, 0);
    list.at(0)->schemePath = StrStore(broken);
    KySchemes::prefetch();
    {
        ScopedAnswers answers;
        KySchemeTable table;
        EXPECT_EQ(parserclass::loadLMDSchemes(&list, &table), parserclass::RESULT_FAILED);
        EXPECT_EQ(answers.answers->seen.size(), 1u);
        EXPECT_EQ(table.syntaxSchemeCount(), 0u);
    }
    KySchemes::dropPrefetched();
    KySchemes::dropPrefetched(); // nothing left: does nothing
}

// A scheme that cannot be loaded shows its box, and the schemes after it
// stay unloaded; the editor still edits.
TEST_F(Schemes, BrokenSchemeShowsTheBoxAndStopsLoading)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        bool colorRow;
        QByteArray content; // empty: no file
    };
    const Case cases[] = {
        {"missing file", false, {}},
        {"unclosed element", false, "<syntaxscheme lexer=\"html\"><style id=\"1\" class=\"tag\">"},
        {"unknown lexer", false, "<syntaxscheme lexer=\"cobol\"/>"},
        {"unknown class", false, "<syntaxscheme lexer=\"html\"><style id=\"1\" class=\"tags\"/></syntaxscheme>"},
        {"style out of range", false, "<syntaxscheme lexer=\"html\"><style id=\"256\" class=\"tag\"/></syntaxscheme>"},
        {"wrong top element", false, "<colorscheme/>"},
        {"bad colour", true, "<colorscheme><class name=\"tag\" color=\"blue\"/></colorscheme>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".xml"));
        if (!c.content.isEmpty()) writeFile(path, c.content);
        parserclass::List list(true);
        parserclass::initializeParser(&list, u"Default Color Scheme", u"default", -1, u"", u"default.xml", nullptr,
                                      parserclass::FLAG_COLOR_SCHEME);
        parserclass::initializeParser(&list, u"HTML", u"HTML", 1, u"htm", u"HTML.xml", nullptr, 0);
        parserclass::initializeParser(&list, u"CSS", u"CSS", 11, u"css", u"CSS.xml", nullptr, 0);
        parserclass *broken = list.at(c.colorRow ? 0 : 1);
        broken->schemePath = StrStore(path);

        ScopedAnswers answers;
        KySchemeTable table;
        EXPECT_EQ(parserclass::loadLMDSchemes(&list, &table), parserclass::RESULT_FAILED);
        ASSERT_EQ(answers.answers->seen.size(), 1u);
        const KyMessageDescription &box = answers.answers->seen[0];
        EXPECT_EQ(box.caption, QStringLiteral("Quorvale: Could Not Load Scheme"));
        EXPECT_EQ(box.instruction, QStringLiteral("Can't load scheme."));
        EXPECT_EQ(box.text,
                  c.colorRow ? QStringLiteral("Could not load the editor parser color scheme for Default Color Scheme.")
                             : QStringLiteral("Could not load the editor parser syntax scheme for HTML."));
        EXPECT_EQ(box.footer, QStringLiteral("File: ") + path);
        EXPECT_EQ(box.icon, KyMessageDescription::Icon::Error);
        EXPECT_EQ(table.colorSchemeCount(), c.colorRow ? 0u : 1u);
        EXPECT_EQ(table.syntaxSchemeCount(), 0u); // CSS came after
    }

    // The editor with nothing loaded for its scheme: plain, and editable.
    QTemporaryDir none;
    parserclass::List list(true);
    parserclass::initializeParser(&list, u"HTML", u"HTML", 1, u"htm", u"HTML.xml", nullptr, 0);
    list.at(0)->schemePath = StrStore(none.filePath(QStringLiteral("gone.xml")));
    {
        ScopedAnswers answers;
        EXPECT_EQ(KySchemes::loadInto(&list), parserclass::RESULT_FAILED);
    }
    KyEditDocument doc;
    doc.syntaxScheme = QStringLiteral("HTML");
    KyEditView view;
    view.setEditDocument(&doc);
    EXPECT_EQ(view.lexer(), nullptr);
    view.insertAtCaret(u"<p>x</p>", 8);
    EXPECT_EQ(doc.text(), QStringLiteral("<p>x</p>"));
    view.setEditDocument(nullptr);
}

// Attaching a document applies its scheme: a tag takes the colour scheme's
// tag colour, in the view's own font; a change of scheme is applied to the
// views, and plain text gets the view's own colours back.
TEST_F(Schemes, ViewsDrawTheDocumentsScheme)
{
    ASSERT_EQ(KySchemes::loadInto(&parserclass::schemes()), parserclass::RESULT_OK);
    const KyColorScheme *colors = KySchemes::table().colorScheme(QStringLiteral("default"));
    ASSERT_NE(colors, nullptr);
    const QColor tag = colors->entry(KyTokenClass::Tag).color;
    const QColor text(0x20, 0x30, 0x40), paper(0xF0, 0xF0, 0xE0);

    KyEditDocument doc;
    doc.colorScheme = QStringLiteral("default");
    doc.syntaxScheme = QStringLiteral("HTML");
    doc.setUtf8Text("<p class=\"x\">hi</p>", 19, false);
    KyEditView view;
    view.setFont(QFont(QStringLiteral("Monospace"), 13));
    view.setColor(text);
    view.setPaper(paper);
    view.setEditDocument(&doc);
    ASSERT_NE(view.lexer(), nullptr);
    view.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
    const long tagStyle = view.SendScintilla(Sci::SCI_GETSTYLEAT, 1UL);
    EXPECT_EQ(tagStyle, 1); // the lexer's tag style
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETFORE, (unsigned long)tagStyle), bgr(tag));
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETBACK, (unsigned long)tagStyle), bgr(paper));
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETSIZE, (unsigned long)tagStyle), 13);
    const long plainStyle = view.SendScintilla(Sci::SCI_GETSTYLEAT, 14UL); // "hi"
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETFORE, (unsigned long)plainStyle), bgr(text));
    // Settings changed while the lexer shows: the lexer takes them.
    view.setFont(QFont(QStringLiteral("Monospace"), 11));
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETSIZE, (unsigned long)tagStyle), 11);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETFORE, (unsigned long)tagStyle), bgr(tag));

    doc.syntaxScheme.clear();
    KySchemes::applyToViews(&doc);
    EXPECT_EQ(view.lexer(), nullptr);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETFORE, 0UL), bgr(text));
    EXPECT_EQ(view.SendScintilla(Sci::SCI_STYLEGETSIZE, 0UL), 11);

    // A row given directly; a colour-scheme row or null shows plain text.
    view.applyScheme(
        parserclass::getParserClassPointer(&parserclass::schemes(), parserclass::BY_SHORT_NAME, 0, u"css"));
    ASSERT_NE(view.lexer(), nullptr);
    EXPECT_STREQ(view.lexer()->language(), "CSS");
    view.applyScheme(parserclass::schemes().at(0));
    EXPECT_EQ(view.lexer(), nullptr);
    view.setEditDocument(nullptr);
    KySchemes::loadInto(nullptr);
}

// A view keeps its styles while the scheme stays, so each document it is
// given must still carry the right lexer: a fresh document in the same
// scheme is lexed as the first one was (keywords included), a document of
// another scheme by its own lexer, and a document shown again by its own.
TEST_F(Schemes, EachShownDocumentCarriesItsOwnLexer)
{
    ASSERT_EQ(KySchemes::loadInto(&parserclass::schemes()), parserclass::RESULT_OK);
    const QByteArray page("<p class=\"x\">hi<zzz>q</zzz><script>var a;</script></p>");
    const QByteArray sheet("p { color: red; }");
    auto makeDoc = [](KyEditDocument &d, const char *scheme, const QByteArray &text) {
        d.colorScheme = QStringLiteral("default");
        d.syntaxScheme = QString::fromLatin1(scheme);
        d.setUtf8Text(text.constData(), size_t(text.size()), false);
    };
    KyEditDocument first, second, css, retyped;
    makeDoc(first, "HTML", page);
    makeDoc(second, "HTML", page);
    makeDoc(css, "CSS", sheet);
    makeDoc(retyped, "HTML", sheet);
    KyEditView view;
    auto stylesOf = [&view](KyEditDocument &d) {
        view.setEditDocument(&d);
        view.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
        std::vector<long> styles;
        const long n = view.SendScintilla(Sci::SCI_GETLENGTH);
        for (long at = 0; at < n; ++at)
            styles.push_back(view.SendScintilla(Sci::SCI_GETSTYLEAT, (unsigned long)at));
        return styles;
    };
    const std::vector<long> page1 = stylesOf(first);
    const long htmlLexer = view.SendScintilla(Sci::SCI_GETLEXER);
    EXPECT_EQ(stylesOf(second), page1);
    const std::vector<long> sheet1 = stylesOf(css);
    ASSERT_NE(view.lexer(), nullptr);
    EXPECT_STREQ(view.lexer()->language(), "CSS");
    EXPECT_NE(view.SendScintilla(Sci::SCI_GETLEXER), htmlLexer);
    EXPECT_EQ(stylesOf(first), page1);
    EXPECT_EQ(view.SendScintilla(Sci::SCI_GETLEXER), htmlLexer);
    // A document whose type changes while shown is lexed in its new scheme.
    EXPECT_NE(stylesOf(retyped), sheet1);
    retyped.syntaxScheme = QStringLiteral("CSS");
    KySchemes::applyToViews(&retyped);
    EXPECT_EQ(stylesOf(retyped), sheet1);
    // A second view in the same scheme lexes a document the first one styled.
    KyEditView other;
    other.setEditDocument(&first);
    EXPECT_EQ(other.SendScintilla(Sci::SCI_GETLEXER), htmlLexer);
    other.setEditDocument(nullptr);
    view.setEditDocument(nullptr);
    KySchemes::loadInto(nullptr);
}

} // namespace
