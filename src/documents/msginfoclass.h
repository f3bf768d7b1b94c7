#pragma once
// msginfoclass: one validation message read from an engine result.  Made
// only by fileinfoclass::update_msginfoarray and owned by the document's
// message array.
#include <cstdint>
#include <memory>

#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"

class fileinfoclass;

class msginfoclass {
public:
    // Message types and their severity images (0 is the most severe).
    static constexpr int TYPE_ERROR = 1, TYPE_WARNING = 2, TYPE_COMMENT = 3, TYPE_MESSAGE = 4;
    // flags (engine 15013).
    static constexpr uint32_t FLAG_CSS = 0x1;
    static constexpr uint32_t FLAG_ACCESSIBILITY = 0x2;
    // getFileInfoCatFlags values.
    static constexpr int CAT_GROUPED = 1, CAT_ACCESSIBILITY = 2, CAT_CSS = 4;
    // The entries of a document's message counter store (messages->options),
    // filled when its messages are read.  Each group of four counts the types
    // in image order: errors, warnings, messages, comments.
    enum Counter : int {
        C_TOTAL = 0,
        C_MAIN = 1,    // 1..4
        C_GROUPED = 5, // 5..8
        C_CSS = 9,     // 9..12
        C_ACCESS = 13, // 13..16
        C_MAIN_SUM = 17,
        C_GROUPED_SUM = 18,
        C_CSS_SUM = 19,
        C_ACCESS_SUM = 20,
        C_ERRORS = 21,
        C_WARNINGS = 22,
        COUNTERS = 23,
    };

    msginfoclass() = default;
    ~msginfoclass();
    msginfoclass(const msginfoclass &) = delete;
    msginfoclass &operator=(const msginfoclass &) = delete;

    int32_t character = -1;
    int32_t rangeLength = -1;
    int32_t number = 0;
    int32_t markNumber = -1;
    StrStore text;
    int32_t type = 0;
    int32_t imageIndex = -1;
    int32_t onMainPage = 0;
    int64_t line = -1;
    KyStuff::String typeName;
    KyStuff::String lineText;
    fileinfoclass *owner = nullptr;
    uint32_t flags = 0;
    int32_t messageId = -1;
    StrStore category;
    int32_t flagNumber1 = -1;
    int32_t flagNumber2 = -1;
    std::unique_ptr<StrStore> extraText;
    bool canDisableByText = true;

    static int imageIndexForType(int type);
    int getFileInfoCatFlags() const;
    // The text as the exports write it: "(Accessibility->Images) text" and so on.
    StrStore &getMessageExportText(StrStore &out, bool append) const;
};
