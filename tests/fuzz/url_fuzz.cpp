// libFuzzer target: the URL parser.  A successful parse's serialization must
// parse again, without a base, to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/url/KyURL.h"

namespace {

const char16_t *const Bases[] = {nullptr, u"http://user:pw@example.org:81/a/b/c?q#f", u"file:///home/u/x.html",
                                 u"gopher://g/", u"about:blank"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 14) return 0;
    const char16_t *baseText = Bases[data[0] % (sizeof Bases / sizeof *Bases)];
    // The rest as UTF-16 units, so every code unit can occur; odd bytes are ASCII.
    std::u16string text;
    if (data[0] & 0x80) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text += char16_t(data[i] | (data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i)
            text += char16_t(data[i]);
    }
    while (text.find(u'\0') != std::u16string::npos)
        text.erase(text.find(u'\0'), 1);

    KyURL base;
    if (baseText) base.parse(baseText);
    KyURL url;
    if (!url.parse(text.c_str(), baseText ? &base : nullptr)) return 0;
    StrStore first;
    unsigned status = 0;
    url.serialize(first, 0, &status);
    if (status & KyURL::STATUS_DATA_URL) return 0;
    url.shrink_to_fit();

    KyURL again;
    if (!again.parse(first.c_str())) std::abort();
    StrStore second;
    again.serialize(second);
    if (!second.matchCase(first)) std::abort();
    return 0;
}
