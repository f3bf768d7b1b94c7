// The cookie jar the program fills for link checks: one "name=value" pair per
// host and name, handed back as a request header.  Headers handed out are
// remembered so that only the engine's own allocations are ever freed.  Not
// thread-safe: the engine state's mutex guards it.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "engine/EngineInternal.h"

namespace qve {

class CookieJar {
public:
    ~CookieJar();
    // Stores the cookie's first pair for the address's host; a null cookie
    // forgets the host's cookies, or every cookie for the address "*".
    bool set(const char16_t *cookie, const char16_t *url);
    // A new header "a=1; b=2" for the address's host, or null when it has none;
    // the caller gives it back through release().
    char16_t *header(const char16_t *url);
    // Frees a header handed out by header(); false when it is not one of ours.
    bool release(void *object);
    // Forgets every cookie and frees every header still handed out.
    void clear();

private:
    std::map<u16, std::map<u16, u16>> cookies_; // host -> name -> "name=value"
    // Handed out by header(), by address.
    std::unordered_map<const void *, std::unique_ptr<char16_t[]>> objects_;
};

} // namespace qve
