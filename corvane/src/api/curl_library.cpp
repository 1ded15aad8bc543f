/*
 * Opens libcurl at run time and hands out a table of its functions. Both public functions read one
 * function-local static, which is filled on first use by opening the library, looking up the
 * symbols in turn and running curl_global_init. It holds the table and an error text, and an empty
 * text is what marks the table as usable. Callers start with load_curl and handle its error; code
 * that already holds a curl handle can use curl() directly.
 */
#include "curl_library.hpp"

#include <dlfcn.h>
#include <mutex>

#include "zenk/types/broken_invariant.hpp"

namespace corvane::api {

namespace {

// The run-time name of the library the program was built against.
constexpr const char* kCurlSoname = "libcurl.so.4";

// With an error set, the table may be partly null, so both accessors test the error before giving
// it out.
struct CurlLoad {
    CurlLibrary library{};
    std::string error;  // empty once loaded
};

// Function is deduced from the slot, so the type declared in the table decides the cast. On
// failure the slot is left as it was.
template <class Function>
bool resolve_curl_symbol(void* handle, const char* name, Function& slot, std::string& error) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string(kCurlSoname) + " lacks " + name;
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

CurlLoad load_curl_library() {
    CurlLoad out;
    // RTLD_NOW binds undefined symbols here, so a broken dependency fails at this call and not at
    // a later one.
    void* handle = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        out.error = why != nullptr ? why : std::string("cannot load ") + kCurlSoname;
        return out;
    }
    // Never unloaded: its handles live as long as the program.
    CurlLibrary& c = out.library;
    std::string& e = out.error;
    // The chain stops at the first missing symbol, which the error then names, such as
    // "libcurl.so.4 lacks curl_multi_wakeup".
    bool ok = resolve_curl_symbol(handle, "curl_global_init", c.global_init, e) && resolve_curl_symbol(handle, "curl_free", c.free, e) &&
              resolve_curl_symbol(handle, "curl_slist_append", c.slist_append, e) &&
              resolve_curl_symbol(handle, "curl_slist_free_all", c.slist_free_all, e) &&
              resolve_curl_symbol(handle, "curl_easy_init", c.easy_init, e) &&
              resolve_curl_symbol(handle, "curl_easy_cleanup", c.easy_cleanup, e) &&
              resolve_curl_symbol(handle, "curl_easy_setopt", c.easy_setopt, e) &&
              resolve_curl_symbol(handle, "curl_easy_getinfo", c.easy_getinfo, e) &&
              resolve_curl_symbol(handle, "curl_easy_strerror", c.easy_strerror, e) &&
              resolve_curl_symbol(handle, "curl_multi_init", c.multi_init, e) &&
              resolve_curl_symbol(handle, "curl_multi_cleanup", c.multi_cleanup, e) &&
              resolve_curl_symbol(handle, "curl_multi_add_handle", c.multi_add_handle, e) &&
              resolve_curl_symbol(handle, "curl_multi_remove_handle", c.multi_remove_handle, e) &&
              resolve_curl_symbol(handle, "curl_multi_perform", c.multi_perform, e) &&
              resolve_curl_symbol(handle, "curl_multi_poll", c.multi_poll, e) &&
              resolve_curl_symbol(handle, "curl_multi_wakeup", c.multi_wakeup, e) &&
              resolve_curl_symbol(handle, "curl_multi_info_read", c.multi_info_read, e) &&
              resolve_curl_symbol(handle, "curl_multi_strerror", c.multi_strerror, e) && resolve_curl_symbol(handle, "curl_url", c.url, e) &&
              resolve_curl_symbol(handle, "curl_url_dup", c.url_dup, e) && resolve_curl_symbol(handle, "curl_url_cleanup", c.url_cleanup, e) &&
              resolve_curl_symbol(handle, "curl_url_set", c.url_set, e) && resolve_curl_symbol(handle, "curl_url_get", c.url_get, e) &&
              resolve_curl_symbol(handle, "curl_url_strerror", c.url_strerror, e);
    if (!ok) return out;
    CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) e = c.easy_strerror(rc);
    return out;
}

const CurlLoad& curl_once() {
    // Concurrent first callers wait for this initialiser. A failed load is kept too, so later
    // calls report the same error without retrying.
    static const CurlLoad once = load_curl_library();
    return once;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> load_curl() {
    const CurlLoad& l = curl_once();
    if (!l.error.empty()) return std::unexpected(l.error);
    return &l.library;
}

// Shares the static with load_curl, so it throws only when that one load failed.
const CurlLibrary& curl() {
    const CurlLoad& l = curl_once();
    if (!l.error.empty()) throw zenk::BrokenInvariant("libcurl used before it was loaded");
    return l.library;
}

}  // namespace corvane::api
