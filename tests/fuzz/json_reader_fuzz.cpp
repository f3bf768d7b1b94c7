// libFuzzer target: the JSON reader, the writer, and their round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text/StrStoreEx.h"
#include "base/values/VariableStore.h"

namespace {

std::u16string write(const VariableStore &v)
{
    StrStore out;
    v.getValueAsJSON(out, false);
    return std::u16string(out.c_str(), out.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    const bool located = data[0] & 1;
    // The rest as UTF-16 units, so every code unit can occur.
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c) text += c;
    }

    StrStoreEx source;
    source.appendStringWithStartLoc(text.data(), text.data() + text.size() - 1, SpecificLocation(1, 1, -1));
    if (text.empty()) source = StrStoreEx(u"");

    VariableStore v;
    VariableStore::SetValueFromJSONArgsClass args;
    args.located = &source;
    args.cursor = source.c_str();
    args.flags = located ? VariableStore::SetValueFromJSONArgsClass::WITH_LOCATION : 0;
    if (!v.setValueFromJSON(args, 0)) return 0;

    // What was written reads back.  Numbers may change form once (a float
    // without a fraction reads back as an int); after that the text is stable.
    const std::u16string once = write(v);
    if (once.find(u"inf") != std::u16string::npos || once.find(u"nan") != std::u16string::npos) return 0;
    VariableStore again;
    VariableStore::SetValueFromJSONArgsClass args2;
    args2.cursor = once.c_str();
    if (!again.setValueFromJSON(args2, 0)) __builtin_trap();
    const std::u16string twice = write(again);
    VariableStore third;
    VariableStore::SetValueFromJSONArgsClass args3;
    args3.cursor = twice.c_str();
    if (!third.setValueFromJSON(args3, 0) || write(third) != twice) __builtin_trap();

    VariableStore copy;
    copy = v;
    StrStore dump;
    dump << copy;
    return 0;
}
