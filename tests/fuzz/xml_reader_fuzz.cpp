// libFuzzer target: the XML reader and writer on arbitrary UTF-8 input.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "base/xml/KyNodeClass.h"

// One tree is read from the input, and every later step works on it, whatever the load returned.
// Only the copy's equality is asserted; the printing, text and child queries just have to run
// without a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::u16string wide = text.toStdU16String();
    FileStore fs;
    fs.loadString(StrStore(wide.c_str()));
    fs.currentLocation = SpecificLocation(1, -1, -1);
    KyNodeClass doc;
    // The first byte picks the flags yet stays part of the text: "<" (0x3C, even) gives 3, a tab
    // (0x09, odd) gives 7. Testing size first keeps empty input from reading data[0].
    const uint32_t flags = size && (data[0] & 1) ? 7 : 3;
    doc.loadNodeTree(fs, flags);

    // Everything that was read can be written, copied, compared and queried.
    FileStore out;
    doc.printNodeTree(&out, 0, KyNodeClass::WRITE_UTF8_DECLARATION);
    FileStore tree;
    doc.printNodeTree(&tree, 0,
                      KyNodeClass::WRITE_TREE_VIEW | KyNodeClass::WRITE_LINE_NUMBERS | KyNodeClass::WRITE_MARK_IMPLIED);
    KyNodeClass copy;
    copy = doc;
    if (!copy.isTreeEqual(doc)) __builtin_trap();
    StrStoreEx content;
    doc.getTextContent(content);
    for (uint64_t i = 0; i < doc.getChildCount(); ++i) {
        // A null child is skipped, not treated as a failure.
        if (KyNodeClass *c = doc.getChild(i)) {
            StrStore path;
            c->getPath(path);
            c->getDescendentNoCase(u"a");
            SpecificLocation loc;
            c->getLocation(loc);
        }
    }
    return 0;
}
