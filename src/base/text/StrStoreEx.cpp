/*
 * Implements a string that remembers where its characters came from in a source text. Locations
 * are sparse: startLocation covers index 0, locationMap holds entries for some later indexes, and
 * a position without an entry is derived from the nearest one before it. Appending, cutting, span
 * replacement and reference decoding move these entries along with the text, while appending text
 * of unknown origin drops them for the whole string. The scanning methods share parsePosition,
 * which each call leaves where the next one goes on. Optional strings attached by index sit in a
 * side object that is created on first use.
 */
#include "base/text/StrStoreEx.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"

using kycrt::iswspace;

namespace {


// TAB, LF, CR and space: the white space of the hand-written scanners.
bool isScanSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

std::u16string num(uint64_t v) { return kycrt::formatUInt64(v); }

[[noreturn]] void fail(const std::u16string &message) { throw Exception(message); }

SpecificLocation noLocation() { return SpecificLocation(); }

} // namespace

// ---------------------------------------------------------------------------
// side holder

StrStoreEx::ExtraStuffClass::~ExtraStuffClass()
{
    delete stringOptions;
    delete stringExOptions;
}

// The old arrays are deleted before other is read, so other must not be this same object; the
// assignment operator checks for that before it calls.
void StrStoreEx::ExtraStuffClass::copyFrom(const ExtraStuffClass &other)
{
    delete stringOptions;
    stringOptions = nullptr;
    delete stringExOptions;
    stringExOptions = nullptr;
    if (other.stringOptions) {
        stringOptions = new PointerArrayManagerT<StrStore>(true);
        stringOptions->setTo(*other.stringOptions, &PointerArrayManagerT<StrStore>::copyPointer, 0);
    }
    if (other.stringExOptions) {
        stringExOptions = new PointerArrayManagerT<StrStoreEx>(true);
        stringExOptions->setTo(*other.stringExOptions, &PointerArrayManagerT<StrStoreEx>::copyPointer, 0);
    }
}

StrStoreEx::ExtraStuffClass &StrStoreEx::holder()
{
    // Created on demand, so a string without options carries just a null pointer. The const
    // getters test extra themselves and do not create it.
    if (!extra) extra = new ExtraStuffClass;
    return *extra;
}

// ---------------------------------------------------------------------------
// construction

StrStoreEx::StrStoreEx(const StrStoreEx &other) : StrStore(other) { copyLocationsFrom(other); }

StrStoreEx::StrStoreEx(const StrStoreEx &other, flags_t flags) : StrStore(&other, flags) { copyLocationsFrom(other); }

// Meant for objects under construction: extra and locationMap are overwritten without being
// deleted, so both must still be null here. The assignment operator has its own version that frees
// the old ones first.
void StrStoreEx::copyLocationsFrom(const StrStoreEx &other)
{
    tokenWord = other.tokenWord;
    parsePosition = other.parsePosition;
    if (other.locationFlags & HasStartLocation) {
        startLocation = other.startLocation;
        locationFlags |= HasStartLocation;
    }
    if (other.extra) {
        extra = new ExtraStuffClass;
        extra->copyFrom(*other.extra);
    }
    if (other.locationMap) {
        // The + 1 keeps an entry at index m_length, the position just behind the last character,
        // which getLocation accepts too.
        locationMap = new LocationMap(true);
        // map entries beyond the text are never copied
        const uint64_t limit = std::min<uint64_t>(other.locationMap->size(), other.m_length + 1);
        locationMap->setTo(*other.locationMap, &SpecificLocation::copySpecificLocationW, limit);
    }
}

StrStoreEx::~StrStoreEx()
{
    delete locationMap;
    delete extra;
}

StrStoreEx &StrStoreEx::operator=(const StrStoreEx &other)
{
    if (&other == this) return *this;
    StrStore::operator=(static_cast<const StrStore &>(other));
    if (other.extra)
        holder().copyFrom(*other.extra);
    else {
        delete extra;
        extra = nullptr;
    }
    tokenWord = other.tokenWord;
    parsePosition = other.parsePosition;
    delete locationMap;
    locationMap = nullptr;
    if (other.locationMap) {
        locationMap = new LocationMap(true);
        const uint64_t limit = std::min<uint64_t>(other.locationMap->size(), other.m_length + 1);
        locationMap->setTo(*other.locationMap, &SpecificLocation::copySpecificLocationW, limit);
    }
    startLocation = other.startLocation;
    // Takes over the one bit that belongs to startLocation; other bits of locationFlags keep this
    // object's values.
    locationFlags = (locationFlags & ~HasStartLocation) | (other.locationFlags & HasStartLocation);
    return *this;
}

StrStoreEx &StrStoreEx::operator=(const QString &text)
{
    // Text from a QString has no known origin, and entries left over from the old text would
    // describe characters that are gone.
    dropLocationData();
    StrStore::operator=(text);
    return *this;
}

// Takes the text, the options and the location map from other without copying them. The own extra
// and locationMap are deleted first because their pointers are about to be overwritten.
void StrStoreEx::move(StrStoreEx &other)
{
    if (&other == this) return;
    delete extra;
    extra = nullptr;
    delete locationMap;
    locationMap = nullptr;
    StrStore::operator=(std::move(static_cast<StrStore &>(other)));
    extra = other.extra;
    // Both pointers are cleared in other, since its destructor would otherwise delete objects that
    // now belong to this string.
    other.extra = nullptr;
    locationMap = other.locationMap;
    other.locationMap = nullptr;
    startLocation = other.startLocation;
    locationFlags = (locationFlags & ~HasStartLocation) | (other.locationFlags & HasStartLocation);
    tokenWord = other.tokenWord;
    parsePosition = other.parsePosition;
}

// Empties the text, the scan state and the locations. With clearOptions the option arrays are
// emptied but stay allocated for reuse; without it the options survive the reset.
void StrStoreEx::reset(bool clearOptions)
{
    StrStore::reset();
    if (clearOptions && extra) {
        if (extra->stringOptions) extra->stringOptions->clear();
        if (extra->stringExOptions) extra->stringExOptions->clear();
    }
    tokenWord = 0;
    parsePosition = 0;
    dropLocationData();
}

void StrStoreEx::shrink_to_fit()
{
    // One extra unit is needed for the terminating null: length 5 with capacity 6 is already
    // tight, capacity 7 is not. An empty string that still holds a buffer counts as oversized as
    // well.
    if (m_length + 1 < m_capacity || (m_length == 0 && m_text)) shrink_to_fit2();
    if (!extra) return;
    if (auto *a = extra->stringOptions) {
        for (uint64_t i = 0; i < a->size(); ++i)
            if (StrStore *s = a->at(i); s && (s->length() + 1 < s->capacity() || (s->isEmpty() && s->data())))
                s->shrink_to_fit2();
        a->shrinkArrayLength();
    }
    if (auto *a = extra->stringExOptions) {
        for (uint64_t i = 0; i < a->size(); ++i)
            if (StrStoreEx *s = a->at(i)) s->shrink_to_fit();
        a->shrinkArrayLength();
    }
}

// Removes all locations at once. startLocation keeps its old value, so it must not be read unless
// HasStartLocation is set.
void StrStoreEx::dropLocationData()
{
    locationFlags &= ~HasStartLocation;
    delete locationMap;
    locationMap = nullptr;
}

// Sets the length inside the existing buffer without a capacity check, so n must leave room for
// the null written at m_text[n]. Map entries behind n are not touched; getStringWithLoc trims them
// itself.
void StrStoreEx::setLengthTo(size_t n)
{
    if (!m_text) return;
    m_length = n;
    m_text[n] = 0;
}

// ---------------------------------------------------------------------------
// map access

uint64_t StrStoreEx::mapSize() const { return locationMap ? locationMap->size() : 0; }

const SpecificLocation *StrStoreEx::mapEntry(uint64_t k) const
{
    // Slot 0 of the map is unused, because index 0 lives in startLocation. Code that wants either
    // kind goes through ownEntry and setEntry.
    if (!locationMap || k == 0) return nullptr;
    return locationMap->at(k);
}

bool StrStoreEx::hasOwnEntry(uint64_t k) const { return ownEntry(k) != nullptr; }

// Gives the entry stored exactly at k, or null. Unlike location0 it derives nothing, which lets
// callers find the places where a new location begins.
const SpecificLocation *StrStoreEx::ownEntry(uint64_t k) const
{
    if (k == 0) return (locationFlags & HasStartLocation) ? &startLocation : nullptr;
    return mapEntry(k);
}

void StrStoreEx::setEntry(uint64_t k, const SpecificLocation &loc)
{
    if (k == 0) {
        startLocation = loc;
        locationFlags |= HasStartLocation;
        return;
    }
    cacheEntry(k, loc);
}

// Const because location0 stores derived entries during const lookups. A const call can therefore
// create or enlarge the map, so a mapSize() taken before such a lookup may be out of date after
// it.
void StrStoreEx::cacheEntry(uint64_t k, const SpecificLocation &loc) const
{
    Q_ASSERT(k >= 1);
    if (!locationMap) locationMap = new LocationMap(true);
    locationMap->setPointerNew(new SpecificLocation(loc), k, true, 0);
}

// ---------------------------------------------------------------------------
// locations

SpecificLocation StrStoreEx::location0(uint64_t i) const
{
    const uint64_t msz = mapSize();
    // Starts at i or at the last map slot, whichever is lower, as nothing is stored above that
    // slot. Without a map this gives k = 0, the start location.
    uint64_t k = std::min<uint64_t>(i, std::max<uint64_t>(1, msz) - 1);
    const SpecificLocation *entry = nullptr;
    for (;;) {
        if (k == 0) {
            // No entry at or before i: entries further on say nothing about this position.
            if (!(locationFlags & HasStartLocation)) return noLocation();
            entry = &startLocation;
            break;
        }
        if ((entry = mapEntry(k))) break;
        --k;
    }
    SpecificLocation res = *entry;
    // The line is taken over and the column grows by the distance. This holds as long as a new
    // entry is set wherever the source line changes. Example: an entry at index 10 with column 5
    // gives index 300 the column 5 + 290 = 295. A column that is not positive is unknown and stays
    // as it is.
    if (res.column > 0) {
        const int32_t distance = int32_t(i - k);
        int64_t col = res.column + distance;
        res.column = col < 1 ? -1 : col;
        // a long derivation is remembered, so that later searches near i stop early
        if (distance >= 256) cacheEntry(i, res);
    }
    return res;
}

// Sets res.length to the number of characters from i to the end of the source line. res must
// already hold the location of i, since its line is what later entries are compared with. Mode 1
// leaves out trailing white space. For an empty text res.length is not changed.
void StrStoreEx::fillLineLength(SpecificLocation &res, uint64_t i, int mode) const
{
    const uint64_t len = m_length;
    if (len == 0) return;
    if (len == 1) {
        res.length = 1;
        return;
    }
    const int64_t foundLine = res.line;
    uint64_t n = 0;
    for (uint64_t k = mapSize(); k > 1; --k)
        if (mapEntry(k - 1)) {
            n = k;
            break;
        }
    if (n == 0 && (locationFlags & HasStartLocation)) n = 1;
    if (n > len) {
        n = 0;
        for (uint64_t k = len; k >= 1; --k)
            if (mapEntry(k)) {
                n = k;
                break;
            }
    }
    // True when no stored entry lies behind i, so there is no line change left to look for.
    const bool startsAtLast = i + 1 >= n;
    uint64_t j = startsAtLast ? len - 1 : i + 1;
    int64_t end = -1;
    bool ended = false;
    for (; j < n; ++j) {
        const SpecificLocation *e = ownEntry(j);
        if (e && e->line != foundLine) {
            end = int64_t(j) - 1;
            ended = true;
            break;
        }
    }
    if (!ended) end = startsAtLast ? int64_t(len) - 1 : int64_t(n);
    // If the character at 7 in that example is a line feed, end drops to 6 and the length to 4.
    // The test against i keeps at least one character.
    if (mode == 1)
        while (end > int64_t(i) && end < int64_t(len) && iswspace(m_text[end]))
            --end;
    const int64_t length = end - int64_t(i) + 1;
    res.length = length > 0 ? length : -1;
}

// Finds the location of index i; mode decides how the length is set. Mode 0 leaves the length of
// the entry it was derived from, 1 and 2 measure to the end of the line without or with trailing
// white space, 3 spans the whole text if it lies on one line, and 4 skips leading white space and
// then acts like 2.
void StrStoreEx::getLocation(SpecificLocation &out, uint64_t i, int mode) const
{
    out = noLocation();
    // Comes before the range check, so a string without locations gives an empty result for any
    // index instead of throwing.
    if (!hasLocationData()) return;
    // i == m_length is allowed and stands for the position behind the last character.
    if (i > m_length)
        fail(u"9806043: StrStoreEx::getLocation(): (index<0) || (index>=size()), string is " + std::u16string(c_str()) +
             u", index is " + num(i));
    const uint64_t len = m_length;
    if (mode == 4) {
        uint64_t j = i;
        while (j < len && iswspace(m_text[j]))
            ++j;
        // If nothing but white space follows, i stays where it was.
        if (j < len) i = j;
        mode = 2;
    }
    if (mode == 3) {
        // Search for the first position from i on with a known line. Where the line is unknown,
        // the search jumps to the next stored entry; if there is none, or its line is unknown too,
        // it gives up. j grows on each round, so the loop ends.
        const uint64_t limit = std::min<uint64_t>(std::max<uint64_t>(1, mapSize()), len);
        uint64_t j = i;
        SpecificLocation found;
        bool ok = false;
        for (;;) {
            found = location0(j);
            if (found.line > 0) {
                ok = true;
                break;
            }
            if (j >= limit) break;
            uint64_t k = j;
            while (k < limit && !hasOwnEntry(k))
                ++k;
            if (k >= limit || ownEntry(k)->line <= 0) break;
            j = k;
        }
        if (!ok) {
            getLocation(out, j, 2);
            return;
        }
        // Columns can be subtracted only within one line. Start column 5 and last column 14 give a
        // length of 10; a text that reaches another line falls back to mode 2.
        const SpecificLocation last = location0(len ? len - 1 : 0);
        if (last.line != found.line) {
            getLocation(out, j, 2);
            return;
        }
        out = found;
        const int64_t length = last.column - found.column + 1;
        out.length = length < 0 ? -1 : length;
        return;
    }
    out = location0(i);
    if (mode == 1 || mode == 2) fillLineLength(out, i, mode);
}

void StrStoreEx::getLocation(SpecificLocation &out, const char16_t *ptr, int mode) const
{
    if (!ptr) fail(u"9806044: StrStoreEx::getLocation(const wchar_t *): ptr is NULL");
    const char16_t *text = c_str();
    // ptr may also point at the terminating null, which becomes index m_length.
    if (ptr < text || ptr > text + m_length)
        fail(u"9806045: StrStoreEx::getLocation(const wchar_t *): (ptr<string) || (ptr>(string+size()-1)), "
             u"ptr is " +
             std::u16string(ptr) + u", string is " + std::u16string(text) + u", stringlength is " + num(m_length));
    getLocation(out, uint64_t(ptr - text), mode);
}

void StrStoreEx::getLocation2(SpecificLocation &out) const
{
    out = noLocation();
    // Tested before the location data, so an empty string gives an empty location while a filled
    // one without data throws.
    if (m_length == 0) return;
    if (!hasLocationData())
        fail(u"2004020900: StrStoreEx::getLocation(): no loc data, string is " + std::u16string(c_str()));
    uint64_t first = 0;
    while (first < m_length && iswspace(m_text[first]))
        ++first;
    if (first == m_length) {
        getLocation(out, uint64_t(0), 3);
        return;
    }
    // the span of the text without its leading and trailing white space
    getLocation(out, first, 1);
}

// ---------------------------------------------------------------------------
// appending

StrStoreEx &StrStoreEx::operator<<(const StrStoreEx &source)
{
    if (source.isEmpty()) return *this;
    // Appending to itself needs a copy, because both the text and the map would be read while they
    // are being changed.
    if (&source == this) {
        const StrStoreEx copy(source);
        return *this << copy;
    }
    const uint64_t oldLength = m_length;
    append(source.c_str(), int64_t(source.length()));
    if (!source.hasLocationData()) {
        // A string with unknown stretches in it could derive wrong columns there, so all locations
        // go, including those of the old text.
        dropLocationData();
        return *this;
    }
    // The seam gets an entry in any case, even if the source knows nothing about its first
    // character. Without it, location0 would walk back into the old text and count its columns on
    // into the new one.
    SpecificLocation first;
    source.getLocation(first, uint64_t(0), 0);
    setEntry(oldLength, first);
    const uint64_t upper = std::min<uint64_t>(std::max<uint64_t>(1, source.mapSize()), source.length());
    // Entries keep their distance from the seam: with an old length of 10, the source's entry 4
    // lands at 14.
    for (uint64_t i = 1; i < upper; ++i)
        if (const SpecificLocation *e = source.mapEntry(i)) setEntry(oldLength + i, *e);
    return *this;
}

void StrStoreEx::appendStringWithStartLoc(const char16_t *first, const char16_t *last, const SpecificLocation &loc)
{
    if (!first || last < first || *first == 0) return;
    // Must come before append, as m_length is the index of the first new character only until
    // then. last is the last character itself, not one past it.
    setEntry(m_length, loc);
    append(first, int64_t(last - first + 1), true);
}

void StrStoreEx::appendStringWithStartLoc2(const char16_t *first, const char16_t *last, SpecificLocation *loc)
{
    // Takes over loc: it is deleted or handed to the map on each path, so the caller must not use
    // it afterwards. A null loc means that the text is not appended either.
    if (!loc) return;
    if (!first || last < first || *first == 0) {
        delete loc;
        return;
    }
    if (m_length == 0) {
        startLocation = *loc;
        locationFlags |= HasStartLocation;
        delete loc;
    } else {
        if (!locationMap) locationMap = new LocationMap(true);
        // The pointer itself goes into the map, which saves the copy that setEntry would make.
        locationMap->setPointerNew(loc, m_length, true, 0);
    }
    append(first, int64_t(last - first + 1), true);
}

// Generated text has no place in the source, so the locations of the whole string are dropped, not
// just those behind the new digits.
StrStoreEx &StrStoreEx::operator<<(int value)
{
    dropLocationData();
    const std::u16string t = kycrt::formatInt32(value);
    append(t.c_str(), int64_t(t.size()));
    return *this;
}

StrStoreEx &StrStoreEx::operator<<(char16_t c)
{
    // Returns before the locations are dropped: appending nothing leaves them intact.
    if (c == 0) return *this;
    dropLocationData();
    StrStore::operator<<(c);
    return *this;
}

// Appends the numbers separated by a comma and a space, such as "1, 2, 3". The locations are
// dropped even if the list is empty.
StrStoreEx &StrStoreEx::operator<<(const IntStoreW &values)
{
    dropLocationData();
    for (uint64_t i = 0; i < values.size(); ++i) {
        if (i) append(u", ", 2);
        const std::u16string t = kycrt::formatInt32(values[i]);
        append(t.c_str(), int64_t(t.size()));
    }
    return *this;
}

StrStoreEx &StrStoreEx::operator<<(const char16_t *text)
{
    if (!text || !*text) return *this;
    dropLocationData();
    StrStore::operator<<(text);
    return *this;
}

// ---------------------------------------------------------------------------
// cutting

void StrStoreEx::getStringWithLoc(StrStoreEx &dest, const char16_t *p, const char16_t *q, flags_t flags) const
{
    // Copies the part from p to q, both included, into dest together with its locations. A null p
    // means the start and a null q the last character; q == p - 1 is a valid empty part. dest may
    // be this string. Trimming happens before the range checks.
    if (m_length == 0) {
        dest.reset(true);
        return;
    }
    const char16_t *text = m_text;
    if (!p) p = text;
    if (!q) q = text + m_length - 1;
    auto isWs = [flags](char16_t c) { return (flags & LOC_HTML_SPACE) ? isSpace_HTML5(c) : iswspace(c); };
    // The end is trimmed first. On a part that is all white space q stops at p - 1, the empty
    // form. For "  ab " with both flags, q goes from 4 to 3 and p from 0 to 2, which leaves "ab".
    if (flags & LOC_TRIM_END)
        while (q >= p && q >= text && q < text + m_length && isWs(*q))
            --q;
    if (flags & LOC_TRIM_START)
        while (p <= q && p >= text && p < text + m_length && isWs(*p))
            ++p;
    // If dest is this string, p and q still point into its text, so it must not be emptied here.
    // Another dest is already empty when one of the checks below throws.
    if (&dest != this) dest.reset(true);
    if (q < p - 1) fail(u"9806047: StrStoreEx::getStringWithLoc(): end<(start-1)");
    auto from = [&](const char16_t *x) {
        return (x >= text && x <= text + m_length) ? std::u16string(x) : std::u16string();
    };
    if (!hasLocationData())
        fail(u"9806048: StrStoreEx::getStringWithLoc(): no loc data, start is " + from(p) + u", string is " +
             std::u16string(text) + u", stringlength is " + num(m_length));
    if (p < text)
        fail(u"2006112700: StrStoreEx::getStringWithLoc(): start not in string, start is " + from(p) + u", string is " +
             std::u16string(text) + u", stringlength is " + num(m_length));
    if (q > text + m_length - 1) {
        // An end that points at the terminating null is accepted and moved back to the last
        // character.
        if (q == text + m_length)
            q = text + m_length - 1;
        else
            fail(u"2006112701: StrStoreEx::getStringWithLoc(): end (" + from(q) + u") not in string, start is " +
                 from(p) + u", string is " + std::u16string(text) + u", stringlength is " + num(m_length));
    }
    if (p > text + m_length) p = text + m_length;
    const uint64_t pi = uint64_t(p - text);
    if (&dest == this) {
        if (pi != 0) {
            StrStoreEx cut;
            // Flags are 0 because p and q are trimmed already. The cut goes through a temporary,
            // and move then also replaces options and scan state with those of the temporary.
            getStringWithLoc(cut, p, q, 0);
            // dest is this string, reached without const
            dest.move(cut);
            return;
        }
        // A part that starts at 0 is shortened in place, so the text is not copied and the options
        // stay. The map is trimmed separately, as setLengthTo leaves it alone.
        const uint64_t newLength = uint64_t(q - text) + 1;
        if (newLength < m_length) {
            dest.setLengthTo(newLength);
            if (locationMap) locationMap->reset_After(newLength);
        }
        return;
    }
    if (p == q + 1) {
        // An empty part still gets a location, that of the character before it if there is one: p
        // at 5 and q at 4 take the location of index 4.
        dest.startLocation = location0(q >= text ? uint64_t(q - text) : pi);
        dest.locationFlags |= HasStartLocation;
        return;
    }
    const uint64_t qi = uint64_t(q - text);
    dest.append(p, int64_t(qi - pi + 1));
    // Derived, not copied, since the nearest entry may lie before the part. With a single entry at
    // index 0, column 1, a part from index 10 starts at column 11.
    dest.startLocation = location0(pi);
    dest.locationFlags |= HasStartLocation;
    const uint64_t msz = mapSize();
    if (msz > 0) {
        const uint64_t last = std::min<uint64_t>(qi, msz - 1);
        // Entries inside the part move down by pi. The one at pi itself is already covered by
        // startLocation.
        for (uint64_t k = pi + 1; k <= last; ++k)
            if (const SpecificLocation *e = mapEntry(k)) dest.setEntry(k - pi, *e);
    }
    // The scan position is meaningful in dest only if both texts start at the same character and
    // the position still lies within the part.
    if (pi == 0 && parsePosition <= dest.m_length) dest.parsePosition = parsePosition;
}

// ---------------------------------------------------------------------------
// string options

void StrStoreEx::setStringOption(uint64_t index, const StrStore &value)
{
    ExtraStuffClass &h = holder();
    if (!h.stringOptions) h.stringOptions = new PointerArrayManagerT<StrStore>(true);
    // Stores a copy made here, so value may be a temporary, as in the overload below.
    h.stringOptions->setPointerNew(new StrStore(value), index, true, 0);
}

void StrStoreEx::setStringOption(uint64_t index, const char16_t *value)
{
    // Null is stored as an empty string, so the option counts as set afterwards.
    setStringOption(index, StrStore(value ? value : u""));
}

void StrStoreEx::setStringExOption(uint64_t index, const StrStoreEx &value)
{
    ExtraStuffClass &h = holder();
    if (!h.stringExOptions) h.stringExOptions = new PointerArrayManagerT<StrStoreEx>(true);
    h.stringExOptions->setPointerNew(new StrStoreEx(value), index, true, 0);
}

// Null means that the option was never set. The result points into the stored string, so it must
// not be used after that option is replaced or the options are cleared.
const char16_t *StrStoreEx::getStringOption(uint64_t index) const
{
    if (!extra || !extra->stringOptions) return nullptr;
    const StrStore *s = extra->stringOptions->at(index);
    return s ? s->c_str() : nullptr;
}

const char16_t *StrStoreEx::getStringOption_NoNull(uint64_t index) const
{
    const char16_t *s = getStringOption(index);
    return s ? s : u"";
}

const StrStoreEx *StrStoreEx::getStringExOption(uint64_t index) const
{
    if (!extra || !extra->stringExOptions) return nullptr;
    return extra->stringExOptions->at(index);
}

// ---------------------------------------------------------------------------
// span replacement

int64_t StrStoreEx::stripStringWithLoc(const char16_t *S, size_t sl, const char16_t *E, size_t el, const char16_t *R,
                                       size_t rl, flags_t flags)
{
    // Replaces each span from start marker S to end marker E, markers included, by R and returns
    // how many were replaced. An empty R is refused like the other empty arguments, so spans can't
    // simply be deleted this way.
    if (!S || !E || !R || sl == 0 || el == 0 || rl == 0 || m_length == 0) return 0;
    int64_t count = 0;
    uint64_t from = 0;
    auto isAsciiLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    auto isAsciiDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    while (from + sl <= m_length) {
        // next start marker
        uint64_t s = from;
        bool found = false;
        for (; s + sl <= m_length; ++s) {
            if (kycrt::wcsncmp(m_text + s, S, sl) != 0) continue;
            const char16_t *after = m_text + s + sl;
            // A rejected marker is not an end of the search; s moves on by one and tries again.
            if ((flags & STRIP_SKIP_EMPTY) && kycrt::wcsncmp(after, E, el) == 0) continue;
            if ((flags & STRIP_SKIP_XML) && kycrt::wcsncmp(after, u"xml", 3) == 0) continue;
            // Requires a name after the marker: a letter, then allowed characters up to a # or an
            // opening parenthesis. With S = "{", "{name(" is accepted, while "{a b(" fails because
            // the space, code 32, is below 35.
            if (flags & STRIP_NAMES_ONLY) {
                if (!isAsciiLetter(*after)) continue;
                bool accepted = false;
                for (const char16_t *c = after + 1; *c; ++c) {
                    if (*c == u'#' || *c == u'(') {
                        accepted = true;
                        break;
                    }
                    // 35 to 95 covers digits, capitals and much ASCII punctuation; lower-case
                    // letters lie above and come in through isAsciiLetter.
                    if (isAsciiLetter(*c) || isAsciiDigit(*c) || (*c >= 35 && *c < 96)) continue;
                    break;
                }
                if (!accepted) continue;
            }
            found = true;
            break;
        }
        if (!found) break;
        // its end marker
        uint64_t e = s + sl;
        bool endFound = false;
        for (; e + el <= m_length; ++e)
            if (kycrt::wcsncmp(m_text + e, E, el) == 0) {
                endFound = true;
                break;
            }
        // Without an end marker here there is none for a later start marker either, so the work is
        // finished.
        if (!endFound) break;
        const uint64_t afterE = e + el; // first character after the end marker
        const uint64_t oldLength = m_length;
        // Shift for everything behind the span: s = 4, afterE = 12 and rl = 1 give -7, so an entry
        // at 15 moves to 8.
        const int64_t delta = int64_t(rl) - int64_t(afterE - s);
        const bool located = hasLocationData();
        SpecificLocation afterLoc;
        // Must be read before the text and the map change, as it is derived from the old indexes.
        if (located) afterLoc = location0(afterE);

        // new text
        std::u16string t(m_text, s);
        t.append(R, rl);
        t.append(m_text + afterE, oldLength - afterE);
        StrStore::setStringAndStringLength(t.c_str(), int64_t(t.size()));

        if (located) {
            // The map is rebuilt, not shifted in place: with locationMap set to null, setEntry
            // starts a new one while the old one is still being read.
            LocationMap *old = locationMap;
            locationMap = nullptr;
            const uint64_t oldSize = old ? old->size() : 0;
            for (uint64_t k = 1; k < std::min<uint64_t>(s, oldSize); ++k)
                if (const SpecificLocation *x = old->at(k)) setEntry(k, *x);
            // Characters of R after the first have no place in the source, and this empty entry
            // stops columns from being counted on into them. It must be set before the next line:
            // with rl = 1 both write to s + 1, and the real location has to win.
            if (s + 1 <= m_length) setEntry(s + 1, SpecificLocation());
            setEntry(s + rl, afterLoc);
            // An entry at afterE itself is left out because afterLoc already covers it.
            for (uint64_t k = afterE + 1; k < oldSize; ++k)
                if (const SpecificLocation *x = old->at(k)) setEntry(uint64_t(int64_t(k) + delta), *x);
            delete old;
        }
        ++count;
        // Goes on behind the replacement, so an R that contains S is not replaced again.
        from = s + rl;
    }
    return count;
}

// ---------------------------------------------------------------------------
// character references

namespace {

// Shared walk of both forms. plain(from, to) copies source text [from, to);
// resolved(amp, chars, consumed) appends decoded characters for the reference
// at amp that took consumed characters.
template <class Plain, class Resolved>
void walkReferences(const StrStoreEx &source, StrStoreEx::UnresolvedList **unresolved, flags_t flags,
                    flags_t measureFlags, int64_t &resolvedCount, int64_t &unresolvedCount, Plain plain,
                    Resolved resolved)
{
    const char16_t *text = source.c_str();
    const uint64_t n = source.length();
    // The REFS flags of the callers are translated one by one into the ENTITY flags that the
    // decoder takes.
    const flags_t auxFlags = ((flags & StrStore::REFS_NBSP_AS_SPACE) ? StrStore::ENTITY_NBSP_AS_SPACE : 0) |
                             ((flags & StrStoreEx::REFS_CHECK_CODE_POINT) ? StrStore::ENTITY_CHECK_CODE_POINT : 0) |
                             ((flags & StrStoreEx::REFS_REJECT_UPPER_X) ? StrStore::ENTITY_REJECT_UPPER_X : 0) |
                             ((flags & StrStore::REFS_XML_ONLY) ? StrStore::ENTITY_XML_ONLY : 0);
    // mark is the start of the source text not yet passed to plain. Runs of ordinary characters
    // are thus handed over in one piece instead of one by one.
    uint64_t mark = 0;
    StrStore chars;
    for (uint64_t i = 0; i < n; ++i) {
        if (text[i] != u'&' || StrStore::replaceCharacterReferences_IsNonAmbiguous(text + i)) continue;
        chars.reset();
        int64_t consumed = 0;
        if (StrStore::replaceEntitiesAux(chars, text + i + 1, &consumed, auxFlags)) {
            // The pending plain text has to go out before the decoded characters to keep the
            // order.
            plain(mark, i);
            resolved(i, chars, consumed + 1);
            ++resolvedCount;
            // consumed does not include the ampersand. At i = 1 with consumed = 3, i becomes 4 and
            // mark 5, and the loop's own step moves i to 5 as well.
            i += uint64_t(consumed);
            mark = i + 1;
            continue;
        }
        // mark stays unchanged, so an unresolved reference is copied to the output as ordinary
        // text.
        ++unresolvedCount;
        // A new list is made for the first failure if the flag asks for it; a list the caller
        // passes in is filled without the flag. *unresolved must therefore be null or a valid list
        // on entry.
        if (unresolved && (flags & StrStoreEx::REFS_LIST_UNRESOLVED) && !*unresolved)
            *unresolved = new StrStoreEx::UnresolvedList(true);
        if (unresolved && *unresolved) {
            int64_t start = int64_t(i) + 1, end = -1, length = 0;
            // If the extent can't be measured, the ampersand alone is reported.
            if (!StrStore::getReferenceStartEndIndex(text, &start, &end, &length, measureFlags) || end < int64_t(i))
                end = int64_t(i);
            SpecificLocation where;
            StrStore refText(text + i, text + end, 0);
            if (source.hasLocationData()) {
                // The location is taken from a cut of the reference, so its length ends with the
                // reference and not with the source line.
                StrStoreEx cut;
                source.getStringWithLoc(cut, text + i, text + end);
                cut.getLocation(where, uint64_t(0), 1);
            }
            (*unresolved)->add(new SpecificLocationExW(where, refText));
        }
    }
    plain(mark, n);
}

int64_t referencesResult(flags_t flags, int64_t resolved, int64_t unresolved)
{
    // If both count flags are set, the failures win. Without either the result is 0.
    if (flags & StrStore::REFS_COUNT_FAILURES) return unresolved;
    if (flags & StrStore::REFS_COUNT_DECODED) return resolved;
    return 0;
}

} // namespace

int64_t StrStoreEx::replaceCharacterReferencesEx(const StrStoreEx &source, StrStore &dest, UnresolvedList **unresolved,
                                                 flags_t flags)
{
    // dest may be the base part of source itself, and the reset below would then wipe the text
    // before it is read.
    if (static_cast<const StrStore *>(&source) == &dest) {
        const StrStoreEx copy(source);
        return replaceCharacterReferencesEx(copy, dest, unresolved, flags);
    }
    if (!StrStore::replaceCharacterReferences_HasReferences(source.c_str())) {
        dest = static_cast<const StrStore &>(source);
        // Without a count flag, 1 tells the caller that there was nothing to decode, as opposed to
        // the 0 from referencesResult.
        return (flags & (REFS_COUNT_FAILURES | REFS_COUNT_DECODED)) ? 0 : 1;
    }
    dest.reset();
    int64_t resolved = 0, unresolvedCount = 0;
    const char16_t *text = source.c_str();
    walkReferences(
        source, unresolved, flags, StrStore::REF_HASH_OPTIONAL, resolved, unresolvedCount,
        [&](uint64_t from, uint64_t to) {
            if (to > from) dest.append(text + from, int64_t(to - from));
        },
        [&](uint64_t, const StrStore &chars, int64_t) { dest.append(chars.c_str(), int64_t(chars.length())); });
    return referencesResult(flags, resolved, unresolvedCount);
}

int64_t StrStoreEx::replaceCharacterReferencesEx(const StrStoreEx &source, StrStoreEx &dest,
                                                 UnresolvedList **unresolved, flags_t flags)
{
    if (&source == &dest) {
        const StrStoreEx copy(source);
        return replaceCharacterReferencesEx(copy, dest, unresolved, flags);
    }
    if (!StrStore::replaceCharacterReferences_HasReferences(source.c_str())) {
        dest = source;
        return (flags & (REFS_COUNT_FAILURES | REFS_COUNT_DECODED)) ? 0 : 1;
    }
    dest.reset(true);
    if (!source.hasLocationData()) {
        // nothing to carry along: the plain form does the work
        const int64_t r = replaceCharacterReferencesEx(source, static_cast<StrStore &>(dest), unresolved, flags);
        dest.dropLocationData();
        return r;
    }
    int64_t resolved = 0, unresolvedCount = 0;
    const char16_t *text = source.c_str();
    StrStoreEx piece;
    walkReferences(
        source, unresolved, flags, 0, resolved, unresolvedCount,
        [&](uint64_t from, uint64_t to) {
            if (to <= from) return;
            // The end is one past the run, while getStringWithLoc wants the last character, hence
            // the - 1.
            source.getStringWithLoc(piece, text + from, text + to - 1);
            dest << piece;
        },
        [&](uint64_t amp, const StrStore &chars, int64_t consumed) {
            // Decoded characters get the place of the ampersand and the length of the reference in
            // the source. If "a&lt;b" starts at column 1 and the reference takes 4 characters, "<"
            // is at column 2 with length 4, and "b" follows at column 6 through its own piece.
            SpecificLocation where;
            source.getLocation(where, amp, 0);
            where.length = consumed > 0 ? consumed : -1;
            // With no decoded characters the end pointer would lie before the start.
            if (chars.isNotEmpty())
                dest.appendStringWithStartLoc(chars.c_str(), chars.c_str() + chars.length() - 1, where);
        });
    return referencesResult(flags, resolved, unresolvedCount);
}

// ---------------------------------------------------------------------------
// scanning

bool StrStoreEx::getNextLine(StrStore &out, int *kind)
{
    // Returns the next line without its line break and moves behind the break. kind becomes 1 for
    // CR, 2 for LF and 3 for the pair. It is left alone when the text ends without a break, so
    // callers should preset it. The text "a" plus LF yields one line, not a second empty one.
    out.reset();
    if (parsePosition >= m_length) return false;
    uint64_t i = parsePosition;
    while (i < m_length && m_text[i] != u'\r' && m_text[i] != u'\n')
        ++i;
    out.setStringAndStringLength_NoTerminatingNull(m_text + parsePosition, size_t(i - parsePosition));
    if (i >= m_length) {
        parsePosition = m_length;
        return true;
    }
    if (m_text[i] == u'\r' && i + 1 < m_length && m_text[i + 1] == u'\n') {
        if (kind) *kind = 3;
        parsePosition = i + 2;
    } else {
        if (kind) *kind = m_text[i] == u'\r' ? 1 : 2;
        parsePosition = i + 1;
    }
    return true;
}

// Moves to the next source line as recorded in the locations; line breaks in the text play no
// part. If the current line is unknown it returns false and parsePosition stays. If no other line
// follows, it goes to the end and still returns true.
bool StrStoreEx::advanceToNextLine()
{
    if (m_length == 0) return false;
    SpecificLocation here;
    getLocation(here, std::min<uint64_t>(parsePosition, m_length), 0);
    if (here.line <= 0) return false;
    for (uint64_t k = parsePosition + 1; k < m_length; ++k) {
        const SpecificLocation *e = ownEntry(k);
        if (e && e->line != here.line) {
            parsePosition = k;
            return true;
        }
    }
    parsePosition = m_length;
    return true;
}

// Returns the next character after white space and steps over it, or 0 at the end. The set in
// isScanSpace is narrow: a form feed, for instance, is returned as a character.
char16_t StrStoreEx::advanceToNonWhitespaceWithChar()
{
    if (m_length == 0 || parsePosition > m_length) return 0;
    while (parsePosition < m_length && isScanSpace(m_text[parsePosition]))
        ++parsePosition;
    if (parsePosition >= m_length) return 0;
    return m_text[parsePosition++];
}

// Looks ahead only: parsePosition does not move, not even over the white space.
bool StrStoreEx::isNextChar(char16_t c) const
{
    if (m_length == 0) return false;
    uint64_t i = parsePosition;
    while (i < m_length && iswspace(m_text[i]))
        ++i;
    return i < m_length && m_text[i] == c;
}

// Steps over c if it comes next, and over the white space on both sides unless a flag forbids it.
// The leading white space stays skipped even if c does not follow.
bool StrStoreEx::isNextCharAdvanceEx(char16_t c, flags_t flags)
{
    if (m_length == 0) return false;
    if (!(flags & NEXT_NO_SPACE_BEFORE))
        while (parsePosition < m_length && iswspace(m_text[parsePosition]))
            ++parsePosition;
    if (parsePosition >= m_length || m_text[parsePosition] != c) return false;
    ++parsePosition;
    if (!(flags & NEXT_NO_SPACE_AFTER))
        while (parsePosition < m_length && iswspace(m_text[parsePosition]))
            ++parsePosition;
    return true;
}

bool StrStoreEx::isNextCharAdvance(char16_t c) { return isNextCharAdvanceEx(c, 0); }

// Skips the leading white space itself because it needs the index of c, which the shared method
// does not report. index is written only on success.
bool StrStoreEx::isNextCharAdvance(char16_t c, uint64_t &index)
{
    if (m_length == 0) return false;
    while (parsePosition < m_length && iswspace(m_text[parsePosition]))
        ++parsePosition;
    const uint64_t at = parsePosition;
    if (!isNextCharAdvanceEx(c, NEXT_NO_SPACE_BEFORE)) return false;
    index = at;
    return true;
}

bool StrStoreEx::isNextCharAdvance(char16_t c, SpecificLocation &loc)
{
    uint64_t at = 0;
    if (!isNextCharAdvance(c, at)) return false;
    // The index was noted before the trailing white space was skipped, so the location is that of
    // c. Mode 0 does not measure, so the length is set by hand.
    getLocation(loc, at, 0);
    loc.length = 1;
    return true;
}

// Works on a local index, so parsePosition is unchanged if c does not follow, unlike in
// isNextCharAdvance. White space behind c is left for the caller.
bool StrStoreEx::isNextCharAdvanceWithNoPostWhitespaceAdvance(char16_t c, SpecificLocation &loc)
{
    if (m_length == 0) return false;
    uint64_t i = parsePosition;
    while (i < m_length && iswspace(m_text[i]))
        ++i;
    if (i >= m_length || m_text[i] != c) return false;
    getLocation(loc, i, 0);
    loc.length = 1;
    parsePosition = i + 1;
    return true;
}

// True if at least one white space character was skipped.
bool StrStoreEx::isNextCharSpaceAdvance()
{
    const uint64_t start = parsePosition;
    while (parsePosition < m_length && isSpace_HTML5(m_text[parsePosition]))
        ++parsePosition;
    return parsePosition != start;
}

// Also true when nothing is left at all.
bool StrStoreEx::isOnlyWhitespaceLeft() const
{
    for (uint64_t i = parsePosition; i < m_length; ++i)
        if (!iswspace(m_text[i])) return false;
    return true;
}

bool StrStoreEx::isOnlyWhitespaceLeft_CSS3_Selectors() const
{
    for (uint64_t i = parsePosition; i < m_length; ++i)
        if (!isSpace_HTML5(m_text[i])) return false;
    return true;
}

int64_t StrStoreEx::parseToChar(char16_t c, uint32_t &quoteState)
{
    // Finds c outside quotes, returns its index and moves one past it; -1 means not found. In
    // quoteState, 1 is an open single quote and 2 an open double quote. The state survives the
    // call, so a quote opened in one string can be closed in the next. Example: for ; in a"b;c";d
    // the result is 6, since the one at 3 is quoted.
    if (m_length == 0) return -1;
    for (;;) {
        if (quoteState & 3) {
            const char16_t quote = (quoteState & 2) ? u'"' : u'\'';
            while (parsePosition < m_length && m_text[parsePosition] != quote)
                ++parsePosition;
            if (parsePosition >= m_length) {
                parsePosition = m_length;
                return -1;
            }
            ++parsePosition;
            quoteState &= ~3u;
        }
        while (parsePosition < m_length) {
            const char16_t x = m_text[parsePosition];
            // Quotes are tested before c, so searching for a quote character never succeeds.
            if (x == u'"' || x == u'\'') {
                quoteState |= (x == u'"') ? 2 : 1;
                ++parsePosition;
                break;
            }
            if (x == c) return int64_t(parsePosition++);
            ++parsePosition;
        }
        // No quote open here means that the text ran out. Otherwise the loop goes back to look for
        // the closing quote.
        if (!(quoteState & 3)) return -1;
    }
}

// ---------------------------------------------------------------------------
// integer-list text

bool StrStoreEx::setString(const IntStoreW &values)
{
    // Writes the form that setIntStoreFromString reads: the version 1, the count, then the values,
    // each followed by a comma. 7 and -2 become "1,2,7,-2,", and an empty list "1,0,".
    reset(true);
    reserve(values.size() * 4 + 7);
    std::u16string t = u"1," + kycrt::formatUInt64(values.size());
    for (uint64_t i = 0; i < values.size(); ++i)
        t += u"," + kycrt::formatInt32(values[i]);
    t += u",";
    append(t.c_str(), int64_t(t.size()));
    return true;
}

int64_t StrStoreEx::setIntStoreFromString(IntStoreW &out) const
{
    // Returns the number of values, or -1 for text that does not have the exact form. After a
    // failure in the middle, out still holds the values read so far.
    out.clear();
    if (m_length == 0) return -1;
    const char16_t *p = m_text;
    auto readNumber = [&p](int64_t &v) {
        const char16_t *end = nullptr;
        v = kycrt::_wcstoi64(p, &end, 10);
        if (end == p) return false;
        p = end;
        // A comma is required after each number, the last one included, which is why setString
        // ends with one.
        if (*p != u',') return false;
        ++p;
        return true;
    };
    int64_t version = 0, count = 0;
    if (!readNumber(version) || version != 1) return -1;
    if (!readNumber(count) || count < 0) return -1;
    for (int64_t i = 0; i < count; ++i) {
        int64_t v = 0;
        if (!readNumber(v)) return -1;
        // Room grows with the values really read, 4 at a time, so a large count in the text does
        // not reserve memory in advance.
        if (out.size() == out.capacity()) out.kyrealloc_exact_aux(out.capacity() + 4);
        out.push_back(int32_t(v));
    }
    // Anything behind the announced number of values makes the text invalid.
    if (*p) return -1;
    return count;
}

// ---------------------------------------------------------------------------
// list phrases

void StrStoreEx::addStringToArray(PointerArrayManagerT<StrStore> &array, const char16_t *text, flags_t flags)
{
    if (!text) return;
    // The unique_ptr holds the string until add has returned, so it is freed if an exception comes
    // up before that.
    auto s = std::make_unique<StrStore>(0, 0, 0);
    if (flags & LIST_QUOTED)
        *s << u"\"" << text << u"\"";
    else
        *s << text;
    array.add(s.get());
    s.release(); // the array owns it now
}

void StrStoreEx::addStringsToArray(PointerArrayManagerT<StrStore> &array, const char16_t *const *texts, flags_t flags)
{
    if (!texts) return;
    // The list ends at a null pointer or at an empty string, so an empty string can't be an item.
    for (; *texts && **texts; ++texts)
        addStringToArray(array, *texts, flags);
}

int64_t StrStoreEx::generateList(const PointerArrayManagerT<StrStore> &array, StrStore &out, flags_t flags)
{
    // out is emptied first, so it must not be one of the array's own strings.
    out.reset();
    const uint64_t n = array.size();
    for (uint64_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Two items are joined without a comma, "a or b"; from three on the last one gets a
            // comma too, "a, b, or c".
            if (i + 1 == n)
                out << (n == 2 ? ((flags & LIST_AND) ? u" and " : u" or ")
                               : ((flags & LIST_AND) ? u", and " : u", or "));
            else
                out << u", ";
        }
        // A null slot adds no text, but its separator is written and it counts in the result.
        if (const StrStore *s = array.at(i)) out << *s;
    }
    return (flags & LIST_COUNT) ? int64_t(n) : 0;
}

int64_t StrStoreEx::generateList(const char16_t *const *texts, StrStore &out, flags_t flags)
{
    PointerArrayManagerT<StrStore> array(true);
    // Items are put in quotes here whatever flags says; flags just affects the joining word and
    // the result.
    addStringsToArray(array, texts, LIST_QUOTED);
    return generateList(array, out, flags);
}

// ---------------------------------------------------------------------------
// sort comparators

namespace {

// A null pointer sorts like an empty string.
int compareTextNoCase(const StrStoreEx *a, const StrStoreEx *b)
{
    return kycrt::_wcsicmp(a ? a->c_str() : u"", b ? b->c_str() : u"");
}

} // namespace

// qsort passes addresses of array elements, and the elements are pointers, hence the double
// indirection. Equal options are ordered by text without regard to case.
int StrStoreEx_WithIntOptions::sortFunctionExOption0Qsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStoreEx_WithIntOptions *const *>(a);
    const auto *y = *static_cast<const StrStoreEx_WithIntOptions *const *>(b);
    if (const int d = x->options[0] - y->options[0]) return d;
    return compareTextNoCase(x, y);
}

int StrStoreEx_WithIntOptions::sortFunctionExOption0DescendingQsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStoreEx_WithIntOptions *const *>(a);
    const auto *y = *static_cast<const StrStoreEx_WithIntOptions *const *>(b);
    // Only the number is reversed; for equal options the text still runs in ascending order.
    if (const int d = y->options[0] - x->options[0]) return d;
    return compareTextNoCase(x, y);
}

int StrStoreEx_WithIntOptions_Unlimited::sortFunctionExOption0Qsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStoreEx_WithIntOptions_Unlimited *const *>(a);
    const auto *y = *static_cast<const StrStoreEx_WithIntOptions_Unlimited *const *>(b);
    if (const int d = x->options[0] - y->options[0]) return d;
    return compareTextNoCase(x, y);
}

int StrStoreEx_WithIntOptions_Unlimited::sortFunctionExOption0DescendingQsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStoreEx_WithIntOptions_Unlimited *const *>(a);
    const auto *y = *static_cast<const StrStoreEx_WithIntOptions_Unlimited *const *>(b);
    if (const int d = y->options[0] - x->options[0]) return d;
    return compareTextNoCase(x, y);
}
