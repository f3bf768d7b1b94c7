// The report's files: page names and links, the set-up when a job starts
// (name, write check, old pages, style sheet, footer), the atomic page
// writer, the manifest of what a report wrote, and opening a report.
//
// A file the report did not write is never deleted or replaced: the
// manifest (or, for a page, the head comment every page begins with) must
// show it to be ours.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <tuple>

#include "app/BatchWizClass.h"
#include "app/KyShippedData.h"
#include "app/dialogs/KyMessageService.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchReportImpl.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

using namespace BatchReportDetail;

namespace {
// The exception text of a report started without a file name.
constexpr const char16_t *kErrNoReportName = u"2018101500";
// Both tables are indexed by -page - 2, so their order must follow the page constants: page -4
// takes entry 2, "_DPT" as a file of its own or "#duppagetitlereport" inside a single-page report.
// The clean-up of old pages matches names against the suffixes too.
constexpr const char16_t *kPageSuffixes[] = {u"_MLR", u"_imsgs", u"_DPT", u"_DMD", u"_bymsg"}; // pages -2 .. -6
constexpr const char16_t *kPageAnchors[] = {u"#masterlinkreport", u"#importantmsgs", u"#duppagetitlereport",
                                            u"#dupmetadescreport", u"#bymessagereport"};
// Every page begins with these bytes after its byte-order mark.
constexpr char kHeadStart[] = "<!DOCTYPE html>\n\n<!-- Created by Quorvale ";

// Guards g_lastReport, which set-up writes once the report file has passed its check and
// reports_GetLastReportFilename copies.
std::mutex g_lastReportMutex;
StrStore g_lastReport; // the last report a job of this process named

bool startsWithNoCaseAscii(const StrStore &s, const char16_t *prefix)
{
    return s.beginsWithNoCase(prefix, std::char_traits<char16_t>::length(prefix));
}

// A name the file system refuses for its length: the whole path, or one of
// its parts (the page names add a few characters to the report's).
bool pathTooLong(const StrStore &name)
{
    // The system's limits count bytes of the encoded name, not UTF-16 units, so the name is
    // encoded before it is measured. PATH_MAX includes the closing null, hence ">=", while
    // NAME_MAX does not, hence ">".
    const QByteArray path = QFile::encodeName(toQString(name));
    if (path.size() >= PATH_MAX) return true;
    for (const QByteArray &part : path.split('/'))
        if (part.size() > NAME_MAX) return true;
    return false;
}
} // namespace

// ---- shared helpers ----------------------------------------------------------------------------

namespace {
// A local path that a file URL holds unchanged and that needs no escaping
// in an attribute: letters, digits, "-", "_", "." and "/", no segment that
// starts with a dot, and not "//" first (a host).
bool encodesAsItself(const StrStore &path)
{
    const char16_t *p = path.c_str();
    const size_t n = path.length();
    // The first character is known to be "/" from here on, so a "." is never met at index 0 and
    // the look back at p[i - 1] below stays inside the text.
    if (n < 2 || p[0] != u'/' || p[1] == u'/') return false;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // A dot counts as plain unless it opens a segment: "/a/b.html" passes, while "/a/../b" and
        // "/a/.x" are left to QUrl.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'/' || (c == u'.' && p[i - 1] != u'/');
        if (!plain) return false;
    }
    return true;
}
} // namespace

namespace BatchReportDetail {
// Quotes stay as they are in running text; escAttr escapes them as well. appendEscaped repeats
// both rules for plain ASCII, so a change to either belongs there too.
StrStore &escText(StrStore &out, const KyStuff::StringBase &text)
{
    KyStuff::replaceHTMLSpecialCharsEx(out, text.c_str(), nullptr, KyStuff::ESCAPE_KEEP_QUOT);
    return out;
}

StrStore &escAttr(StrStore &out, const KyStuff::StringBase &text)
{
    KyStuff::replaceHTMLSpecialCharsEx(out, text.c_str(), nullptr, KyStuff::ESCAPE_APOS);
    return out;
}

// An empty result means "show as plain text": empty input, a URL that does not parse, a path that
// stat cannot find, or text that is neither an http, https or file URL nor an absolute path. A
// caller that passes exists as true vouches for the file and saves the stat.
StrStore hrefFor(const StrStore &text, bool exists)
{
    StrStore href;
    if (text.isEmpty()) return href;
    QString url;
    if (startsWithNoCaseAscii(text, u"http:") || startsWithNoCaseAscii(text, u"https:") ||
        startsWithNoCaseAscii(text, u"file:")) {
        const QUrl parsed(toQString(text));
        if (!parsed.isValid()) return href;
        url = QString::fromUtf8(parsed.toEncoded());
    } else if (text.c_str()[0] == u'/') {
        // A file target's heading asks: one stat (none for the file its
        // results were just read from), and no URL parse for a path that
        // encodes as itself.
        if (!exists) {
            struct stat st;
            if (::stat(QFile::encodeName(toQString(text)).constData(), &st) != 0) return href;
        }
        if (encodesAsItself(text)) {
            href = u"file://";
            href << text;
            return href;
        }
        url = QString::fromUtf8(QUrl::fromLocalFile(toQString(text)).toEncoded());
    } else {
        return href;
    }
    escAttr(href, StrStore(url));
    return href;
}

// Works the address out afresh on each call; Impl::linkHtml does the same job through the report's
// cache.
StrStore &htmlLink(StrStore &out, const StrStore &text, bool asLink)
{
    return htmlLinkWith(out, text, asLink ? hrefFor(text) : StrStore());
}

StrStore &htmlLinkWith(StrStore &out, const StrStore &text, const StrStore &href)
{
    // The href is the address percent-encoded (a valid URL), the text as written.
    if (href.isEmpty()) return escText(out, text);
    // The text is escaped into a string of its own before out is reset, so on this path out and
    // text may be the same object.
    StrStore shown;
    escText(shown, text);
    out.reset();
    out << u"<a href=\"" << href << u"\">" << shown << u"</a>";
    return out;
}

// Copies the leading ASCII run by narrowing and gives the encoder the rest. For "aé" the first
// loop writes one byte and stops at i = 1, the encoder adds two, and the final resize leaves three
// bytes appended.
void appendUtf8(QByteArray &to, QStringView text)
{
    const qsizetype n = text.size();
    if (n == 0) return;
    qsizetype at = to.size();
    // Enough for pure ASCII, one byte for each unit; the buffer grows again below if the loop
    // stops early.
    to.resize(at + n);
    char *dst = to.data() + at;
    qsizetype i = 0;
    for (; i < n && text[i].unicode() < 0x80; ++i)
        dst[i] = char(text[i].unicode());
    if (i == n) return;
    // The rest through the page's encoder (stateless: a lone surrogate is
    // encoded as the encoder does on its own).
    thread_local QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QStringView rest = text.sliced(i);
    at += i;
    // requiredSpace is an upper bound, so the last resize cuts the array back to where the encoder
    // stopped.
    to.resize(at + utf8.requiredSpace(rest.size()));
    char *end = utf8.appendToBuffer(to.data() + at, rest);
    to.resize(qsizetype(end - to.data()));
}

void appendNumber(QByteArray &to, uint64_t v)
{
    // The longest values take 20 characters, the largest unsigned number or the smallest signed
    // one with its minus sign, so to_chars cannot run out of room here or in appendSigned.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    to.append(digits, qsizetype(r.ptr - digits));
}

void appendSigned(QByteArray &to, int64_t v)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    to.append(digits, qsizetype(r.ptr - digits));
}

// Gives the same bytes as escText or escAttr followed by UTF-8 encoding, without a string in
// between when the text is ASCII. For "a<b&c" the first pass finds 5 characters and 3 + 4 extra,
// and the second fills exactly 12 bytes.
void appendEscaped(QByteArray &to, const KyStuff::StringBase &text, bool attribute, bool valid)
{
    const char16_t *p = text.c_str();
    size_t n = text.length();
    // Plain ASCII is escaped here, measured first and then written in place;
    // anything else takes the escaper's own way.
    size_t extra = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == 0) { // the escaper ends the text there
            n = i;
            break;
        }
        // One character beyond ASCII sends the whole text through the general escaper. Nothing has
        // been added to the output yet, so the early return leaves no half-written text behind.
        if (c >= 0x80) {
            StrStore esc;
            if (attribute)
                escAttr(esc, text);
            else
                escText(esc, text);
            if (valid) KyUnicode::convertToValidUTF16(esc);
            appendUtf8(to, QStringView(esc.c_str(), qsizetype(esc.length())));
            return;
        }
        // Each amount is the length of the entity less the one character it replaces: "&amp;" is 5
        // bytes, so 4 extra. These must agree with the put calls below, which write without a
        // bounds check.
        switch (c) {
        case u'&': extra += 4; break;
        case u'<':
        case u'>': extra += 3; break;
        case u'"': extra += attribute ? 5 : 0; break;
        case u'\'': extra += attribute ? 4 : 0; break;
        default: break;
        }
    }
    const qsizetype start = to.size();
    to.resize(start + qsizetype(n + extra));
    char *d = to.data() + start;
    auto put = [&d](const char *s, size_t k) {
        std::memcpy(d, s, k);
        d += k;
    };
    // Escaped characters continue the loop and the others break out to the last line. With valid
    // set, a character whose entry in the map is zero is written as "?", one byte for one, so the
    // measured size still holds.
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        switch (c) {
        case u'&': put("&amp;", 5); continue;
        case u'<': put("&lt;", 4); continue;
        case u'>': put("&gt;", 4); continue;
        case u'"':
            if (attribute) {
                put("&quot;", 6);
                continue;
            }
            break;
        case u'\'':
            if (attribute) {
                put("&#39;", 5);
                continue;
            }
            break;
        default: break;
        }
        *d++ = valid && !UniCodeRangeClass::map[c] ? '?' : char(c);
    }
}

// The word follows the number directly, so one and many must bring their own leading space. Zero
// takes the plural form.
StrStore plural(uint64_t n, const char16_t *one, const char16_t *many)
{
    StrStore s;
    s << n << (n == 1 ? one : many);
    return s;
}
} // namespace BatchReportDetail

// The answer for a text is kept, an empty one included, so a path that was missing at the first
// request stays unlinked until the cache is emptied. The reference points into the cache and must
// be used before another call, which may clear it.
const StrStore &BatchReport::Impl::hrefOf(const StrStore &text)
{
    constexpr size_t kMaxCached = 50000;
    const std::u16string_view key(text.c_str(), text.length());
    const auto it = hrefCache.find(key);
    if (it != hrefCache.end()) return it->second;
    // A full cache is emptied whole; no record of use is kept, and later requests fill it again.
    if (hrefCache.size() >= kMaxCached) hrefCache.clear();
    return hrefCache.emplace(std::u16string(key), hrefFor(text)).first->second;
}

// Caches the finished link as UTF-8, ready to append to a page. The reference has the same short
// life as the one from hrefOf.
const QByteArray &BatchReport::Impl::linkBytesOf(const StrStore &text)
{
    constexpr size_t kMaxCached = 50000;
    const std::u16string_view key(text.c_str(), text.length());
    const auto it = linkBytesCache.find(key);
    if (it != linkBytesCache.end()) return it->second;
    if (linkBytesCache.size() >= kMaxCached) linkBytesCache.clear();
    StrStore html;
    linkHtml(html, text, true);
    KyUnicode::convertToValidUTF16(html);
    QByteArray bytes;
    appendUtf8(bytes, QStringView(html.c_str(), qsizetype(html.length())));
    return linkBytesCache.emplace(std::u16string(key), std::move(bytes)).first->second;
}

StrStore &BatchReport::Impl::linkHtml(StrStore &out, const StrStore &text, bool asLink)
{
    // A named empty string lets both arms of the choice below be const references, so the cached
    // address is passed on without a copy.
    static const StrStore none;
    return htmlLinkWith(out, text, asLink ? hrefOf(text) : none);
}

// ---- the writer ----------------------------------------------------------------------------------

bool BatchReportFileWriter::begin(const StrStore &path, bool byteOrderMark)
{
    // Drops a page still open in this writer, closing and removing its temporary file. It also
    // leaves m_fd at -1, without which the loop below would not try to open anything.
    cancel();
    m_path = path;
    m_failed = false;
    m_errno = 0;
    m_first = true;
    m_byteOrderMark = byteOrderMark;
    const QString name = toQString(path);
    m_target = QFile::encodeName(name);
    // A folder in the page's place is found by the rename, which fails on it.
    // A name of ours in the report's folder, created exclusively; a page is as
    // readable as any file the user makes (the mode goes through the umask).
    static std::atomic<uint64_t> counter{0};
    // The folder and process part of the name, made once for the pages of
    // one folder (an absolute name's folder is its text before the last '/').
    const qsizetype slash = m_target.startsWith('/') ? m_target.lastIndexOf('/') : -1;
    // A relative name has slash at -1 and takes its folder from QFileInfo each time. For
    // "/r/out3.html" the folder is "/r" and the prefix is "/r/", kTempPrefix, the process number
    // and a dash; "/r/out4.html" then reuses it.
    if (slash < 0 || m_tempPrefix.isEmpty() || QByteArrayView(m_target).first(slash) != m_tempFolder) {
        m_tempFolder = slash < 0 ? QByteArray() : m_target.first(slash);
        m_tempPrefix = QFile::encodeName(QFileInfo(name).absolutePath()) + '/' + kTempPrefix +
                       QByteArray::number(qint64(::getpid())) + '-';
    }
    // The counter is shared by all writers of the process, so two threads never pick the same
    // number. A leftover file with the same name gives EEXIST and the next number is tried, up to
    // 100 times; another error would come back for each number, so it ends the loop. The file lies
    // in the page's own folder because rename cannot cross file systems.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = m_tempPrefix + QByteArray::number(counter.fetch_add(1)) + ".tmp";
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_errno = errno;
        m_failed = true;
        m_temp.clear();
        return false;
    }
    return true;
}

// A write may take part of the bytes, so the loop goes on from where it stopped and repeats a call
// cut short by a signal. The first error sticks in m_failed: later calls write nothing and return
// false until begin resets it.
bool BatchReportFileWriter::writeAll(const char *bytes, qsizetype size)
{
    while (size > 0 && !m_failed) {
        const ssize_t n = ::write(m_fd, bytes, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is counted as a full disk; otherwise the
            // loop would never end.
            m_errno = n < 0 ? errno : ENOSPC;
            m_failed = true;
            break;
        }
        bytes += n;
        size -= qsizetype(n);
    }
    return !m_failed;
}

// Writes many buffers with few system calls, at most IOV_MAX at a time. The entries are altered as
// they are used up, so the caller must not rely on the array afterwards.
bool BatchReportFileWriter::writeAllVec(iovec *vec, int count)
{
    while (count > 0 && !m_failed) {
        const ssize_t n = ::writev(m_fd, vec, std::min(count, IOV_MAX));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_errno = n < 0 ? errno : ENOSPC;
            m_failed = true;
            break;
        }
        // Past what was written; a piece written in part goes on from there.
        size_t done = size_t(n);
        // With pieces of 10, 20 and 30 bytes and 25 written, the first piece is dropped and done
        // falls to 15. The second is then moved on by 15 and keeps 5 bytes, and the third is
        // untouched.
        while (count > 0 && done >= vec->iov_len) {
            done -= vec->iov_len;
            ++vec;
            --count;
        }
        if (count > 0) {
            vec->iov_base = static_cast<char *>(vec->iov_base) + done;
            vec->iov_len -= done;
        }
    }
    return !m_failed;
}

// The entries point into the pieces and into m_bytes, so neither may change until the write is
// over.
bool BatchReportFileWriter::writePieces(const std::vector<QByteArray> &pieces)
{
    if (m_fd < 0) return false;
    startBytes();
    std::vector<iovec> vec;
    vec.reserve(pieces.size() + 1);
    auto add = [&vec](const QByteArray &b) {
        if (!b.isEmpty()) vec.push_back({const_cast<char *>(b.constData()), size_t(b.size())});
    };
    // Bytes still waiting from earlier calls, or the byte-order mark just added, go first to keep
    // the page in order.
    add(m_bytes);
    for (const QByteArray &piece : pieces)
        add(piece);
    const bool ok = writeAllVec(vec.data(), int(vec.size()));
    m_bytes.resize(0);
    return ok;
}

// Appends the lines to what out already holds, measuring first so that the array grows once. A
// null line still gives an empty line, and each line ends in CR LF.
void BatchReportFileWriter::encodeLines(QByteArray &out, const FileStore &lines, QStringEncoder &utf8)
{
    const uint64_t n = lines.size();
    qsizetype need = out.size();
    for (uint64_t i = 0; i < n; ++i) {
        const StrStore *line = lines.at(i);
        // An upper bound for the line plus two bytes for its ending; the surplus is cut off at the
        // end.
        need += (line ? utf8.requiredSpace(qsizetype(line->length())) : 0) + 2;
    }
    const qsizetype start = out.size();
    out.resize(need);
    char *at = out.data() + start;
    for (uint64_t i = 0; i < n; ++i) {
        const StrStore *line = lines.at(i);
        if (line) at = utf8.appendToBuffer(at, QStringView(line->c_str(), qsizetype(line->length())));
        *at++ = '\r';
        *at++ = '\n';
    }
    out.resize(qsizetype(at - out.data()));
}

// Small additions stay in memory until a chunk is full or force is set. With nothing to write it
// still reports an earlier failure.
bool BatchReportFileWriter::flushPending(bool force)
{
    if (m_bytes.isEmpty() || (!force && m_bytes.size() < kWriteChunk)) return !m_failed;
    const bool ok = writeAll(m_bytes.constData(), m_bytes.size());
    m_bytes.resize(0); // keeps its capacity for the rest of the page
    return ok;
}

// Puts the mark into the waiting bytes ahead of the first content, once per page. A page that
// never gets any bytes gets no mark either.
void BatchReportFileWriter::startBytes()
{
    if (m_first && m_byteOrderMark) m_bytes.append("\xEF\xBB\xBF", 3);
    m_first = false;
}

bool BatchReportFileWriter::appendBytes(const char *bytes, qsizetype size)
{
    if (m_fd < 0) return false;
    startBytes();
    m_bytes.append(bytes, size);
    return flushPending(false);
}

// Ends the page and closes its file. If it succeeds and temp is given, the finished temporary file
// passes to the caller, who must publish or discard it; in all other cases it is removed here.
bool BatchReportFileWriter::finish(int64_t *size, int64_t *mtimeMs, QByteArray *temp)
{
    if (m_fd < 0) return false;
    bool ok = flushPending(true);
    struct stat st {};
    // Asked after the last write, so the figures are those of the whole file. A rename changes
    // neither of them, which lets the manifest use them later.
    if (ok && (size || mtimeMs)) {
        ok = ::fstat(m_fd, &st) == 0;
        if (!ok) m_errno = errno;
        if (size) *size = int64_t(st.st_size);
        // Whole milliseconds, the rest cut off: 5 seconds and 250999999 nanoseconds become 5250.
        if (mtimeMs) *mtimeMs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
    // Some file systems report a failed write only at close, so an error here fails the page as
    // well.
    if (::close(m_fd) != 0 && ok) {
        m_errno = errno;
        ok = false;
    }
    m_fd = -1;
    if (ok && temp)
        *temp = m_temp;
    else
        ::unlink(m_temp.constData());
    m_temp.clear();
    return ok;
}

// For a file that stands alone, such as the manifest. Pages use finish and wait to be renamed
// together.
bool BatchReportFileWriter::commit(int64_t *size, int64_t *mtimeMs)
{
    QByteArray temp;
    return finish(size, mtimeMs, &temp) && publish(temp, m_path);
}

// Takes over the temporary file in both outcomes: it is renamed or, if that fails, removed, so the
// caller must not discard it again.
bool BatchReportFileWriter::publish(const QByteArray &temp, const StrStore &path)
{
    // rename(2) replaces the old file in one step.
    if (std::rename(temp.constData(), QFile::encodeName(toQString(path)).constData()) == 0) return true;
    ::unlink(temp.constData());
    return false;
}

void BatchReportFileWriter::discard(const QByteArray &temp)
{
    // A page that failed has an empty name here, its file being gone already.
    if (!temp.isEmpty()) ::unlink(temp.constData());
}

// May be called at any time and more than once: the waiting bytes are dropped, and without an open
// file nothing else happens.
void BatchReportFileWriter::cancel()
{
    m_bytes.resize(0);
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temp.constData());
    m_temp.clear();
}

// ---- the page writer's thread ----------------------------------------------------------------------

BatchReportPageWriter::~BatchReportPageWriter()
{
    // Done while the threads still run, so that the temporary file of a page left open is removed
    // by its own lane.
    cancel();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a thread between its test and its sleep cannot miss it. A
        // thread leaves only once its queue is empty, so everything already queued is still
        // carried out before the join.
        m_stop = true;
    }
    for (Lane &lane : m_lanes) {
        lane.wake.notify_one();
        if (lane.thread.joinable()) lane.thread.join();
    }
}

// Hands one operation to the lane of the current page. All operations of a page carry the same seq
// and go to the same lane, which keeps them in order. With wake false the lane may sleep on until
// a later operation wakes it.
void BatchReportPageWriter::push(Op &&op, bool wake)
{
    Lane &lane = m_lanes[m_lane];
    op.seq = m_seq;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A lane's thread starts with its first operation. It needs m_mutex to begin and so waits
    // until this function lets go of it.
    if (!lane.thread.joinable() && !m_inline) {
        try {
            lane.thread = std::thread([this, &lane] { run(lane); });
        } catch (const std::system_error &) {
            // No thread to be had: each page is written as it is asked for,
            // after what the other lane has queued.
            m_inline = true;
            for (Lane &other : m_lanes)
                other.wake.notify_one();
            // Once nothing is unfinished, no thread touches a lane's file any more, and this
            // thread may use it directly.
            m_done.wait(lock, [this] { return m_unfinished == 0; });
        }
    }
    if (m_inline) {
        const uint64_t seq = op.seq;
        const Op::Kind kind = op.kind;
        std::optional<Result> done = perform(lane, op);
        // These two kinds end a page. m_mutex is still held here, as finished needs.
        if (kind == Op::COMMIT || kind == Op::CANCEL) finished(seq, std::move(done));
        return;
    }
    // Bounded: the page maker waits while the threads are far behind.
    m_done.wait(lock, [this] { return m_queuedBytes < kMaxQueued; });
    // The wait looks at the total before this operation is added, so a piece larger than the limit
    // still gets in instead of waiting for ever.
    m_queuedBytes += op.size;
    lane.ops.push_back(std::move(op));
    // Counted until the operation has been performed, not merely taken from the queue, so
    // results(true) can rely on it.
    ++m_unfinished;
    lock.unlock();
    // Woken a page (or a full buffer) at a time, not for every piece.
    if (wake) lane.wake.notify_one();
}

// Gives out results in the order the pages were begun, whichever lane is quicker. With m_given at
// 3, page 5 is held when it ends first; when page 4 ends, both are passed on and m_given becomes
// 5. Call it with m_mutex held.
void BatchReportPageWriter::finished(uint64_t seq, std::optional<Result> &&result)
{
    m_ended.emplace(seq, std::move(result));
    for (auto it = m_ended.begin(); it != m_ended.end() && it->first == m_given + 1; it = m_ended.erase(it)) {
        ++m_given;
        // A cancelled page brings no result but still moves m_given on; without that, every later
        // page would be held back.
        if (it->second) m_results.push_back(std::move(*it->second));
    }
}

// Closes the bytes gathered so far as a piece, so that a section added next by appendOwned follows
// them in the right place.
void BatchReportPageWriter::sealBytes()
{
    if (m_bytes.isEmpty()) return;
    m_piecesSize += m_bytes.size();
    // A few lines between two sections go as a copy; the buffer stays here.
    if (m_bytes.size() < BatchReportFileWriter::kWriteChunk / 4) {
        m_pieces.emplace_back(m_bytes.constData(), m_bytes.size());
        m_bytes.resize(0);
        return;
    }
    m_pieces.push_back(std::move(m_bytes));
    m_bytes = QByteArray();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Buffers that run has sent back after writing. The threads add to this list, so it is
        // read under the lock.
        if (!m_spare.empty()) {
            m_bytes = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    if (m_bytes.capacity() == 0) m_bytes.reserve(2 * BatchReportFileWriter::kWriteChunk);
}

void BatchReportPageWriter::pushBytes(bool wake)
{
    sealBytes();
    if (m_pieces.empty()) return;
    Op op{Op::BYTES, 0, StrStore(), 0, std::move(m_pieces), m_piecesSize};
    // A moved-from vector need not be empty, so it is cleared before the next batch.
    m_pieces.clear();
    m_piecesSize = 0;
    push(std::move(op), wake);
}

void BatchReportPageWriter::begin(const StrStore &path, int64_t page)
{
    // A page left open is cancelled first, while m_lane still names the lane that holds it.
    cancel();
    // Pages take the lanes in turn: with two lanes, pages begun one after another go to 0, 1, 0
    // and so on.
    m_lane = int(m_seq % kLanes);
    ++m_seq;
    push(Op{Op::BEGIN, 0, path, page, {}, 0}, false);
    m_open = true;
    // The mark is put in here because perform opens the file without one.
    m_bytes.append("\xEF\xBB\xBF", 3);
}

// Bytes given while no page is open are dropped. The rest gather until pieces and buffer together
// reach a chunk.
void BatchReportPageWriter::append(const char *bytes, qsizetype size)
{
    if (!m_open) return;
    m_bytes.append(bytes, size);
    if (m_piecesSize + m_bytes.size() >= BatchReportFileWriter::kWriteChunk) pushBytes(true);
}

// Takes over a finished section without copying it. With a page open, the caller's array is empty
// afterwards on both paths; with none open it is left alone.
void BatchReportPageWriter::appendOwned(QByteArray &&bytes)
{
    if (!m_open) return;
    if (bytes.size() < 1024) { // not worth a piece of its own
        append(bytes.constData(), bytes.size());
        bytes = QByteArray();
        return;
    }
    // The text gathered before the section must become a piece first, or it would end up behind
    // the section.
    sealBytes();
    m_piecesSize += bytes.size();
    m_pieces.push_back(std::move(bytes));
    bytes = QByteArray();
    if (m_piecesSize >= BatchReportFileWriter::kWriteChunk) pushBytes(true);
}

void BatchReportPageWriter::commit()
{
    if (!m_open) return;
    // No wake is needed for these last bytes, since the COMMIT that follows wakes the lane for
    // both.
    pushBytes(false);
    push(Op{Op::COMMIT, 0, StrStore(), 0, {}, 0}, true);
    m_open = false;
}

// What has not been queued yet is dropped here. Bytes already queued may still be written, but the
// CANCEL behind them closes and removes the temporary file.
void BatchReportPageWriter::cancel()
{
    if (!m_open) return;
    m_bytes.resize(0);
    m_pieces.clear();
    m_piecesSize = 0;
    push(Op{Op::CANCEL, 0, StrStore(), 0, {}, 0}, true);
    m_open = false;
}

// Each result is handed over once, and its temporary file with it: the caller must publish or
// discard it. Without wait the list holds just the pages that have ended and have no unfinished
// page before them.
std::vector<BatchReportPageWriter::Result> BatchReportPageWriter::results(bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait) {
        // Operations may have been queued without a wake, so the lanes are woken before the wait;
        // otherwise it might never end.
        for (Lane &lane : m_lanes)
            lane.wake.notify_one();
        m_done.wait(lock, [this] { return m_unfinished == 0; });
    }
    return std::exchange(m_results, {});
}

// Carries out one operation on the lane's file and returns a result for COMMIT alone. Failures on
// the way are not reported at once: they stay in the lane's writer or in page.opened and come out
// with the COMMIT.
std::optional<BatchReportPageWriter::Result> BatchReportPageWriter::perform(Lane &lane, Op &op)
{
    switch (op.kind) {
    case Op::BEGIN:
        // A fresh result for each page, so nothing of the lane's previous page remains in it.
        lane.page = Result{op.path, op.page};
        // The byte-order mark comes with the page's first bytes.
        lane.page.opened = lane.file.begin(op.path, false);
        break;
    case Op::BYTES: // gathered by the page maker already
        // If the file could not be opened, the page's bytes are passed over.
        if (lane.file.isOpen()) lane.file.writePieces(op.pieces);
        break;
    case Op::COMMIT:
        if (lane.page.opened) lane.page.ok = lane.file.finish(&lane.page.size, &lane.page.mtimeMs, &lane.page.temp);
        if (!lane.page.ok) lane.page.error = lane.file.error();
        return std::move(lane.page);
    case Op::CANCEL: lane.file.cancel(); break;
    }
    return std::nullopt;
}

// The body of a lane's thread. The lock is held for the queue and the counters but not while a
// file is written, so the page maker and the other lanes can go on meanwhile.
void BatchReportPageWriter::run(Lane &lane)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        lane.wake.wait(lock, [this, &lane] { return m_stop || !lane.ops.empty(); });
        // The wait also ends on m_stop, so an empty queue here can mean nothing else.
        if (lane.ops.empty()) return; // stopped, nothing left
        Op op = std::move(lane.ops.front());
        lane.ops.pop_front();
        lock.unlock();
        std::optional<Result> done = perform(lane, op);
        // The page maker's own buffers come back for reuse; the rest (the
        // sections' bytes) are freed here, outside the lock.
        QByteArray spare;
        for (QByteArray &piece : op.pieces) {
            // At most one buffer for each operation is kept, and only one large enough to hold a
            // chunk; the shared list below takes no more than four.
            if (spare.capacity() == 0 && piece.capacity() >= BatchReportFileWriter::kWriteChunk) {
                piece.resize(0); // keeps its capacity
                spare = std::move(piece);
            }
        }
        op.pieces.clear();
        lock.lock();
        // The result, the byte count and the unfinished count change under one hold of the lock,
        // so whoever sees m_unfinished at 0 also finds the result in place.
        if (op.kind == Op::COMMIT || op.kind == Op::CANCEL) finished(op.seq, std::move(done));
        m_queuedBytes -= op.size;
        if (spare.capacity() > 0 && m_spare.size() < 4) m_spare.push_back(std::move(spare));
        --m_unfinished;
        // m_done serves two conditions, room in the queue and nothing left to do, so all waiters
        // are woken to test their own.
        m_done.notify_all();
    }
}

// ---- names -----------------------------------------------------------------------------------

StrStore &BatchReport::getReportPage_Work(StrStore &out, int64_t page, bool withExtension, unsigned flags) const
{
    const int64_t current = m_impl->currentPage;
    // In a single-page report the special pages are sections of that page, so the link is an
    // anchor and no file name is made.
    if ((flags & NAME_ANCHOR) && current == PAGE_SINGLE && page <= PAGE_MASTER_LINKS && page >= PAGE_BY_MESSAGE) {
        out = kPageAnchors[-page - 2];
        return out;
    }
    // Links use the bare file name and files the whole path. With base path "/r/out" and extension
    // "html", page 3 gives "/r/out3.html", page -5 gives "/r/out_DMD.html" and page 0 gives
    // "/r/out.html".
    StrStore name((flags & NAME_LINK) ? m_reportBaseName : m_reportBasePath);
    out.reset();
    if (name.isEmpty()) return out;
    if (flags & NAME_WILDCARD) {
        name << u'*';
    } else if (page <= PAGE_MASTER_LINKS && page >= PAGE_BY_MESSAGE) {
        // Without the master link report this page has no name, and the empty result tells the
        // caller so.
        if (page == PAGE_MASTER_LINKS && !m_impl->mlrOn) return out;
        name << kPageSuffixes[-page - 2];
    } else if (page > 0) {
        name << uint64_t(page);
    }
    if (withExtension && m_reportExt.isNotEmpty()) name << u'.' << m_reportExt;
    if (flags & NAME_LINK) {
        // A relative link: the name percent-encoded, so spaces, '#' and '&' work.
        out = StrStore(QString::fromLatin1(QUrl::toPercentEncoding(toQString(name))));
    } else {
        out = std::move(name);
    }
    return out;
}

// Splits the name into the parts getReportPage_Work joins again. For "/r.d/site.v2.html" the
// extension is "html", five characters are cut, the base path is "/r.d/site.v2" and the base name
// "site.v2".
void BatchReport::setReportFilename(const StrStore &name)
{
    m_reportFileName = name;
    m_reportBasePath = name;
    // These links were made from the previous name.
    m_impl->pageLinks.clear();
    const QFileInfo info(toQString(name));
    const QString fileName = info.fileName();
    // Looked for in the file name alone, so a dot in a folder's name does not count as the start
    // of an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    m_reportExt = dot >= 0 ? StrStore(fileName.mid(dot + 1)) : StrStore();
    size_t cut = 0;
    if (m_reportExt.isNotEmpty())
        cut = m_reportExt.length() + 1;
    else if (m_reportBasePath.endsWithCase(u"."))
        cut = 1;
    m_reportBasePath.setStringAndStringLength(name.c_str(), int64_t(name.length() - cut));
    m_reportBaseName = StrStore(QFileInfo(toQString(m_reportBasePath)).fileName());
    // Settled together with the name, because getReportPage_Work asks for it.
    m_impl->mlrOn = m_settings.linkCheck && (m_settings.optionFlags2 & BatchWizClass::F2_MASTER_LINKS);
}

// ---- set-up ----------------------------------------------------------------------------------------

void BatchReport::Impl::addLine(uint32_t type, const StrStore &text, uint32_t flags)
{
    r.m_progress.addLine(type, text, flags);
}

// The order matters: the name is set first, then the previous manifest is read, because the check
// that follows uses it to tell whether an existing file is ours. Sweeping, remembering the name
// and noting old files happen only after that check has passed.
bool BatchReport::process_InitializePart1_ReportFilename(const StrStore &given)
{
    if (given.isEmpty()) throw Exception(kErrNoReportName);
    StrStore name(given);
    if (name.endsWithCase(u".xml")) {
        // The text is set from a copy, so the string is not read from the buffer it is changing.
        // "a.xml" becomes "a.html".
        name.setStringAndStringLength(StrStore(name).c_str(), int64_t(name.length()) - 4);
        name << u".html";
    }
    setReportFilename(name);
    m_impl->previousManifest.clear();
    m_impl->previousNames.clear();
    {
        // The previous manifest decides which files are ours.
        QFile file(toQString(name) + toQString(StrStore(kManifestSuffix)));
        // True as soon as the file opens. A manifest that cannot be parsed counts as present but
        // lists nothing.
        m_impl->hadManifest = file.open(QIODevice::ReadOnly);
        if (m_impl->hadManifest) {
            const QJsonArray files = QJsonDocument::fromJson(file.readAll()).object().value("files").toArray();
            for (const QJsonValue &v : files) {
                const QJsonObject o = v.toObject();
                Impl::ManifestEntry e;
                e.name = StrStore(o.value("name").toString());
                // A missing or non-numeric size becomes -1, which no file has, so such an entry
                // never matches for deletion.
                e.size = int64_t(o.value("size").toDouble(-1));
                e.mtimeMs = int64_t(o.value("mtime").toDouble(-1));
                if (e.name.isEmpty()) continue;
                m_impl->previousNames.insert(toQString(e.name));
                m_impl->previousManifest.push_back(e);
            }
        }
    }
    if (!process_InitializePart1_CheckReportFile(name)) return false;
    m_impl->sweepStaleTemporaries(QFileInfo(toQString(name)).absolutePath());
    {
        std::lock_guard<std::mutex> lock(g_lastReportMutex);
        g_lastReport = name;
    }
    // This only notes the candidates; publish removes them once the new pages are in place.
    if (m_settings.optionFlags2 & BatchWizClass::F2_DELETE_OLD_REPORT)
        process_InitializePart1_DeleteOldReportFiles_Work(1);
    return true;
}

// Tells whether path may be written: true if nothing is there, if the previous manifest lists it,
// or if it begins like one of our pages. It reads the disk on each call, so the answer can change
// between set-up and publish.
bool BatchReport::Impl::isOurs(const StrStore &path) const
{
    const QFileInfo info(toQString(path));
    if (!info.exists()) return true;
    if (!info.isFile()) return false;
    // The manifest holds bare names, so a listed name counts only in the report's own folder.
    if (previousNames.contains(info.fileName()) &&
        info.absolutePath() == QFileInfo(toQString(r.m_reportFileName)).absolutePath())
        return true;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Room enough for the 3 bytes of the byte-order mark and the 42 of kHeadStart.
    QByteArray head = file.read(64);
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    return head.startsWith(kHeadStart);
}

// Finds out whether the report can be written before any work is done, and logs either the reason
// why not or the file's name. On failure the same line is kept in m_setUpError.
bool BatchReport::process_InitializePart1_CheckReportFile(const StrStore &name)
{
    const char16_t *reason = nullptr;
    if (startsWithNoCaseAscii(name, u"http:") || startsWithNoCaseAscii(name, u"https:")) {
        reason = u"The report file must be a file. It cannot be an HTTP/HTTPS link.";
    } else if (!m_impl->isOurs(name)) {
        reason = u"The file exists and was not written as a report by this program, so it is not replaced.";
    } else {
        // The folder must take a new file, and an existing report must be writable.
        const QFileInfo info(toQString(name));
        // Creates a temporary file in the report's folder and removes it again at once, so an
        // existing report is not touched by the test.
        BatchReportFileWriter probe;
        const bool folderOk = probe.begin(name, false);
        probe.cancel();
        // Tested apart from the probe, since the temporary file has a name of its own and may open
        // even when the report's name is too long.
        if (pathTooLong(name))
            reason = u"The path is longer than the system allows.";
        else if (!folderOk || (info.exists() && !info.isWritable()))
            reason = u"Does the folder path exist? Do you have permission to write to the report file and folder?";
    }
    if (reason) {
        StrStore line(u"Cannot write to the report file \"");
        line << name << u"\". " << reason << u" Aborting...";
        m_impl->addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        m_setUpError = line;
        return false;
    }
    StrStore line(u"Report file is \"");
    line << name << u"\".";
    m_impl->addLine(P::TYPE_MODERATE, line, 0x401);
    if (m_settings.globalFlags40 & BatchWizClass::F40_VERBOSITY_MAX) {
        StrStore more(u"Successfully verified write access to the report file \"");
        more << name << u"\".";
        m_impl->addLine(P::TYPE_VERBOSE, more, P::LINE_PLAIN);
    }
    return true;
}

void BatchReport::process_InitializePart1_DeleteOldReportFiles_Work(unsigned mode)
{
    if (mode != 1) return;
    StrStore pattern;
    // With the wildcard flag the page number plays no part. The pattern serves the log line in
    // deleteOld; the files themselves are chosen by the rule below.
    getReportPage_Work(pattern, 1, true, NAME_WILDCARD);
    if (pattern.length() <= 1) return;
    m_impl->oldPattern = pattern;
    if (!m_impl->hadManifest) {
        m_impl->addLine(P::TYPE_MODERATE,
                        StrStore(u"No report manifest was found beside the report, so no old report file was "
                                 u"deleted (only files a report lists in its manifest are deleted)."),
                        P::LINE_PLAIN);
        return;
    }
    const QString folder = QFileInfo(toQString(m_reportFileName)).absolutePath();
    const QString prefix = QFileInfo(toQString(m_reportBasePath)).fileName();
    const QString ext = toQString(m_reportExt);
    const QString tail = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    // Between base name and extension a page may have nothing, digits or one of the suffixes. For
    // a report "out.html" this accepts "out.html", "out12.html" and "out_mlr.html" but not
    // "outline.html".
    auto matchesRule = [&](const QString &fileName) {
        if (!fileName.startsWith(prefix) || !fileName.endsWith(tail)) return false;
        // What is left between prefix and tail: "out12.html" has 10 characters, less 3 and 5,
        // which leaves "12".
        const QString mid = fileName.mid(prefix.size(), fileName.size() - prefix.size() - tail.size());
        if (mid.isEmpty()) return true;
        bool digits = true;
        for (QChar c : mid)
            digits = digits && c >= u'0' && c <= u'9';
        if (digits) return true;
        for (const char16_t *s : kPageSuffixes)
            if (mid.compare(QString::fromUtf16(s), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // A file goes only while it is as the last run left it, and only once
    // the new report is in (publish).
    m_impl->oldFiles.clear();
    for (const Impl::ManifestEntry &e : m_impl->previousManifest) {
        const QString fileName = toQString(e.name);
        // A manifest entry with a slash is skipped, so a listed name cannot lead out of the
        // report's folder.
        if (fileName.contains(u'/') || !matchesRule(fileName)) continue;
        m_impl->oldFiles.push_back({folder + u'/' + fileName, e.size, e.mtimeMs});
    }
    m_impl->deleteOldFiles = true;
}

// Stages a copy of a file under a name beside the report. The target appears only when publish
// renames it, and false means that nothing was staged.
bool BatchReport::Impl::copyBeside(const QString &from, const StrStore &to)
{
    if (!isOurs(to)) return false;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    // readAll gives back what it got even when it stops on an error, so a short copy can be told
    // only by asking.
    if (source.error() != QFileDevice::NoError) return false;
    // Written as the pages are, and renamed in with them.
    BatchReportFileWriter target;
    StagedFile file{QByteArray(), to, false, 0, 0};
    if (!target.begin(to, false) || !target.appendBytes(bytes.constData(), bytes.size()) ||
        !target.finish(&file.size, &file.mtimeMs, &file.temp))
        return false;
    stage(std::move(file));
    return true;
}

// Decides between the user's style sheet and the built-in one; every failure is logged and falls
// back to the latter.
void BatchReport::process_InitializePart1_CSS()
{
    m_impl->useExternalCSS = false;
    StrStore cssPath(m_reportBasePath);
    cssPath << u".css";
    const StrStore &templ = m_settings.cssTemplate;
    const QFileInfo info(toQString(templ));
    const bool verbose = m_settings.globalFlags40 & BatchWizClass::F40_VERBOSITY_MAX;
    if (templ.isNotEmpty() && info.isFile()) {
        // The template already is the report's style sheet, so it is linked where it stands and
        // not staged over itself.
        if (templ.length() == cssPath.length() && templ.matchNoCase(cssPath.c_str())) {
            if (verbose) {
                StrStore line(u"Not copying external CSS file \"");
                line << templ << u"\" to itself but still using this external stylesheet.";
                m_impl->addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
            }
            m_impl->useExternalCSS = true;
        } else if (m_impl->copyBeside(info.filePath(), cssPath)) {
            if (verbose) {
                StrStore line(u"Successfully copied external CSS file \"");
                line << templ << u"\" to \"" << cssPath << u"\". Using this external stylesheet.";
                m_impl->addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
            }
            m_impl->useExternalCSS = true;
        } else {
            StrStore line(u"Failed to copy external CSS file \"");
            line << templ << u"\" to \"" << cssPath << u"\". Falling back to using the internal default CSS instead.";
            m_impl->addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        }
    } else {
        StrStore line(u"External CSS file \"");
        line << templ
             << u"\" cannot be accessed. Does it exist? Falling back to using the internal default CSS instead.";
        m_impl->addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
    }
    // Just the file name, since the style sheet lies in the same folder as the pages.
    if (m_impl->useExternalCSS) m_impl->cssLink = StrStore(QFileInfo(toQString(cssPath)).fileName());
}

void BatchReport::process_InitializePart1_GetFooter()
{
    const StrStore &name = m_settings.footerFile;
    const bool verbose = m_settings.globalFlags40 & BatchWizClass::F40_VERBOSITY_MAX;
    if (name.isNotEmpty()) {
        FileStore file;
        if (file.loadFileEx(name.c_str(), "rb", -1, FileStore::LoadDetectDeclarations) >= 0) {
            StrStore text;
            file.getWholeFile(text, FileStore::WholeCrLf);
            // Brings the start date and time up to date before they are put in for the markers
            // below.
            m_settings.refreshJobStart();
            text.replaceStringCase(u"$\"CURRENTDATE\"", m_settings.startDate.c_str());
            text.replaceStringCase(u"$\"CURRENTTIME\"", m_settings.startTime.c_str());
            m_impl->footer = std::move(text);
            if (verbose) {
                StrStore line(u"Successfully using footer file \"");
                line << name << u"\".";
                m_impl->addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
            }
        } else {
            StrStore line(u"External footer file \"");
            line << name
                 << u"\" cannot be opened. Does it exist? Falling back to using the internal default footer "
                    u"instead.";
            m_impl->addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        }
    } else if (verbose) {
        m_impl->addLine(P::TYPE_VERBOSE, StrStore(u"Footer filename not specified so using internal default footer."),
                        P::LINE_PLAIN);
    }
    // Called on every path, whether or not a footer file was given or could be read.
    if (m_settings.onReportFooterLoaded) m_settings.onReportFooterLoaded(m_impl->footer, m_impl->footer2);
}

// ---- putting the new report in place ----------------------------------------------------------------

BatchReport::Impl::~Impl()
{
    // A report never compiled, or left part way: its files go, the previous report stays.
    for (BatchReportPageWriter::Result &page : writer.results(true))
        BatchReportFileWriter::discard(page.temp);
    // The writer's queue has run dry by now, so no further temporary file can appear. After
    // publish the staged list is empty and this does nothing.
    discardStaged();
}

void BatchReport::Impl::discardStaged()
{
    for (const StagedFile &f : staged)
        BatchReportFileWriter::discard(f.temp);
    staged.clear();
}

// Puts the finished files in place. If staging failed, none of them is; otherwise each is renamed
// by itself, and one that fails is logged and counted without stopping the others.
void BatchReport::Impl::publish()
{
    if (stagingFailed) {
        discardStaged();
        rootWritten = false;
        StrStore line(u"*** The new report could not be written whole, so the previous report \"");
        line << r.m_reportFileName << u"\" was left as it was. ***";
        addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        return;
    }
    // In the order written: the target pages, then the root page, then the
    // pages after the main loop.
    for (StagedFile &f : staged) {
        // Asked again just before the rename, because a foreign file may have taken the name since
        // set-up.
        const bool ours = isOurs(f.path);
        if (ours && BatchReportFileWriter::publish(f.temp, f.path)) {
            recordWritten(f.path);
            writtenStats.insert(toQString(f.path), {f.size, f.mtimeMs});
            continue;
        }
        // A failed rename has already removed its temporary file, so only one that was refused
        // needs discarding.
        if (!ours) BatchReportFileWriter::discard(f.temp);
        ++r.m_failedWrites;
        StrStore line(u"*** Error writing report file \"");
        line << f.path << u"\". ***";
        if (!ours) line << u" The file exists and was not written as a report by this program.";
        addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        if (f.root) rootWritten = false;
    }
    staged.clear();
    // Comes after the loop because deleteOld spares the paths that recordWritten has just noted.
    if (deleteOldFiles) deleteOld();
}

void BatchReport::Impl::deleteOld()
{
    StrStore line(u"Deleting old report files \"");
    line << oldPattern << u"\"...";
    addLine(P::TYPE_ALWAYS, line, 0x81);
    const bool verbose = r.m_settings.globalFlags40 & BatchWizClass::F40_VERBOSITY_MAX;
    for (const OldFile &o : oldFiles) {
        // A name the new report wrote is its page now.
        if (writtenPaths.contains(o.path)) continue;
        // A file whose size or time differs from the manifest has been changed since the last run
        // and is kept.
        const QFileInfo info(o.path);
        if (!info.isFile() || info.size() != o.size || info.lastModified().toMSecsSinceEpoch() != o.mtimeMs) continue;
        if (verbose) {
            StrStore del(u"-- Deleting \"");
            del << o.path << u"\"...";
            addLine(P::TYPE_VERBOSE, del, P::LINE_PLAIN);
        }
        QFile::remove(o.path);
    }
    oldFiles.clear();
}

void BatchReport::Impl::sweepStaleTemporaries(const QString &folder)
{
    // ".qvreport-<pid>-<n>.tmp" of a process that no longer exists.
    const QByteArray prefix(BatchReportFileWriter::kTempPrefix);
    const QDir dir(folder);
    // The temporary names begin with a dot, so hidden files must be asked for.
    const QStringList names = dir.entryList({QString::fromLatin1(prefix) + QStringLiteral("*.tmp")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // Takes off the prefix and the four characters of ".tmp": what remains of a file of
        // process 4711 is, say, "4711-3".
        const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        const qsizetype dash = middle.indexOf(u'-');
        bool pidOk = false, counterOk = false;
        const qint64 pid = middle.left(dash).toLongLong(&pidOk);
        middle.mid(dash + 1).toULongLong(&counterOk);
        // Whatever does not read as two numbers with a dash between them is left alone. A process
        // number of zero or less must not reach kill, which would take it to mean a group of
        // processes.
        if (dash <= 0 || !pidOk || !counterOk || pid <= 0 || pid > INT_MAX || pid == ::getpid()) continue;
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone proves that
        // it is gone; a refusal for lack of rights means it is still running.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link with such a name is not removed.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.constData());
    }
}

// ---- manifest --------------------------------------------------------------------------------------

void BatchReport::Impl::recordWritten(const StrStore &path)
{
    // The set keeps a path from being listed twice, while m_written keeps the order of writing.
    const QString key = toQString(path);
    if (writtenPaths.contains(key)) return;
    writtenPaths.insert(key);
    r.m_written.push_back(path);
}

// Lists this run's files first and then those of earlier runs that are unchanged. Keeping the
// latter lets a later run still recognise and delete pages that this one left behind.
void BatchReport::Impl::writeManifest()
{
    const QString folder = QFileInfo(toQString(r.m_reportFileName)).absolutePath();
    // Made as text: a thousand entries through the JSON classes cost more
    // than the rest of the manifest.
    StrStore text(u"{\n    \"report\": ");
    text.JSON_append(StrStore(QFileInfo(toQString(r.m_reportFileName)).fileName()));
    text << u",\n    \"files\": [";
    QSet<QString> names;
    bool first = true;
    auto add = [&](const QString &name, int64_t size, int64_t mtimeMs) {
        names.insert(name);
        text << (first ? u"\n        {\"name\": " : u",\n        {\"name\": ");
        first = false;
        text.JSON_append(StrStore(name));
        text << u", \"size\": " << QString::number(size) << u", \"mtime\": " << QString::number(mtimeMs) << u'}';
    };
    for (const StrStore &p : r.m_written) {
        const QString path = toQString(p);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        // Entries are bare names, so each name is listed once.
        if (names.contains(name)) continue;
        // A page as its writer left it (asking the file again costs a look-up per page).
        const auto it = writtenStats.constFind(path);
        if (it != writtenStats.cend()) {
            add(name, it->first, it->second);
            continue;
        }
        // A file that did not come through the staged list is measured on disk, and one that is no
        // longer there is left out.
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile()) add(name, info.size(), info.lastModified().toMSecsSinceEpoch());
    }
    // Files of earlier runs that are still as they were stay ours.
    for (const ManifestEntry &e : previousManifest) {
        const QString name = toQString(e.name);
        if (names.contains(name)) continue;
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile() && info.size() == e.size && info.lastModified().toMSecsSinceEpoch() == e.mtimeMs)
            add(name, e.size, e.mtimeMs);
    }
    // With no entries the bracket closes on the same line, giving an empty list that is still
    // valid JSON.
    text << (first ? u"]\n}\n" : u"\n    ]\n}\n");
    QByteArray bytes;
    appendUtf8(bytes, QStringView(text.c_str(), qsizetype(text.length())));
    // Written as the pages are, through a temporary file renamed into place
    // without a sync (on a busy disk a sync can cost more than the pages).
    // A manifest lost with a crash costs only the clean-up of old pages:
    // without one nothing is deleted, and a page is still known by its head.
    StrStore manifest(r.m_reportFileName);
    manifest << kManifestSuffix;
    BatchReportFileWriter file;
    // The first step to fail skips the rest. Such a failure is logged and counted, but the pages
    // already in place stay.
    if (!file.begin(manifest, false) || !file.appendBytes(bytes.constData(), bytes.size()) || !file.commit()) {
        ++r.m_failedWrites;
        StrStore line(u"*** Error writing report file \"");
        line << toQString(r.m_reportFileName) << kManifestSuffix << u"\". ***";
        addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
    }
}

// ---- opening -------------------------------------------------------------------------------------

StrStore reports_GetLastReportFilename()
{
    {
        // The block ends the lock before the fallback below, and the string is copied while it is
        // still held.
        std::lock_guard<std::mutex> lock(g_lastReportMutex);
        if (g_lastReport.isNotEmpty()) return g_lastReport;
    }
    // No job of this process has named a report yet, so the name kept by the batch wizard serves,
    // if there is one.
    if (prg && prg->batchWiz) return prg->batchWiz->LastReportFile;
    return StrStore();
}

// Tests from the file outwards: the file must exist, the process must have a graphical
// application, and someone must be there to see it. OPEN_DONE says that the request was passed on,
// not that a viewer has shown the report.
int reports_OpenReportFile(const StrStore &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(toQString(fileName)).isFile()) return BatchReport::OPEN_NO_FILE;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return BatchReport::OPEN_NO_DESKTOP;
    // A run with no one in front of it (cron, CI, ssh) starts no browser.
    if (KyMessageService::unattended()) return BatchReport::OPEN_NO_DESKTOP;
    // As Alt+F8 opens a document: in the browser BROWSER names, else the desktop's viewer.
    if (auto *main = dynamic_cast<TQVLMWForm *>(gMainForm)) {
        main->controllers().outsidePrograms().openInExternalViewer(toQString(fileName));
        return BatchReport::OPEN_DONE;
    }
    // Without the main window the request goes through the engine, which must be bound before it
    // is called.
    if (!KyEngine::isBound()) return BatchReport::OPEN_NO_ENGINE;
    KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_OPEN_ADDRESS, fileName.c_str(), 0);
    return BatchReport::OPEN_DONE;
}
