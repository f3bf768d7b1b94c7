/*
 * Keeps an ordered list of owned strings, each with optional integers, and adds, searches, splits,
 * joins and stores them. The addStringEx2 forms filter a text and pass it to addItem, which
 * inserts it, removes equal entries and cuts the list to maxCount; readFromRegistry inserts
 * directly. Slots can be null, so most loops test them. getSaveValue and
 * StringArrayStoreObject::setString write and read the same text form and must be changed
 * together. StringArrayStoreEx adds a mutex and an index whose keys point into the items' own
 * text, so that text must not change while it is indexed.
 */
#include "base/strings/StringArrayStore.h"

#include <cstring>
#include <memory>

#include <QtGlobal>

#include "base/settings/KyRegistryExW.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"

using kycrt::_wcsicmp;
using kycrt::_wcsnicmp;
using kycrt::iswspace;
using kycrt::wcslen;
using KyStuff::getStringStartIndexEx;

// Shared empty text that takes the place of a null slot when a list is copied out, so it must stay
// empty.
StrStore StringArrayStore::dummy;

namespace {


bool equalCase(const StrStore &a, const char16_t *b, size_t n)
{
    // Comparing the lengths first keeps memcmp inside both texts, and makes zeros within a text
    // count as ordinary characters.
    return a.length() == n && (n == 0 || std::memcmp(a.c_str(), b, n * sizeof(char16_t)) == 0);
}

bool equalTexts(const StrStore &a, const StrStore &b, bool withCase)
{
    if (withCase) return equalCase(a, b.c_str(), b.length());
    return a.matchNoCase(&b);
}

bool sameOptions(const IntStoreW *a, const IntStoreW *b)
{
    // A missing options list and an empty one count as equal.
    const uint64_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
    for (uint64_t i = 0; i < na; ++i) {
        if ((*a)[i] != (*b)[i]) return false;
    }
    return true;
}

std::u16string decimal(int64_t v)
{
    const std::string s = std::to_string(v);
    // Digits and the minus sign are ASCII, so each char can be widened to a UTF-16 unit as it is.
    return std::u16string(s.begin(), s.end());
}

std::u16string valueName(uint64_t i) { return u"String" + decimal(int64_t(i)); }

// Reads an optionally signed decimal number at p; false when there are no digits.
bool readInt(const char16_t *&p, int64_t &out)
{
    // p and out change only on success, so a caller can try another reading at the same place. A
    // sign without a digit is not a number.
    const char16_t *q = p;
    bool neg = false;
    if (*q == u'-' || *q == u'+') neg = *q++ == u'-';
    if (*q < u'0' || *q > u'9') return false;
    int64_t v = 0;
    while (*q >= u'0' && *q <= u'9') {
        // Once v has reached 2^40 further digits are skipped without being added, which keeps the
        // product far below the int64_t limit while p still ends up behind the whole number.
        if (v < (int64_t(1) << 40)) v = v * 10 + (*q - u'0');
        ++q;
    }
    out = neg ? -v : v;
    p = q;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// StringArrayStoreObject

StringArrayStoreObject::StringArrayStoreObject(const StringArrayStoreObject &other)
    : StrStore(static_cast<const StrStore &>(other)), options(other.options ? new IntStoreW(*other.options) : nullptr)
{}

StringArrayStoreObject &StringArrayStoreObject::operator=(const StringArrayStoreObject &other)
{
    if (this != &other) {
        StrStore::operator=(static_cast<const StrStore &>(other));
        // The copy is made before the old options are deleted, so a failed allocation cannot leave
        // options pointing at freed memory.
        IntStoreW *copy = other.options ? new IntStoreW(*other.options) : nullptr;
        delete options;
        options = copy;
    }
    return *this;
}

StringArrayStoreObject::~StringArrayStoreObject() { delete options; }

bool StringArrayStoreObject::operator==(const StringArrayStoreObject &other) const
{
    return equalCase(*this, other.c_str(), other.length()) && sameOptions(options, other.options);
}

bool StringArrayStoreObject::setString(KyRegistryExW *, const StrStore &stored, unsigned flags)
{
    // Secret lists arrive from the keyring as they were saved: there is no
    // scrambled form to undo here, so flag 4 changes nothing.
    (void)flags;
    // Reads the form that getSaveValue writes: ::2,5,-1::abc gives the options 5 and -1 and the
    // text abc. A text that does not begin with two colons is taken whole, without options. False
    // means that the prefix was broken and the text had to be recovered.
    delete options;
    options = nullptr;
    const char16_t *s = stored.c_str();
    if (!(s[0] == u':' && s[1] == u':')) {
        StrStore::operator=(stored);
        return true;
    }
    const char16_t *p = s + 2;
    int64_t n = 0;
    bool ok = readInt(p, n) && n >= 1 && *p == u',';
    if (ok) {
        // The first number is the count, and each of the n values must have its own comma in
        // front. The first one that does not fit ends the loop with ok false.
        for (int64_t i = 0; i < n && ok; ++i) {
            int64_t v;
            ok = *p == u',' && (++p, readInt(p, v));
            if (ok) {
                if (!options) options = new IntStoreW();
                options->push_back(int(v));
            }
        }
        ok = ok && p[0] == u':' && p[1] == u':';
    }
    if (ok) {
        setStringAndStringLength(p + 2);
        return true;
    }
    // A broken prefix: the text after the last "::".
    const char16_t *last = s;
    // s begins with two colons, so last + 2 lies within the text even if no other pair is found.
    // Values read before the break stay in options.
    for (const char16_t *q = s; *q; ++q) {
        if (q[0] == u':' && q[1] == u':') last = q;
    }
    setStringAndStringLength(last + 2);
    return false;
}

StringArrayStoreObject *StringArrayStoreObject::copyStringArrayStoreObject(const StringArrayStoreObject *src)
{
    return src ? new StringArrayStoreObject(*src) : nullptr;
}

int StringArrayStoreObject::sortFunction1NoCaseQsort(const void *a, const void *b)
{
    // qsort passes the addresses of the slots, so each argument is a pointer to an item pointer. A
    // null slot compares as empty text and sorts to the front.
    const auto *x = *static_cast<const StringArrayStoreObject *const *>(a);
    const auto *y = *static_cast<const StringArrayStoreObject *const *>(b);
    return _wcsicmp(x ? x->c_str() : u"", y ? y->c_str() : u"");
}

// ---------------------------------------------------------------------------
// StringArrayStore

StringArrayStore::StringArrayStore(const StringArrayStore &other)
    : PointerArrayManagerT<StringArrayStoreObject>(other), version(other.version), maxCount(other.maxCount),
      word(other.word)
{}

void StringArrayStore::insertAt(uint64_t position, StringArrayStoreObject *item)
{
    // position may be at most inarray, which appends. Growing comes first because the shift needs
    // one free slot at the end, and the shift uses memmove because the two ranges overlap.
    growWhenFull();
    std::memmove(static_cast<void *>(items + position + 1), items + position,
                 size_t(inarray - position) * sizeof(StringArrayStoreObject *));
    items[position] = item;
    ++inarray;
}

bool StringArrayStore::cutToMaximum()
{
    // A negative maxCount means no limit. Entries are taken from the end, so a list that is filled
    // at the front loses its oldest ones.
    if (maxCount < 0) return true;
    while (inarray > uint64_t(maxCount)) {
        if (!removePointerAtIndex(inarray - 1)) return false;
    }
    return true;
}

bool StringArrayStore::addStringEx2(const char16_t *value, unsigned flags, int64_t *index)
{
    // *index stays -1 when the text is refused. A null value gives false; an empty one without
    // ADD_EMPTY_TOO is not added either, but ADD_EMPTY_RESULT decides whether that counts as
    // success.
    if (index) *index = -1;
    if (!value) return false;
    if (value[0] == 0 && !(flags & ADD_EMPTY_TOO)) return (flags & ADD_EMPTY_RESULT) != 0;
    if ((flags & ADD_UNIQUE) && isStringInArray(value, (flags & ADD_CASE) ? FIND_CASE : 0)) return false;
    auto item = std::make_unique<StringArrayStoreObject>();
    item->setStringAndStringLength(value);
    return addItem(std::move(item), index, flags);
}

bool StringArrayStore::addStringEx2(const StrStore &value, unsigned flags, int64_t *index)
{
    return addStrStore(value, nullptr, index, flags);
}

bool StringArrayStore::addStringEx2(StrStore &&value, unsigned flags, int64_t *index)
{
    // Inside this function value is an lvalue, so it can be passed for reading too; the pointer is
    // what tells addStrStore that the text may be moved out.
    return addStrStore(value, &value, index, flags);
}

bool StringArrayStore::addStrStore(const StrStore &value, StrStore *movable, int64_t *index, unsigned flags)
{
    // movable is null when the text has to be copied. The move takes place after the tests below,
    // so a refused string keeps its contents.
    Q_ASSERT(!movable || movable == &value);
    if (index) *index = -1;
    if (value.length() == 0 && !(flags & ADD_EMPTY_TOO)) return (flags & ADD_EMPTY_RESULT) != 0;
    if ((flags & ADD_UNIQUE) && isStringInArray(value, (flags & ADD_CASE) ? FIND_CASE : 0)) return false;
    auto item = std::make_unique<StringArrayStoreObject>();
    // The casts assign just the text part, so options that belong to the source are not carried
    // over.
    if (movable)
        static_cast<StrStore &>(*item) = std::move(*movable);
    else
        static_cast<StrStore &>(*item) = value;
    return addItem(std::move(item), index, flags);
}

bool StringArrayStore::addItem(std::unique_ptr<StringArrayStoreObject> owned, int64_t *index, unsigned flags)
{
    // owned holds the item until insertAt has returned, so an exception while the array grows
    // still frees it. Without ADD_AT_END the item goes to the front, which makes a newest-first
    // list.
    StringArrayStoreObject *item = owned.get();
    if (flags & ADD_TRIM) item->chopSpaces(0);
    if (flags & ADD_COLLAPSE_SPACES) item->replaceSpaces(0);

    const uint64_t position = (flags & ADD_AT_END) ? inarray : 0;
    insertAt(position, item);
    owned.release(); // the list owns it now
    if (index) *index = int64_t(position);

    if (flags & ADD_REMOVE_EQUAL) {
        const bool withCase = flags & ADD_CASE;
        // Gives the number of characters before the first parenthesis, 7 for Report (3). The
        // result -1, also for a text that begins with the parenthesis, means that whole texts are
        // compared.
        auto prefixLength = [&](const StrStore &s) -> int64_t {
            if (!(flags & ADD_COMPARE_BEFORE_PAREN)) return -1;
            const int64_t i = s.getStringStartIndex(u"(");
            return i > 0 ? i : -1;
        };
        int64_t n = prefixLength(*item);
        // mine follows the new item's position while entries before it are removed. The pointer
        // item needs no such care, since the array shifts pointers and not the objects.
        uint64_t mine = position;
        for (uint64_t i = 0; i < inarray;) {
            if (i == mine) {
                ++i;
                continue;
            }
            StringArrayStoreObject *other = items[i];
            bool equal;
            if (n > 0) {
                // With n = 7 from Report (3), an entry that begins with the same seven characters
                // is equal, such as Report (2). The length test keeps memcmp, which counts in
                // bytes, inside the other text.
                equal = other->length() >= uint64_t(n) &&
                        (withCase ? std::memcmp(other->c_str(), item->c_str(), size_t(n) * 2) == 0
                                  : _wcsnicmp(other->c_str(), item->c_str(), size_t(n)) == 0);
            } else {
                equal = equalTexts(*other, *item, withCase);
            }
            if (!equal) {
                ++i;
                continue;
            }
            if (flags & ADD_TAKE_OLD_TEXT) {
                // The older text has to be taken before the removal below, after which other must
                // not be used. The new item keeps its place, and n is measured again because its
                // text has changed.
                static_cast<StrStore &>(*item) = static_cast<const StrStore &>(*other);
                n = prefixLength(*item);
            }
            // The entries behind the removed one move down, so i is not advanced and mine drops by
            // one if it lay behind.
            removePointerAtIndex(i);
            if (i < mine) --mine;
        }
        if (index) *index = int64_t(mine);
    }
    if (!(flags & ADD_NO_CUT) && !cutToMaximum()) return false;
    return true;
}

bool StringArrayStore::addStringToEnd(const char16_t *text, unsigned flags)
{
    return addStringEx2(text, flags | ADD_AT_END);
}

bool StringArrayStore::addStringToEnd(const KyStuff::StringBase &text, unsigned flags)
{
    return addStringEx2(StrStore(text), flags | ADD_AT_END);
}

int64_t StringArrayStore::isStringInArray(const char16_t *text, unsigned flags) const
{
    // With FIND_INDEX the result is a position or -1, otherwise 1 or 0. Callers must test the two
    // forms differently, because position 0 is a hit.
    const bool wantIndex = flags & FIND_INDEX;
    if (!text) return wantIndex ? -1 : 0;
    const size_t n = wcslen(text);
    for (uint64_t i = 0; i < inarray; ++i) {
        const StringArrayStoreObject *item = items[i];
        if (!item) continue;
        bool match;
        // The search is turned round here: an item matches when it occurs inside text. Empty items
        // do not match.
        if (flags & FIND_ITEM_IN_TEXT) {
            match = item->length() > 0 &&
                    getStringStartIndexEx(text, item->c_str(), (flags & FIND_CASE) ? KyStuff::SEARCH_LAST_CASE : 0) >=
                        0;
        } else if (flags & FIND_CASE) {
            match = equalCase(*item, text, n);
        } else {
            match = item->matchNoCase(text);
        }
        if (match) return wantIndex ? int64_t(i) : 1;
    }
    return wantIndex ? -1 : 0;
}

int64_t StringArrayStore::isStringInArray(const KyStuff::StringBase &text, unsigned flags) const
{
    // An exact search uses the length of text, so zeros within it count. The other kinds go
    // through c_str() and see the text up to its first zero.
    if (!(flags & FIND_ITEM_IN_TEXT) && (flags & FIND_CASE)) {
        for (uint64_t i = 0; i < inarray; ++i) {
            if (items[i] && equalCase(*items[i], text.c_str(), text.length()))
                return (flags & FIND_INDEX) ? int64_t(i) : 1;
        }
        return (flags & FIND_INDEX) ? -1 : 0;
    }
    return isStringInArray(text.c_str(), flags);
}

bool StringArrayStore::isStringInArrayNoCaseEx(const char16_t *const *texts) const
{
    if (!texts) return false;
    // A null pointer ends texts; an empty string does not, and is searched for like the others.
    for (; *texts; ++texts) {
        if (isStringInArray(*texts, 0)) return true;
    }
    return false;
}

StrStore *StringArrayStore::getStringStrStorePtrCase(const char16_t *text) const
{
    if (!text) return nullptr;
    const size_t n = wcslen(text);
    for (uint64_t i = 0; i < inarray; ++i) {
        // The result points at the list's own item, so it must not be used after that item has
        // been removed.
        if (items[i] && equalCase(*items[i], text, n)) return items[i];
    }
    return nullptr;
}

StrStore *StringArrayStore::getStringStrStorePtrCase(const KyStuff::StringBase &text) const
{
    for (uint64_t i = 0; i < inarray; ++i) {
        if (items[i] && equalCase(*items[i], text.c_str(), text.length())) return items[i];
    }
    return nullptr;
}

uint64_t StringArrayStore::getCount(const char16_t *text) const
{
    if (!text) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < inarray; ++i) {
        if (items[i] && items[i]->matchNoCase(text)) ++n;
    }
    return n;
}

bool StringArrayStore::isMatchWW(const KyStuff::StringBase &text, int64_t *index) const
{
    for (uint64_t i = 0; i < inarray; ++i) {
        // The first match wins; index is left as it was when nothing matches.
        if (items[i] && text.matchWW_WithLength(items[i]->c_str(), items[i]->length(), 0)) {
            if (index) *index = int64_t(i);
            return true;
        }
    }
    return false;
}

int StringArrayStore::getIntOption(uint64_t item, uint64_t option) const
{
    const StringArrayStoreObject *o = at(item);
    // The result -1 covers a missing item, missing options and an option that was not set, so a
    // stored -1 cannot be told from an unset one.
    if (!o || !o->options || option >= o->options->size()) return -1;
    return (*o->options)[option];
}

void StringArrayStore::setIntOption(uint64_t item, uint64_t option, int value)
{
    StringArrayStoreObject *o = item < inarray ? items[item] : nullptr;
    if (!o) return;
    if (!o->options) o->options = new IntStoreW();
    // Asks for some room beyond the wanted entry. With one option stored, room for one and option
    // 3 wanted, room for 7 is requested, entries 1 to 3 are filled with -1, and entry 3 then gets
    // its value.
    if (o->options->size() <= option && o->options->capacity() < option + 1)
        o->options->kyrealloc_exact_aux(option + 4);
    while (o->options->size() <= option)
        o->options->push_back(-1);
    (*o->options)[option] = value;
}

StrStore &StringArrayStore::getArrayAsList(StrStore &out, unsigned flags) const
{
    if (!(flags & LIST_APPEND)) out.reset();
    // The items are gathered first, so that the last one to be written is known even if null slots
    // follow it.
    std::vector<const StringArrayStoreObject *> written;
    for (uint64_t i = (flags & LIST_SKIP_FIRST) ? 1 : 0; i < inarray; ++i) {
        if (items[i]) written.push_back(items[i]);
    }
    const char16_t *joiner = (flags & LIST_AND) ? u"and " : (flags & LIST_OR) ? u"or " : nullptr;
    for (size_t k = 0; k < written.size(); ++k) {
        const bool last = k + 1 == written.size();
        if (k > 0) {
            // With LIST_AND two items read "a" and "b", while three read "a", "b", and "c", with a
            // comma before the word too. LIST_AND wins if LIST_OR is also set.
            out << ((last && joiner && written.size() == 2) ? u" " : u", ");
            if (last && joiner) out << joiner;
        }
        const StringArrayStoreObject *item = written[k];
        const bool quote = !(flags & LIST_NO_QUOTES) && !((flags & LIST_SPACED_UNQUOTED) && item->containsChar(u' '));
        if (quote) out << u'"';
        out << static_cast<const StrStore &>(*item);
        if (quote) out << u'"';
    }
    return out;
}

StrStore &StringArrayStore::getArrayAsList_WithCharSep(StrStore &out, char16_t separator) const
{
    out.reset();
    const uint64_t n = size();
    for (uint64_t i = 0; i < n; ++i) {
        // A null slot still gets its separator, so positions are kept: a, null, c with ; gives
        // a;;c. A separator of 0 joins the texts directly.
        if (i > 0 && separator) out << separator;
        if (items[i]) out << static_cast<const StrStore &>(*items[i]);
    }
    return out;
}

void StringArrayStore::getDuplicates(StringArrayStore &out, bool withCase) const
{
    // out is emptied first, so it must not be this list. A text that occurs three times is found
    // twice but added once, through ADD_UNIQUE. Finds go in at the front, so out holds them in
    // reverse order.
    out.clear();
    for (uint64_t i = 0; i < inarray; ++i) {
        for (uint64_t j = i + 1; j < inarray; ++j) {
            if (items[i] && items[j] && equalTexts(*items[i], *items[j], withCase)) {
                out.addStringEx2(*items[i], withCase ? ADD_UNIQUE | ADD_CASE : ADD_UNIQUE);
                break;
            }
        }
    }
}

uint64_t StringArrayStore::removeDuplicates(bool withCase)
{
    uint64_t removed = 0;
    const uint64_t n = inarray;
    for (uint64_t i = 0; i < n; ++i) {
        if (!items[i]) continue;
        // Later copies are replaced by null and the gaps closed afterwards, so indexes hold still
        // during the comparison. For a, b, a, c the third slot becomes null, then c moves into it
        // and inarray drops to 3.
        for (uint64_t j = i + 1; j < n; ++j) {
            if (items[j] && equalTexts(*items[i], *items[j], withCase)) {
                delete items[j];
                items[j] = nullptr;
                ++removed;
            }
        }
    }
    // Slots that were null beforehand are squeezed out here as well, but they are not part of the
    // returned number, and they stay if no duplicate was found.
    if (removed) {
        uint64_t w = 0;
        for (uint64_t i = 0; i < n; ++i) {
            if (items[i]) items[w++] = items[i];
        }
        // The tail still holds pointers to items that have moved down; clearing it keeps an item
        // from being held by two slots.
        for (uint64_t i = w; i < n; ++i)
            items[i] = nullptr;
        inarray = w;
    }
    return removed;
}

void StringArrayStore::removeStringsNoCase(const StringArrayStore &other)
{
    for (uint64_t i = 0; i < inarray;) {
        // After a removal the next item is already at i, so i advances only when nothing was
        // removed.
        if (items[i] && other.isStringInArray(items[i]->c_str(), 0))
            removePointerAtIndex(i);
        else
            ++i;
    }
}

void StringArrayStore::trim()
{
    for (uint64_t i = 0; i < inarray; ++i) {
        if (items[i]) items[i]->chopSpaces(0);
    }
}

void StringArrayStore::addQuotes()
{
    // Quotes that are already there are not looked for, so a second call adds a second pair.
    for (uint64_t i = 0; i < inarray; ++i) {
        if (!items[i]) continue;
        items[i]->prepend(u"\"");
        *items[i] << u'"';
    }
}

StringArrayStore &StringArrayStore::operator<<(const StringArrayStore &other)
{
    // Appending a list to itself works from a copy, because the loop's limit, other.inarray, would
    // otherwise grow with each item added.
    if (&other == this) {
        const StringArrayStore copy(other);
        return *this << copy;
    }
    for (uint64_t i = 0; i < other.inarray; ++i) {
        // Copies the text without its options. Null slots and empty texts are left out.
        if (other.items[i]) addStringEx2(*other.items[i], ADD_AT_END);
    }
    return *this;
}

StringArrayStore &StringArrayStore::append_WithPrefix(const StringArrayStore &other, const KyStuff::StringBase &prefix)
{
    for (uint64_t i = 0; i < other.inarray; ++i) {
        StrStore s(prefix);
        // A null slot counts as empty text here and yields the prefix alone, whereas operator<<
        // skips it.
        s << static_cast<const StrStore &>(other.items[i] ? *other.items[i] : dummy);
        addStringEx2(std::move(s), ADD_AT_END);
    }
    return *this;
}

bool StringArrayStore::operator==(const StringArrayStore &other) const
{
    // Order, null slots, text with its case and options must all agree; version and maxCount are
    // not compared.
    if (inarray != other.inarray) return false;
    for (uint64_t i = 0; i < inarray; ++i) {
        const StringArrayStoreObject *a = items[i], *b = other.items[i];
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (!(*a == *b)) return false;
    }
    return true;
}

void StringArrayStore::setArray(const QStringList &list)
{
    clear();
    for (const QString &s : list)
        addStringEx2(StrStore(s), ADD_AT_END);
}

void StringArrayStore::setTo(const QStringList &list)
{
    clear();
    qsizetype n = list.size();
    // The limit is applied to the source list, empty strings included. With maxCount 2, a list of
    // an empty string, a and b gives just a here, but a and b in setArray, where the empty string
    // takes no place.
    if (maxCount >= 0 && n > maxCount) n = qsizetype(maxCount);
    for (qsizetype i = 0; i < n; ++i)
        addStringEx2(StrStore(list[i]), ADD_AT_END);
}

void StringArrayStore::saveTo(QStringList &list) const
{
    list.clear();
    for (uint64_t i = 0; i < inarray; ++i) {
        // Each slot gives one entry, a null one an empty string, so positions are the same in both
        // lists. Passing the length keeps zeros within the text.
        const StrStore &s = items[i] ? *items[i] : dummy;
        list.append(QString(reinterpret_cast<const QChar *>(s.c_str()), qsizetype(s.length())));
    }
}

void StringArrayStore::loadIntoTStringObject(QStringList *list, unsigned flags) const
{
    if (!list) return;
    if (flags & LOAD_CLEAR) list->clear();
    for (uint64_t i = 0; i < inarray; ++i) {
        const StrStore &s = items[i] ? *items[i] : dummy;
        list->append(QString(reinterpret_cast<const QChar *>(s.c_str()), qsizetype(s.length())));
    }
}

void StringArrayStore::setArrayFromArray(const char16_t *const *texts)
{
    if (!texts) return;
    // A null pointer or an empty string ends texts. The items are added to what the list already
    // holds.
    for (; *texts && **texts; ++texts)
        addStringEx2(*texts, ADD_AT_END);
}

void StringArrayStore::setArrayFromArray(const char16_t *const *table, const int *indexes, unsigned flags)
{
    if (!table || !indexes) return;
    // The index -1 ends the table of indexes. With FROM_ONE_BASED the indexes 1, 3, -1 take
    // table[0] and table[2], so 0 must not occur in that form.
    for (; *indexes != -1; ++indexes)
        addStringEx2(table[*indexes - ((flags & FROM_ONE_BASED) ? 1 : 0)], ADD_AT_END);
}

void StringArrayStore::setArrayFromArrayEx(const char16_t *const *texts, uint64_t start, unsigned flags)
{
    if (!texts) return;
    for (const char16_t *const *p = texts + start;; ++p) {
        // With FROM_TO_NULL an empty string is an item, or is passed over with FROM_SKIP_EMPTY;
        // without it an empty string ends the table just as a null pointer does. start is not
        // checked and must not lie beyond the end mark.
        if (flags & FROM_TO_NULL) {
            if (!*p) break;
            if ((flags & FROM_SKIP_EMPTY) && !**p) continue;
        } else if (!*p || !**p) {
            break;
        }
        addStringEx2(*p, ADD_AT_END | ADD_EMPTY_TOO);
    }
}

void StringArrayStore::setArrayFromString_Append(const char16_t *text, char16_t separator, unsigned flags)
{
    if (flags & SPLIT_CLEAR) clear();
    if (!text) return;
    const bool byWhite = (flags & SPLIT_AT_WHITE) != 0;
    // A separator of 0 without SPLIT_AT_WHITE matches nothing, so the whole text becomes one
    // piece.
    auto isSep = [&](char16_t c) { return byWhite ? isSpace_HTML5(c) : (separator != 0 && c == separator); };
    const char16_t *p = text;
    for (;;) {
        // By default a,,b, gives a, empty, b, empty. Skipping runs here removes the empty piece in
        // the middle but not the one after the last separator; SPLIT_SKIP_EMPTY drops both.
        if (flags & SPLIT_SKIP_RUNS) {
            while (*p && isSep(*p))
                ++p;
        }
        const char16_t *start = p;
        while (*p && !isSep(*p))
            ++p;
        StrStore piece;
        piece.setStringAndStringLength(start, int64_t(p - start));
        // Trimming comes before the test for emptiness, so a piece of nothing but spaces can be
        // dropped as empty.
        if (flags & SPLIT_TRIM) piece.chopSpaces(0);
        if (!((flags & SPLIT_SKIP_EMPTY) && piece.isEmpty()))
            addStringEx2(std::move(piece), ADD_EMPTY_TOO | ADD_NO_CUT | ADD_AT_END);
        if (!*p) break;
        ++p; // past the separator: a text ending with one gives a last, empty piece
    }
}

void StringArrayStore::setArrayFromString_HTML5(const char16_t *text)
{
    if (!text) return;
    const char16_t *p = text;
    for (;;) {
        // Skipping white space before looking for the end means that leading, trailing and
        // repeated spaces give no pieces.
        while (*p && isSpace_HTML5(*p))
            ++p;
        if (!*p) break;
        const char16_t *start = p;
        while (*p && !isSpace_HTML5(*p))
            ++p;
        StrStore piece;
        piece.setStringAndStringLength(start, int64_t(p - start));
        addStringEx2(piece, ADD_NO_CUT | ADD_AT_END);
    }
}

void StringArrayStore::setArrayFromStringWithQuotes(const char16_t *text, char16_t separator, unsigned flags)
{
    if (!text) return;
    const char16_t *p = text;
    for (;;) {
        while (*p && iswspace(*p))
            ++p;
        const char16_t *start = p;
        char16_t quote = 0;
        while (*p) {
            // Within quotes only the same quote character matters, so separators and the other
            // kind of quote are plain text there. A quote that is not closed takes in the rest of
            // the text.
            if (quote) {
                if (*p == quote) quote = 0;
            } else if (*p == u'"' || (*p == u'\'' && !(flags & SPLIT_DOUBLE_QUOTES))) {
                quote = *p;
            } else if (*p == separator) {
                break;
            }
            ++p;
        }
        const char16_t *end = p;
        while (end > start && iswspace(end[-1]))
            --end;
        // One outer pair is removed after the spaces around it: a, "b, c" ,d gives a, then b, c as
        // one piece, then d. The length test keeps a single quote from serving as both ends.
        if (end - start >= 2 && (*start == u'"' || *start == u'\'') && end[-1] == *start) {
            ++start;
            --end;
        }
        StrStore piece;
        piece.setStringAndStringLength(start, int64_t(end - start));
        // Without ADD_EMPTY_TOO an empty piece is never added, SPLIT_SKIP_EMPTY
        // or not: ",a,," and "a" give the same list.
        addStringEx2(piece, ADD_NO_CUT | ADD_AT_END);
        if (!*p) break;
        ++p;
    }
}

void StringArrayStore::setArrayFromStringStatic(StringArrayStore *&list, const KyStuff::StringBase &text,
                                                char16_t separator, unsigned flags)
{
    // A null list stands for an empty one: an empty text deletes the list and clears the caller's
    // pointer, and any other text creates the list if needed. text must not belong to the list,
    // which is cleared before the text is read.
    if (text.isEmpty()) {
        delete list;
        list = nullptr;
        return;
    }
    if (!list)
        list = new StringArrayStore();
    else
        list->clear();
    list->setArrayFromString_Append(text.c_str(), separator, flags);
}

uint64_t StringArrayStore::getArraySize(const char16_t *const *texts)
{
    uint64_t n = 0;
    if (!texts) return 0;
    while (texts[n] && texts[n][0])
        ++n;
    return n;
}

// --- registry form ---------------------------------------------------------

bool StringArrayStore::getSaveValue(KyRegistryExW *store, StrStore &out, uint64_t index, unsigned flags)
{
    // Options 5 and -1 with the text abc become ::2,5,-1::abc; without options the text is written
    // alone. out is left empty when the result is false.
    out.reset();
    if (index >= inarray || !items[index]) return false;
    StringArrayStoreObject *item = items[index];
    if (item->options) {
        bool allUnset = true;
        // Options that are all -1 mean the same as none, since getIntOption gives -1 for both.
        // They are deleted from the item itself, so saving can change the list.
        for (uint64_t i = 0; i < item->options->size(); ++i)
            allUnset = allUnset && (*item->options)[i] == -1;
        if (allUnset) {
            delete item->options;
            item->options = nullptr;
        }
    }
    if (item->options) {
        out << u"::" << StrStore(uint64_t(item->options->size()));
        for (uint64_t i = 0; i < item->options->size(); ++i) {
            out << u',';
            out << StrStore(int32_t((*item->options)[i]));
        }
        out << u"::";
    }
    if ((flags & REG_PATH_VALUES) && store) {
        std::u16string path(item->c_str(), item->length());
        std::u16string appended(out.c_str(), out.length());
        // The option prefix goes in as the text to append to and comes back as part of the result,
        // which is why out is then replaced and not extended.
        store->getIniWritePath(appended, path, KyRegistryExW::INI_PATH_APPEND);
        out.setStringAndStringLength(appended.c_str(), int64_t(appended.size()));
    } else {
        out << static_cast<const StrStore &>(*item);
    }
    // Secret items (flag 4) are not scrambled: the keyring keeps them.
    return true;
}

bool StringArrayStore::writeToRegistry(KyRegistryExW *store, KyReg::Root root, const std::u16string &keyPath,
                                       int64_t count, unsigned flags)
{
    // A count of -2 writes the whole list together with its length, -1 writes maxCount slots, and
    // other values are the number of slots themselves. Slots past the end of the list are deleted
    // from the store.
    if (!store) return false;
    // The list is written whole or not at all, in one transaction.
    KyRegistryExW::WriteBatch batch;
    store->reset(false);
    store->setRootKey(root);
    const bool opened = store->OpenKey(keyPath, true);
    bool ok = opened;
    if (count == -2) {
        // Here the loop ends with the list, so values left by a longer list stay stored;
        // NumberOfStrings keeps readFromRegistry from reaching them.
        count = int64_t(inarray);
        ok = store->WriteInteger(u"NumberOfStrings", int32_t(count)) && ok;
    } else if (count == -1) {
        count = maxCount;
    }
    // The call comes before && ok so that it is made even after an earlier failure.
    ok = store->WriteInteger(u"Version", version) && ok;
    ok = store->WriteInteger(u"FormatVersion", 1) && ok;
    const uint32_t secret = (flags & REG_SECRET) ? KyRegistryExW::RW_SECRET : 0;
    if (opened && count > 0) {
        StrStore value;
        for (int64_t i = 0; i < count; ++i) {
            const std::u16string name = valueName(uint64_t(i));
            if (uint64_t(i) < inarray) {
                // The result is not needed: a null slot leaves value empty, and readFromRegistry
                // passes over the empty string that is then written.
                getSaveValue(store, value, uint64_t(i), flags & (REG_PATH_VALUES | REG_SECRET));
                ok = store->WriteString(name, std::u16string(value.c_str(), value.length()), secret) && ok;
            } else {
                // A slot beyond the list is removed; one that is not there
                // already counts as removed.
                if (secret) {
                    store->DeleteSecret(name);
                } else if (store->ValueExists(name)) {
                    ok = store->DeleteValue(name) && ok;
                }
            }
        }
    }
    // done() comes before the batch is finished, so its failure still reaches finish. finish comes
    // first in the return line because it has to be called after a failure too.
    if (!(flags & REG_KEEP_OPEN)) ok = store->done() && ok;
    return batch.finish(ok) && ok;
}

bool StringArrayStore::readFromRegistry(KyRegistryExW *store, KyReg::Root root, const std::u16string &keyPath,
                                        int64_t count, unsigned flags)
{
    // The list is emptied even if the read then fails. count is understood as in writeToRegistry,
    // except that -1 reads nothing when maxCount is negative.
    clear();
    if (!store) return false;
    // Hundreds of values (each slot is asked for twice): one read transaction.
    KyRegistryExW::ReadBatch batch;
    store->reset(true);
    store->setRootKey(root);
    if (!store->OpenKey(keyPath, true)) {
        store->done();
        return false;
    }
    bool ok = true;
    const bool whole = count == -2;
    if (whole) {
        int64_t n = 0;
        store->ReadInteger(u"NumberOfStrings", n, 0);
        count = n;
    } else if (count == -1) {
        count = maxCount >= 0 ? maxCount : 0;
    }
    store->ReadInteger(u"Version", version, 0);
    const uint32_t secret = (flags & REG_SECRET) ? KyRegistryExW::RW_SECRET : 0;
    int misses = 0;
    char16_t buffer[1024];
    // misses is not reset by a value that was found, so the loop ends at the 100th missing or
    // unreadable slot in total, whatever count says.
    for (int64_t i = 0; i < count && misses < 100; ++i) {
        const std::u16string name = valueName(uint64_t(i));
        buffer[0] = 0;
        // A stored list has no gaps: a missing value is a miss as well, so a
        // broken count cannot keep the reader going for billions of values.
        bool present = secret || store->ValueExists(name);
        if (!store->ReadString(name, buffer, 1024, secret)) {
            ok = false;
            ++misses;
            continue;
        }
        // ValueExists is not asked about secrets, so an empty result is what marks one as missing.
        if (secret) present = buffer[0] != 0;
        if (!present) {
            ++misses;
            continue;
        }
        // A value that exists but is empty is neither an item nor a miss. Later items move up, so
        // positions in the list can differ from the stored numbers.
        if (buffer[0] == 0) continue;
        auto item = std::make_unique<StringArrayStoreObject>();
        StrStore stored(buffer);
        item->setString(store, stored, flags & (REG_PATH_VALUES | REG_SECRET));
        // This goes round the filters and the cut in addItem; the limit is applied once after the
        // loop, and not at all when the whole list was asked for.
        insertAt(inarray, item.get());
        item.release(); // the array owns it now
    }
    store->done();
    if (!whole && !cutToMaximum()) ok = false;
    return ok;
}

// ---------------------------------------------------------------------------
// StringArrayStoreEx

const StrStore *StringArrayStoreEx::findCase(const char16_t *text, size_t n)
{
    // The caller must hold m_mutex. A count that differs from m_indexed shows that the list has
    // changed, and the index is rebuilt. A change that leaves the count the same is not noticed,
    // so items must not be swapped or edited in place.
    if (m_indexed != inarray) {
        m_index.clear();
        // try_emplace keeps the entry that is already there, so among equal texts the earliest
        // item is the one found.
        for (uint64_t i = 0; i < inarray; ++i)
            if (items[i])
                m_index.try_emplace(std::u16string_view(items[i]->c_str(), size_t(items[i]->length())), items[i]);
        m_indexed = inarray;
    }
    const auto it = m_index.find(std::u16string_view(text, n));
    return it == m_index.end() ? nullptr : it->second;
}

const StrStore *StringArrayStoreEx::addLocked(const char16_t *text, size_t n)
{
    // The caller must hold m_mutex. Nothing is searched here; ADD_EMPTY_TOO lets the empty text
    // have an item as well.
    StrStore s;
    s.setStringAndStringLength(text, int64_t(n));
    int64_t index = -1;
    // Noted before the item is added, because afterwards the counts differ in any case. An index
    // that was up to date gets just the new entry; an outdated one is left for findCase to
    // rebuild.
    const bool indexed = m_indexed == inarray;
    addStringEx2(std::move(s), ADD_EMPTY_TOO | ADD_AT_END, &index);
    if (index < 0) return nullptr;
    const StrStore *added = items[index];
    if (indexed && inarray == m_indexed + 1) {
        // The key views the stored item's text and not the argument, whose buffer may be gone
        // after the call.
        m_index.try_emplace(std::u16string_view(added->c_str(), size_t(added->length())), added);
        m_indexed = inarray;
    }
    return added;
}

const StrStore *StringArrayStoreEx::getOrAdd(const char16_t *text)
{
    if (!text) return nullptr;
    // One lock covers both the search and the addition, so two threads that ask for the same new
    // text get the same item. The pointer is used after the lock is released and holds until the
    // item is removed.
    std::lock_guard<std::mutex> g(m_mutex);
    const size_t n = wcslen(text);
    if (const StrStore *s = findCase(text, n)) return s;
    return addLocked(text, n);
}

const StrStore *StringArrayStoreEx::getOrAdd(const KyStuff::StringBase &text)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (const StrStore *s = findCase(text.c_str(), text.length())) return s;
    return addLocked(text.c_str(), text.length());
}

const StrStore *StringArrayStoreEx::getStringStrStorePtrCase(const char16_t *text)
{
    if (!text) return nullptr;
    // Even a plain lookup needs the lock, because findCase may rebuild the index.
    std::lock_guard<std::mutex> g(m_mutex);
    return findCase(text, wcslen(text));
}

const StrStore *StringArrayStoreEx::getStringStrStorePtrCase(const KyStuff::StringBase &text)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return findCase(text.c_str(), text.length());
}

const StrStore *StringArrayStoreEx::addStringToEndStrStorePtr(const char16_t *text)
{
    if (!text) return nullptr;
    std::lock_guard<std::mutex> g(m_mutex);
    // There is no search first, so a text that is already present is added again; later lookups
    // still find the earlier item.
    return addLocked(text, wcslen(text));
}

const StrStore *StringArrayStoreEx::addStringToEndStrStorePtr(const KyStuff::StringBase &text)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return addLocked(text.c_str(), text.length());
}

void StringArrayStoreEx::reset_Full()
{
    // Pointers handed out earlier must not be used after this. The index is emptied under the same
    // lock because its keys point into the items being cleared.
    std::lock_guard<std::mutex> g(m_mutex);
    clear();
    shrinkArrayLength();
    m_index.clear();
    m_indexed = 0;
}
