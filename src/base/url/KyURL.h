#pragma once
// KyURL: the program's parsed URL.  A record of scheme, user information,
// host, port, path segments, query, fragment and scheme data, filled by a
// parser built on relative schemes (ftp, file, gopher, http, https, ws, wss)
// and written back by its serializer.  Every parse error adds a readable
// message to the record's error list; only the failures listed at parse()
// stop the parse, so a caller that needs a clean URL tests the errors too.
//
// Records are not shared between threads.  Scheme texts are interned in one
// process-wide table (schemearray) whose strings never change once handed
// out; the table may be emptied (exiting) only when no thread parses.
#include <cstdint>

#include "base/strings/ErrorStore2.h"
#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "base/strings/StringArrayStore.h"

class KyIPv6Address {
public:
    static constexpr int PieceCount = 8;
    // serialize flag: enclose the address in '[' and ']'.
    static constexpr flags_t SERIALIZE_BRACKETS = 0x1;

    uint16_t pieces[PieceCount] = {}; // most significant first

    // The n units at text (NUL ends them early); messages are added only when
    // errors is given.
    static bool parse(KyIPv6Address &out, const char16_t *text, size_t n, ErrorStore2 **errors);
    static bool parse(KyIPv6Address &out, const char16_t *text, ErrorStore2 **errors);
    // Canonical form: lower-case hex, the first longest run (> 1) of zero pieces as "::".
    static StrStore &serialize(StrStore &out, const KyIPv6Address &address, flags_t flags = 0);
    // A text that does not parse leaves out empty.
    static StrStore &serialize(StrStore &out, const char16_t *text, flags_t flags = 0);
};

class KyURL {
public:
    // flags bits.
    static constexpr uint32_t FLAG_RELATIVE = 0x1;         // the scheme is one of the relative schemes
    static constexpr uint32_t FLAG_AT_SEEN = 0x2;          // the authority's '@' has been seen
    static constexpr uint32_t FLAG_IN_BRACKET = 0x4;       // the host buffer is inside '[' ... ']'
    static constexpr uint32_t FLAG_FAILED = 0x8;           // the last parse failed: the record is no base
    static constexpr uint32_t FLAG_HOST_SERIALIZED = 0x10; // the host parser wrote host: serialized as it is

    // serialize flags and status bits.
    static constexpr flags_t SERIALIZE_NO_FRAGMENT = 0x1;
    static constexpr flags_t SERIALIZE_NO_QUERY = 0x2;
    static constexpr flags_t SERIALIZE_HOST_AS_PARSED = 0x4;
    static constexpr unsigned STATUS_DATA_URL = 0x1;
    static constexpr unsigned STATUS_EMPTY = 0x2;

    // serialize_host flag; appendPercentEncoded mode bit.
    static constexpr flags_t HOST_APPEND = 0x1;
    static constexpr unsigned ENCODE_SIMPLE_SET = 0x1; // else the default encode set

    // linkLinksEx flags.
    static constexpr flags_t LINK_ESCAPE_HREF = 0x1;
    static constexpr flags_t LINK_NEW_WINDOW = 0x2;

    struct RelativeScheme {
        const char16_t *name;
        size_t length;
        const char16_t *defaultPort; // null: none
    };
    static const RelativeScheme relschemes[];
    static StringArrayStoreEx schemearray;

    // The record, in its documented order.  Absent parts are null, which
    // differs from an empty text.
    uint32_t flags = 0;
    ErrorStore2 *errors = nullptr;
    StrStore *host = nullptr;
    StrStore *lowerhost = nullptr;   // == host when host holds no upper-case letter
    KyStuff::String *port = nullptr; // empty when it equals the scheme's default
    StrStore *schemedata = nullptr;
    StrStore *username = nullptr;
    const StrStore *scheme = nullptr; // interned in schemearray, not owned
    StrStore *fragment = nullptr;
    StrStore *password = nullptr;
    StrStore *query = nullptr;
    PointerArrayManagerT<StrStore> *path = nullptr;

    KyURL() = default;
    KyURL(const KyURL &) = delete;
    KyURL &operator=(const KyURL &) = delete;
    ~KyURL();

    // Resets the record and parses input against base (null: none; a base
    // whose own parse failed counts as none).  False for a null
    // input, no scheme and no usable base, a host the host parser rejects
    // or a bad character in the port; the parts filled before then remain.
    // With no usable base, an input that starts with one '/' is a local path
    // and is parsed as its file URL.
    bool parse(const char16_t *input, const KyURL *base = nullptr);
    void reset();

    // Clears out and writes the URL; *status is set to 0 first (STATUS_ bits).
    StrStore &serialize(StrStore &out, flags_t flags = 0, unsigned *status = nullptr) const;
    // Parses input without a base and serializes it; false for a failed parse or a "data:" URL.
    static bool serialize(StrStore &out, const char16_t *input);

    const char16_t *getDefaultPort() const;
    bool isRelativeScheme() const;
    static bool isAbsolute(const char16_t *text);

    // Origin of a hierarchical URL with a host (scheme, host, port with the
    // default filled in).  "file" and scheme-data URLs have no origin, so
    // they match nothing.
    bool isSameOrigin(const KyURL &other) const;
    // The credential rule: prefix is a URL text; it matches this URL when both
    // have the same origin and this URL's path begins with the prefix's path
    // at a segment boundary.  An empty or unparsable prefix matches nothing.
    bool matchesOriginAndPathPrefix(const char16_t *prefix) const;

    void setHost(const char16_t *text);
    void setHostLowercase();
    void setPort(const char16_t *text);
    void setQuery(const char16_t *text);
    void setPath(const PointerArrayManagerT<StrStore> *segments);
    void appendPath(const char16_t *text);
    void appendPath(const KyStuff::StringBase &text);
    void addParseError(const char16_t *message);
    void setParseError(const char16_t *message);
    void shrink_to_fit();
    static void exiting();

    static bool parse_host(StrStore &out, const char16_t *text, ErrorStore2 **errors);
    static StrStore &serialize_host(StrStore &out, const char16_t *host, flags_t flags = 0);
    static bool domainToASCII(StrStore &out, const char16_t *domain, ErrorStore2 **errors);
    static void appendPercentEncoded(char16_t c, StrStore &out, unsigned mode);
    // The URL code points other than ASCII letters and digits.
    static bool isURLcodepointAux(char32_t c);

    // Local paths and file URLs.
    static bool createPathFromUrl(StrStore &text);
    static bool createUrlFromPath(StrStore &out, const char16_t *path);

    // The next http or https URL in text from start: its first index or -1;
    // *last is its last unit.
    static int64_t getLinkStartIndex(const char16_t *text, int64_t start, const char16_t **last);
    // Turns every http and https URL of text into an HTML link (LINK_ flags).
    static void linkLinksEx(StrStore &text, flags_t flags = 0);

private:
    friend class KyURLParser;
    void copyFromBase(const KyURL &base, bool withPath, bool withQuery);
    void freeParts();
};
