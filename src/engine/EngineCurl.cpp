// Opens libcurl on first use and binds the routines the engine calls.
#include "engine/EngineCurl.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <type_traits>

namespace qve {

namespace {

CurlApi api{};
const CurlApi *loaded = nullptr;
std::string failure;

// Every routine of the table, or false naming the first one missing.
bool bind(void *m)
{
    bool ok = true;
    auto one = [&](auto &slot, const char *name) {
        void *p = ok ? dlsym(m, name) : nullptr;
        if (!p && ok) {
            failure = std::string("libcurl lacks ") + name;
            ok = false;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    one(api.global_init, "curl_global_init");
    one(api.version_info, "curl_version_info");
    one(api.easy_init, "curl_easy_init");
    one(api.easy_setopt, "curl_easy_setopt");
    one(api.easy_getinfo, "curl_easy_getinfo");
    one(api.easy_reset, "curl_easy_reset");
    one(api.easy_cleanup, "curl_easy_cleanup");
    one(api.easy_strerror, "curl_easy_strerror");
    one(api.slist_append, "curl_slist_append");
    one(api.slist_free_all, "curl_slist_free_all");
    one(api.multi_init, "curl_multi_init");
    one(api.multi_setopt, "curl_multi_setopt");
    one(api.multi_add_handle, "curl_multi_add_handle");
    one(api.multi_remove_handle, "curl_multi_remove_handle");
    one(api.multi_perform, "curl_multi_perform");
    one(api.multi_poll, "curl_multi_poll");
    one(api.multi_info_read, "curl_multi_info_read");
    one(api.multi_cleanup, "curl_multi_cleanup");
    return ok;
}

} // namespace

const CurlApi *loadCurl(const char **why)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // By its soname, as the dynamic linker would have found it at start-up
        // had the engine named it; kept open for the life of the process.
        void *m = dlopen(QVE_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!m) {
            const char *e = dlerror();
            failure = e ? e : "libcurl could not be opened";
            return;
        }
        if (!bind(m) || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            if (failure.empty()) failure = "libcurl could not be set up";
            return;
        }
        loaded = &api;
    });
    if (!loaded && why) *why = failure.c_str();
    return loaded;
}

const CurlApi &curl() { return api; }

} // namespace qve
