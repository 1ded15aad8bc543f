// libcurl, loaded when the first network exchange or URL needs it rather
// than when the program starts.
//
// libcurl brings some thirty libraries of its own (TLS, LDAP, Kerberos, SSH,
// IDN, compression) whose loading and relocation cost every run of the
// program, and most commands (memory, journal, runner and session commands)
// never touch the network. The api module calls libcurl through this table
// alone.
//
// Internal to the api module. Loading is thread-safe and happens once; the
// table never changes after it.
#pragma once

#include <expected>
#include <string>

#include <curl/curl.h>

namespace corvane::api {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_url) url;
    decltype(&::curl_url_dup) url_dup;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_strerror) url_strerror;
};

// The library, loaded and initialised (curl_global_init) on first use; the
// loader's own message when it cannot be loaded or lacks a function.
std::expected<const CurlLibrary*, std::string> load_curl();

// The library once `load_curl` has succeeded: for code that holds a handle
// made through it.
const CurlLibrary& curl();

}  // namespace corvane::api
