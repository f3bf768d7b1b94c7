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

void fileinfoclass::getFileNameWork(StrStore &out, unsigned flags) const
{
    out.reset();
    if (flags & NAME_FOLDER) {
        const int64_t slash = rawFileName.getCharIndex_FromEnd(u'/');
        if (slash >= 0) out = mid(rawFileName, 0, slash);
    }
    if (flags & NAME_AS_STATUS) flags = NAME_STATUS;
    if (flags & NAME_EXTENSION) KyStuff::getFileNameExtension2(out, rawFileName.c_str(), 0);
    if (flags & NAME_BROWSER_FILE) {
        if (isFile) {
            out = rawFileName;
        } else {
            out = temporaryFolder();
            out << u"/" << recordNumber(this) << u".html";
        }
    }
    bool urlStep = (flags & NAME_URL) != 0;
    if (flags & NAME_FILE) {
        if (urlStep && !isFile && requestDescriptor && requestDescriptor->url.isNotEmpty()) {
            StrStore full;
            getFileNameWork(full, NAME_PATH | NAME_URL | NAME_NO_UNTITLED);
            StrStore seg = lastSegment(full);
            out = full.endsWithCase(u"/") ? StrStore() : seg;
        } else {
            StrStore full;
            getFileNameWork(full, NAME_PATH | (flags & NAME_NO_UNTITLED));
            out = fileNamePart(full);
        }
        urlStep = false;
    }
    if (flags & NAME_PATH) {
        out = rawFileName;
        if (rawFileName.isEmpty() && !(flags & NAME_NO_UNTITLED)) out = StrStore(u"[Untitled]");
    }
    if (urlStep && !isFile) {
        if (isWBSource()) {
            out = basehref;
        } else if (requestDescriptor) {
            const fileinfoextraclass &r = *requestDescriptor;
            if ((flags & NAME_REDIRECT) && r.reportsRedirection() && r.redirectLocation.isNotEmpty())
                out = r.redirectLocation;
            else if (r.url.isNotEmpty())
                out = r.url;
        }
    }
    if (!(flags & NAME_SHORT)) return;
    if (isWBSource()) {
        out = StrStore(u"WB Source");
    } else if (isFile) {
        getFileNameWork(out, NAME_FILE);
    } else if (requestDescriptor && requestDescriptor->url.isNotEmpty()) {
        const StrStore &url = requestDescriptor->url;
        out = lastSegment(url);
        if (out.isEmpty() || out.length() > kShortUrlChars) {
            out = StrStore(u"...");
            const size_t from = url.length() > kShortUrlChars ? url.length() - kShortUrlChars : 0;
            out.append(url.c_str() + from, int64_t(url.length() - from));
        }
    } else {
        out.reset();
    }
    if (out.isEmpty()) getFileNameWork(out, NAME_FILE);
    if (!(flags & NAME_NO_STARS) && editDocument && editDocument->isModified()) out << u"**";
}

StrStore &fileinfoclass::getFileName2(StrStore &out, unsigned flags) const
{
    out.reset();
    if (!(flags & NAME2_QUOTED)) return out;
    StrStore part;
    if (!isFile && requestDescriptor && requestDescriptor->url.isNotEmpty()) {
        out << u"\"" << getFileName(part, NAME_SHORT | NAME_NO_STARS) << u"\" [" << getFileName(part, NAME_STATUS)
            << u"]";
    } else {
        out << u"\"" << getFileName(part, NAME_FILE) << u"\"";
    }
    return out;
}

void fileinfoclass::setFileName(const KyStuff::StringBase &name)
{
    lastFileCheckTick = 0;
    rawFileName = name;
    isFile = rawFileName.isNotEmpty();
}

bool fileinfoclass::fileExists() const { return isFile && QFileInfo::exists(toQString(rawFileName)); }

bool fileinfoclass::isURL() const { return !isFile && requestDescriptor && requestDescriptor->url.isNotEmpty(); }

const StrStore &fileinfoclass::getFullTarget() const
{
    return (requestDescriptor && requestDescriptor->url.isNotEmpty()) ? requestDescriptor->url : rawFileName;
}

const StrStore &fileinfoclass::getFullTarget_WithRedirect() const
{
    if (!requestDescriptor) return rawFileName;
    if (requestDescriptor->redirectLocation.isNotEmpty()) return requestDescriptor->redirectLocation;
    if (requestDescriptor->url.isNotEmpty()) return requestDescriptor->url;
    return rawFileName;
}

namespace {
bool tabColorFromResults(const fileinfoclass &d)
{
    return (flags5() & interfaceclass::Flags5Bits::TAB_COLORS) &&
           !(d.docFlags & fileinfoclass::DOC_CHANGED_SINCE_RESULTS) && d.resultHandle >= 0;
}
} // namespace

void fileinfoclass::setWBSource(bool on)
{
    if (on && !isWBSource()) {
        docFlags |= DOC_WB_SOURCE;
        if (!tabColorFromResults(*this) && tabColor == buttonFace()) tabColor = bgr(WB_SOURCE_TAB_COLOR);
        if (editDocument) editDocument->setReadOnly(false);
    } else if (!on && isWBSource()) {
        docFlags &= ~DOC_WB_SOURCE;
        if (!tabColorFromResults(*this) && tabColor == bgr(WB_SOURCE_TAB_COLOR)) tabColor = buttonFace();
        update();
        updateTab(0);
    }
}

// ---------------------------------------------------------------------------
// file types

int fileinfoclass::getFileType(const KyStuff::StringBase &name, const parserclass **scheme, unsigned flags)
{
    if (scheme) *scheme = nullptr;
    if (name.isEmpty()) return FILETYPE_UNKNOWN;
    StrStore ext;
    KyStuff::getFileNameExtension2(ext, name.c_str(),
                                   (flags & TYPE_LAST_SEGMENT)
                                       ? KyStuff::EXT_URL | KyStuff::EXT_LAST_SEGMENT | KyStuff::EXT_SKIP_LANGUAGE
                                       : KyStuff::EXT_URL | KyStuff::EXT_SKIP_LANGUAGE);
    const parserclass::List &list = parserclass::schemes();
    if (ext.isEmpty()) {
        if (!(flags & TYPE_NO_EXTENSION_SCHEME)) return FILETYPE_NO_EXTENSION;
        const StrStore id = noExtensionFileTypeID();
        const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_SHORT_NAME, 0, id.c_str());
        return p ? p->fileType : -1;
    }
    for (uint64_t i = 0; i < list.size(); ++i) {
        const parserclass *p = list.at(i);
        if (!p || (p->parserFlags & parserclass::FLAG_SKIP_IN_LOOKUP)) continue;
        if (StrStore::getStringIndexWithDelimNoCase(p->fileExtensions.c_str(), ext.c_str(), u',', 0) < 0) continue;
        if (scheme) *scheme = p;
        if (p->fileType == FILETYPE_TEXTFILE && ext.matchNoCase(u"json")) return FILETYPE_JSON;
        return p->fileType;
    }
    return FILETYPE_UNKNOWN;
}

int fileinfoclass::getLooksLikeFileType()
{
    FileStore store;
    loadFileStoreFromEditSource(store, KyEdit::STORE_FIRST_25_LINES);
    if (store.looksLikeHTML()) return FILETYPE_HTML;
    FileStore::LooksLikeClass scan;
    scan.go_Aux(store);
    if (scan.result & FileStore::LooksLikeClass::ResultCss) return FILETYPE_CSS;
    if (!(scan.result & FileStore::LooksLikeClass::ResultDecided)) scan.go_Aux(store);
    if (scan.result & FileStore::LooksLikeClass::ResultJson) return FILETYPE_JSON;
    if (store.looksLikeJavaScript()) return FILETYPE_JAVASCRIPT;
    return -1;
}

bool fileinfoclass::looksLikeCSS()
{
    if (!editDocument) return false;
    const int64_t n = editDocument->lineCount();
    for (int64_t i = 0; i < n; ++i) {
        const StrStore line(editDocument->lineText(i));
        FileStore::LooksLikeClass scan;
        scan.position = line.c_str();
        const bool answer = scan.go_Line(1);
        if (scan.decided) return answer;
    }
    return false;
}

bool fileinfoclass::isXHTML(KyEditDocument *document)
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

const char16_t *fileinfoclass::getFileTypeName() const
{
    const parserclass::List &list = parserclass::schemes();
    if (const parserclass *p = parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, getFileType(),
                                                                  nullptr))
        return p->description.c_str();
    return getFileType() == FILETYPE_JSON ? u"JSON" : u"Unknown";
}

StrStore fileinfoclass::getExtension_Default()
{
    switch (getFileType()) {
    case FILETYPE_CSS: return StrStore(u"css");
    case FILETYPE_JAVASCRIPT: return StrStore(u"js");
    case FILETYPE_JSON: return StrStore(u"json");
    case FILETYPE_TEXT: return StrStore(u"txt");
    default: return looksLikeCSS() ? StrStore(u"css") : defaultFileExtension();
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
        int type = fileinfoclass::getFileType(name, scheme, 0);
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
    const int looks = d.getLooksLikeFileType();
    return looks >= 0 ? looks : fileinfoclass::FILETYPE_UNKNOWN;
}

bool gSchemeErrorShown = false;

} // namespace

void fileinfoclass::updateWork()
{
    if (!editDocument) return;
    editDocument->maxLineLengthToParse = maxLineLengthToParse();
    const parserclass *scheme = nullptr;
    fileType = detectType(*this, &scheme);
    const parserclass::List &list = parserclass::schemes();
    if (!scheme) scheme = parserclass::getParserClassPointer(&list, parserclass::BY_FILE_TYPE, fileType, nullptr);
    try {
        if (scheme && (editorFlags40() & prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING) &&
            (scheme->parserFlags & parserclass::FLAG_SYNTAX_ON)) {
            editDocument->colorScheme = QStringLiteral("default");
            editDocument->syntaxScheme = scheme->fileType == FILETYPE_TEXTFILE ? QString()
                                                                               : toQString(scheme->shortName);
        } else {
            editDocument->syntaxScheme.clear();
        }
        KySchemes::applyToViews(editDocument);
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
    if (scheme) editDocument->wordDelimiters = toQString(scheme->delimiters);
    if (gMainForm) {
        gMainForm->updateOpenDocuments(this, nullptr, 12);
        gMainForm->updateLineHighlighting(this);
    }
    updateTab(0);
    editDocument->maxLineLengthToParse = maxLineLengthToParse();
}

// ---------------------------------------------------------------------------
// code pages

void fileinfoclass::setCodePage(codepage_t cp, bool force)
{
    if (force) {
        if (editDocument) editDocument->codePage = cp;
        copyCodePage = sourceCodePage = cp;
        return;
    }
    if (copyCodePage != -1 || !editDocument || editDocument->codePage != 0) return;
    editDocument->codePage = cp;
    copyCodePage = cp;
    if (sourceCodePage == -1) sourceCodePage = cp;
}

void fileinfoclass::setCodePageEx(codepage_t cp, bool bom, unsigned flags)
{
    if (flags & CODEPAGE_OF_COPY) {
        copyCodePage = cp;
        copyUsesBom = bom;
    } else {
        sourceCodePage = cp;
        sourceHadBom = bom;
    }
}

bool fileinfoclass::setCodePage_Auto(codepage_t *out)
{
    codepage_t cp = -1;
    if (!guessCodePage(&cp)) return false;
    if (out) *out = cp;
    setCodePage(cp, false);
    return true;
}

void fileinfoclass::updateCopyCodePage()
{
    if (sourceCodePage != -1 && copyCodePage == -1) {
        copyCodePage = sourceCodePage;
        copyUsesBom = sourceHadBom;
    }
}

bool fileinfoclass::guessCodePage(codepage_t *out)
{
    if ((docFlags & DOC_CODEPAGE_SETTLED) || sourceCodePage != -1 || !editDocument) return false;
    std::string buffer;
    const int64_t n = editDocument->lineCount();
    for (int64_t i = 0; i < n && buffer.size() <= kGuessBytes; ++i) {
        const QString line = editDocument->lineText(i);
        buffer += KyCodePage::toUtf8(reinterpret_cast<const char16_t *>(line.utf16()), size_t(line.size()));
    }
    const codepage_t cp = FileStore::guessCodePageFromStream(buffer.data(), buffer.size(), 0);
    if (cp < 0) return false;
    if (out) *out = cp;
    return true;
}

bool fileinfoclass::isSourceUnicode() const
{
    if (!editDocument) return false;
    const codepage_t cp = editDocument->codePage;
    return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001 || cp == 65000 || cp == 65001;
}

StrStore &fileinfoclass::getSourceCodePageString(StrStore &out, unsigned flags) const
{
    if (!(flags & CPSTRING_APPEND)) out.reset();
    const codepage_t cp = (flags & CPSTRING_OF_COPY) ? copyCodePage : sourceCodePage;
    const char16_t *name = cp >= 0 ? StrStore::getCodePageName(cp) : nullptr;
    if (name && *name) {
        if (flags & CPSTRING_BRACKETED)
            out << u" [" << name << u"]";
        else
            out << name;
    }
    if (flags & CPSTRING_FULL_STOP) out << u".";
    return out;
}
