// libFuzzer target: the batch checker's three target-list readers (XML,
// tagged text, lines) on arbitrary UTF-8 input, each on its own list.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QString>

#include "base/text/FileStore.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"

namespace {

using T = BatchWizTargetClass;
using Reader = int (*)(BatchWizTargetArray &, FileStore &, T::ListRead &);

void readWith(Reader reader, const StrStore &text)
{
    FileStore file;
    file.loadString(text);
    BatchWizTargetArray list;
    T::ListRead read;
    read.options = std::make_unique<batchwizclass2>();
    reader(list, file, read);
    // Whatever was read stays in order: the list is searched by binary search.
    for (uint64_t i = 1; i < list.size(); ++i)
        if (T::sortFunction(list.at(i - 1), list.at(i)) > 0) __builtin_trap();
    T::resetArray(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16) return 0;
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::u16string wide = decoded.toStdU16String();
    const StrStore text(wide.c_str());
    readWith(&T::loadArrayAuxXML, text);
    readWith(&T::loadArrayAuxTagged, text);
    readWith(&T::loadArrayAuxLines, text);
    return 0;
}
