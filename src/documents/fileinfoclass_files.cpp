// fileinfoclass and its files: loading with code-page detection and the
// encoding check, saving in a chosen code page, temporary copies, change
// detection and reloading.
//
// A file is read once: detection, the check, the hash and the decoding share
// its bytes, and the text enters the edit document in one step with its own
// line ends, so that saving an unedited document writes the same bytes back.
// Saves go through one function (writeText) onto FileStore's atomic write:
// a failed save leaves the old file as it was.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyJobRunner.h"
#include "base/helpers/KyHelpersHash.h"
#include "base/text/FileStore.h"
#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocumentFiles.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "platform/KyCodePage.h"
#include "platform/KyMemoryStream.h"
#include "platform/KyRegularFile.h"

using namespace KyDocDetail;
using namespace KyDocumentFiles;

namespace {

// Change checks of one document are at least this far apart.
constexpr uint64_t kCheckIntervalMs = 500;
// The engine tool that prepares a preview copy, and the Flags5 bits that ask for it.
constexpr int kPreviewTool = 16;
// A reload stays one undo step away while that step's two copies (the old
// text and the new) come to this much at most; a bigger document lets the old
// text go as the new one comes in, so that a reload costs about the document
// once, as its first open does.
constexpr uint64_t kUndoableReloadBytes = uint64_t(32) << 20;
// displayMessage flags: error, no status-bar text.
constexpr unsigned MESSAGE_ERROR_NO_STATUS = 513;

uint64_t tickMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Write time (nanoseconds) and size of a file; false when it cannot be looked at.
bool statFile(const StrStore &path, int64_t &time, uint64_t &size)
{
    struct stat st {};
    if (::stat(toQString(path).toLocal8Bit().constData(), &st) != 0) return false;
    time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = uint64_t(st.st_size);
    return true;
}

// A free name "<folder>/~qvl_<tag><n>_<name>" (no number first), taken by
// creating the file exclusively so that no one else gets the same name.
StrStore freeCopyName(const fileinfoclass &d, const char16_t *tag)
{
    StrStore full;
    d.getFileName(full, fileinfoclass::NAME_BROWSER_FILE);
    const QFileInfo info(toQString(full));
    for (int n = 0;; ++n) {
        QString name = info.absolutePath() + QStringLiteral("/~qvl_") + QString::fromUtf16(tag);
        if (n) name += QString::number(n);
        name += QLatin1Char('_') + info.fileName();
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return StrStore(name);
        if (!f.exists() || n > 100000) return StrStore(); // the folder refuses new files
    }
}

} // namespace

// ---------------------------------------------------------------------------
// reading and writing bytes

// Opens only a regular file, without blocking on a FIFO or device (the
// descriptor passes to f, which closes it).
bool KyDocumentFiles::openRegular(QFile &f, const char16_t *path, StrStore &error)
{
    KyRegularFile::Kind kind = KyRegularFile::Kind::Missing;
    const int fd = KyRegularFile::openForReading(QFile::encodeName(toQString(path)).constData(), &kind);
    if (fd < 0) {
        const std::u16string refusal = KyRegularFile::refusalText(path, kind);
        if (!refusal.empty())
            error = StrStore(refusal.c_str());
        else
            error = StrStore(u"Cannot open \"")
                    << path << u"\": "
                    << StrStore(QString::fromLocal8Bit(std::strerror(errno)).toStdU16String().c_str());
        return false;
    }
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = StrStore(u"Cannot open \"") << path << u"\": " << f.errorString();
        return false;
    }
    return true;
}

int KyDocumentFiles::readFile(const char16_t *path, QByteArray &bytes, StrStore &error)
{
    const QString name = toQString(path);
    QFileInfo info(name);
    if (!info.exists()) {
        error = StrStore(u"The file \"") << path << u"\" does not exist.";
        return READ_MISSING;
    }
    if (uint64_t(info.size()) > kMaxDocumentBytes) {
        error = StrStore(u"The file \"") << path << u"\" is too large to edit: " << uint64_t(info.size())
                                         << u" bytes (at most " << kMaxDocumentBytes << u").";
        return READ_FAILED;
    }
    QFile f;
    if (!openRegular(f, path, error)) return READ_FAILED;
    bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = StrStore(u"Cannot read \"") << path << u"\": " << f.errorString();
        return READ_FAILED;
    }
    return READ_OK;
}

namespace {

// A code page of one byte a character, decoded a slice at a time: once to
// size the UTF-8 and once into it, so that the bytes, the UTF-8 and a slice
// are held, never the whole text as UTF-16 too.  When every character takes
// one UTF-8 byte (text in ASCII, the usual case) the UTF-8 goes over the
// bytes in place: a slice is read whole before it is written.
bool decodeSingleByteToUtf8(QByteArray &bytes, codepage_t cp)
{
    constexpr size_t kSlice = size_t(1) << 20;
    const size_t n = size_t(bytes.size());
    std::u16string wide(std::min(n, kSlice), u'\0');
    std::string scratch(KyCodePage::utf8Bound(wide.size()), '\0');
    QByteArray utf8;
    char *target = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        const char *p = bytes.constData();
        size_t out = 0;
        for (size_t at = 0; at < n;) {
            const size_t take = std::min(kSlice, n - at);
            const int units = MultiByteToWideChar(cp, 0, p + at, int(take), wide.data(), int(take));
            if (units <= 0) return false;
            size_t invalid = 0;
            char *into = pass == 0 ? scratch.data() : target + out;
            out += KyCodePage::encodeUtf8(wide.data(), size_t(units), into, invalid);
            at += take;
        }
        if (pass == 0) {
            if (out == n) {
                target = bytes.data();
            } else {
                utf8 = QByteArray(qsizetype(out), Qt::Uninitialized);
                target = utf8.data();
            }
        }
    }
    if (target != bytes.constData()) bytes = std::move(utf8);
    return true;
}

} // namespace

bool KyDocumentFiles::decodeToUtf8(QByteArray &bytes, codepage_t cp)
{
    const char *p = bytes.constData();
    const size_t n = size_t(bytes.size());
    auto has = [&](const char *mark, size_t k) { return n >= k && std::memcmp(p, mark, k) == 0; };
    if (cp == 65001) {
        if (has("\xEF\xBB\xBF", 3)) bytes.remove(0, 3);
        return true;
    }
    const size_t skip = (cp == 1200 && has("\xFF\xFE", 2)) || (cp == 1201 && has("\xFE\xFF", 2)) ? 2
                        : FileStore::utf32MarkCodePage(p, n) == cp                               ? 4
                                                                                                 : 0;
    if (n == skip) {
        bytes.clear();
        return true;
    }
    if (skip == 0 && KyCodePage::isSingleByte(cp)) return decodeSingleByteToUtf8(bytes, cp);
    const int units = MultiByteToWideChar(cp, 0, p + skip, int(n - skip), nullptr, 0);
    if (units <= 0) return false;
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(cp, 0, p + skip, int(n - skip), wide.data(), units);
    bytes = QByteArray();
    QByteArray utf8(qsizetype(KyCodePage::utf8Bound(wide.size())), Qt::Uninitialized);
    size_t invalid = 0;
    utf8.truncate(qsizetype(KyCodePage::encodeUtf8(wide.data(), wide.size(), utf8.data(), invalid)));
    utf8.squeeze();
    bytes = std::move(utf8);
    return true;
}

int KyDocumentFiles::writeText(const char16_t *path, KyEditDocument *text, codepage_t cp, bool mark, bool substitute,
                               StrStore &error, bool durable)
{
    FileStore lines;
    const FileStore::PieceSource pieces = KyEdit::textPieces(text, true);
    const flags_t flags = substitute ? FileStore::WriteSubstitute : 0;
    int r = 0;
    if (durable) {
        r = lines.writePieces(path, cp, mark, u"", flags, pieces);
    } else {
        FILE *file = std::fopen(QFile::encodeName(toQString(path)).constData(), "wb");
        if (!file) {
            error = StrStore(u"Cannot open \"")
                    << path << u"\" for writing: "
                    << StrStore(QString::fromLocal8Bit(std::strerror(errno)).toStdU16String().c_str());
            return WRITE_FAILED;
        }
        r = lines.writePieces(file, cp, mark, u"", flags, pieces);
        if (std::fclose(file) != 0 && r == 0) {
            error = StrStore(u"Cannot write \"") << path << u"\".";
            return WRITE_FAILED;
        }
    }
    if (r == 0) return WRITE_OK;
    if (lines.error && lines.error->text) error = *lines.error->text;
    return lines.error && lines.error->number == FileStore::ErrorCannotConvert ? WRITE_UNWRITABLE : WRITE_FAILED;
}

namespace {
constexpr size_t kHashBlockBytes = size_t(1) << 20;
}

uint64_t KyDocumentFiles::hashBytes(const char *bytes, size_t length)
{
    uint32_t c = 0, b = 0;
    size_t at = 0;
    do {
        const size_t n = std::min(length - at, kHashBlockBytes);
        KyStuff::Kyhashlittle2(bytes + at, n, c, b);
        at += n;
    } while (at < length);
    return (uint64_t(b) << 32) | c;
}

bool KyDocumentFiles::hashFile(const StrStore &path, uint64_t &hash)
{
    QFile f;
    StrStore error;
    if (!openRegular(f, path.c_str(), error)) return false;
    const std::unique_ptr<char[]> block(new char[kHashBlockBytes]);
    uint32_t c = 0, b = 0;
    for (;;) {
        // Blocks are filled whole (but the last), as hashBytes cuts them.
        qint64 got = 0;
        while (got < qint64(kHashBlockBytes)) {
            const qint64 n = f.read(block.get() + got, qint64(kHashBlockBytes) - got);
            if (n < 0) return false;
            if (n == 0) break;
            got += n;
        }
        KyStuff::Kyhashlittle2(block.get(), size_t(got), c, b);
        if (got < qint64(kHashBlockBytes)) break;
        if (f.atEnd()) {
            // A file of whole blocks: hashBytes hashes no empty block after them.
            break;
        }
    }
    hash = (uint64_t(b) << 32) | c;
    return true;
}

// ---------------------------------------------------------------------------
// loading

int KyDocuments::load(fileinfoclass &doc, fileinfoclass::LoadArgsClass &args)
{
    doc.exceptionText.reset();
    codepage_t cp = doc.sourceCodePage;
    if (doc.docFlags & fileinfoclass::DOC_DETECT_ON_LOAD) {
        doc.docFlags &= ~fileinfoclass::DOC_DETECT_ON_LOAD;
        cp = -1;
    }
    args.codePage = cp;
    args.errorText = &doc.exceptionText;
    args.editDocument = doc.editDocument;
    args.record = &doc;
    if (load2(args) < 0) return -1;
    doc.sourceCodePage = doc.copyCodePage = doc.editDocument->codePage;
    doc.sourceHadBom = doc.copyUsesBom = (doc.editDocument->preambleFlags & KyEditDocument::PREAMBLE_MARK) != 0;
    doc.editDocument->setModified(false);
    doc.savedStateShown = -1;
    updateForFileSavedStatusChange(doc);
    if (args.path && *args.path) setFileTime(doc, args.path);
    if (doc.isWBSource())
        reset_Handles(doc, fileinfoclass::RESET_RESULTS | fileinfoclass::RESET_REFRESH_VIEWS |
                               fileinfoclass::RESET_REFRESH_IF_MAIN);
    return 0;
}

namespace {

// Keeps the active view's top line and caret over a load.
class ViewKeeper {
public:
    explicit ViewKeeper(KyEditDocument *doc)
    {
        KyEditView *v = gMainForm ? gMainForm->activeEditView() : nullptr;
        if (!v || v->editDocument() != doc) return;
        m_view = v;
        m_top = v->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        m_caret = v->caretOffset();
        doc->beginUpdate();
        m_doc = doc;
    }
    ~ViewKeeper()
    {
        if (!m_view) return;
        m_doc->endUpdate();
        KyEdit::setCursorOffset(m_view, m_caret, KyEdit::OFFSET_CLEAR_SELECTION);
        m_view->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, (unsigned long)m_top);
    }
    ViewKeeper(const ViewKeeper &) = delete;
    ViewKeeper &operator=(const ViewKeeper &) = delete;

private:
    KyEditView *m_view = nullptr;
    KyEditDocument *m_doc = nullptr;
    long m_top = 0;
    int64_t m_caret = 0;
};

void setError(fileinfoclass::LoadArgsClass &args, const StrStore &text, bool append)
{
    if (!args.errorText) return;
    if (append && args.errorText->isNotEmpty()) *args.errorText << u", ";
    if (!append) args.errorText->reset();
    *args.errorText << text;
}

} // namespace

int KyDocuments::load2(fileinfoclass::LoadArgsClass &args)
{
    KyEditDocument *doc = args.editDocument;
    if (!doc) return -2;
    const bool fromPath = args.path && *args.path;
    try {
        QByteArray bytes;
        if (fromPath) {
            StrStore error;
            const int r = readFile(args.path, bytes, error);
            if (r != READ_OK) {
                setError(args, error, false);
                return r == READ_MISSING ? -3 : -1;
            }
        } else if (args.stream && args.stream->size()) {
            bytes = QByteArray(reinterpret_cast<const char *>(args.stream->memory()), qsizetype(args.stream->size()));
        } else if (!args.stream) {
            return -1;
        }
        fileinfoclass *rec = args.record;
        ViewKeeper keep(doc);
        // A flash pending on the old text would light a line of the new one.
        if (prg && prg->vol.flashLines) {
            PointerArrayManagerT<FlashLineClass> &flashes = *prg->vol.flashLines;
            for (uint64_t i = flashes.size(); i-- > 0;)
                if (const FlashLineClass *e = flashes.at(i); e && e->document == doc) flashes.removePointerAtIndex(i);
        }
        // The UTF-16 hint of a web document whose response named utf-16.
        const bool hint = (args.codePage == 1200 || args.codePage == 1201) && rec &&
                          !(rec->docFlags & fileinfoclass::DOC_CODEPAGE_SETTLED) && rec->requestDescriptor &&
                          rec->requestDescriptor->getCharset().matchNoCase(u"utf-16");
        char prefix[1025];
        const size_t k = size_t(std::min<qsizetype>(bytes.size(), 1024));
        std::memcpy(prefix, bytes.constData(), k);
        prefix[k] = 0;
        unsigned marks = 0;
        codepage_t detected = -1;
        // UTF-32's little-endian mark begins like UTF-16's, so it is tested first;
        // it is none of the marks the flags name.
        const codepage_t utf32 = FileStore::utf32MarkCodePage(bytes.constData(), uint64_t(bytes.size()));
        if (utf32 >= 0) {
            detected = utf32;
            marks = fileinfoclass::BOM_NONE;
        } else if (!FileStore::loadWholeFile_SetCodePage(prefix, k, detected, 0, &marks, hint ? 1 : 0)) {
            // Unicode written without a mark holds zero bytes that 8-bit text never has.
            detected = FileStore::unmarkedUnicodeCodePage(bytes.constData(), uint64_t(bytes.size()));
        }
        if (rec) rec->bomFlags = marks;
        codepage_t cp;
        if (hint && (detected == 1200 || detected == 1201))
            cp = detected;
        else if (args.codePage >= 0)
            cp = args.codePage;
        else
            cp = detected >= 0 ? detected : FileStore::fallbackCodePage(bytes.constData(), uint64_t(bytes.size()));
        if (rec) {
            rec->docFlags &= ~fileinfoclass::DOC_ENCODING_CHECK_FAILED;
            KyUnicode::CheckEncodingArgsClass check;
            check.data = reinterpret_cast<const uint8_t *>(bytes.constData());
            check.dataSize = uint64_t(bytes.size());
            check.codePage = cp;
            if (!check.checkEncoding()) {
                rec->docFlags |= fileinfoclass::DOC_ENCODING_CHECK_FAILED;
                if (check.errors && check.errors->isError() && check.errors->text)
                    setError(args, *check.errors->text, true);
                return -4;
            }
        }
        const uint64_t fileHash = fromPath && rec ? hashBytes(bytes.constData(), size_t(bytes.size())) : 0;
        // From here on the bytes are the text, held once.
        if (!decodeToUtf8(bytes, cp)) {
            setError(args, StrStore(u"The text cannot be read in code page ") << StrStore(int32_t(cp)) << u".", false);
            return -1;
        }
        doc->codePage = cp;
        const bool mark = (cp == 65001 && (marks & fileinfoclass::BOM_UTF8)) ||
                          (cp == 1201 && (marks & fileinfoclass::BOM_UTF16BE)) ||
                          (cp == 1200 && (marks & fileinfoclass::BOM_UTF16LE)) || (utf32 >= 0 && cp == utf32);
        doc->preambleFlags = mark ? (doc->preambleFlags | KyEditDocument::PREAMBLE_MARK)
                                  : (doc->preambleFlags & ~KyEditDocument::PREAMBLE_MARK);
        doc->setUtf8Text(std::move(bytes), args.keepUndo);
        if (rec) {
            rec->docFlags |= fileinfoclass::DOC_CODEPAGE_SETTLED;
            rec->longLinesCache = -1;
            if (fromPath) rec->fileHash = fileHash;
        }
        return 0;
    } catch (const std::exception &e) {
        setError(args, StrStore(e.what()), false);
        return -1;
    }
}

// ---------------------------------------------------------------------------
// file state

bool KyDocuments::setFileTime(fileinfoclass &doc, const char16_t *path)
{
    if (!path) return false;
    if (statFile(StrStore(path), doc.fileTime, doc.fileSize)) {
        doc.fileTimeKnown = true;
        return true;
    }
    if (gMainForm) gMainForm->displayMessage(u"fileinfoclass::setFileTime() failed", MESSAGE_ERROR_NO_STATUS);
    doc.fileTime = 0;
    doc.fileSize = 0;
    doc.fileTimeKnown = false;
    return false;
}

int KyDocuments::hasFileTimeChangedEx(fileinfoclass &doc, unsigned flags)
{
    if (!doc.isFile) return 0;
    const uint64_t now = tickMs();
    if (!(flags & fileinfoclass::CHANGE_CHECK_NOW) && doc.lastFileCheckTick != 0 &&
        now - doc.lastFileCheckTick <= kCheckIntervalMs)
        return 0;
    const bool exists = QFileInfo::exists(toQString(doc.rawFileName));
    if (!doc.fileTimeKnown && !((flags & fileinfoclass::CHANGE_FORGET_MISSING) && !exists)) return -1;
    if (!exists) {
        if (!(flags & fileinfoclass::CHANGE_FORGET_MISSING)) return 2;
        if (!doc.fileTimeKnown && doc.fileSize == 0) return 0;
        doc.fileTime = 0;
        doc.fileSize = 0;
        doc.fileTimeKnown = false;
        if (doc.editDocument) doc.editDocument->setModified(true);
        updateForFileSavedStatusChange(doc);
        return 2;
    }
    int64_t time = 0;
    uint64_t size = 0;
    if (!statFile(doc.rawFileName, time, size)) return -1;
    int answer = (time != doc.fileTime || size != doc.fileSize) ? 1 : 0;
    if (answer == 0 && (flags & fileinfoclass::CHANGE_CHECK_NOW)) {
        uint64_t hash = 0;
        if (!hashFile(doc.rawFileName, hash)) return -1;
        if (hash != doc.fileHash) answer = 1;
    }
    doc.lastFileCheckTick = now;
    return answer;
}

bool KyDocuments::hasLongLines(fileinfoclass &doc, bool *computedNow, uint64_t *longestLength, uint64_t *longestLine)
{
    if (computedNow) *computedNow = false;
    if (longestLength) *longestLength = 0;
    if (longestLine) *longestLine = 0;
    if (doc.longLinesCache >= 0) return doc.longLinesCache != 0;
    const int64_t n = doc.editDocument ? doc.editDocument->lineCount() : 0;
    if (computedNow) *computedNow = true;
    if (n == 0) {
        doc.longLinesCache = 0;
        return false;
    }
    const uint64_t limit = uint64_t(maxLineLengthToParse());
    uint64_t best = 0, bestLine = 0;
    KyEditView &e = doc.editDocument->editor();
    for (int64_t i = 0; i < n; ++i) {
        const uint64_t len = uint64_t(e.lineEndOffset(i) - e.lineStartOffset(i));
        if (len > best) {
            best = len;
            bestLine = uint64_t(i) + 1;
        }
    }
    doc.longLinesCache = best > limit ? 1 : 0;
    if (longestLength) *longestLength = best;
    if (longestLine) *longestLine = bestLine;
    return doc.longLinesCache != 0;
}

// ---------------------------------------------------------------------------
// saving

int KyDocuments::saveToFileNormal(fileinfoclass &doc, unsigned mode)
{
    const int r = saveToFileEx(doc, doc.rawFileName.c_str(), doc.sourceCodePage, doc.sourceHadBom,
                               mode & ~fileinfoclass::SAVE_COPY_MODES);
    if (r == 0) updateCopyCodePage(doc);
    return r;
}

int KyDocuments::saveToFileCopy(fileinfoclass &doc)
{
    return saveToFileEx(doc, doc.copyPath.c_str(), doc.copyCodePage, doc.copyUsesBom, fileinfoclass::SAVE_COPY_TO_PATH);
}

int KyDocuments::saveToFileEx(fileinfoclass &doc, const char16_t *path, codepage_t cp, bool writeBom, unsigned mode)
{
    if (!doc.editDocument) return -2;
    doc.exceptionText.reset();
    if (cp == -1) {
        codepage_t guessed = -1;
        if (guessCodePage(doc, &guessed)) {
            cp = guessed;
            if (doc.copyCodePage == -1 && doc.editDocument->codePage == 0) setCodePage(doc, cp, false);
        }
    }
    const bool substitute = (mode & fileinfoclass::SAVE_SUBSTITUTE) != 0;
    if (!(mode & fileinfoclass::SAVE_COPY_MODES)) {
        const StrStore target(path ? path : u"");
        if (target.isEmpty()) {
            doc.exceptionText = StrStore(u"No file name to save to.");
            return -1;
        }
        // Another program's change to our own file is not overwritten unasked.
        if (!(mode & fileinfoclass::SAVE_OVERWRITE) && doc.isFile && doc.fileTimeKnown &&
            target.matchCase(doc.rawFileName) && hasFileTimeChangedEx(doc, fileinfoclass::CHANGE_CHECK_NOW) == 1) {
            doc.exceptionText = StrStore(u"The file \"")
                                << target << u"\" was changed by another program since it was loaded or saved.";
            return fileinfoclass::SAVE_CHANGED_ON_DISK;
        }
        const codepage_t writeCp = cp == -1 ? doc.editDocument->codePage : cp;
        const bool mark = cp == -1 ? false : writeBom;
        StrStore error;
        const int r = writeText(target.c_str(), doc.editDocument, writeCp, mark, substitute, error);
        if (r != WRITE_OK) {
            if (r == WRITE_UNWRITABLE) {
                doc.exceptionText = error;
                return fileinfoclass::SAVE_UNWRITABLE;
            }
            if (doc.exceptionText.isNotEmpty()) doc.exceptionText << u", ";
            doc.exceptionText << error;
            return -1;
        }
        if (mark)
            FileStore::setBOMOutFlagsForCodePage(writeCp, doc.bomFlags);
        else
            doc.bomFlags = 0;
        doc.editDocument->setModified(false);
        updateForFileSavedStatusChange(doc);
        setWBSource(doc, false);
        doc.docFlags &= ~fileinfoclass::DOC_DETACHED_PAGE;
        setFileTime(doc, target.c_str());
        hashFile(target, doc.fileHash);
        doc.lastFileCheckTick = 0;
        return 0;
    }
    return saveCopy(doc, path, cp, writeBom, mode);
}

int KyDocuments::saveCopy(fileinfoclass &doc, const char16_t *path, codepage_t cp, bool writeBom, unsigned mode)
{
    StrStore target(path ? path : u"");
    if (mode & (fileinfoclass::SAVE_COPY_BESIDE | fileinfoclass::SAVE_COPY_PREVIEW)) {
        StrStore &slot = (mode & fileinfoclass::SAVE_COPY_PREVIEW) ? doc.previewCopyPath : doc.validationCopyPath;
        if (slot.isNotEmpty()) QFile::remove(toQString(slot));
        slot.reset();
        if (target.isEmpty()) target = freeCopyName(doc, (mode & fileinfoclass::SAVE_COPY_PREVIEW) ? u"wb" : u"");
        if (target.isEmpty()) {
            doc.exceptionText = StrStore(u"No free name for a temporary copy.");
            return -1;
        }
        slot = target;
    } else if (target.isEmpty()) {
        return -3;
    }
    KyEditDocument *text = doc.editDocument;
    std::unique_ptr<KyEditDocument> copy;
    if ((mode & fileinfoclass::SAVE_COPY_PREVIEW) &&
        (flags5() & interfaceclass::Flags5Bits::PREVIEW_TOOL_MASK) == interfaceclass::Flags5Bits::PATH_MAPPING) {
        copy = std::make_unique<KyEditDocument>();
        KyEdit::set(copy.get(), [&] {
            FileStore lines;
            loadFileStoreFromEditSource(doc, lines, 0);
            return lines;
        }());
        StrStore name;
        doc.getFileName(name, fileinfoclass::NAME_STATUS);
        runToolOnDoc(nullptr, copy.get(), name.c_str(), kPreviewTool);
        text = copy.get();
    }
    if (cp == -1) {
        cp = 65001;
        writeBom = true;
    }
    // A browser reads UTF-16 and UTF-32 only by a byte-order mark, and a copy
    // written without one would show as garbage: the preview gets the text
    // as UTF-8 with its mark instead, which every browser reads as such.
    if ((mode & fileinfoclass::SAVE_COPY_PREVIEW) && (cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001)) {
        cp = 65001;
        writeBom = true;
    }
    StrStore error;
    // The browser's copy is thrown away after use: it need not wait for the disk.
    const int r = writeText(target.c_str(), text, cp, writeBom, (mode & fileinfoclass::SAVE_SUBSTITUTE) != 0, error,
                            !(mode & fileinfoclass::SAVE_COPY_PREVIEW));
    if (r == WRITE_OK) return 0;
    doc.exceptionText = error;
    if (r == WRITE_UNWRITABLE) return fileinfoclass::SAVE_UNWRITABLE;
    KyTDInfo info;
    StrStore quoted(u"\"");
    quoted << target << u"\"";
    StrStore message;
    KySetSaveErrorMessage(message, quoted.c_str(), info, error.c_str());
    KyTaskDialogMBW(nullptr, message, u"Quorvale: Save Failed", MB_ICONERROR, u"Can't save.", &info);
    return -1;
}

// ---------------------------------------------------------------------------
// reloading

bool KyDocuments::reloadKeepsUndo(fileinfoclass &doc, const char16_t *path)
{
    const auto before = doc.editDocument
                            ? uint64_t(doc.editDocument->editor().SendScintilla(QsciScintillaBase::SCI_GETLENGTH))
                            : 0;
    const auto after = uint64_t(std::max<qint64>(0, QFileInfo(toQString(path)).size()));
    return before + after <= kUndoableReloadBytes;
}

int KyDocuments::reload(fileinfoclass &doc)
{
    int result = 0;
    if (doc.isFile) {
        fileinfoclass::LoadArgsClass args;
        const StrStore path(doc.rawFileName);
        args.path = path.c_str();
        args.keepUndo = reloadKeepsUndo(doc, args.path);
        if (load(doc, args) < 0) return -1;
        result = 1;
    } else if (doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty()) {
        result = KyWebFetch::reloadDocument(doc);
        if (result < 0) return result; // the text and its results stay as they were
    }
    reset_Handles(doc, fileinfoclass::RESET_RESULTS | fileinfoclass::RESET_REFRESH_VIEWS);
    return result;
}
