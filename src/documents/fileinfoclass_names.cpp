// fileinfoclass: names for tabs, captions and messages; the file type that
// chooses the syntax scheme and the engine job; the code-page fields.
#include <QFileInfo>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyEngineBinding.h"
#include "app/schemes/KySchemeTable.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"

using namespace KyDocDetail;

namespace {

// The short display name keeps at most this many characters of a URL.
constexpr size_t kShortUrlChars = 25;
// The code-page guess reads a little over this many bytes.
constexpr size_t kGuessBytes = 2048;

// Numbers that tell live records apart in temporary names.
uint64_t recordNumber(const fileinfoclass *d)
{
    static QHash<const fileinfoclass *, uint64_t> numbers;
    static uint64_t next = 0;
    auto it = numbers.find(d);
    if (it == numbers.end()) it = numbers.insert(d, ++next);
    return it.value();
}

// The characters from start up to (not including) end.
StrStore mid(const StrStore &s, int64_t start, int64_t end)
{
    StrStore out;
    if (start < end) out.setStringAndStringLength(s.c_str() + start, end - start);
    return out;
}

StrStore lastSegment(const StrStore &url)
{
    StrStore s(url);
    const int64_t cut = s.getStringStartIndex(u"?");
    const int64_t hash = s.getStringStartIndex(u"#");
    int64_t end = int64_t(s.length());
    if (cut >= 0) end = std::min(end, cut);
    if (hash >= 0) end = std::min(end, hash);
    const StrStore head = mid(s, 0, end);
    const int64_t slash = head.getCharIndex_FromEnd(u'/');
    return mid(head, slash + 1, int64_t(head.length()));
}

StrStore fileNamePart(const StrStore &path)
{
    const int64_t slash = path.getCharIndex_FromEnd(u'/');
    return mid(path, slash + 1, int64_t(path.length()));
}

} // namespace

void KyDocuments::getFileNameWork(const fileinfoclass &doc, StrStore &out, unsigned flags)
{
    out.reset();
    if (flags & fileinfoclass::NAME_FOLDER) {
        const int64_t slash = doc.rawFileName.getCharIndex_FromEnd(u'/');
        if (slash >= 0) out = mid(doc.rawFileName, 0, slash);
    }
    if (flags & fileinfoclass::NAME_AS_STATUS) flags = fileinfoclass::NAME_STATUS;
    if (flags & fileinfoclass::NAME_EXTENSION) KyStuff::getFileNameExtension2(out, doc.rawFileName.c_str(), 0);
    if (flags & fileinfoclass::NAME_BROWSER_FILE) {
        if (doc.isFile) {
            out = doc.rawFileName;
        } else {
            out = temporaryFolder();
            out << u"/" << recordNumber(&doc) << u".html";
        }
    }
    bool urlStep = (flags & fileinfoclass::NAME_URL) != 0;
    if (flags & fileinfoclass::NAME_FILE) {
        if (urlStep && !doc.isFile && doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty()) {
            StrStore full;
            getFileNameWork(doc, full,
                            fileinfoclass::NAME_PATH | fileinfoclass::NAME_URL | fileinfoclass::NAME_NO_UNTITLED);
            // A path that ends with "/" has an empty last segment; a "/" in
            // the query or fragment does not count.
            out = lastSegment(full);
        } else {
            StrStore full;
            getFileNameWork(doc, full, fileinfoclass::NAME_PATH | (flags & fileinfoclass::NAME_NO_UNTITLED));
            out = fileNamePart(full);
        }
        urlStep = false;
    }
    if (flags & fileinfoclass::NAME_PATH) {
        out = doc.rawFileName;
        if (doc.rawFileName.isEmpty() && !(flags & fileinfoclass::NAME_NO_UNTITLED)) out = StrStore(u"[Untitled]");
    }
    if (urlStep && !doc.isFile) {
        if (doc.isWBSource()) {
            out = doc.basehref;
        } else if (doc.requestDescriptor) {
            const fileinfoextraclass &r = *doc.requestDescriptor;
            if ((flags & fileinfoclass::NAME_REDIRECT) && r.reportsRedirection() && r.redirectLocation.isNotEmpty())
                out = r.redirectLocation;
            else if (r.url.isNotEmpty())
                out = r.url;
        }
    }
    if (!(flags & fileinfoclass::NAME_SHORT)) return;
    if (doc.isWBSource()) {
        out = StrStore(u"WB Source");
    } else if (doc.isFile) {
        getFileNameWork(doc, out, fileinfoclass::NAME_FILE);
    } else if (doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty()) {
        const StrStore &url = doc.requestDescriptor->url;
        out = lastSegment(url);
        if (out.isEmpty() || out.length() > kShortUrlChars) {
            out = StrStore(u"...");
            const size_t from = url.length() > kShortUrlChars ? url.length() - kShortUrlChars : 0;
            out.append(url.c_str() + from, int64_t(url.length() - from));
        }
    } else {
        out.reset();
    }
    if (out.isEmpty()) getFileNameWork(doc, out, fileinfoclass::NAME_FILE);
    if (!(flags & fileinfoclass::NAME_NO_STARS) && doc.editDocument && doc.editDocument->isModified()) out << u"**";
}

StrStore &KyDocuments::getFileName2(const fileinfoclass &doc, StrStore &out, unsigned flags)
{
    out.reset();
    if (!(flags & fileinfoclass::NAME2_QUOTED)) return out;
    StrStore part;
    if (!doc.isFile && doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty()) {
        out << u"\"" << doc.getFileName(part, fileinfoclass::NAME_SHORT | fileinfoclass::NAME_NO_STARS) << u"\" ["
            << doc.getFileName(part, fileinfoclass::NAME_STATUS) << u"]";
    } else {
        out << u"\"" << doc.getFileName(part, fileinfoclass::NAME_FILE) << u"\"";
    }
    return out;
}

void KyDocuments::setFileName(fileinfoclass &doc, const KyStuff::StringBase &name)
{
    doc.lastFileCheckTick = 0;
    doc.rawFileName = name;
    doc.isFile = doc.rawFileName.isNotEmpty();
}

bool KyDocuments::fileExists(const fileinfoclass &doc)
{
    return doc.isFile && QFileInfo::exists(toQString(doc.rawFileName));
}

bool KyDocuments::isURL(const fileinfoclass &doc)
{
    return !doc.isFile && doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty();
}

const StrStore &KyDocuments::getFullTarget(const fileinfoclass &doc)
{
    return (doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty()) ? doc.requestDescriptor->url
                                                                              : doc.rawFileName;
}

const StrStore &KyDocuments::getFullTarget_WithRedirect(const fileinfoclass &doc)
{
    if (!doc.requestDescriptor) return doc.rawFileName;
    if (doc.requestDescriptor->redirectLocation.isNotEmpty()) return doc.requestDescriptor->redirectLocation;
    if (doc.requestDescriptor->url.isNotEmpty()) return doc.requestDescriptor->url;
    return doc.rawFileName;
}

namespace {
bool tabColorFromResults(const fileinfoclass &d)
{
    return (flags5() & interfaceclass::Flags5Bits::TAB_COLORS) &&
           !(d.docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS) && d.resultHandle >= 0;
}
} // namespace

void KyDocuments::setWBSource(fileinfoclass &doc, bool on)
{
    if (on && !doc.isWBSource()) {
        doc.docFlags |= fileinfoclass::DOC_WB_SOURCE;
        if (!tabColorFromResults(doc) && doc.tabColor == buttonFace())
            doc.tabColor = bgr(fileinfoclass::WB_SOURCE_TAB_COLOR);
        if (doc.editDocument) doc.editDocument->setReadOnly(false);
    } else if (!on && doc.isWBSource()) {
        doc.docFlags &= ~fileinfoclass::DOC_WB_SOURCE;
        if (!tabColorFromResults(doc) && doc.tabColor == bgr(fileinfoclass::WB_SOURCE_TAB_COLOR))
            doc.tabColor = buttonFace();
        doc.update();
        updateTab(doc, 0);
    }
}

// ---------------------------------------------------------------------------
// file types

int KyDocuments::getFileType(const KyStuff::StringBase &name, const parserclass **scheme, unsigned flags)
{
    if (scheme) *scheme = nullptr;
    if (name.isEmpty()) return fileinfoclass::FILETYPE_UNKNOWN;
    StrStore ext;
    KyStuff::getFileNameExtension2(ext, name.c_str(),
                                   (flags & fileinfoclass::TYPE_LAST_SEGMENT)
                                       ? KyStuff::EXT_URL | KyStuff::EXT_LAST_SEGMENT | KyStuff::EXT_SKIP_LANGUAGE
                                       : KyStuff::EXT_URL | KyStuff::EXT_SKIP_LANGUAGE);
    const parserclass::List &list = parserclass::schemes();
    if (ext.isEmpty()) {
        if (!(flags & fileinfoclass::TYPE_NO_EXTENSION_SCHEME)) return fileinfoclass::FILETYPE_NO_EXTENSION;
        const StrStore id = noExtensionFileTypeID();
        const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0, id.c_str());
        return p ? p->fileType : -1;
    }
    for (uint64_t i = 0; i < list.size(); ++i) {
        const parserclass *p = list.at(i);
        if (!p || (p->parserFlags & parserclass::FLAG_SKIP_IN_LOOKUP)) continue;
        if (StrStore::getStringIndexWithDelimNoCase(p->fileExtensions.c_str(), ext.c_str(), u',', 0) < 0) continue;
        if (scheme) *scheme = p;
        if (p->fileType == fileinfoclass::FILETYPE_TEXTFILE && ext.matchNoCase(u"json"))
            return fileinfoclass::FILETYPE_JSON;
        return p->fileType;
    }
    return fileinfoclass::FILETYPE_UNKNOWN;
}

int KyDocuments::getLooksLikeFileType(fileinfoclass &doc)
{
    FileStore store;
    loadFileStoreFromEditSource(doc, store, KyEdit::STORE_FIRST_25_LINES);
    if (store.looksLikeHTML()) return fileinfoclass::FILETYPE_HTML;
    FileStore::LooksLikeClass scan;
    scan.go_Aux(store);
    if (scan.result & FileStore::LooksLikeClass::ResultCss) return fileinfoclass::FILETYPE_CSS;
    if (!(scan.result & FileStore::LooksLikeClass::ResultDecided)) scan.go_Aux(store);
    if (scan.result & FileStore::LooksLikeClass::ResultJson) return fileinfoclass::FILETYPE_JSON;
    if (store.looksLikeJavaScript()) return fileinfoclass::FILETYPE_JAVASCRIPT;
    return -1;
}

bool KyDocuments::looksLikeCSS(fileinfoclass &doc)
{
    if (!doc.editDocument) return false;
    const int64_t n = doc.editDocument->lineCount();
    for (int64_t i = 0; i < n; ++i) {
        const StrStore line(doc.editDocument->lineText(i));
        FileStore::LooksLikeClass scan;
        scan.position = line.c_str();
        const bool answer = scan.go_Line(1);
        if (scan.decided) return answer;
    }
    return false;
}

bool KyDocuments::isXHTML(KyEditDocument *document)
{
    if (!document) return false;
    for (int64_t i = 0; i < 2; ++i) {
        const StrStore line(document->lineText(i));
        if (line.beginsWithNoCase(u"<!doctype", 9) &&
            StrStore(line).getStringStartIndexNoCase(StrStore(u"xhtml"), 0) >= 0)
            return true;
    }
    return false;
}

const char16_t *KyDocuments::getFileTypeName(const fileinfoclass &doc)
{
    const parserclass::List &list = parserclass::schemes();
    if (const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, doc.getFileType(),
                                                                  nullptr))
        return p->description.c_str();
    return doc.getFileType() == fileinfoclass::FILETYPE_JSON ? u"JSON" : u"Unknown";
}

StrStore KyDocuments::getExtension_Default(fileinfoclass &doc)
{
    switch (doc.getFileType()) {
    case fileinfoclass::FILETYPE_CSS: return StrStore(u"css");
    case fileinfoclass::FILETYPE_JAVASCRIPT: return StrStore(u"js");
    case fileinfoclass::FILETYPE_JSON: return StrStore(u"json");
    case fileinfoclass::FILETYPE_TEXT: return StrStore(u"txt");
    default: return looksLikeCSS(doc) ? StrStore(u"css") : defaultFileExtension();
    }
}

namespace {

int detectType(fileinfoclass &d, const parserclass **scheme)
{
    if (d.isWBSource()) return fileinfoclass::FILETYPE_HTML;
    const int forced = d.forcedFileType;
    if (d.requestDescriptor && !d.isFile && d.requestDescriptor->getMediaType().isNotEmpty()) {
        const StrStore &m = d.requestDescriptor->getMediaType();
        if (m.beginsWithNoCase(u"text/html", 9) || m.matchNoCase(u"application/xhtml+xml"))
            return fileinfoclass::FILETYPE_HTML;
        if (m.matchNoCase(u"text/css")) return fileinfoclass::FILETYPE_CSS;
        if (KyEngine::isBound() && KyEngine::PMQGetInteger5EZW(QVE_MEDIA_JSON, m.c_str()) != 0)
            return fileinfoclass::FILETYPE_JSON;
        return forced ? forced : fileinfoclass::FILETYPE_UNKNOWN;
    }
    if (d.isFile) {
        StrStore name;
        d.getFileName(name, fileinfoclass::NAME_STATUS);
        int type = KyDocuments::getFileType(name, scheme, 0);
        if (type != fileinfoclass::FILETYPE_NO_EXTENSION && type != fileinfoclass::FILETYPE_UNKNOWN) return type;
        const StrStore id = noExtensionFileTypeID();
        const parserclass::List &list = parserclass::schemes();
        if (id.isNotEmpty()) {
            if (const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0,
                                                                          id.c_str())) {
                *scheme = p;
                type = p->fileType;
            }
        }
        return forced ? forced : type;
    }
    if (forced) return forced;
    const int looks = KyDocuments::getLooksLikeFileType(d);
    return looks >= 0 ? looks : fileinfoclass::FILETYPE_UNKNOWN;
}

bool gSchemeErrorShown = false;

} // namespace

void KyDocuments::updateWork(fileinfoclass &doc)
{
    if (!doc.editDocument) return;
    doc.editDocument->maxLineLengthToParse = maxLineLengthToParse();
    const parserclass *scheme = nullptr;
    doc.fileType = detectType(doc, &scheme);
    const parserclass::List &list = parserclass::schemes();
    if (!scheme) scheme = parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, doc.fileType, nullptr);
    try {
        if (scheme && (editorFlags40() & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING) &&
            (scheme->parserFlags & parserclass::FLAG_SYNTAX_ON)) {
            doc.editDocument->colorScheme = QStringLiteral("default");
            doc.editDocument->syntaxScheme = scheme->fileType == fileinfoclass::FILETYPE_TEXTFILE
                                                 ? QString()
                                                 : toQString(scheme->shortName);
        } else {
            doc.editDocument->syntaxScheme.clear();
        }
        KySchemes::applyToViews(doc.editDocument);
    } catch (const std::exception &e) {
        if (!gSchemeErrorShown) {
            gSchemeErrorShown = true;
            StrStore text(u"A problem occurred assigning a color and/or syntax scheme. Are the schemes properly "
                          u"installed? Reinstalling the application may help.");
            if (*e.what()) text << u"\n\nMore info: " << e.what();
            KyTaskDialogMBW(nullptr, text, u"Quorvale: Scheme Error", MB_ICONERROR | MB_SETFOREGROUND,
                            u"Error with scheme.", nullptr);
        }
    }
    if (scheme) doc.editDocument->wordDelimiters = toQString(scheme->delimiters);
    if (gMainForm) {
        gMainForm->updateOpenDocuments(&doc, nullptr, 12);
        gMainForm->updateLineHighlighting(&doc);
    }
    updateTab(doc, 0);
    doc.editDocument->maxLineLengthToParse = maxLineLengthToParse();
}

// ---------------------------------------------------------------------------
// code pages

void KyDocuments::setCodePage(fileinfoclass &doc, codepage_t cp, bool force)
{
    if (force) {
        if (doc.editDocument) doc.editDocument->codePage = cp;
        doc.copyCodePage = doc.sourceCodePage = cp;
        return;
    }
    if (doc.copyCodePage != -1 || !doc.editDocument || doc.editDocument->codePage != 0) return;
    doc.editDocument->codePage = cp;
    doc.copyCodePage = cp;
    if (doc.sourceCodePage == -1) doc.sourceCodePage = cp;
}

void KyDocuments::setCodePageEx(fileinfoclass &doc, codepage_t cp, bool bom, unsigned flags)
{
    if (flags & fileinfoclass::CODEPAGE_OF_COPY) {
        doc.copyCodePage = cp;
        doc.copyUsesBom = bom;
    } else {
        doc.sourceCodePage = cp;
        doc.sourceHadBom = bom;
    }
}

bool KyDocuments::setCodePage_Auto(fileinfoclass &doc, codepage_t *out)
{
    codepage_t cp = -1;
    if (!guessCodePage(doc, &cp)) return false;
    if (out) *out = cp;
    setCodePage(doc, cp, false);
    return true;
}

void KyDocuments::updateCopyCodePage(fileinfoclass &doc)
{
    if (doc.sourceCodePage != -1 && doc.copyCodePage == -1) {
        doc.copyCodePage = doc.sourceCodePage;
        doc.copyUsesBom = doc.sourceHadBom;
    }
}

bool KyDocuments::guessCodePage(fileinfoclass &doc, codepage_t *out)
{
    if ((doc.docFlags & fileinfoclass::DOC_CODEPAGE_SETTLED) || doc.sourceCodePage != -1 || !doc.editDocument)
        return false;
    std::string buffer;
    const int64_t n = doc.editDocument->lineCount();
    for (int64_t i = 0; i < n && buffer.size() <= kGuessBytes; ++i) {
        const QString line = doc.editDocument->lineText(i);
        buffer += KyCodePage::toUtf8(reinterpret_cast<const char16_t *>(line.utf16()), size_t(line.size()));
    }
    const codepage_t cp = FileStore::guessCodePageFromStream(buffer.data(), buffer.size(), 0);
    if (cp < 0) return false;
    if (out) *out = cp;
    return true;
}

bool KyDocuments::isSourceUnicode(const fileinfoclass &doc)
{
    if (!doc.editDocument) return false;
    const codepage_t cp = doc.editDocument->codePage;
    return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001 || cp == 65000 || cp == 65001;
}

StrStore &KyDocuments::getSourceCodePageString(const fileinfoclass &doc, StrStore &out, unsigned flags)
{
    if (!(flags & fileinfoclass::CPSTRING_APPEND)) out.reset();
    const codepage_t cp = (flags & fileinfoclass::CPSTRING_OF_COPY) ? doc.copyCodePage : doc.sourceCodePage;
    const char16_t *name = cp >= 0 ? StrStore::getCodePageName(cp) : nullptr;
    if (name && *name) {
        if (flags & fileinfoclass::CPSTRING_BRACKETED)
            out << u" [" << name << u"]";
        else
            out << name;
    }
    if (flags & fileinfoclass::CPSTRING_FULL_STOP) out << u".";
    return out;
}
