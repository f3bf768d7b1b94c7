// Target sections of the report: the heading, the message table with a
// source excerpt under each message (built on an engine worker right after
// the target's engine work), the link table and the master-link records
// (built when the section is written).
#include <QFileInfo>
#include <QStringEncoder>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "app/BatchWizClass.h"
#include "app/GlobalConfigClass.h"
#include "app/engine/KyEngineBinding.h"
#include "base/strings/KyStuffText.h"
#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "batchwizard/wiz_BatchReportImpl.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "documents/fileinfoextraclass.h"
#include "documents/web/KyWebFetch.h"
#include "engine/include/qv_engine_abi.h"

using namespace BatchReportDetail;
using T = BatchWizTargetClass;
using B = BatchWizClass;

namespace {
constexpr int32_t MSG_ERROR = 1, MSG_WARNING = 2, MSG_COMMENT = 3, MSG_MESSAGE = 4;
constexpr int64_t MSG_FLAG_NOTE = 0x40;
constexpr int LINK_NOT_CHECKED = 1, LINK_GOOD = 2, LINK_BAD = 3, LINK_WARNING = 4;

void makeValid(StrStore &s) { KyUnicode::convertToValidUTF16(s); }

bool isSpaceForExcerpt(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' '; }

bool isBlankForExcerpt(const StrStore &s)
{
    for (size_t i = 0; i < s.length(); ++i)
        if (!isSpaceForExcerpt(s.c_str()[i])) return false;
    return s.isNotEmpty();
}

} // namespace

// A message text as report HTML: escaped, addresses made links, the id when asked.
static StrStore &messageTextHtml(StrStore &out, const char16_t *text, int64_t id, bool withIds)
{
    escText(out, StrStore(text ? text : u""));
    KyURL::linkLinksEx(out, KyURL::LINK_NEW_WINDOW);
    if (withIds) {
        if (id < 0)
            out << u" [MSGID:NONE]";
        else
            out << u" [MSGID:" << uint64_t(id) << u"]";
    }
    makeValid(out);
    return out;
}

namespace {
// The three parts of a source excerpt as the line has them (not escaped):
// before the mark, the mark and after it.  Every message with a source line
// makes one: they reuse this thread's buffers.
struct ExcerptParts {
    StrStore before, mark, after;
    bool marked = false;
};

ExcerptParts &rawExcerptParts(const char16_t *line, int64_t n, int64_t c, int64_t k, int32_t s)
{
    thread_local ExcerptParts p;
    auto take = [line](StrStore &to, int64_t from, int64_t count) {
        if (count > 0)
            to.setStringAndStringLength(line + from, count);
        else
            to.reset();
    };
    p.marked = false;
    p.mark.reset();
    p.after.reset();
    // Only the spread around the column is copied: a line with thousands of
    // messages would otherwise copy the whole line once a message.
    if (c < 1 || c > n) {
        if (s >= 1 && n > s) {
            p.before = u"...";
            p.before.append(line + (n - s), int64_t(s));
        } else {
            take(p.before, 0, n);
        }
    } else {
        if (k < 0) k = 1;
        if (c + k - 1 > n) k = n - c + 1;
        take(p.mark, c - 1, k);
        p.marked = true;
        if (s >= 1 && c - 1 > s) {
            int64_t from = c - 1 - s;
            while (from < c - 1 && isSpaceForExcerpt(line[from]))
                ++from;
            p.before = u"...";
            if (c - 1 - from > 0) p.before.append(line + from, c - 1 - from);
        } else {
            take(p.before, 0, c - 1);
        }
        const int64_t tail = n - (c - 1 + k);
        if (s >= 1 && tail > s - 1) {
            take(p.after, c - 1 + k, std::min<int64_t>(s, tail));
            p.after << u"...";
        } else {
            take(p.after, c - 1 + k, tail);
        }
    }
    return p;
}

} // namespace

// The parts are escaped and made valid straight into the page's bytes:
// neither step adds or takes a blank at either end (nor makes a blank of
// anything), so the parts are trimmed and tested for blanks before it.
void BatchReport::getExcerpt_HTML(QByteArray &to, const char16_t *line, int64_t n, int64_t c, int64_t k, int32_t s)
{
    ExcerptParts &p = rawExcerptParts(line, n, c, k, s);
    p.before.chopSpaces(StrStore::ChopStart);
    appendAscii(to, "<p class=\"docsource htmlsource\">");
    appendEscaped(to, p.before, false, true);
    if (p.marked) {
        if (p.mark.isNotEmpty()) {
            appendAscii(to, "<span class=\"docsourcehighlight htmlsourcehighlight\">");
            // A highlight of nothing but blanks would be an empty element to a
            // browser and a checker: its blanks are drawn as no-break spaces.
            if (isBlankForExcerpt(p.mark)) {
                for (size_t i = 0; i < p.mark.length(); ++i)
                    appendAscii(to, "&nbsp;");
            } else {
                appendEscaped(to, p.mark, false, true);
            }
            appendAscii(to, "</span>");
        }
        p.after.rtrim();
        appendEscaped(to, p.after, false, true);
    }
    appendAscii(to, "<br>&nbsp;</p>");
}

const StrStore &BatchReport::shownAddress(const StrStore &text, StrStore &scratch)
{
    // Only text with an '@' can hold user information: the rest goes as it is.
    if (std::u16string_view(text.c_str(), text.length()).find(u'@') == std::u16string_view::npos) return text;
    const QString raw = toQString(text);
    const QString shown = KyWebFetch::withoutUserInfo(raw);
    if (shown.size() == raw.size()) return text;
    scratch = StrStore(shown);
    return scratch;
}

bool BatchReport::isNotCheckedNote(BatchReportMessageSource &src, int64_t i)
{
    static constexpr std::u16string_view kKey = u"code_not_checked";
    const char16_t *key = src.text(QVE_MSG_KEY, i);
    return key && std::u16string_view(key) == kKey;
}

int64_t BatchReport::notCheckedNotes(BatchReportMessageSource &src)
{
    int64_t notes = 0;
    const int64_t n = src.messageCount();
    for (int64_t i = 1; i <= n; ++i)
        if (src.integer(QVE_MSG_TYPE, i) == MSG_MESSAGE && isNotCheckedNote(src, i)) ++notes;
    return notes;
}

void BatchReport::report_Prepare(BatchWizTargetClass &t, const char16_t *fileRead)
{
    if (t.TargetState & T::STATE_SECTION_READY) return;
    t.ReportSection = std::make_unique<FileStore>();
    StrStore name;
    t.getFullTarget(name);
    StrStore extra;
    if (m_settings.onReportPrepare) {
        StrStore html;
        if (m_settings.onReportPrepare(t, name, html)) extra = html;
    }
    StrStore hidden, shown, id;
    const StrStore &address = shownAddress(name, hidden);
    escText(shown, address);
    makeValid(shown);
    const StrStore href = hrefFor(address, fileRead && name.matchCase(fileRead));
    if (m_impl->keepHeadingHref()) {
        std::lock_guard<std::mutex> lock(m_impl->dataMutex);
        m_impl->targetData[&t].href = href;
    }
    StrStore line(u"  <h3 class=\"target\"><a class=\"target\" id=\"");
    line << escAttr(id, t.IdText) << u'"';
    if (href.isNotEmpty()) line << u" href=\"" << href << u'"';
    line << u'>' << shown << u"</a></h3>\n";
    addRaw(*t.ReportSection, line);
    if (extra.isNotEmpty()) addRaw(*t.ReportSection, extra); // the user's own HTML, as given
    t.TargetState |= T::STATE_SECTION_READY;
}

bool BatchReport::hasWarnings(const BatchWizTargetClass &t) { return t.WarningCount > 0 || t.HiddenWarningCount > 0; }

void BatchReport::report_MessageTable(BatchWizTargetClass &t, BatchReportMessageSource &src)
{
    const Settings &s = m_settings;
    if (s.tool == B::TOOL_VALIDATE && (s.optionFlags & B::F40_REPORT_ONLY_WITH_PROBLEMS) && t.ErrorCount <= 0 &&
        !hasWarnings(t))
        return;
    report_Prepare(t, src.fileRead());
    if (t.HiddenWarningCount > 0 && t.ReportSection) {
        StrStore line(u"  <p>");
        line << plural(uint64_t(t.HiddenWarningCount), u" warning", u" warnings")
             << u" hidden by the validation mode.</p>\n";
        addRaw(*t.ReportSection, line);
    }
    const int64_t n = src.messageCount();
    if (n <= 0 || (t.ErrorCount <= 0 && !hasWarnings(t) && (s.globalFlags40 & B::F40_REPORT_ONLY_WITH_PROBLEMS) &&
                   !(s.tool == B::TOOL_SPELL_CHECK && (t.MessageCount > 0 || t.Count6020 > 0)))) {
        m_impl->spoolSection(t);
        return;
    }
    // The table goes straight into the bytes its page will hold, after the
    // section's heading: each line its text in UTF-8 and CR LF.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<int64_t>(n, 4096)) * 640 + 512); // a row with its excerpt is about 600 bytes
    m_impl->encodeSection(bytes, t);
    appendAscii(bytes, "  <table class=\"validatormsgs\">\n   <thead>\n    <tr><th scope=\"col\" "
                       "class=\"locationcell\">Line:Char</th><th scope=\"col\" class=\"msgtypecell\">Type</th><th "
                       "scope=\"col\" class=\"msgdesccell\">Message Description</th></tr>\n   </thead>\n   "
                       "<tbody>\n\r\n");
    QByteArray note; // "\n" and the note, for the rows that carry it
    if (const char16_t *raw = src.note()) {
        note.append('\n');
        appendEscaped(note, StrStore(raw), false, true);
        if (note.size() == 1) note.clear();
    }
    const bool withIds = s.globalFlags2 & B::F2_MESSAGE_IDS;
    const bool byMsg = s.tool == B::TOOL_VALIDATE && (s.optionFlags2 & B::F2_BY_MESSAGE);
    std::vector<BatchReportTargetData::MsgKey> keys;
    StrStore text, msgText, detText;
    // The last source line asked for: messages often follow one another on
    // a line (two in five in generated pages), and each asking costs an
    // engine call and a copy of the line.
    StrStore lineText;
    int64_t lineAt = -1;
    bool lineNull = false;
    for (int64_t i = 1; i <= n; ++i) {
        int32_t type = int32_t(src.integer(QVE_MSG_TYPE, i));
        if (type == MSG_MESSAGE && isNotCheckedNote(src, i)) type = MSG_WARNING;
        const int64_t flags = src.integer(QVE_MSG_FLAGS, i);
        const int64_t lineNo = src.integer(QVE_MSG_LINE, i);
        const int64_t ch = src.integer(QVE_MSG_COLUMN, i);
        const int64_t len = src.integer(QVE_MSG_LENGTH, i);
        const int64_t repeats = src.integer(QVE_MSG_REPEATS, i);
        const int64_t id = src.integer(QVE_MSG_ID, i);
        // Each text is copied at once: the engine reuses its buffer on the next call.
        const char16_t *p = src.text(QVE_MSG_TEXT, i);
        msgText = p ? p : u"";
        p = src.text(QVE_MSG_CATEGORY, i);
        detText = p ? p : u"";
        if (byMsg && (type == MSG_ERROR || type == MSG_WARNING)) {
            p = src.text(QVE_MSG_KEY, i);
            keys.push_back({type, int32_t(id), StrStore(p ? p : u""), msgText});
        }
        static const char *const kRowClass[] = {"", " class=\"error\"", " class=\"warning\"", " class=\"comment\"",
                                                " class=\"message\""};
        static const char *const kTypeClass[] = {"", " errormsgtype", " warningmsgtype", " commentmsgtype",
                                                 " messagemsgtype"};
        const bool known = type >= MSG_ERROR && type <= MSG_MESSAGE;
        appendAscii(bytes, "    <tr");
        if (known) bytes.append(kRowClass[type]);
        appendAscii(bytes, "><td class=\"locationcell\">");
        if (lineNo < 1) {
            appendAscii(bytes, "&nbsp;");
        } else {
            appendNumber(bytes, uint64_t(lineNo));
            if (ch > 0) {
                bytes.append(':');
                appendNumber(bytes, uint64_t(ch));
            }
        }
        appendAscii(bytes, "</td><td class=\"msgtypecell\"><span class=\"msgtype");
        if (known) bytes.append(kTypeClass[type]);
        appendAscii(bytes, "\">");
        bytes.append(m_impl->nameBytes(src, QVE_NAME_MESSAGE_FLAGS, flags));
        bytes.append(m_impl->nameBytes(src, QVE_NAME_MESSAGE_TYPE, type));
        if (repeats > 0) {
            appendAscii(bytes, "&nbsp;(x");
            appendNumber(bytes, uint64_t(repeats + 1));
            bytes.append(')');
        }
        appendAscii(bytes, "</span>");
        if (detText.isNotEmpty()) {
            appendAscii(bytes, " (");
            appendEscaped(bytes, detText, false, true);
            bytes.append(')');
        }
        appendAscii(bytes, "</td><td class=\"msgdesccell\"><span class=\"msgdescription\">");
        if (KyStuff::getStringStartIndexNoCase(msgText.c_str(), u"http") < 0) {
            // No address to make a link of (escaping makes none): the escaped
            // text and the id are the bytes messageTextHtml would give.
            appendEscaped(bytes, msgText, false, true);
            if (withIds) {
                if (id < 0) {
                    appendAscii(bytes, " [MSGID:NONE]");
                } else {
                    appendAscii(bytes, " [MSGID:");
                    appendNumber(bytes, uint64_t(id));
                    bytes.append(']');
                }
            }
        } else {
            messageTextHtml(text, msgText.c_str(), id, withIds);
            appendUtf8(bytes, QStringView(text.c_str(), qsizetype(text.length())));
        }
        appendAscii(bytes, "</span>");
        if (flags & MSG_FLAG_NOTE) bytes.append(note);
        const uint32_t want = type == MSG_ERROR     ? B::F40_SOURCE_ERRORS
                              : type == MSG_WARNING ? B::F40_SOURCE_WARNINGS
                              : type == MSG_MESSAGE ? B::F40_SOURCE_MESSAGES
                                                    : 0;
        if (lineNo >= 1 && (s.globalFlags40 & want)) {
            // (No line: no excerpt.)
            if (lineNo - 1 != lineAt) {
                const char16_t *sourceLine = src.sourceLine(lineNo - 1);
                lineAt = lineNo - 1;
                lineNull = !sourceLine;
                lineText = sourceLine ? sourceLine : u"";
            }
            if (!lineNull)
                getExcerpt_HTML(bytes, lineText.c_str(), int64_t(lineText.length()), ch, len, s.sourceSpread);
        }
        appendAscii(bytes, "</td></tr>\n\r\n");
    }
    appendAscii(bytes, "   </tbody>\n  </table>\n\r\n");
    if (!keys.empty()) {
        std::lock_guard<std::mutex> lock(m_impl->dataMutex);
        m_impl->targetData[&t].byMsg = std::move(keys);
    }
    m_impl->keepSection(t, std::move(bytes));
}

const QByteArray &BatchReport::Impl::nameBytes(BatchReportMessageSource &src, int32_t id, int64_t value)
{
    // A handful of names serve every message of the run: each is asked of
    // the engine once, escaped and encoded once.
    std::lock_guard<std::mutex> lock(nameMutex);
    const auto it = names.find({id, value});
    if (it != names.end()) return it->second;
    StrStore esc;
    if (const char16_t *name = src.name(id, value)) {
        escText(esc, StrStore(name));
        if (id == QVE_NAME_MESSAGE_FLAGS && esc.isNotEmpty()) esc << (esc.length() > 6 ? u" " : u"&nbsp;");
    }
    QByteArray bytes;
    appendUtf8(bytes, QStringView(esc.c_str(), qsizetype(esc.length())));
    return names.emplace(std::make_pair(id, value), std::move(bytes)).first->second;
}

void BatchReport::Impl::encodeSection(QByteArray &bytes, BatchWizTargetClass &t)
{
    if (!t.ReportSection) return;
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    BatchReportFileWriter::encodeLines(bytes, *t.ReportSection, utf8);
}

// A section's lines at the end of the spool, encoded as its page will hold
// them (on the engine worker, so the report phase only copies bytes).
void BatchReport::Impl::spoolSection(BatchWizTargetClass &t)
{
    if (!t.ReportSection) return;
    QByteArray bytes;
    encodeSection(bytes, t);
    keepSection(t, std::move(bytes));
}

void BatchReport::Impl::keepSection(BatchWizTargetClass &t, QByteArray &&bytes)
{
    int64_t offset = -1;
    int fd = -1;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(spoolMutex);
        if (heldBytes + bytes.capacity() <= r.m_settings.sectionMemory) {
            heldBytes += bytes.capacity();
            hold = true;
        } else if (!spool && !spoolTried) {
            // Created exclusively, mode 0600, in this user's private temporary folder;
            // removed with the report.  Without that folder sections stay in memory.
            spoolTried = true;
            StrStore temp;
            if (GlobalConfigClass::getTempPath(temp)) {
                spool = std::make_unique<QTemporaryFile>(toQString(temp) + QStringLiteral("/qvreport-spool-XXXXXX"));
                if (!spool->open()) spool.reset();
            }
        }
        if (!hold && spool) {
            fd = spool->handle();
            offset = spoolEnd;
            spoolEnd += bytes.size();
        }
    }
    for (qsizetype done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            offset = -1; // its place stays unused
            break;
        }
        done += n;
    }
    std::lock_guard<std::mutex> lock(dataMutex);
    BatchReportTargetData &d = targetData[&t];
    if (offset >= 0) {
        d.spoolOffset = offset;
        d.spoolLength = bytes.size();
    } else {
        // Held, or no spool to be had: the section stays in memory.
        d.heldSection = std::move(bytes);
        d.holdsSection = true;
    }
    t.ReportSection.reset();
}

bool BatchReport::Impl::writeSpooledSection(BatchReportTargetData *data)
{
    if (data && data->holdsSection) {
        flushOut(); // what the page holds before the section
        writer.appendOwned(std::move(data->heldSection));
        data->heldSection = QByteArray();
        data->holdsSection = false;
        return writer.isOpen();
    }
    if (!data || data->spoolOffset < 0) return false;
    BatchReportTargetData &d = *data;
    const int64_t offset = d.spoolOffset;
    d.spoolOffset = -1;
    const int64_t length = d.spoolLength;
    flushOut(); // what the page holds before the section
    std::lock_guard<std::mutex> lock(spoolMutex);
    if (!spool || !spool->flush()) return false;
    if (offset < spoolWindowStart || offset + length > spoolWindowStart + int64_t(spoolWindow.size())) {
        const int64_t want = std::max(length, kSpoolWindow);
        spoolWindow.resize(qsizetype(want));
        int64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(spool->handle(), spoolWindow.data() + done, size_t(want - done),
                                      off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the spool's end (or a failure, told below)
            done += n;
        }
        spoolWindow.resize(qsizetype(done));
        spoolWindowStart = offset;
        if (done < length) {
            spoolWindow.resize(0);
            return false;
        }
    }
    writer.append(spoolWindow.constData() + (offset - spoolWindowStart), qsizetype(length));
    return writer.isOpen();
}

const StrStore &BatchReportText::empty()
{
    static const StrStore none;
    return none;
}

void BatchReport::setTargetLinks(BatchWizTargetClass &t, BatchReportTargetLinks links)
{
    std::lock_guard<std::mutex> lock(m_impl->dataMutex);
    m_impl->targetData[&t].links = std::make_unique<BatchReportTargetLinks>(std::move(links));
}

void BatchReport::setPageVariables(BatchWizTargetClass &t, const StrStore *title, const StrStore *description)
{
    // The sort keys are made here, on the engine workers, not one after
    // another when the duplicate pages are written.
    const bool caseSensitive = m_settings.dupTitlesCaseSensitive != 0;
    std::string titleKey, descriptionKey;
    if (title) appendDupSortKey(titleKey, *title, caseSensitive);
    if (description) appendDupSortKey(descriptionKey, *description, false);
    std::lock_guard<std::mutex> lock(m_impl->dataMutex);
    BatchReportTargetData &d = m_impl->targetData[&t];
    d.title = title ? std::make_unique<StrStore>(*title) : nullptr;
    d.description = description ? std::make_unique<StrStore>(*description) : nullptr;
    d.titleKey = std::move(titleKey);
    d.descriptionKey = std::move(descriptionKey);
    d.titleKeyCaseSensitive = caseSensitive;
    d.hasPageVariables = true;
}

void BatchReport::Impl::reportLink(BatchWizTargetClass &t, BatchReportTargetData *data)
{
    if (!data || !data->links) return;
    if (t.BadLinkCount <= 0 && !(r.m_settings.optionFlags & B::F40_LINK_REPORT_ALWAYS)) return;
    r.report_Prepare(t);
    if (!t.ReportSection) t.ReportSection = std::make_unique<FileStore>();
    linkTable(t, *data->links);
}

void BatchReport::Impl::linkTable(BatchWizTargetClass &t, BatchReportTargetLinks &links)
{
    const Settings &s = r.m_settings;
    const uint32_t f2 = s.globalFlags2;
    const bool order = f2 & B::F2_COL_ORDER, lineChar = f2 & B::F2_COL_LINE_CHAR, bytes = f2 & B::F2_COL_BYTES,
               time = f2 & B::F2_COL_RESPONSE_TIME, contentType = f2 & B::F2_COL_CONTENT_TYPE;
    const int64_t fast = s.fastMs, slow = s.slowMs;
    // The table goes to the page as its bytes, each text escaped and made
    // valid in its cell: every cell's text stands between ASCII markup, so
    // that is the table made valid as a whole.
    QByteArray &table = linkTableBytes;
    table.resize(0);
    appendAscii(table, "\n  <table class=\"linkcheck\">\n   <thead>\n    <tr>");
    if (order) appendAscii(table, "<th scope=\"col\" style=\"min-width:3em\">Order</th>");
    if (lineChar) appendAscii(table, "<th scope=\"col\" style=\"min-width:5em\">Line:Char</th>");
    appendAscii(table, "<th scope=\"col\">Absolute URL</th><th scope=\"col\" class=\"status\">Status</th><th "
                       "scope=\"col\" style=\"min-width:6em\">Type</th>");
    if (bytes) appendAscii(table, "<th scope=\"col\" class=\"bytes\">Bytes</th>");
    if (time) appendAscii(table, "<th scope=\"col\" class=\"rtime\">Time (ms)</th>");
    if (contentType) appendAscii(table, "<th scope=\"col\" style=\"min-width:10em\">Content-Type</th>");
    appendAscii(table, "<th scope=\"col\">Comment</th></tr>\n   </thead>\n   <tbody>\n");
    linkMaster(t, links);
    static const uint32_t kListed[] = {0, B::F40_LINKS_UNCHECKED, B::F40_LINKS_PASSED, B::F40_LINKS_ERRORS,
                                       B::F40_LINKS_WARNINGS};
    static const char *const kStatus[] = {
        "", "<span class=\"linkstatus notcheckedlinkstatus\">", "<span class=\"linkstatus oklinkstatus\">",
        "<span class=\"linkstatus badlinkstatus\">", "<span class=\"linkstatus warninglinkstatus\">"};
    const bool hyper = s.optionFlags & B::F40_LINKS_AS_HYPERLINKS;
    uint64_t rows = 0, excluded = 0;
    StrStore comment, hidden;
    for (size_t j = 0; j < links.links.size(); ++j) {
        const BatchReportLink &l = links.links[j];
        if (!l.hasRecord) continue;
        if (l.statusClass < LINK_NOT_CHECKED || l.statusClass > LINK_WARNING) continue;
        if (!(s.optionFlags & kListed[l.statusClass])) continue;
        if (!l.canCheck) {
            ++excluded;
            continue;
        }
        if (s.onLinkReportAdding && s.onLinkReportAdding(t, l) == 0) continue;
        appendAscii(table, "    <tr>");
        if (order) {
            appendAscii(table, "<td class=\"linkordercell\">");
            appendNumber(table, uint64_t(j + 1));
            appendAscii(table, "</td>");
        }
        if (lineChar) {
            appendAscii(table, "<td class=\"linkloc\">");
            if (l.line == 0) {
                appendAscii(table, "&nbsp;");
            } else {
                appendSigned(table, l.line);
                table.append(':');
                appendSigned(table, l.character);
            }
            appendAscii(table, "</td>");
        }
        // The rest of the row is its record's (occurrences of a link share
        // one): made once for the record.
        const uint32_t entry = l.recordId != 0 ? recordEntry(l.recordId) : 0;
        if (l.recordId != 0 && recordEntries[entry].hasRow) {
            const QByteArray &row = recordEntries[entry].rowTail;
            table.append(row.constData(), row.size());
            ++rows;
            continue;
        }
        const qsizetype tail = table.size();
        const StrStore &address = shownAddress(l.link.str(), hidden);
        const bool asLink = hyper && !address.beginsWithNoCase(u"[error computing path]", 22);
        appendAscii(table, "<td>");
        if (asLink)
            table.append(linkBytesOf(address));
        else
            appendEscaped(table, address, false, true);
        appendAscii(table, "</td><td>");
        table.append(kStatus[l.statusClass]);
        appendEscaped(table, l.status.str(), false, true);
        appendAscii(table, "</span></td><td>");
        appendEscaped(table, l.type.str(), false, true);
        appendAscii(table, "</td>");
        if (bytes) {
            appendAscii(table, "<td class=\"bytes\">");
            if (l.bytes == 0)
                table.append('-');
            else
                appendNumber(table, l.bytes);
            appendAscii(table, "</td>");
        }
        if (time) {
            appendAscii(table, "<td class=\"rtime\">");
            if (l.responseMs < 0) {
                table.append('-');
            } else {
                table.append(l.responseMs < fast   ? "<span class=\"rtime rtime_fast\">"
                             : l.responseMs < slow ? "<span class=\"rtime\">"
                                                   : "<span class=\"rtime rtime_slow\">");
                appendNumber(table, uint64_t(l.responseMs));
                appendAscii(table, "</span>");
            }
            appendAscii(table, "</td>");
        }
        if (contentType) {
            appendAscii(table, "<td>");
            appendEscaped(table, l.contentType.str(), false, true);
            appendAscii(table, "</td>");
        }
        appendAscii(table, "<td>");
        if (l.comment.isNotEmpty() && l.comment2.isNotEmpty()) {
            comment = l.comment.str();
            comment << u"; " << l.comment2.str();
            appendEscaped(table, comment, false, true);
        } else {
            appendEscaped(table, (l.comment.isEmpty() ? l.comment2 : l.comment).str(), false, true);
        }
        appendAscii(table, "</td></tr>\n");
        if (l.recordId != 0) {
            // The rows kept are bounded: all go when there are many.
            constexpr size_t kMaxRowTails = 20000;
            if (rowTailCount >= kMaxRowTails) {
                for (RecordEntry &e : recordEntries) {
                    e.rowTail = QByteArray();
                    e.hasRow = false;
                }
                rowTailCount = 0;
            }
            RecordEntry &e = recordEntries[entry];
            e.rowTail = table.sliced(tail);
            e.hasRow = true;
            ++rowTailCount;
        }
        ++rows;
    }
    if (rows == 0 && !(s.optionFlags & B::F40_LINK_REPORT_ALWAYS)) {
        table.resize(0);
        return;
    }
    const uint64_t cols = 4 + order + lineChar + bytes + time + contentType;
    const uint64_t n = links.links.size();
    appendAscii(table, "    <tr><td class=\"linksummary\" colspan=\"");
    appendNumber(table, cols);
    appendAscii(table, "\">");
    appendNumber(table, n);
    table.append(n == 1 ? " link" : " links");
    appendAscii(table, " extracted; ");
    appendSigned(table, t.BadLinkCount);
    appendAscii(table, " bad, ");
    appendSigned(table, t.Type4LinkCount);
    appendAscii(table, " warning, ");
    appendSigned(table, links.good);
    appendAscii(table, " good, ");
    appendSigned(table, links.notChecked);
    appendAscii(table, " not checked, ");
    appendNumber(table, excluded);
    appendAscii(table, " excluded, ");
    appendNumber(table, rows);
    appendAscii(table, " in this link report</td></tr>\n   </tbody>\n  </table>\n\r\n");
}

void BatchReport::Impl::linkMaster(BatchWizTargetClass &t, BatchReportTargetLinks &links)
{
    if (!mlrOn) return;
    // Distinct links of this target in first-occurrence order, with their
    // counts.  A record's texts are numbered once for the run (its
    // occurrences share them), and its entry tells whether this target has
    // listed it already.
    ++mlrTargetSerial;
    mlrDistinct[0].clear();
    mlrDistinct[1].clear();
    StrStore document, hidden;
    uint32_t documentId = 0;
    bool haveDocument = false;
    for (const BatchReportLink &l : links.links) {
        const int kind = l.statusClass == LINK_BAD ? 0 : l.statusClass == LINK_WARNING ? 1 : -1;
        if (kind < 0) continue;
        ++(kind == 0 ? mlrBadCount : mlrWarningCount);
        RecordEntry &entry = recordEntries[recordEntry(l.recordId)];
        MlrRecordTexts &rt = entry.texts;
        if (!entry.hasTexts) {
            entry.hasTexts = true;
            rt.status = mlrTexts.intern(l.status.str());
            rt.link = mlrTexts.intern(shownAddress(l.link.str(), hidden));
        }
        if (rt.serial[kind] == mlrTargetSerial) {
            ++mlrDistinct[kind][rt.at[kind]].count;
            continue;
        }
        // Every record names the document the link stands in, also a link into
        // another page by "#": the linking page is where the reader mends it.
        if (!haveDocument) {
            t.getFullTarget(document);
            documentId = mlrTexts.intern(shownAddress(document, hidden));
            haveDocument = true;
        }
        rt.serial[kind] = mlrTargetSerial;
        rt.at[kind] = uint32_t(mlrDistinct[kind].size());
        mlrDistinct[kind].push_back({rt.status, rt.link, documentId, 1});
    }
    if (haveDocument) {
        // The heading linked the same name: its href is this document's.
        BatchReportTargetData *data = dataOf(t);
        if (data && data->href) {
            if (mlrDocumentHref.size() <= documentId) mlrDocumentHref.resize(documentId + 1);
            if (!mlrDocumentHref[documentId]) mlrDocumentHref[documentId] = std::move(data->href);
            data->href.reset();
        }
    }
    for (const MlrRecord &rec : mlrDistinct[0])
        mlrBad.add(rec);
    for (const MlrRecord &rec : mlrDistinct[1])
        mlrWarning.add(rec);
}

namespace {
uint64_t mixHash(uint64_t h, uint64_t v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }
uint64_t recordHash(const BatchReport::Impl::MlrRecord &r)
{
    const uint64_t h = mixHash(mixHash(mixHash(mixHash(0, r.status), r.link), r.document), r.count);
    return h ^ (h >> 29);
}
} // namespace

uint32_t BatchReport::Impl::recordEntry(uint64_t id)
{
    recordIndex.reserveFor(recordEntries.size() + 1, [this](uint32_t i) { return spreadHash(recordEntries[i].id); });
    uint32_t &cell = recordIndex.find(spreadHash(id), [&](uint32_t i) { return recordEntries[i].id == id; });
    if (cell != 0) return cell - 1;
    cell = uint32_t(recordEntries.size()) + 1;
    recordEntries.emplace_back().id = id;
    return cell - 1;
}

uint32_t BatchReport::Impl::MlrTexts::intern(const StrStore &text)
{
    const std::u16string_view view(text.c_str(), text.length());
    const uint64_t h = std::hash<std::u16string_view>{}(view);
    index.reserveFor(texts.size() + 1, [this](uint32_t id) { return hashes[id]; });
    uint32_t &cell = index.find(h, [&](uint32_t id) {
        return hashes[id] == h && std::u16string_view(texts[id].c_str(), texts[id].length()) == view;
    });
    if (cell != 0) return cell - 1;
    cell = uint32_t(texts.size()) + 1;
    texts.push_back(text);
    hashes.push_back(h);
    return cell - 1;
}

void BatchReport::Impl::MlrList::add(const MlrRecord &rec)
{
    // Equal records (exact case) are kept once: equal texts have one number.
    index.reserveFor(records.size() + 1, [this](uint32_t i) { return recordHash(records[i]); });
    uint32_t &cell = index.find(recordHash(rec), [&](uint32_t i) {
        const MlrRecord &o = records[i];
        return o.count == rec.count && o.status == rec.status && o.link == rec.link && o.document == rec.document;
    });
    if (cell != 0) return;
    cell = uint32_t(records.size()) + 1;
    records.push_back(rec);
}

bool BatchReport::Impl::keepHeadingHref() const
{
    const Settings &s = r.m_settings;
    return mlrOn && (s.optionFlags & B::F40_LINKS_AS_HYPERLINKS);
}

void BatchReport::Impl::releaseTarget(BatchWizTargetClass &t, BatchReportTargetData *data)
{
    t.ReportSection.reset();
    // A redirected target's request says where it led: the duplicate pages,
    // written after the sections in a one-file report, tell by it that two
    // addresses led to one document.
    if (!(t.TargetFlags & T::FLAG_REDIRECTED)) t.Request.reset();
    if (!data) return;
    data->links.reset();
    data->href.reset();
    data->heldSection = QByteArray();
    data->holdsSection = false;
    t.TargetState |= T::STATE_RELEASED;
}

// ---- the engine's results ------------------------------------------------------------------------------

int64_t BatchReportEngineSource::messageCount() { return KyEngine::PMQGetIntegerEZ(m_result, QVE_RES_MESSAGES); }
int64_t BatchReportEngineSource::integer(int32_t id, int64_t i) { return KyEngine::PMQGetInteger2EZ(m_result, id, i); }
const char16_t *BatchReportEngineSource::text(int32_t id, int64_t i)
{
    return KyEngine::PMQGetString2W(m_result, id, i);
}
const char16_t *BatchReportEngineSource::note() { return KyEngine::PMQGetStringW(m_result, QVE_RES_NOTE); }
const char16_t *BatchReportEngineSource::sourceLine(int64_t index)
{
    return m_job >= 0 ? KyEngine::PMQGetString2W(m_job, QVE_JOB_INPUT_LINE, index) : nullptr;
}
const char16_t *BatchReportEngineSource::name(int32_t id, int64_t value) { return KyEngine::PMQGetString6W(id, value); }
const char16_t *BatchReportEngineSource::fileRead() { return m_fileRead.isNotEmpty() ? m_fileRead.c_str() : nullptr; }
