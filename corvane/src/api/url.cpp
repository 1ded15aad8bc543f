/*
 * Parses, joins and compares URLs through libcurl's URL handle. parse loads the library and makes
 * a handle, join makes another from a copy, and the accessors read one part at a time through
 * part, which turns a missing part into an empty string. Scheme and host are lower-cased for
 * origins and comparisons, so differences in case there do not count.
 */
#include "url.hpp"

#include "curl_library.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::api {

// Frees the curl handle with its last owner; not copyable, or it would be freed twice.
struct Url::Handle {
    explicit Handle(CURLU* h) : url(h) {}
    ~Handle() { curl().url_cleanup(url); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    CURLU* url;
};

namespace {

// Every scheme parses, so that the caller can name a wrong one itself.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

using zenk::text::ascii_lower;

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
    if (auto loaded = load_curl(); !loaded) return std::unexpected(loaded.error());
    CURLU* handle = curl().url();
    if (handle == nullptr) return std::unexpected(std::string("out of memory"));
    // Owned before the text is parsed, so a parse error frees the handle too.
    auto owned = std::make_shared<Handle>(handle);
    CURLUcode rc = curl().url_set(handle, CURLUPART_URL, std::string(text).c_str(), kParseFlags);
    if (rc != CURLUE_OK) return std::unexpected(std::string(curl().url_strerror(rc)));
    return Url(std::move(owned));
}

std::expected<Url, std::string> Url::join(std::string_view reference) const {
    CURLU* copy = curl().url_dup(handle_->url);
    if (copy == nullptr) return std::unexpected(std::string("out of memory"));
    auto owned = std::make_shared<Handle>(copy);
    // Setting a URL on a handle that already holds one resolves it against the old one: with base
    // path /a/b, reference "c" gives /a/c. Working on the copy leaves this URL unchanged.
    CURLUcode rc = curl().url_set(copy, CURLUPART_URL, std::string(reference).c_str(), kParseFlags);
    if (rc != CURLUE_OK) return std::unexpected(std::string(curl().url_strerror(rc)));
    return Url(std::move(owned));
}

// An absent part and a failed read both give "".
std::string Url::part(int which, unsigned flags) const {
    char* value = nullptr;
    auto rc = curl().url_get(handle_->url, static_cast<CURLUPart>(which), &value, flags);
    if (rc != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string out(value);
    // Curl allocated the text, so curl's own free must release it.
    curl().free(value);
    return out;
}

std::string Url::scheme() const { return ascii_lower(part(CURLUPART_SCHEME, 0)); }
std::string Url::host() const { return part(CURLUPART_HOST, 0); }
std::string Url::path() const { return part(CURLUPART_PATH, 0); }
std::string Url::port_or_default() const { return part(CURLUPART_PORT, CURLU_DEFAULT_PORT); }

std::expected<void, std::string> Url::set_path(std::string_view path) {
    CURLUcode rc = curl().url_set(handle_->url, CURLUPART_PATH, std::string(path).c_str(), 0);
    if (rc != CURLUE_OK) return std::unexpected(std::string(curl().url_strerror(rc)));
    return {};
}

void Url::lower_host() {
    std::string lowered = ascii_lower(host());
    curl().url_set(handle_->url, CURLUPART_HOST, lowered.c_str(), 0);
}

std::string Url::to_string() const { return part(CURLUPART_URL, CURLU_NO_DEFAULT_PORT); }

std::string Url::origin() const {
    std::string out = scheme() + "://" + ascii_lower(host());
    // For https, port 443 reads as empty here and is left out, while 8443 is appended as ":8443".
    std::string port = part(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    if (!port.empty()) out += ":" + port;
    return out;
}

// Comparing the port in effect makes an https URL without a port equal to one that spells out 443.
bool Url::same_origin(const Url& other) const {
    return scheme() == other.scheme() && ascii_lower(host()) == ascii_lower(other.host()) &&
           port_or_default() == other.port_or_default();
}

}  // namespace corvane::api
