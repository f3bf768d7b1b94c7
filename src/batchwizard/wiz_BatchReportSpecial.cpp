// The report's cross-target pages: by message, important messages of the
// run, duplicate page titles and meta descriptions, and the master link
// report.  In a single-file report each is a part of the file under its own
// heading and anchor.
//
// The duplicate pages sort and group with one ICU comparison (root locale),
// so two texts share a group exactly when they sort equal; every sort is
// stable, so a run gives the same bytes each time.
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/BatchWizClass.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/text/KyUnicode.h"
#include "base/url/KyURL.h"
#include "batchwizard/wiz_BatchReportImpl.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "platform/KyCrt.h"

using namespace BatchReportDetail;
using T = BatchWizTargetClass;
using B = BatchWizClass;

namespace {
constexpr size_t kMaxByMsgTargets = 100;
constexpr size_t kMasterLinkChunk = 200;

// By UTF-16 unit, then the shorter first.
int binaryCompare(const StrStore &a, const StrStore &b)
{
    const int c = std::u16string_view(a.c_str(), a.length()).compare(std::u16string_view(b.c_str(), b.length()));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Root-locale collation.  Without case, both texts are case-folded first
// (full folding), so "Straße" and "STRASSE", "É" and "é" compare equal.
class DupCollator {
public:
    explicit DupCollator(bool caseSensitive) : m_caseSensitive(caseSensitive)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open("", &status);
        if (U_FAILURE(status)) {
            if (m_collator) ucol_close(m_collator);
            m_collator = nullptr;
            return;
        }
        // Tertiary strength: with case (and the folded texts, which have none left).
        ucol_setStrength(m_collator, UCOL_TERTIARY);
    }
    ~DupCollator()
    {
        if (m_collator) ucol_close(m_collator);
    }
    DupCollator(const DupCollator &) = delete;
    DupCollator &operator=(const DupCollator &) = delete;
    int compare(const StrStore &a, const StrStore &b) const
    {
        if (m_caseSensitive) return compareRaw(a.c_str(), int32_t(a.length()), b.c_str(), int32_t(b.length()));
        const std::u16string fa = fold(a), fb = fold(b);
        return compareRaw(fa.c_str(), int32_t(fa.size()), fb.c_str(), int32_t(fb.size()));
    }

    // Appends to keys a key whose byte order is compare()'s order: equal
    // exactly when compare() gives 0 (ICU's sort keys, or the UTF-16 units
    // big-endian).  folded is scratch space, kept between calls.
    void appendSortKey(const StrStore &s, std::u16string &folded, std::string &keys) const
    {
        std::u16string_view text(s.c_str(), s.length());
        if (!m_caseSensitive) {
            foldInto(s, folded);
            text = folded;
        }
        if (!m_collator) {
            for (char16_t c : text) {
                keys.push_back(char(c >> 8));
                keys.push_back(char(c & 0xFF));
            }
            return;
        }
        const auto *p = reinterpret_cast<const UChar *>(text.data());
        const size_t at = keys.size();
        keys.resize(at + std::max<size_t>(64, text.size() * 4));
        int32_t n = ucol_getSortKey(m_collator, p, int32_t(text.size()), reinterpret_cast<uint8_t *>(keys.data() + at),
                                    int32_t(keys.size() - at));
        if (n > int32_t(keys.size() - at)) {
            keys.resize(at + size_t(n));
            n = ucol_getSortKey(m_collator, p, int32_t(text.size()), reinterpret_cast<uint8_t *>(keys.data() + at),
                                int32_t(keys.size() - at));
        }
        keys.resize(at + (n > 0 ? size_t(n) : 0));
    }

private:
    // Full case folding first, so "ß" meets "SS" and "É" meets "é".
    static std::u16string fold(const StrStore &s)
    {
        std::u16string out;
        foldInto(s, out);
        return out;
    }
    static void foldInto(const StrStore &s, std::u16string &out)
    {
        out.resize(s.length() * 3 + 1);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                        reinterpret_cast<const UChar *>(s.c_str()), int32_t(s.length()),
                                        U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status))
            out.assign(s.c_str(), s.length());
        else
            out.resize(size_t(n));
    }
    int compareRaw(const char16_t *a, int32_t na, const char16_t *b, int32_t nb) const
    {
        if (!m_collator) {
            StrStore x, y;
            x.setStringAndStringLength(a, na);
            y.setStringAndStringLength(b, nb);
            return binaryCompare(x, y);
        }
        const UCollationResult r = ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(a), na,
                                                reinterpret_cast<const UChar *>(b), nb);
        return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    UCollator *m_collator = nullptr;
    bool m_caseSensitive = false;
};

// Only ASCII that making valid leaves as it is (an empty text is).
bool validAscii(const StrStore &s)
{
    const char16_t *p = s.c_str();
    for (size_t i = 0, n = s.length(); i < n; ++i)
        if (p[i] >= 0x80 || !UniCodeRangeClass::map[p[i]]) return false;
    return true;
}

const DupCollator &collator(bool caseSensitive)
{
    static const DupCollator sensitive(true), insensitive(false);
    return caseSensitive ? sensitive : insensitive;
}

} // namespace

void BatchReportDetail::appendDupSortKey(std::string &key, const StrStore &text, bool caseSensitive)
{
    // A collator of each thread's own: engine workers make keys side by side.
    thread_local const DupCollator sensitive(true), insensitive(false);
    thread_local std::u16string folded;
    (caseSensitive ? sensitive : insensitive).appendSortKey(text, folded, key);
}

int BatchReport::compareDupText(const StrStore *a, const StrStore *b, bool caseSensitive)
{
    if (!a || !b) return (a ? -1 : 0) + (b ? 1 : 0); // without the text sorts last
    return collator(caseSensitive).compare(*a, *b);
}

int BatchReport::compareMasterLinkRecord(const StrStore &a, const StrStore &b)
{
    // ASCII first, as folding compares it: a difference found before any
    // other character decides, whatever follows (folding a later character
    // cannot change an earlier position).
    const char16_t *x = a.c_str(), *y = b.c_str();
    const size_t n = std::min(a.length(), b.length());
    size_t i = 0;
    // Names share long prefixes: four equal ASCII units at a time first.
    for (uint64_t u, v; i + 4 <= n; i += 4) {
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v || (u & 0xFF80FF80FF80FF80ull) != 0) break;
    }
    for (; i < n && x[i] < 0x80 && y[i] < 0x80; ++i) {
        const char16_t cx = x[i] >= u'A' && x[i] <= u'Z' ? char16_t(x[i] + 32) : x[i];
        const char16_t cy = y[i] >= u'A' && y[i] <= u'Z' ? char16_t(y[i] + 32) : y[i];
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (i == n) {
        // One is a prefix of the other without case: the shorter first, else the exact text.
        if (a.length() != b.length()) return a.length() < b.length() ? -1 : 1;
        return binaryCompare(a, b);
    }
    UErrorCode status = U_ZERO_ERROR;
    const int c = u_strCaseCompare(reinterpret_cast<const UChar *>(a.c_str()), int32_t(a.length()),
                                   reinterpret_cast<const UChar *>(b.c_str()), int32_t(b.length()), U_FOLD_CASE_DEFAULT,
                                   &status);
    if (U_SUCCESS(status) && c != 0) return c < 0 ? -1 : 1;
    return binaryCompare(a, b);
}

// ---- by message -----------------------------------------------------------------------------------------

void BatchReport::Impl::buildByMsg()
{
    if (byMsgReady) return;
    byMsgReady = true;
    // Queue order, so the lists do not depend on which engine worker finished first.
    std::map<int32_t, size_t> byId;
    // A message without an id by its text: the key views the entry's own copy.
    std::map<std::pair<int32_t, std::u16string_view>, size_t> byText;
    for (const auto &[t, known] : queueOrder) {
        const BatchReportTargetData *data = known ? known : dataOf(*t);
        if (!data) continue;
        for (const BatchReportTargetData::MsgKey &k : data->byMsg) {
            BatchReportByMsg *entry = nullptr;
            if (k.id >= 0) {
                const auto f = byId.find(k.id);
                if (f != byId.end()) entry = byMsg[f->second].get();
            } else {
                const auto f = byText.find({k.type, std::u16string_view(k.text.c_str(), k.text.length())});
                if (f != byText.end()) entry = byMsg[f->second].get();
            }
            if (!entry) {
                auto made = std::make_unique<BatchReportByMsg>();
                made->type = k.type;
                made->id = k.id;
                made->text = k.text;
                made->shown = k.shown;
                if (k.id >= 0)
                    byId.emplace(k.id, byMsg.size());
                else
                    byText.emplace(std::make_pair(k.type, std::u16string_view(made->text.c_str(), made->text.length())),
                                   byMsg.size());
                entry = made.get();
                byMsg.push_back(std::move(made));
            }
            // A target's keys come together, so one already listed is the last one.
            if (!entry->targets.empty() && entry->targets.back() == t) continue;
            if (entry->targets.size() < kMaxByMsgTargets && entry->extra == 0) {
                entry->targets.push_back(t);
            } else if (entry->lastExtra != t) {
                entry->lastExtra = t;
                ++entry->extra;
            }
        }
    }
}

void BatchReport::Impl::byMessage()
{
    buildByMsg();
    const bool single = currentPage == PAGE_SINGLE;
    if (single) addRaw(out, u"\n<h1 class=\"title\"><a id=\"bymessagereport\">By Message Report</a></h1>\n");
    const bool withIds = r.m_settings.globalFlags2 & B::F2_MESSAGE_IDS;
    BatchReportLines list;
    StrStore line, link, name, text;
    auto entries = [&](int32_t type) {
        uint64_t count = 0;
        addRaw(list, type == 1 ? u"<ol class=\"bymsg_errors\">" : u"<ol class=\"bymsg_warnings\">");
        for (const auto &m : byMsg) {
            if (m->type != type) continue;
            ++count;
            // The engine's key names the kind of message, not what was found: the
            // reader gets an example in words, as the note above the lists says.
            escText(text, m->shown.isNotEmpty() ? m->shown : m->text);
            KyURL::linkLinksEx(text, KyURL::LINK_NEW_WINDOW);
            if (withIds) {
                if (m->id < 0)
                    text << u" [MSGID:NONE]";
                else
                    text << u" [MSGID:" << uint64_t(m->id) << u"]";
            }
            KyUnicode::convertToValidUTF16(text);
            line = type == 1 ? u" <li class=\"error\"><span>" : u" <li class=\"warning\"><span>";
            line << text << u"</span>";
            addRaw(list, line);
            addRaw(list, u"  <ol>");
            for (const T *t : m->targets) {
                StrStore full, hidden;
                t->getFullTarget(full);
                escText(name, shownAddress(full, hidden));
                KyUnicode::convertToValidUTF16(name);
                line = u"   <li><a href=\"";
                line << sectionLink(link, *t) << u"\">" << name << u"</a></li>";
                addRaw(list, line);
            }
            if (m->extra > 0) {
                line = u"   <li>&#x26a0; Note: This list limited to the first ";
                line << uint64_t(m->targets.size()) << u" of " << uint64_t(m->targets.size() + uint64_t(m->extra))
                     << u" targets.</li>";
                addRaw(list, line);
            }
            addRaw(list, u"  </ol>");
            addRaw(list, u" </li>\n");
        }
        addRaw(list, u"</ol>\n");
        return count;
    };
    const uint64_t e = entries(1);
    line = u"\n<div class=\"note\"><p><strong>Note:</strong> The messages below are example messages and may contain "
           u"details that don't apply to all of the listed targets.</p></div>\n\n<h2 class=\"bymsg_header\">Errors (";
    line << e << u")</h2>\n\n";
    addRaw(out, line);
    appendLines(out, list);
    list.reset();
    const uint64_t w = entries(2);
    line = u"\n<h2 class=\"bymsg_header\">Warnings (";
    line << w << u")</h2>\n\n";
    addRaw(out, line);
    addFooterLine(list, single ? FOOT_BY_MESSAGE : 0);
    appendLines(out, list);
    flushOut();
}

// ---- important messages ------------------------------------------------------------------------------------

void BatchReport::Impl::importantMessages()
{
    const bool single = currentPage == PAGE_SINGLE;
    if (single)
        addRaw(out, u"\n<h1 class=\"title\"><a id=\"importantmsgs\">Important Messages/Errors From Job Run</a></h1>\n");
    StrStore line(u"\n<h2 class=\"impmsgs_header\">Important Messages/Errors From Job Run (");
    line << uint64_t(important.size()) << u")</h2>\n";
    addRaw(out, line);
    if (important.empty()) {
        addRaw(out, u"\n<p>No important messages/errors to report.</p>\n");
        return;
    }
    addRaw(out, u"<ol class=\"importantmessages\">");
    StrStore text;
    for (const StrStore &l : important) {
        if (l.isEmpty()) continue;
        escText(text, l);
        KyURL::linkLinksEx(text, KyURL::LINK_NEW_WINDOW);
        KyUnicode::convertToValidUTF16(text);
        line = u"<li>";
        line << text << u"</li>";
        addRaw(out, line);
        if (out.size() > 1000) flushOut();
    }
    addRaw(out, u"</ol>\n");
    addFooterLine(out, single ? FOOT_IMPORTANT : 0);
}

// ---- duplicates ------------------------------------------------------------------------------------------

void BatchReport::Impl::duplicates(int kind)
{
    if (kind != 1 && kind != 2) throw Exception(u"BatchWizardJobClass::reports_CompileDup_Work(): bad mode");
    dupTick = QDateTime::currentMSecsSinceEpoch();
    if (!dupTargetsRemoved) {
        dupTargetsRemoved = true;
        pageVars.clear();
        // The names in one buffer and sorted as indices: a name costs no
        // allocation of its own, and the sort moves no strings.
        std::u16string names;
        std::vector<std::pair<size_t, size_t>> spans; // of each name in names
        std::vector<PageVar> vars;
        spans.reserve(queueOrder.size());
        vars.reserve(queueOrder.size());
        StrStore full;
        for (const auto &[t, known] : queueOrder) {
            const BatchReportTargetData *data = known ? known : dataOf(*t);
            if (!data || !data->hasPageVariables) continue;
            t->getFullTarget_WithRedirect(full);
            spans.emplace_back(names.size(), full.length());
            names.append(full.c_str(), full.length());
            vars.push_back({t, data->title.get(), data->description.get(), data});
        }
        auto name = [&](uint32_t i) { return std::u16string_view(names).substr(spans[i].first, spans[i].second); };
        std::vector<uint32_t> order(vars.size());
        std::iota(order.begin(), order.end(), 0u);
        // A document reached twice (two addresses redirected to one) counts
        // once.  (The views compare as binaryCompare does: by UTF-16 unit,
        // then by length.)
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return name(a) < name(b); });
        pageVars.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            if (i == 0 || name(order[i]) != name(order[i - 1])) pageVars.push_back(vars[order[i]]);
    }
    const bool caseSensitive = kind == 1 &&
                               jobInt(u"dup_page_titles_case_sensitive", r.m_settings.dupTitlesCaseSensitive) != 0;
    auto textOf = [kind](const PageVar &v) { return kind == 1 ? v.title : v.description; };
    // compareDupText's order through one sort key a text (the texts without
    // one last): the key made with the text, or one made here.  Sorted as
    // indices.
    const size_t n = pageVars.size();
    std::vector<std::string_view> keys(n);
    std::vector<uint8_t> has(n);
    std::vector<std::string> made;
    made.reserve(n); // keeps the views of its keys
    for (size_t i = 0; i < n; ++i) {
        const PageVar &v = pageVars[i];
        const StrStore *text = textOf(v);
        has[i] = text != nullptr;
        if (!text) continue;
        const bool kept = v.data && (kind == 2 || v.data->titleKeyCaseSensitive == caseSensitive);
        if (kept) {
            keys[i] = kind == 1 ? v.data->titleKey : v.data->descriptionKey;
        } else {
            made.emplace_back();
            appendDupSortKey(made.back(), *text, caseSensitive);
            keys[i] = made.back();
        }
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (has[a] != has[b]) return has[a] > has[b];
        return keys[a] < keys[b];
    });
    std::vector<PageVar> sorted;
    sorted.reserve(n);
    for (uint32_t i : order)
        sorted.push_back(pageVars[i]);
    const bool single = currentPage == PAGE_SINGLE;
    if (single)
        addRaw(out, kind == 2
                        ? u"\n<h1 class=\"title\"><a id=\"dupmetadescreport\">Duplicate Meta Descriptions</a></h1>\n"
                        : u"\n<h1 class=\"title\"><a id=\"duppagetitlereport\">Duplicate Page Titles</a></h1>\n");
    BatchReportLines scratch;
    addRaw(scratch, kind == 1 ? u"<ul class=\"dpt_titles\">" : u"<ul class=\"dmd_descriptions\">");
    uint64_t walked = 0, groups = 0;
    size_t start = 0;
    auto writeGroup = [&](size_t from, size_t count) {
        const StrStore *text = textOf(sorted[from]);
        StrStore esc, line;
        escText(esc, *text);
        KyUnicode::convertToValidUTF16(esc);
        line << u"<li><span class=\"" << (kind == 1 ? u"dpt_title" : u"dmd_desc") << u"\">"
             << (kind == 1 ? u"Title: " : u"Description: ") << u'"' << esc << u'"';
        if (esc.isEmpty()) line << u" (empty/missing)";
        line << u"</span>";
        addRaw(scratch, line);
        addRaw(scratch, kind == 1 ? u"<ul class=\"dpt_targets\">" : u"<ul class=\"dmd_targets\">");
        FileStore members;
        StrStore full, hidden, link;
        for (size_t i = from; i < from + count; ++i) {
            sorted[i].target->getFullTarget(full);
            linkHtml(link, shownAddress(full, hidden), true);
            KyUnicode::convertToValidUTF16(link);
            line = u"<li>";
            line << link << u"</li>";
            addRaw(members, line);
        }
        members.sortCase();
        appendLines(scratch, members);
        addRaw(scratch, u"</ul>");
        addRaw(scratch, u"</li>");
        ++groups;
    };
    size_t i = 0;
    for (; i < sorted.size() && textOf(sorted[i]); ++i) {
        ++walked;
        // An entry joins the group of the text it equals by the sort's own rule.
        if (compareDupText(textOf(sorted[i]), textOf(sorted[start]), caseSensitive) == 0) continue;
        if (i - start >= 2) writeGroup(start, i - start);
        start = i;
    }
    if (i > start && i - start >= 2) writeGroup(start, i - start);
    if (groups == 0) {
        StrStore line(kind == 1 ? u"<li>No duplicate page titles to report (out of "
                                : u"<li>No duplicate meta descriptions to report (out of ");
        line << walked
             << (kind == 1 ? (walked == 1 ? u" title extracted)</li>" : u" titles extracted)</li>")
                           : (walked == 1 ? u" description extracted)</li>" : u" descriptions extracted)</li>"));
        addRaw(scratch, line);
    }
    addRaw(scratch, u"</ul>\n\n");
    if (kind == 1 && groups > 0) {
        StrStore note(u"<div class=\"note\"><p><strong>Note:</strong> If page titles are the same then they cannot be "
                      u"used to distinguish pages. Consider changing the page titles so that every page has a unique "
                      u"title.</p><p>This is also a WCAG 2.0 Level A accessibility issue (see <a href=\"");
        note << kF25 << u"\">F25</a>) [A, 2.4.2; F25].</p></div>";
        addRaw(scratch, note);
    }
    addFooterLine(scratch, 0);
    StrStore heading(kind == 2 ? u"\n<h2 class=\"dmd_header\">Duplicate Meta Descriptions ("
                               : u"\n<h2 class=\"dpt_header\">Duplicate Page Titles (");
    heading << groups << u")</h2>\n";
    (kind == 2 ? dupMetaCount : dupTitleCount) = int64_t(groups);
    addRaw(out, heading);
    appendLines(out, scratch);
    if (!(r.m_settings.globalFlags2 & B::F2_VERBOSITY_MIN)) {
        StrStore line(kind == 2 ? u"Finished Duplicate Meta Description report in "
                                : u"Finished Duplicate Page Title report in ");
        line << kycrt::format(u"%.2f", {double(QDateTime::currentMSecsSinceEpoch() - dupTick) / 1000.0}).c_str()
             << u" seconds.";
        addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
}

// ---- master link report ------------------------------------------------------------------------------------

void BatchReport::Impl::masterLinks()
{
    const bool single = currentPage == PAGE_SINGLE;
    if (single) addRaw(out, u"\n<h1 class=\"title\"><a id=\"masterlinkreport\">Master Link Report</a></h1>\n");
    addRaw(out, u"\n<div class=\"note\"><p><strong>Note:</strong> One line listed per link per document.</p></div>\n");
    const bool hyper = r.m_settings.optionFlags & B::F40_LINKS_AS_HYPERLINKS;
    const std::vector<StrStore> &texts = mlrTexts.texts;
    // Each text's HTML in its place, made once: the status, the link and the
    // document as the page holds them.  Every piece stands between ASCII
    // markup, so making each piece valid is making the line valid.
    // A field's pieces are kept end to end in one buffer (a piece costs no
    // allocation of its own): where each text's piece is, once made.
    struct Pieces {
        QByteArray bytes;
        std::vector<std::pair<uint32_t, uint32_t>> at; // offset and length; length ~0u: not made
    };
    Pieces pieces[3];
    for (Pieces &p : pieces)
        p.at.assign(texts.size(), {0, ~0u});
    StrStore scratch;
    auto piece = [&](int field, uint32_t id) -> QByteArrayView {
        Pieces &p = pieces[field];
        auto &[offset, length] = p.at[id];
        if (length != ~0u) return QByteArrayView(p.bytes.constData() + offset, length);
        QByteArray &b = p.bytes;
        const qsizetype start = b.size();
        const StrStore &text = texts[id];
        if (field == 0) {
            appendEscaped(b, text, false, true);
        } else {
            const bool asLink = hyper && (field == 2 || !text.beginsWithNoCase(u"[error computing path]", 22));
            static const StrStore noHref;
            const StrStore &href = !asLink ? noHref
                                   : field == 2 && id < mlrDocumentHref.size() && mlrDocumentHref[id]
                                       ? *mlrDocumentHref[id]
                                       : hrefOf(text);
            // htmlLinkWith's bytes made valid, put together in place when the
            // href is valid ASCII (a percent-encoded address is): the text is
            // escaped and made valid in its place between ASCII markup.
            if (validAscii(href)) {
                if (href.isNotEmpty()) {
                    appendAscii(b, "<a href=\"");
                    appendUtf8(b, QStringView(href.c_str(), qsizetype(href.length())));
                    appendAscii(b, "\">");
                }
                appendEscaped(b, text, false, true);
                if (href.isNotEmpty()) appendAscii(b, "</a>");
            } else {
                htmlLinkWith(scratch, text, href);
                KyUnicode::convertToValidUTF16(scratch);
                appendUtf8(b, QStringView(scratch.c_str(), qsizetype(scratch.length())));
            }
        }
        offset = uint32_t(start);
        length = uint32_t(b.size() - start);
        return QByteArrayView(b.constData() + offset, length);
    };
    auto list = [&](MlrList &from) {
        from.index = {};
        const std::vector<MlrRecord> &records = from.records;
        // Each field's distinct texts are ranked once by compareMasterLinkRecord
        // (equal only for the same text), then the records sort by their ranks.
        std::vector<std::array<uint64_t, 4>> keys(records.size());
        std::vector<uint32_t> rankOf(texts.size());
        auto rank = [&](size_t field, uint32_t MlrRecord::*member) {
            std::vector<uint8_t> used(texts.size(), 0);
            std::vector<uint32_t> distinct;
            for (const MlrRecord &rec : records) {
                const uint32_t id = rec.*member;
                if (used[id]) continue;
                used[id] = 1;
                distinct.push_back(id);
            }
            std::sort(distinct.begin(), distinct.end(),
                      [&](uint32_t a, uint32_t b) { return compareMasterLinkRecord(texts[a], texts[b]) < 0; });
            for (uint32_t r = 0; r < distinct.size(); ++r)
                rankOf[distinct[r]] = r;
            for (size_t i = 0; i < records.size(); ++i)
                keys[i][field] = rankOf[records[i].*member];
        };
        rank(0, &MlrRecord::status);
        rank(1, &MlrRecord::link);
        rank(2, &MlrRecord::document);
        std::vector<uint32_t> sorted(records.size());
        for (uint32_t i = 0; i < sorted.size(); ++i) {
            sorted[i] = i;
            keys[i][3] = records[i].count;
        }
        std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        for (size_t i = 0; i < sorted.size(); ++i) {
            const MlrRecord &rec = records[sorted[i]];
            QByteArray &b = out.bytes();
            appendAscii(b, "<li><span class=\"mlr_status\">");
            b.append(piece(0, rec.status));
            appendAscii(b, "</span>, ");
            b.append(piece(1, rec.link));
            appendAscii(b, "<span class=\"mlr_linkedfrom\"> (linked from ");
            b.append(piece(2, rec.document));
            appendAscii(b, ")");
            if (rec.count > 1) {
                appendAscii(b, " (");
                appendNumber(b, rec.count);
                appendAscii(b, ")");
            }
            appendAscii(b, "</span></li>");
            out.endLine();
            if ((i + 1) % kMasterLinkChunk == 0) flushOut();
        }
        flushOut();
    };
    StrStore line(u"\n<h2 class=\"mlr_header\"><a id=\"mlr_bad\">Bad Links (");
    line << StrStore(mlrBadCount) << u")</a></h2>\n";
    addRaw(out, line);
    if (!mlrBad.empty()) {
        addRaw(out, u"\n<ul class=\"mlr_errors\">\n");
        flushOut();
        list(mlrBad);
        addRaw(out, u"</ul>\n");
        addFooterLine(out, single ? FOOT_MASTER_LINKS : 0);
    } else {
        addRaw(out, u"\n<ul><li>No bad links to report.</li></ul>\n");
    }
    line = u"\n<h2><a class=\"mlr_header\" id=\"mlr_warning\">Warning Links (";
    line << StrStore(mlrWarningCount) << u")</a></h2>\n";
    addRaw(out, line);
    if (!mlrWarning.empty()) {
        addRaw(out, u"\n<ul class=\"mlr_warnings\">\n");
        flushOut();
        list(mlrWarning);
        addRaw(out, u"</ul>\n");
        addFooterLine(out, single ? FOOT_MASTER_LINKS : 0);
    } else {
        addRaw(out, u"\n<ul><li>No warning links to report.</li></ul>\n\n");
    }
}
