// Reading scheme files into the table, the shared table, and the lexers
// syntax schemes name.  A file is checked whole before it enters the table,
// so a malformed scheme never half-replaces a good one.
#include "app/schemes/KySchemeTable.h"

#include <QRegularExpression>

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexertcl.h>
#include <Qsci/qscilexerxml.h>

#include <functional>
#include <iterator>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/schemes/KySchemeFiles.h"
#include "app/startup/KyStartupThread.h"
#include "base/text/TextBridge.h"
#include "base/xml/KyNodeClass.h"

namespace {

// The index of a name is cast straight to KyTokenClass, so the order must follow the enumerators.
// The assertion below catches a missing or extra name but not two that are swapped.
constexpr const char16_t *kTokenClassNames[] = {
    u"default",  u"tag",    u"attribute",    u"string",   u"comment", u"keyword",  u"number",
    u"operator", u"entity", u"preprocessor", u"variable", u"regex",   u"selector", u"error",
};
static_assert(std::size(kTokenClassNames) == size_t(KyTokenClass::Count));

struct LexerRow {
    const char *name;
    QsciLexer *(*make)(QObject *);
};
// Both isKnownLexer and createLexer search these rows, so adding one makes a lexer acceptable in
// scheme files and creatable at once.
const LexerRow kLexers[] = {
    {"html", [](QObject *p) -> QsciLexer * { return new QsciLexerHTML(p); }},
    {"xml", [](QObject *p) -> QsciLexer * { return new QsciLexerXML(p); }},
    {"javascript", [](QObject *p) -> QsciLexer * { return new QsciLexerJavaScript(p); }},
    {"css", [](QObject *p) -> QsciLexer * { return new QsciLexerCSS(p); }},
    {"cpp", [](QObject *p) -> QsciLexer * { return new QsciLexerCPP(p); }},
    {"pascal", [](QObject *p) -> QsciLexer * { return new QsciLexerPascal(p); }},
    {"lua", [](QObject *p) -> QsciLexer * { return new QsciLexerLua(p); }},
    {"perl", [](QObject *p) -> QsciLexer * { return new QsciLexerPerl(p); }},
    {"python", [](QObject *p) -> QsciLexer * { return new QsciLexerPython(p); }},
    {"sql", [](QObject *p) -> QsciLexer * { return new QsciLexerSQL(p); }},
    {"tcl", [](QObject *p) -> QsciLexer * { return new QsciLexerTCL(p); }},
};

// Lexer names that mean "no lexer".
bool isNoLexer(const QString &name) { return name.isEmpty() || name.compare(u"none", Qt::CaseInsensitive) == 0; }

// present tells a missing attribute from an empty one, which the text alone need not show.
QString attribute(const KyNodeClass &node, const char16_t *name, bool *present = nullptr)
{
    const StrStore *v = node.getAttributeValueString2(name, 2);
    if (present) *present = v != nullptr;
    return toQString(v);
}

QString tagName(const KyNodeClass &node) { return toQString(node.getTagName()); }

// Reads the file and finds its one top element, which must be rootName.
const KyNodeClass *loadRoot(KyNodeClass &doc, const QString &path, const char16_t *rootName, QString *error)
{
    const int r = doc.loadNodeTree(path.toStdU16String().c_str(),
                                   KyNodeClass::PARSE_AS_CHILDREN | KyNodeClass::PARSE_DROP_TEXT);
    // The parser's own message is preferred; the general text stands in when it left none.
    if (r < 0 || r == 1) {
        *error = doc.error && doc.error->isError() && doc.error->text
                     ? QString::fromUtf16(doc.error->text->c_str(), qsizetype(doc.error->text->length()))
                     : QStringLiteral("the file could not be read");
        return nullptr;
    }
    const KyNodeClass *root = nullptr;
    for (uint64_t i = 0; i < doc.getChildCount(); ++i) {
        const KyNodeClass *c = doc.getChild(i);
        // Nodes other than elements may stand beside the top element and are passed over.
        if (!c || c->type != KyNodeClass::KYNODE_ELEMENT) continue;
        if (root) {
            *error = QStringLiteral("more than one top element");
            return nullptr;
        }
        root = c;
    }
    if (!root || !root->isTagName(rootName, false)) {
        *error = QStringLiteral("the top element is not <") + QString::fromUtf16(rootName) + u'>';
        return nullptr;
    }
    // The node belongs to doc, so the caller must keep doc alive while reading it.
    return root;
}

// The element children of a node, which must all be childName.
bool forEachChild(const KyNodeClass &root, const char16_t *childName, QString *error,
                  const std::function<bool(const KyNodeClass &)> &take)
{
    for (uint64_t i = 0; i < root.getChildCount(); ++i) {
        const KyNodeClass *c = root.getChild(i);
        if (!c || c->type != KyNodeClass::KYNODE_ELEMENT) continue;
        if (!c->isTagName(childName, false)) {
            *error = QStringLiteral("unexpected element <") + tagName(*c) + u'>';
            return false;
        }
        // Stops at the first refused child; take has written the reason to the caller's error text
        // itself.
        if (!take(*c)) return false;
    }
    return true;
}

// The pattern comes first because QColor alone would also accept names such as "red" and short
// forms such as "#f00".
bool readColor(const QString &text, QColor &out)
{
    static const QRegularExpression kHex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!kHex.match(text).hasMatch()) return false;
    out = QColor(text);
    return out.isValid();
}

// A missing attribute succeeds and leaves out at its default; a value other than "0" or "1", such
// as "true", fails.
bool readSwitch(const KyNodeClass &node, const char16_t *name, bool &out)
{
    bool present = false;
    const QString v = attribute(node, name, &present);
    if (!present) return true;
    if (v != u"0" && v != u"1") return false;
    out = v == u"1";
    return true;
}

// Fills a local entry and stores it only when every attribute is good. A second element for the
// same class replaces the first one whole, with nothing merged.
bool readClassEntry(const KyNodeClass &node, KyColorScheme &scheme, QString *error)
{
    const QString name = attribute(node, u"name");
    const KyTokenClass c = KySchemeTable::tokenClass(name);
    // Count also has to be refused because c becomes the index into scheme.classes.
    if (c == KyTokenClass::Count) {
        *error = QStringLiteral("unknown token class \"") + name + u'"';
        return false;
    }
    KyColorScheme::Entry e;
    e.set = true;
    bool hasBackground = false;
    const QString background = attribute(node, u"background", &hasBackground);
    // The color attribute is required, while background may be missing but must be valid once it
    // is given.
    if (!readColor(attribute(node, u"color"), e.color) || (hasBackground && !readColor(background, e.background))) {
        *error = QStringLiteral("a bad colour for class \"") + name + u'"';
        return false;
    }
    if (!readSwitch(node, u"bold", e.bold) || !readSwitch(node, u"italic", e.italic)) {
        *error = QStringLiteral("bold and italic take 0 or 1 (class \"") + name + QStringLiteral("\")");
        return false;
    }
    scheme.classes[int(c)] = e;
    return true;
}

bool readStyleEntry(const KyNodeClass &node, KySyntaxScheme &scheme, QString *error)
{
    bool ok = false;
    const int id = attribute(node, u"id").toInt(&ok);
    const QString name = attribute(node, u"class");
    const KyTokenClass c = KySchemeTable::tokenClass(name);
    // ok is false for a missing or non-numeric id. The message spells out the upper limit, so it
    // must be changed along with kMaxStyle.
    if (!ok || id < 0 || id > KySchemeTable::kMaxStyle) {
        *error = QStringLiteral("a style without a number from 0 to 255");
        return false;
    }
    if (c == KyTokenClass::Count) {
        *error = QStringLiteral("unknown token class \"") + name + u'"';
        return false;
    }
    // Appended without a search, so a repeated id keeps both pairs, in file order.
    scheme.styles.emplace_back(id, c);
    return true;
}

// Names that differ only in case count as one. Replacing keeps the place in the list but destroys
// the old scheme, so pointers to it from colorScheme or syntaxScheme become invalid.
template <class T>
void putByName(std::vector<std::unique_ptr<T>> &list, std::unique_ptr<T> entry)
{
    for (auto &e : list)
        if (e->name.compare(entry->name, Qt::CaseInsensitive) == 0) {
            e = std::move(entry);
            return;
        }
    list.push_back(std::move(entry));
}

// The list keeps ownership of the result; null when no name matches.
template <class T>
const T *findByName(const std::vector<std::unique_ptr<T>> &list, const QString &name)
{
    for (const auto &e : list)
        if (e->name.compare(name, Qt::CaseInsensitive) == 0) return e.get();
    return nullptr;
}

// A scheme file read and checked, not yet in a table: the scheme (without
// its name) or why it was refused.
struct ParsedFile {
    QString path;
    // Part of the lookup key beside the path, since it decides which of the two scheme pointers
    // can be filled.
    bool syntaxFile = false;
    bool read = false; // false: not prefetched
    // After a successful read one of these two is set; after a refused one both are null and error
    // holds the reason.
    std::unique_ptr<KyColorScheme> color;
    std::unique_ptr<KySyntaxScheme> syntax;
    QString error;
};

// Works on locals and returns its result without touching a table, which lets prefetch run it on
// its thread and loadColorScheme run it directly.
ParsedFile parseColorScheme(const QString &path)
{
    ParsedFile out;
    out.path = path;
    out.read = true;
    QString why;
    KyNodeClass doc;
    const KyNodeClass *root = loadRoot(doc, path, u"colorscheme", &why);
    auto scheme = std::make_unique<KyColorScheme>();
    // The scheme is handed out only if the root and all its children pass; otherwise the partly
    // filled one is dropped here.
    const bool ok = root && forEachChild(*root, u"class", &why,
                                         [&](const KyNodeClass &n) { return readClassEntry(n, *scheme, &why); });
    if (ok)
        out.color = std::move(scheme);
    else
        out.error = why;
    return out;
}

// Built like parseColorScheme, with the lexer name of the top element checked before the styles.
ParsedFile parseSyntaxScheme(const QString &path)
{
    ParsedFile out;
    out.path = path;
    out.read = true;
    out.syntaxFile = true;
    QString why;
    KyNodeClass doc;
    const KyNodeClass *root = loadRoot(doc, path, u"syntaxscheme", &why);
    auto scheme = std::make_unique<KySyntaxScheme>();
    if (root) {
        scheme->lexer = attribute(*root, u"lexer");
        // Setting why is enough to refuse the file: the test of why.isEmpty() below then skips the
        // styles, so this message is not overwritten.
        if (!KySchemeTable::isKnownLexer(scheme->lexer))
            why = QStringLiteral("unknown lexer \"") + scheme->lexer + u'"';
        // "none" in whatever case becomes an empty name, so a stored scheme has one form for no
        // lexer. Other names keep the case of the file.
        if (isNoLexer(scheme->lexer)) scheme->lexer.clear();
    }
    const bool ok = root && why.isEmpty() && forEachChild(*root, u"style", &why, [&](const KyNodeClass &n) {
                        return readStyleEntry(n, *scheme, &why);
                    });
    if (ok)
        out.syntax = std::move(scheme);
    else
        out.error = why;
    return out;
}

// The shipped scheme files read on a thread while the application starts.
KyStartupThread gPrefetcher;
std::vector<ParsedFile> *gPrefetched = nullptr; // written by the thread, read after the join

// The prefetched result for the file, taken out (a later load reads the file
// again); empty when the file was not prefetched.
ParsedFile takePrefetched(const QString &path, bool syntaxFile)
{
    // Waits for the thread to finish; after that the vector has no other writer and needs no lock.
    gPrefetcher.join();
    if (!gPrefetched) return {};
    for (auto it = gPrefetched->begin(); it != gPrefetched->end(); ++it) {
        // Paths are compared exactly, so another spelling of the same file counts as not
        // prefetched and is read anew.
        if (it->syntaxFile != syntaxFile || it->path != path) continue;
        // Moved out before the erase destroys the element; the return follows at once because the
        // erase invalidates the iterator.
        ParsedFile out = std::move(*it);
        gPrefetched->erase(it);
        return out;
    }
    // read is false in this result, which tells the loader to parse the file itself.
    return {};
}

KySchemeTable &sharedTable()
{
    static KySchemeTable table;
    return table;
}

} // namespace

// Case matters here, unlike in lexer names: "comment" is at index 4 and gives KyTokenClass(4),
// while "Comment" gives Count, the answer for an unknown name.
KyTokenClass KySchemeTable::tokenClass(const QString &name)
{
    for (size_t i = 0; i < std::size(kTokenClassNames); ++i)
        if (name == QStringView(kTokenClassNames[i])) return KyTokenClass(i);
    return KyTokenClass::Count;
}

// An empty name and "none" are known too, although createLexer makes nothing for them.
bool KySchemeTable::isKnownLexer(const QString &name)
{
    if (isNoLexer(name)) return true;
    for (const LexerRow &r : kLexers)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool KySchemeTable::loadColorScheme(const QString &name, const QString &path, QString *error)
{
    ParsedFile file = takePrefetched(path, false);
    // Tests read and not color, so a file the thread has already refused reports its stored error
    // instead of being parsed a second time.
    if (!file.read) file = parseColorScheme(path);
    // Returning here leaves an earlier scheme of the same name in place.
    if (!file.color) {
        if (error) *error = file.error;
        return false;
    }
    // The parser does not know the table's name for the file; it must be set before putByName,
    // which compares by it.
    file.color->name = name;
    putByName(m_colors, std::move(file.color));
    return true;
}

bool KySchemeTable::loadSyntaxScheme(const QString &name, const QString &path, QString *error)
{
    ParsedFile file = takePrefetched(path, true);
    // As with colours, a refused prefetch counts as read and is not tried again.
    if (!file.read) file = parseSyntaxScheme(path);
    if (!file.syntax) {
        if (error) *error = file.error;
        return false;
    }
    file.syntax->name = name;
    putByName(m_syntaxes, std::move(file.syntax));
    return true;
}

const KyColorScheme *KySchemeTable::colorScheme(const QString &name) const { return findByName(m_colors, name); }

const KySyntaxScheme *KySchemeTable::syntaxScheme(const QString &name) const { return findByName(m_syntaxes, name); }

// Frees the schemes, so pointers handed out by the two lookups end here.
void KySchemeTable::clear()
{
    m_colors.clear();
    m_syntaxes.clear();
}

namespace KySchemes {

const KySchemeTable &table() { return sharedTable(); }

// The table is emptied before loading, so schemes no longer in the list vanish, and a load that
// fails does not bring the old ones back. Scheme pointers must be fetched again afterwards.
int loadInto(const parserclass::List *list)
{
    sharedTable().clear();
    return parserclass::loadLMDSchemes(list, &sharedTable());
}

int loadAll()
{
    // The prefetch is dropped on this path too, which joins the thread and frees its results.
    if (!prg) {
        dropPrefetched();
        return parserclass::RESULT_NULL_ARGUMENT;
    }
    if (prg->vol.parsers.size() == 0) parserclass::initializeParsers(&prg->vol.parsers);
    const int result = loadInto(&prg->vol.parsers);
    // Must follow the load, which takes its files from the prefetch; whatever the list did not ask
    // for is freed here.
    dropPrefetched();
    return result;
}

// Meant to run before loadAll, which collects the results. A call while the thread runs, or while
// results still wait, does nothing.
void prefetch()
{
    if (gPrefetcher.running() || gPrefetched) return;
    // Allocated before the start because the thread writes through this pointer; until the join
    // the vector is the thread's alone.
    gPrefetched = new std::vector<ParsedFile>();
    gPrefetcher.start([] {
        for (const auto &[path, syntax] : builtInFiles()) {
            const QString p = QString::fromUtf16(path.c_str(), qsizetype(path.length()));
            gPrefetched->push_back(syntax ? parseSyntaxScheme(p) : parseColorScheme(p));
        }
    });
}

// The join comes first, or the thread could append to a deleted vector. Without a prefetch the
// delete of null does nothing, and the null left behind lets prefetch start again.
void dropPrefetched()
{
    gPrefetcher.join();
    delete gPrefetched;
    gPrefetched = nullptr;
}

// Null for an empty name, "none" or an unknown one, so callers must expect it. A lexer that is
// made belongs to parent, or to the caller when parent is null.
QsciLexer *createLexer(const QString &lexerName, QObject *parent)
{
    for (const LexerRow &r : kLexers)
        if (lexerName.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) return r.make(parent);
    return nullptr;
}

// Each view of the document applies the scheme for itself; a null document is ignored.
void applyToViews(KyEditDocument *document)
{
    if (!document) return;
    for (KyEditView *v : document->views())
        v->applyDocumentScheme();
}

} // namespace KySchemes
