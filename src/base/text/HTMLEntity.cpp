/*
 * Compiles in the generated reference tables and looks names up in htmlentityarray by binary
 * search, but code points by a scan from the front, since the table is sorted by name only.
 */
#include "base/text/KyUnicode.h"

#include <algorithm>
#include <string_view>

const KyUnicode::HTMLEntity KyUnicode::htmlentityarray[] = {
#include "base/text/generated/HtmlEntityTable.inc"
    {nullptr, nullptr},
};
static_assert(sizeof(KyUnicode::htmlentityarray) / sizeof(KyUnicode::htmlentityarray[0]) ==
              KyUnicode::htmlentitycount + 1);

const KyUnicode::HTMLEntity HTMLEntityClass::newhtml5array[] = {
#include "base/text/generated/NewHTML5EntityTable.inc"
};
static_assert(sizeof(HTMLEntityClass::newhtml5array) / sizeof(HTMLEntityClass::newhtml5array[0]) ==
              HTMLEntityClass::newhtml5count);

const char16_t *HTMLEntityClass::getHTMLEntityChars(const char16_t *name)
{
    if (!name) return nullptr;
    std::u16string_view key(name);
    const auto *begin = KyUnicode::htmlentityarray;
    // The closing null entry stays outside the search, since a view of a null name is undefined.
    const auto *end = begin + KyUnicode::htmlentitycount;
    const auto *it = std::lower_bound(begin, end, key, [](const KyUnicode::HTMLEntity &e, std::u16string_view k) {
        return std::u16string_view(e.name) < k;
    });
    if (it != end && key == it->name) return it->chars;
    return nullptr;
}

const char16_t *HTMLEntityClass::getHTMLEntityName(const char16_t *chars)
{
    if (!chars) return nullptr;
    std::u16string_view want(chars);
    // The first match in name order wins, so "&" gives AMP rather than amp.
    for (const auto *e = KyUnicode::htmlentityarray; e->name; ++e)
        if (want == e->chars) return e->name;
    return nullptr;
}
