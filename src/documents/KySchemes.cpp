/*
 * Keeps the built-in scheme rows, turns them into parserclass objects in a caller's list, and
 * answers lookups over such a list by linear scan, where the first match wins. A document's scheme
 * name then selects a QScintilla lexer, and every view gets an instance of its own. The short name
 * ties the two halves together: createLexer matches on the names the rows carry, so a row added
 * without a lexer entry leaves its text unstyled.
 */
#include "documents/KySchemes.h"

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

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"

namespace KySchemes {

// Not local to this file despite the const: the header's extern declaration gives the pointer
// external linkage.
const char16_t *const kDefaultDelimiters = u"!{}+-*()=,:;><$[]^|'\"#";

namespace {

struct Row {
    const char16_t *description, *shortName;
    int fileType;
    const char16_t *extensions, *schemeFile;
    uint32_t flags;
};
// File types are unique here, and -1 belongs to the color scheme row, so a search for type -1
// finds that row. PHP has no extensions of its own because the HTML row claims php, php3 and php4.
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

const char16_t *onOff(const parserclass *s) { return (s->parserFlags & parserclass::FLAG_SYNTAX_ON) ? u"On" : u"Off"; }

} // namespace

// Appends without looking for duplicates. The JavaScript row, for example, gets the program folder
// followed by /ParserSchemes/syntax/JavaScript.xml as its path.
void initializeParser(List *list, const char16_t *description, const char16_t *shortName, int fileType,
                      const char16_t *extensions, const char16_t *schemeFile, const char16_t *delimiters,
                      uint32_t flags)
{
    if (!list) return;
    auto *p = new parserclass();
    p->fileType = fileType;
    p->parserFlags = parserclass::kInitialFlags | flags;
    p->description = description;
    p->shortName = shortName;
    p->fileExtensions = extensions;
    p->schemeFile = schemeFile;
    // Only a null pointer selects the defaults; an empty string is kept and means no delimiters.
    p->delimiters = delimiters ? delimiters : kDefaultDelimiters;
    // A row without a scheme file, such as Text File, keeps schemePath as the constructor left it.
    if (schemeFile && *schemeFile) {
        if (prg) p->schemePath << prg->programFolder();
        p->schemePath << u"/ParserSchemes/" << ((flags & parserclass::FLAG_COLOR_SCHEME) ? u"color/" : u"syntax/")
                      << schemeFile;
    }
    list->add(p);
}

// Adds to what the list already holds, so a second call doubles the rows, and lookups still find
// the earlier ones.
int initializeParsers(List *list)
{
    if (!list) return -1;
    for (const Row &r : kBuiltIn)
        initializeParser(list, r.description, r.shortName, r.fileType, r.extensions, r.schemeFile, nullptr, r.flags);
    return 0;
}

// Each kind reads just one of number and text. A null text or an unknown kind matches nothing and
// gives null.
parserclass *getParserClassPointer(const List *list, int kind, int number, const char16_t *text)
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

// The description and extensions point into the scheme's own strings, so they last no longer than
// those do. For extensions, -1 accepts any scheme: the C++ row answers 34 or -1 with "cpp,h,hpp"
// and 2 with null.
const char16_t *getString(const parserclass *scheme, int kind, int number)
{
    if (!scheme) return nullptr;
    switch (kind) {
    case STRING_ON_OFF: return onOff(scheme);
    case STRING_DESCRIPTION: return scheme->description.c_str();
    case STRING_SHORT_NAME_OR_EXTENSIONS:
        return (number == -1 || number == scheme->fileType) ? scheme->fileExtensions.c_str() : nullptr;
    default: return nullptr;
    }
}

// Description and on/off come from the first non-null entry at or after start; only extensions
// search further. In the built-in table JavaScript sits at index 2, so number 13 gives "js" from
// start 0 and null from start 3.
const char16_t *getString(const List *list, int kind, int number, int64_t start)
{
    if (!list) return nullptr;
    // A negative start is raised to 0, since cast to unsigned it would become huge and skip the
    // whole list.
    for (uint64_t i = uint64_t(start < 0 ? 0 : start); i < list->size(); ++i) {
        const parserclass *p = list->at(i);
        if (!p) continue;
        if (kind == STRING_DESCRIPTION) return p->description.c_str();
        if (kind == STRING_ON_OFF) return onOff(p);
        if (kind == STRING_SHORT_NAME_OR_EXTENSIONS && (number == -1 || number == p->fileType))
            return p->fileExtensions.c_str();
        if (kind != STRING_SHORT_NAME_OR_EXTENSIONS) return nullptr;
    }
    return nullptr;
}

// Unlike the overload that takes a number, the same kind here yields the short name, found by
// description: "C++" gives "CPP".
const char16_t *getString(const List *list, int kind, const char16_t *text, int64_t start)
{
    if (!list || kind != STRING_SHORT_NAME_OR_EXTENSIONS || !text) return nullptr;
    for (uint64_t i = uint64_t(start < 0 ? 0 : start); i < list->size(); ++i) {
        const parserclass *p = list->at(i);
        if (p && p->description.matchNoCase(text)) return p->shortName.c_str();
    }
    return nullptr;
}

const List &schemes()
{
    // Tested on each call, so a reference taken while the run-time list was empty keeps naming the
    // built-in table after that list fills.
    if (prg && prg->vol.parsers.size() > 0) return prg->vol.parsers;
    // Built once, on the first call that needs it, and never deleted, so pointers into it hold
    // until the process ends.
    static List *builtIn = [] {
        auto *l = new List(true);
        initializeParsers(l);
        return l;
    }();
    return *builtIn;
}

QsciLexer *createLexer(const KyStuff::StringBase &name, QObject *parent)
{
    struct LexerRow {
        const char16_t *shortName;
        QsciLexer *(*make)(QObject *);
    };
    // The lambdas capture nothing and spell out their return type because both are needed to
    // convert them to the plain function pointer in make.
    static const LexerRow kLexers[] = {
        {u"HTML", [](QObject *p) -> QsciLexer * { return new QsciLexerHTML(p); }},
        {u"PHP", [](QObject *p) -> QsciLexer * { return new QsciLexerHTML(p); }},
        {u"JavaScript", [](QObject *p) -> QsciLexer * { return new QsciLexerJavaScript(p); }},
        {u"CSS", [](QObject *p) -> QsciLexer * { return new QsciLexerCSS(p); }},
        {u"C", [](QObject *p) -> QsciLexer * { return new QsciLexerCPP(p); }},
        {u"CPP", [](QObject *p) -> QsciLexer * { return new QsciLexerCPP(p); }},
        {u"DELPHI", [](QObject *p) -> QsciLexer * { return new QsciLexerPascal(p); }},
        {u"DFM", [](QObject *p) -> QsciLexer * { return new QsciLexerPascal(p); }},
        {u"Lua", [](QObject *p) -> QsciLexer * { return new QsciLexerLua(p); }},
        {u"Perl", [](QObject *p) -> QsciLexer * { return new QsciLexerPerl(p); }},
        {u"Python", [](QObject *p) -> QsciLexer * { return new QsciLexerPython(p); }},
        {u"SQL", [](QObject *p) -> QsciLexer * { return new QsciLexerSQL(p); }},
        {u"TCL", [](QObject *p) -> QsciLexer * { return new QsciLexerTCL(p); }},
        {u"XML", [](QObject *p) -> QsciLexer * { return new QsciLexerXML(p); }},
    };
    for (const LexerRow &r : kLexers)
        if (name.matchNoCase(r.shortName)) return r.make(parent);
    // Reached by VB, Rexx and TEXTFILE among the built-in names.
    return nullptr;
}

void applyToViews(KyEditDocument *document)
{
    if (!document) return;
    const StrStore name(document->syntaxScheme);
    for (KyEditView *v : document->views()) {
        // Fetched before setLexer replaces it and deleted only afterwards, so the view never
        // refers to a destroyed lexer. QScintilla does not delete the previous lexer itself;
        // without the delete, old ones would pile up as children of the view.
        QsciLexer *old = v->lexer();
        v->setLexer(createLexer(name, v));
        delete old;
    }
}

} // namespace KySchemes
