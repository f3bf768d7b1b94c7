#pragma once
// Small readers shared by the text-file suites.
#include <QString>

#include <string>
#include <vector>

#include "base/text/FileStore.h"
#include "base/text/TextBridge.h"


// The lines as plain texts; a missing line shows as "(null)".
inline std::vector<std::u16string> linesOf(const FileStore &fs)
{
    std::vector<std::u16string> out;
    for (uint64_t i = 0; i < fs.size(); ++i)
        out.emplace_back(fs.at(i) ? fs.at(i)->c_str() : u"(null)");
    return out;
}

inline std::u16string errorText(const FileStore &fs)
{
    StrStore s;
    if (fs.error) fs.error->getError(s);
    return std::u16string(s.c_str(), s.length());
}
