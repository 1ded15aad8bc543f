// Absolute URLs for the service client, on libcurl's URL parser.
//
// Internal to the api module. A value type; safe to move between threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::api {

class Url {
public:
    // An absolute URL of any scheme; the error is the parser's text.
    static std::expected<Url, std::string> parse(std::string_view text);

    // `reference` resolved against this URL by the URL joining rules.
    std::expected<Url, std::string> join(std::string_view reference) const;

    std::string scheme() const;  // lower case
    std::string host() const;    // as written, lower-cased by `lower_host`
    std::string path() const;
    std::string port_or_default() const;  // the port in effect, "" when the scheme has none
    std::expected<void, std::string> set_path(std::string_view path);
    void lower_host();

    // The whole URL; a port equal to the scheme's default is left out.
    std::string to_string() const;
    // scheme "://" host, and ":" port when not the default.
    std::string origin() const;

    // Same scheme, host and port in effect.
    bool same_origin(const Url& other) const;

private:
    struct Handle;
    explicit Url(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
    std::string part(int which, unsigned flags) const;

    std::shared_ptr<Handle> handle_;  // never shared for writing: copied before a change
};

}  // namespace corvane::api
