/*
 * Builds the list of scheme rows, lays the user's registry values over it and hands the scheme
 * files to the scheme table. initializeParsers appends the built-in rows before it reads the
 * registry, because a row's short name and flags form the subkey its values are read from. The
 * registry passes go on past a row that fails, while loadLMDSchemes stops at the first negative
 * result and keeps what was loaded before it. The lookups walk the list from the front and return
 * pointers into the rows, so a result lasts no longer than the row and the string it points into.
 */
#include "app/schemes/parserclass.h"

#include <QFileInfo>

#include <memory>
#include <optional>

#include "app/KyShippedData.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/editor_classdefs.h"
#include "app/schemes/KySchemeFiles.h"
#include "app/schemes/KySchemeTable.h"
#include "base/settings/KyRegistryExW.h"

namespace {

struct Row {
    const char16_t *description, *shortName;
    int fileType;
    const char16_t *extensions, *schemeFile;
    uint32_t flags;
};
// The order counts: lookups take the first match and schemes load in this order, the colour scheme
// first. A short name is also the registry subkey suffix, so changing one cuts the row off from
// the values a user has stored under the old name.
constexpr Row kBuiltIn[] = {
    {u"Default Color Scheme", u"default", -1, u"", u"default.xml", parserclass::FLAG_COLOR_SCHEME},
    {u"HTML", u"HTML", 1,
     u"htm,html,shtm,shtml,asa,asp,aspx,cfm,cfml,dwt,inc,jsp,php,php3,php4,rt,sgml,sgm,smi,smil,tpl,vtm,vtml,wml,"
     u"xhtml",
     u"HTML.xml", parserclass::FLAG_LIVE_SPELLING},
    {u"JavaScript", u"JavaScript", 13, u"js", u"JavaScript.xml", 0},
    {u"VBScript", u"VB", 6, u"vb,vbs", u"VB.xml", 0},
    {u"PHP", u"PHP", 33, u"", u"PHP.xml", 0},
    {u"CSS", u"CSS", 11, u"css,less,scss", u"CSS.xml", 0},
    {u"C", u"C", 2, u"c", u"C.xml", 0},
    {u"C++", u"CPP", 34, u"cpp,h,hpp", u"CPP.xml", 0},
    {u"Delphi", u"DELPHI", 3, u"pas", u"Pascal.xml", 0},
    {u"DFM Files", u"DFM", 25, u"dfm", u"DFM.xml", 0},
    {u"Lua", u"Lua", 35, u"lua", u"Lua.xml", 0},
    {u"Perl", u"Perl", 4, u"perl,pl,pls,plx,pm,cgi", u"Perl.xml", 0},
    {u"Python", u"Python", 16, u"pw,pyw", u"Python.xml", 0},
    {u"Rexx", u"Rexx", 36, u"rex", u"Rexx.xml", 0},
    {u"SQL", u"SQL", 9, u"sql", u"SQL.xml", 0},
    {u"Tcl/Tk", u"TCL", 29, u"tcl,tk", u"TCL.xml", 0},
    {u"Text File", u"TEXTFILE", 8, u"txt,bak,bat,cmd,val,appcache,json,csv,htaccess", u"",
     parserclass::FLAG_LIVE_SPELLING},
    {u"XML", u"XML", 22, u"manifest,xml,xsd,xsl", u"xml.xml", 0},
};

void appendBuiltIn(parserclass::List *list)
{
    // The null passed for the delimiters gives every built-in row kDefaultDelimiters.
    for (const Row &r : kBuiltIn)
        parserclass::initializeParser(list, r.description, r.shortName, r.fileType, r.extensions, r.schemeFile, nullptr,
                                      r.flags);
}

const char16_t *onOff(const parserclass *s) { return (s->parserFlags & parserclass::FLAG_SYNTAX_ON) ? u"On" : u"Off"; }

// The schemePath a row gets from its scheme file.
StrStore builtInPath(uint32_t flags, const char16_t *schemeFile)
{
    // The HTML row gets "<folder>/syntax/HTML.xml" and the colour row
    // "<folder>/color/default.xml". The text file row has an empty file name, so its path stays
    // empty and loadLMDScheme has nothing to load for it.
    StrStore path;
    if (schemeFile && *schemeFile)
        path << parserclass::schemeFolder() << ((flags & parserclass::FLAG_COLOR_SCHEME) ? u"/color/" : u"/syntax/")
             << schemeFile;
    return path;
}

bool isFile(const StrStore &path)
{
    return path.isNotEmpty() && QFileInfo(QString::fromUtf16(path.c_str(), qsizetype(path.length()))).isFile();
}

// The program object's settings store, or one of our own without it.
class StoreScope {
public:
    // m_own is set only when the program object offers no store; a borrowed store is never freed
    // here. m_store points to whichever one is used.
    StoreScope(bool reading)
    {
        if (prg && prg->registry()) {
            m_store = prg->registry();
        } else {
            m_own = std::make_unique<KyRegistryExW>(0);
            m_store = m_own.get();
        }
        m_store->reset(reading);
        m_store->setRootKey(KyReg::Root::CurrentUser);
    }
    // The members are destroyed after this body, so a store held by m_own is still alive when
    // done() runs.
    ~StoreScope() { m_store->done(); }
    KyRegistryExW &operator*() const { return *m_store; }

private:
    std::unique_ptr<KyRegistryExW> m_own;
    KyRegistryExW *m_store;
};

// One store serves all rows, so the key of the previous row is closed first. The call with true is
// made only when the one with false fails.
bool openRowKey(KyRegistryExW &r, const char16_t *keyPath, const parserclass &row)
{
    std::u16string path(keyPath);
    path += u'\\';
    path += row.registryKeyName();
    r.CloseKey();
    return r.OpenKey(u"\\" + path, false) || r.OpenKey(u"\\" + path, true);
}

constexpr const char16_t *kParserFlags = u"ParserFlags";
constexpr const char16_t *kFileType = u"FileType";
constexpr const char16_t *kDelimiters = u"Delimiters";
constexpr const char16_t *kDescription = u"Description";
constexpr const char16_t *kFileExtensions = u"FileExtensions";
constexpr const char16_t *kSchemeFile = u"SchemeFileV210-x64";

// On entry the fields hold the row's defaults. Each call stands before "&& ok", so a value that
// fails does not keep the later ones from being read.
bool readRow(KyRegistryExW &r, parserclass &p)
{
    constexpr uint32_t back = KyRegistryExW::READ_WRITE_BACK;
    bool ok = r.ReadInteger(kParserFlags, p.parserFlags, back);
    ok = r.ReadInteger(kFileType, p.fileType, back) && ok;
    ok = r.ReadString(kDelimiters, p.delimiters, back) && ok;
    ok = r.ReadString(kDescription, p.description, back) && ok;
    ok = r.ReadString(kFileExtensions, p.fileExtensions, back) && ok;
    // Read into a copy, so that p.schemePath still holds the shipped path for the comparison
    // below.
    StrStore stored(p.schemePath);
    ok = r.ReadString(kSchemeFile, stored, KyRegistryExW::RW_PASSED_NO_EFFECT) && ok;
    // A path written by a run from another place (the build tree, an older
    // install) would end this scheme's highlighting for good: while the
    // shipped file exists, a stored path naming no file gives way to it.
    const bool stale = stored.isNotEmpty() && !isFile(stored) && isFile(p.schemePath);
    // An empty stored path is not stale: it replaces the shipped one and the row then loads no
    // file. When neither file exists the stored path is kept too, and the failure box shows it.
    if (!stale) p.schemePath = stored;
    return ok;
}

// The short name is not among the values because the subkey name carries it. As in readRow, every
// value is tried even after one has failed.
bool writeRow(KyRegistryExW &r, const parserclass &p)
{
    bool ok = r.WriteInteger(kParserFlags, int32_t(p.parserFlags));
    ok = r.WriteInteger(kFileType, p.fileType) && ok;
    ok = r.WriteString(kDelimiters, p.delimiters) && ok;
    ok = r.WriteString(kDescription, p.description) && ok;
    ok = r.WriteString(kFileExtensions, p.fileExtensions) && ok;
    ok = r.WriteString(kSchemeFile, p.schemePath, KyRegistryExW::RW_PASSED_NO_EFFECT) && ok;
    return ok;
}

} // namespace

// The prefix follows FLAG_COLOR_SCHEME in parserFlags, so that bit must be the same when a row is
// read and when it is written; otherwise the two would use different subkeys.
std::u16string parserclass::registryKeyName() const
{
    std::u16string name(isColorScheme() ? kColorKeyPrefix : kSyntaxKeyPrefix);
    name.append(shortName.c_str(), size_t(shortName.length()));
    return name;
}

const char16_t *parserclass::getString(int kind, int number) const
{
    switch (kind) {
    case STRING_ON_OFF: return onOff(this);
    case STRING_DESCRIPTION: return description.c_str();
    // This kind gives the extensions here; the short name comes from the list overload that takes
    // a text. A row of file type 13 answers to 13 and -1, and gives null for 1.
    case STRING_SHORT_NAME_OR_EXTENSIONS:
        return (number == -1 || number == fileType) ? fileExtensions.c_str() : nullptr;
    default: return nullptr;
    }
}

void parserclass::initializeParser(List *list, const char16_t *description, const char16_t *shortName, int fileType,
                                   const char16_t *extensions, const char16_t *schemeFile, const char16_t *delimiters,
                                   uint32_t flags)
{
    if (!list) return;
    auto p = std::make_unique<parserclass>();
    p->fileType = fileType;
    // The initial bits include FLAG_SYNTAX_ON, so a new row starts as "On". For HTML, 0x7FFF0003 |
    // 0x4 gives 0x7FFF0007.
    p->parserFlags = kInitialFlags | flags;
    p->description = description;
    p->shortName = shortName;
    p->fileExtensions = extensions;
    p->schemeFile = schemeFile ? schemeFile : u"";
    p->delimiters = delimiters ? delimiters : kDefaultDelimiters;
    p->schemePath = builtInPath(flags, schemeFile);
    // Added before the release, so that p still frees the row if add throws.
    list->add(p.get());
    p.release(); // the list owns it now
}

int parserclass::initializeParsers(List *list)
{
    if (!list) return RESULT_NULL_ARGUMENT;
    // The list is not emptied first: a second call on the same list would append every built-in
    // row again.
    appendBuiltIn(list);
    // After a failure the rows stay in the list with the values they have by then, so the list can
    // still be used.
    return readFromRegistry(list, kRegistryKey) < 0 ? RESULT_FAILED : RESULT_OK;
}

int parserclass::readFromRegistry(List *list, const char16_t *keyPath)
{
    if (!list || !keyPath) return RESULT_NULL_ARGUMENT;
    // Locals go in reverse order: defaults first, then the store with its done(), and this batch
    // last, so it spans all the reads.
    KyRegistryExW::ReadBatch batch;
    StoreScope store(true);
    // Settings without the rows yet get every default written back: one
    // write transaction for them all instead of one for each value.
    std::optional<KyRegistryExW::WriteBatch> defaults;
    // Asked before the loop, because the loop's opens and write-backs add the rows, and the test
    // could then no longer tell new settings from filled ones.
    if (!(*store).KeyExists(u"\\" + std::u16string(keyPath))) defaults.emplace();
    bool ok = true;
    for (uint64_t i = 0; i < list->size(); ++i) {
        parserclass *p = list->at(i);
        if (!p) continue;
        if (!openRowKey(*store, keyPath, *p)) {
            ok = false;
            continue;
        }
        ok = readRow(*store, *p) && ok;
    }
    // finish() stands first so that it runs even when a row has failed; with ok in front it would
    // be skipped.
    if (defaults) ok = defaults->finish() && ok;
    return ok ? RESULT_OK : RESULT_FAILED;
}

int parserclass::writeToRegistry(const List *list, const char16_t *keyPath)
{
    if (!list || !keyPath) return RESULT_NULL_ARGUMENT;
    // Finished below while the store is still open, since the store's done() comes only at the end
    // of the function.
    KyRegistryExW::WriteBatch batch;
    StoreScope store(false);
    bool ok = true;
    for (uint64_t i = 0; i < list->size(); ++i) {
        const parserclass *p = list->at(i);
        if (!p) continue;
        if (!openRowKey(*store, keyPath, *p)) {
            ok = false;
            continue;
        }
        ok = writeRow(*store, *p) && ok;
    }
    // What was written stands even when one row failed.
    ok = batch.finish(true) && ok;
    return ok ? RESULT_OK : RESULT_FAILED;
}

int parserclass::loadLMDScheme(KySchemeTable *table, const parserclass *scheme)
{
    if (!table || !scheme) return RESULT_NULL_ARGUMENT;
    // This result is positive, so loadLMDSchemes, which stops on negative ones, goes on to the
    // next row.
    if (scheme->schemePath.isEmpty()) return RESULT_NOTHING_TO_LOAD;
    const QString name = QString::fromUtf16(scheme->shortName.c_str(), qsizetype(scheme->shortName.length()));
    const QString path = QString::fromUtf16(scheme->schemePath.c_str(), qsizetype(scheme->schemePath.length()));
    QString error;
    const bool color = scheme->isColorScheme();
    const bool loaded = color ? table->loadColorScheme(name, path, &error)
                              : table->loadSyntaxScheme(name, path, &error);
    if (loaded) return RESULT_OK;
    displayMessage(scheme, color ? MESSAGE_COLOR_SCHEME : MESSAGE_SYNTAX_SCHEME);
    return RESULT_LOAD_ERROR;
}

int parserclass::loadLMDSchemes(const List *list, KySchemeTable *table)
{
    if (!list || !table) return RESULT_NULL_ARGUMENT;
    // A null item gives -1 and ends the loading too, unlike in the registry passes, which skip it.
    for (uint64_t i = 0; i < list->size(); ++i)
        if (loadLMDScheme(table, list->at(i)) < 0) return RESULT_FAILED;
    return RESULT_OK;
}

void parserclass::displayMessage(const parserclass *scheme, int kind)
{
    if (!scheme || (kind != MESSAGE_COLOR_SCHEME && kind != MESSAGE_SYNTAX_SCHEME)) return;
    // A failed HTML row reads "Could not load the editor parser syntax scheme for HTML."; without
    // a description the text ends after "scheme".
    StrStore text(u"Could not load the editor parser ");
    text << (kind == MESSAGE_COLOR_SCHEME ? u"color" : u"syntax") << u" scheme";
    if (scheme->description.isNotEmpty()) text << u" for " << scheme->description;
    text << u".";
    // footer lives to the end of the function, so the pointer given to info stays valid during the
    // box call.
    StrStore footer(u"File: ");
    footer << scheme->schemePath;
    KyTDInfo info;
    info.flags = 0; // a path is no link
    info.setFooterInfo(footer.c_str(), 0);
    KyTaskDialogMBW(nullptr, text, u"Quorvale: Could Not Load Scheme", MB_OK | MB_ICONERROR, u"Can't load scheme.",
                    &info);
}

// The list is const but the rows are not: a change made through the result alters the row in the
// list. File type 13 finds JavaScript among the built-in rows, and -1 finds the colour scheme.
parserclass *parserclass::getParserClassPointer(const List *list, int kind, int number, const char16_t *text)
{
    if (!list) return nullptr;
    for (uint64_t i = 0; i < list->size(); ++i) {
        parserclass *p = list->at(i);
        if (!p) continue;
        if (kind == BY_FILE_TYPE && p->fileType == number) return p;
        if (kind == BY_SHORT_NAME && text && p->shortName.matchNoCase(text)) return p;
    }
    return nullptr;
}

const char16_t *parserclass::getString(const List *list, int kind, int number, int64_t start)
{
    if (!list) return nullptr;
    // A negative start is raised to 0 before the cast; cast as it is, it would become a huge index
    // and the loop would not run.
    for (uint64_t i = uint64_t(start < 0 ? 0 : start); i < list->size(); ++i) {
        const parserclass *p = list->at(i);
        if (!p) continue;
        switch (kind) {
        case STRING_DESCRIPTION: return p->description.c_str();
        case STRING_ON_OFF: return onOff(p);
        case STRING_SHORT_NAME_OR_EXTENSIONS:
            if (number == -1 || number == p->fileType) return p->fileExtensions.c_str();
            // Leaves the switch only, so the search goes on with the next row. The other kinds
            // return at the first row that is not null.
            break;
        default: return nullptr;
        }
    }
    return nullptr;
}

// Goes from the description to the short name: among the built-in rows "c++" gives "CPP".
const char16_t *parserclass::getString(const List *list, int kind, const char16_t *text, int64_t start)
{
    if (!list || kind != STRING_SHORT_NAME_OR_EXTENSIONS || !text) return nullptr;
    for (uint64_t i = uint64_t(start < 0 ? 0 : start); i < list->size(); ++i) {
        const parserclass *p = list->at(i);
        if (p && p->description.matchNoCase(text)) return p->shortName.c_str();
    }
    return nullptr;
}

const parserclass::List &parserclass::schemes()
{
    // The answer changes from the built-in list to the run-time one as soon as that has rows, so a
    // reference taken before start-up is done should not be kept.
    if (prg && prg->vol.parsers.size() > 0) return prg->vol.parsers;
    // Built at the first call that needs it and never deleted, so references to it hold until the
    // program ends.
    static List *builtIn = [] {
        auto *l = new List(true);
        appendBuiltIn(l);
        return l;
    }();
    return *builtIn;
}

StrStore parserclass::schemeFolder()
{
    return StrStore(KyShippedDataPath(QStringLiteral("ParserSchemes")).toStdU16String().c_str());
}

// The paths come from builtInPath, as in initializeParser, so they match the rows' default paths
// character for character. The bool is true for a syntax scheme and false for a colour scheme;
// rows without a file are left out.
std::vector<std::pair<StrStore, bool>> KySchemes::builtInFiles()
{
    std::vector<std::pair<StrStore, bool>> out;
    for (const Row &r : kBuiltIn) {
        StrStore path = builtInPath(r.flags, r.schemeFile);
        if (path.isNotEmpty()) out.emplace_back(std::move(path), !(r.flags & parserclass::FLAG_COLOR_SCHEME));
    }
    return out;
}
