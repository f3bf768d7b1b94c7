// Finding http and https addresses in plain text and turning them into links.
#include "base/strings/KyStuffText.h"
#include "base/url/KyURL.h"
#include "base/url/KyURLEncode.h"

using namespace KyURLDetail;

namespace {

constexpr int64_t SchemeAndSlashes = 7; // "http://"; "https://" extends over its last '/'

bool endsSentence(char16_t c) { return c == u')' || c == u',' || c == u'.' || c == u':' || c == u';'; }

} // namespace

int64_t KyURL::getLinkStartIndex(const char16_t *text, int64_t start, const char16_t **last)
{
    if (!text || start < 0 || size_t(start) > kycrt::wcslen(text)) return -1;
    const int64_t http = KyStuff::getStringStartIndexNoCase(text + start, u"http://");
    const int64_t https = KyStuff::getStringStartIndexNoCase(text + start, u"https://");
    int64_t at = http < 0 ? https : (https < 0 ? http : std::min(http, https));
    if (at < 0) return -1;
    at += start;
    const char16_t *p = text + at + SchemeAndSlashes;
    bool hashSeen = false;
    for (;;) {
        const char16_t c = *p;
        // The terminating zero must be tested first, so the scan stops at the end of the text.
        if (c && (isAsciiAlnum(c) || isURLcodepointAux(c))) {
            ++p;
        } else if (c == u'#' && !hashSeen) {
            // Only one '#' may start a fragment; a second ends the address.
            hashSeen = true;
            ++p;
        } else if (c == u'%' && isAsciiHexDigit(p[1]) && isAsciiHexDigit(p[2])) {
            // Two hex digits are required, so a bare '%' ends the address. The tests run left to
            // right and never read beyond the terminator.
            p += 3;
        } else {
            break;
        }
    }
    const char16_t *end = p - 1;
    // The bound keeps the scheme's own slashes when nothing follows them.
    if (end > text + at + SchemeAndSlashes - 1 && endsSentence(*end)) --end;
    if (last) *last = end;
    return at;
}

void KyURL::linkLinksEx(StrStore &text, flags_t flags)
{
    if (KyStuff::getStringStartIndexNoCase(text.c_str(), u"http") < 0) return;
    int64_t from = 0;
    const char16_t *last = nullptr;
    for (int64_t at; (at = getLinkStartIndex(text.c_str(), from, &last)) >= 0;) {
        // Measured while last still points into the current buffer; the text is replaced further
        // down.
        const int64_t length = last - (text.c_str() + at) + 1;
        StrStore address;
        address.setStringAndStringLength(text.c_str() + at, length);
        if (address.matchNoCase(u"http://") || address.matchNoCase(u"https://")) {
            // A scheme with nothing after it stays plain text, and the search moves past it.
            from = at + length;
            continue;
        }
        StrStore link(0, size_t(length) * 2 + 64);
        link << u"<a href=\"";
        if (flags & LINK_ESCAPE_HREF) {
            StrStore escaped;
            KyStuff::replaceHTMLSpecialCharsEx(escaped, address.c_str());
            link << escaped;
        } else {
            link << address;
        }
        link << u'"';
        if (flags & LINK_NEW_WINDOW) link << u" title=\"Opens in new window\" target=\"_blank\"";
        link << u'>' << address << u"</a>";
        StrStore next(0, text.length() + link.length() + 1);
        next.append(text.c_str(), at);
        next << link << (text.c_str() + at + length);
        text = std::move(next);
        // Resuming behind the inserted markup keeps the address inside the new link from being
        // found and linked again.
        from = at + int64_t(link.length());
    }
}
