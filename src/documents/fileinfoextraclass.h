#pragma once
// fileinfoextraclass: the HTTP request descriptor of a web document: the
// address, what the response said (redirect location, media type, charset),
// the credentials and the flag word.  The fetch itself comes with the web
// documents; the record reads the fields below.
#include <cstdint>

#include "app/fileinfoclass.h"
#include "base/strings/StrStore.h"

class fileinfoextraclass : public KyRequestTables {
public:
    // flags.
    static constexpr uint32_t FLAG_REDIRECTED = 0x1;
    static constexpr uint32_t FLAG_20 = 0x20;

    StrStore url;
    StrStore redirectLocation;
    StrStore mediaType;
    StrStore charset;
    StrStore userName;
    StrStore password;
    StrStore agent;
    StrStore acceptLanguage;
    StrStore postData;
    StrStore receiveFile;
    uint32_t flags = 0;
    uint32_t state = 0;

    virtual ~fileinfoextraclass() = default;
    // Back to a fresh request: every field emptied.
    void reset();
    bool reportsRedirection() const { return (flags & FLAG_REDIRECTED) != 0; }
    // The code page named by the response's charset; -1 when none or unknown.
    codepage_t getCodePage() const;
    // The response's charset and media type for a job (nothing for a negative handle).
    void setPMQJobStuff(int64_t job) const;
};
