// libcurl, opened on the first link-check run: a process that only validates
// never maps it and the many libraries it pulls in.  Every libcurl routine the
// engine calls goes through this table.
#pragma once

#include <curl/curl.h>

namespace qve {

struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_version_info) version_info;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
};

// The table, opening libcurl and running its global set-up on the first call;
// null (with the reason in why) when it cannot be opened.  Thread-safe.
const CurlApi *loadCurl(const char **why = nullptr);
// The table once loadCurl() has succeeded; only code that runs after it may ask.
const CurlApi &curl();

} // namespace qve
