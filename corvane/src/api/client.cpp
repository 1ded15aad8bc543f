#include "corvane/api/client.hpp"

#include "http_transport.hpp"
#include "url.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::api {

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::string_view kDefaultPath = "/api/v1";

template <class T>
std::unexpected<ApiClientError> failure(T value) {
    return std::unexpected(ApiClientError{std::move(value)});
}

bool is_blank(const std::optional<std::string>& text) { return !text || zenk::text::trim(*text).empty(); }

// RFC 9110 token characters.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!is_token_char(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Visible characters, blanks and obs-text; never a line break or NUL, which
// would let a value start a header of its own.
bool valid_header_value(std::string_view value) {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\t') continue;
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::optional<RequestFailed> check_headers(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!valid_header_name(name)) return RequestFailed{"invalid HTTP header name", {}};
        if (!valid_header_value(value)) {
            return RequestFailed{"invalid HTTP header value for `" + name + "`", {}};
        }
    }
    return std::nullopt;
}

// Which redirects are followed, and whether the method becomes GET without
// a body (301, 302 and 303 for anything but GET and HEAD).
bool is_followed_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string ApiClientError::to_string() const {
    struct Text {
        std::string operator()(const InvalidApiBase& e) const { return "invalid_api_base: " + e.message; }
        std::string operator()(const RequestFailed& e) const { return "request_failed: " + e.description; }
        std::string operator()(const DecodeFailed& e) const { return "decode_failed: " + e.description; }
        std::string operator()(const ApiError& e) const {
            return "api_error " + std::to_string(e.status) + ": " + e.message;
        }
    };
    return std::visit(Text{}, value);
}

Error ApiClientError::to_error() const {
    // Built innermost first: each `context` puts a message on top.
    std::vector<std::string> chain{to_string()};
    if (const auto* failed = std::get_if<RequestFailed>(&value)) {
        chain.push_back(failed->description);
        chain.insert(chain.end(), failed->causes.begin(), failed->causes.end());
    } else if (const auto* decode = std::get_if<DecodeFailed>(&value)) {
        chain.push_back(decode->description);
    }
    Error error(chain.back());
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) error = std::move(error).context(*it);
    return error;
}

std::string percent_encode(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     kept.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string percent_encode_component(std::string_view text) { return percent_encode(text, "-._~"); }

ApiResult<std::string> normalize_api_base(std::string_view api_base) {
    std::string_view trimmed = zenk::text::trim(api_base);
    if (trimmed.empty()) return failure(InvalidApiBase{"api base is required"});
    auto url = Url::parse(trimmed);
    if (!url) return failure(InvalidApiBase{url.error()});
    std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return failure(InvalidApiBase{"api base must use http or https"});
    url->lower_host();
    std::string path = url->path();
    while (path.ends_with('/')) path.pop_back();
    if (path.empty()) path = kDefaultPath;
    if (auto set = url->set_path(path); !set) return failure(InvalidApiBase{set.error()});
    return url->to_string();
}

ApiResult<ApiClient> ApiClient::create(std::string_view api_base, std::optional<std::string> api_key,
                                       std::optional<std::string> bearer_token, std::chrono::milliseconds timeout) {
    auto base = normalize_api_base(api_base);
    if (!base) return std::unexpected(std::move(base.error()));
    auto http = HttpTransport::create();
    if (!http) return failure(std::move(http.error()));
    ApiClient client;
    client.base_url_ = std::move(*base);
    if (!is_blank(api_key)) client.api_key_ = std::move(api_key);
    if (!is_blank(bearer_token)) client.bearer_token_ = std::move(bearer_token);
    client.timeout_ = timeout;
    client.http_ = std::move(*http);
    return client;
}

ApiResult<std::string> ApiClient::resolve_path(std::string_view path) const {
    if (path.starts_with('/')) path.remove_prefix(1);
    auto base = Url::parse(base_url_);
    if (!base) return failure(InvalidApiBase{base.error()});
    std::string base_path = base->path();
    if (!base_path.ends_with('/')) {
        if (auto set = base->set_path(base_path + "/"); !set) return failure(InvalidApiBase{set.error()});
    }
    auto joined = base->join(path);
    if (!joined) return failure(InvalidApiBase{joined.error()});
    return joined->to_string();
}

Task<ApiResult<nlohmann::json>> ApiClient::request_json(HttpMethod method, std::string path,
                                                        std::optional<nlohmann::json> body) const {
    co_return co_await request_json_with_headers(method, std::move(path), std::move(body), {});
}

Task<ApiResult<nlohmann::json>> ApiClient::request_json_with_headers(HttpMethod method, std::string path,
                                                                     std::optional<nlohmann::json> body,
                                                                     HttpHeaders headers) const {
    auto text = co_await request_body(method, std::move(path), std::move(body), std::move(headers));
    if (!text) co_return std::unexpected(std::move(text.error()));
    auto value = parse_json(*text);
    // The text is as large as the value again: gone before the caller reads it.
    std::string().swap(*text);
    if (!value) co_return failure(DecodeFailed{value.error().message()});
    co_return std::move(*value);
}

Task<ApiResult<std::string>> ApiClient::request_body(HttpMethod method, std::string path,
                                                     std::optional<nlohmann::json> body, HttpHeaders extra) const {
    // The frame keeps the transport alive while the request is out.
    std::shared_ptr<HttpTransport> http = http_;
    auto url = resolve_path(path);
    if (!url) co_return std::unexpected(std::move(url.error()));

    HttpHeaders headers;
    headers.emplace_back("user-agent", std::string(kUserAgent));
    for (auto& header : extra) headers.push_back(std::move(header));
    if (api_key_) headers.emplace_back("x-api-key", *api_key_);
    if (bearer_token_) headers.emplace_back("authorization", "Bearer " + *bearer_token_);
    if (auto bad = check_headers(headers)) co_return failure(std::move(*bad));

    std::optional<std::string> payload;
    if (body) {
        try {
            payload = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception& e) {
            co_return failure(RequestFailed{"failed to serialize the request body", {e.what()}});
        }
    }

    auto deadline = std::chrono::steady_clock::now() + timeout_;
    auto current = Url::parse(*url);
    if (!current) co_return failure(InvalidApiBase{current.error()});
    HttpReply reply;
    for (int redirects = 0;; ++redirects) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) co_return failure(RequestFailed{"operation timed out", {}});
        // A named exchange: GCC 12 destroys a braced temporary argument of
        // a co_await expression twice.
        HttpExchange exchange{method, current->to_string(), headers, payload, left};
        auto outcome = co_await http->send(std::move(exchange));
        if (!outcome) co_return failure(std::move(outcome.error()));
        reply = std::move(*outcome);
        if (!is_followed_redirect(reply.status) || !reply.redirect_url) break;

        if (redirects == kMaxRedirects) co_return failure(RequestFailed{"too many redirects", {}});
        auto target = Url::parse(*reply.redirect_url);
        if (!target) co_return failure(RequestFailed{"invalid redirect location", {target.error()}});
        if (!target->same_origin(*current)) {
            co_return failure(RequestFailed{"redirect to another origin refused: " + target->origin(), {}});
        }
        bool becomes_get = reply.status == 301 || reply.status == 302 || reply.status == 303;
        if (becomes_get && method != HttpMethod::Get) {
            method = HttpMethod::Get;
            payload.reset();
        }
        current = std::move(*target);
    }

    if (reply.status >= 200 && reply.status <= 299) co_return std::move(reply.body);

    ApiError error;
    error.status = reply.status;
    auto parsed = parse_json(reply.body);
    if (parsed) error.body = std::move(*parsed);
    const nlohmann::json* message = nullptr;
    if (error.body && error.body->is_object()) {
        auto found = error.body->find("error");
        if (found != error.body->end() && found->is_string()) message = &*found;
    }
    error.message = message ? message->get<std::string>() : zenk::text::decode_utf8_lossy(reply.body);
    co_return failure(std::move(error));
}

}  // namespace corvane::api
