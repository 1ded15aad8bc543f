// ApiClient: the one JSON-over-HTTP(S) client of the Corvane Chat service.
//
// It normalises the API base, joins request paths onto it, adds the headers
// every request carries (user-agent "corvane-cli/0.2", the caller's extra
// headers, then x-api-key and a bearer authorization when configured),
// bounds each request by one whole-request time-out and turns every failure
// into an `ApiClientError`:
//
//   "invalid_api_base: {message}"   the base URL or a joined path is unusable
//   "request_failed: {description}" transport, TLS, time-out, bad header, refused redirect
//   "decode_failed: {description}"  a 2xx reply that is not the expected JSON
//   "api_error {status}: {message}" any other status; the message is the reply's
//                                   string member "error", else its whole text
//
// A reply body longer than `kMaxResponseBytes` fails the request with
// "request_failed: response body exceeds the 8 MiB limit" as soon as that
// many bytes came (at once when the reply announces its length): far above
// any real job list, it keeps a broken or hostile service from filling
// memory.
//
// Redirects (301, 302, 303, 307, 308) are followed, up to 10, only while they
// stay on the request's origin (scheme, host and port): a redirect elsewhere
// would carry the bearer token, or a secret in the body, to another host, so
// it fails the request. No request is retried.
//
// An ApiClient is a cheap handle: copies share one HTTP connection pool (a
// worker thread of its own). Requests may run concurrently from any thread;
// the client must outlive the requests awaiting on it. Cancelling the
// awaiting task aborts its request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"
#include "corvane/json_record.hpp"
#include "corvane/task.hpp"

namespace corvane::api {

struct InvalidApiBase {
    std::string message;
};
struct RequestFailed {
    std::string description;          // the HTTP layer's account of the failure
    std::vector<std::string> causes;  // what lies beneath it, outermost first
};
struct DecodeFailed {
    std::string description;  // the JSON decoder's account, with its position
};
struct ApiError {
    std::uint16_t status = 0;
    std::string message;
    std::optional<nlohmann::json> body;  // the reply parsed as JSON, when it was JSON
};

struct ApiClientError {
    std::variant<InvalidApiBase, RequestFailed, DecodeFailed, ApiError> value;

    // The printed text (see above).
    std::string to_string() const;
    // As corvane's error: the printed text, then the HTTP layer's or the
    // decoder's error and its causes (RequestFailed and DecodeFailed only).
    Error to_error() const;

    // The service's answer, when the failure is one.
    const ApiError* api_error() const { return std::get_if<ApiError>(&value); }
};

template <class T>
using ApiResult = std::expected<T, ApiClientError>;

enum class HttpMethod { Get, Post, Put, Patch, Delete };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The user-agent every request carries.
inline constexpr std::string_view kUserAgent = "corvane-cli/0.2";

// The largest reply body a request takes.
inline constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kResponseTooLarge = "response body exceeds the 8 MiB limit";

// The API base trimmed, parsed as an absolute http or https URL, with every
// trailing "/" removed from its path ("/api/v1" when nothing is left).
ApiResult<std::string> normalize_api_base(std::string_view api_base);

// Every byte of `text` but ASCII letters, digits and the bytes of `kept` as
// "%XX" (upper-case hexadecimal).
std::string percent_encode(std::string_view text, std::string_view kept);

// Text as one URL path segment or query value of a request path: every byte
// but ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
std::string percent_encode_component(std::string_view text);

class HttpTransport;

class ApiClient {
public:
    // `api_key` and `bearer_token` are kept (untrimmed) only when they are
    // not blank. The time-out bounds each request whole: connecting,
    // sending, redirects and reading the reply.
    static ApiResult<ApiClient> create(std::string_view api_base, std::optional<std::string> api_key,
                                       std::optional<std::string> bearer_token, std::chrono::milliseconds timeout);

    const std::string& base_url() const { return base_url_; }

    // The absolute URL of an API path: one leading "/" is dropped and the
    // rest joined onto the base path as a relative URL reference.
    ApiResult<std::string> resolve_path(std::string_view path) const;

    // Sends one request (`body` as compact JSON with content-type
    // application/json) and decodes a 2xx reply as generic JSON; the reply's
    // text is let go once it is decoded.
    Task<ApiResult<nlohmann::json>> request_json(HttpMethod method, std::string path,
                                                 std::optional<nlohmann::json> body) const;
    Task<ApiResult<nlohmann::json>> request_json_with_headers(HttpMethod method, std::string path,
                                                              std::optional<nlohmann::json> body,
                                                              HttpHeaders headers) const;

    // The same, decoding a 2xx reply as a typed record (see json_record.hpp):
    // duplicate keys and members of the wrong type are DecodeFailed.
    template <class Reply>
    Task<ApiResult<Reply>> request_as(HttpMethod method, std::string path, std::optional<nlohmann::json> body,
                                      HttpHeaders headers = {}) const {
        auto text = co_await request_body(method, std::move(path), std::move(body), std::move(headers));
        if (!text) co_return std::unexpected(std::move(text.error()));
        auto value = parse_json_strict(*text);
        std::string().swap(*text);
        if (!value) co_return std::unexpected(ApiClientError{DecodeFailed{value.error().message()}});
        auto reply = Reply::from_json(*value);
        if (!reply) co_return std::unexpected(ApiClientError{DecodeFailed{reply.error().message()}});
        co_return std::move(*reply);
    }

private:
    ApiClient() = default;

    // The body of a 2xx reply, undecoded.
    Task<ApiResult<std::string>> request_body(HttpMethod method, std::string path, std::optional<nlohmann::json> body,
                                              HttpHeaders headers) const;

    std::string base_url_;
    std::optional<std::string> api_key_;
    std::optional<std::string> bearer_token_;
    std::chrono::milliseconds timeout_{0};
    std::shared_ptr<HttpTransport> http_;
};

}  // namespace corvane::api
