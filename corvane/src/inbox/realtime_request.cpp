/*
 * Turns the API base, the inbox config and the runner's details into the URL and headers of a
 * realtime WebSocket request, and interprets what the service sends back: the HTTP status of a
 * refused handshake and the messages that announce a job. The URL is built first and the header
 * values are checked after it, so the first failure is the one reported. Nothing here does network
 * work or keeps state.
 */
#include "corvane/inbox/realtime_request.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/cli/cli.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/runner_identity.hpp"

namespace corvane::inbox {
namespace {

// A path segment: what a URL path may hold unescaped stays as it is.
std::string encode_path_segment(std::string_view text) { return api::percent_encode(text, "-._~!$&'()*+,;=:@"); }

// application/x-www-form-urlencoded: a space is "+".
std::string form_encode(std::string_view text) {
    // The space is kept here only to become "+" below. A real plus is not in the kept set and is
    // escaped, so "a b+c" gives "a+b%2Bc" and the two stay distinct.
    std::string out = api::percent_encode(text, "-._* ");
    std::replace(out.begin(), out.end(), ' ', '+');
    return out;
}

// The header library's rule: visible ASCII, tab, and any byte from 0x80 on.
Result<void> check_header_value(std::string_view value) {
    // Read as unsigned, or bytes from 0x80 on could be negative and fail the test against 0x20.
    // Carriage return and line feed are refused, so a value can't start another header line.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return fail("failed to parse header value");
    }
    return {};
}

}  // namespace

Result<std::string> realtime_url(std::string_view api_base, std::string_view device_id,
                                 const RunnerRealtimeInfo* runner, std::string_view connection_kind) {
    auto base = api::normalize_api_base(api_base);
    if (!base) return std::unexpected(base.error().to_error());
    std::string_view text = *base;
    auto colon = text.find("://");
    if (colon == std::string_view::npos) return fail("could not set realtime URL scheme");
    std::string scheme(text.substr(0, colon));
    // Keeps the "://", so only the scheme is swapped: "https" and "://host/v1" become "wss" and
    // "://host/v1".
    std::string rest(text.substr(colon));
    if (scheme == "https") {
        scheme = "wss";
    } else if (scheme == "http") {
        scheme = "ws";
    } else {
        return fail("unsupported realtime api scheme: " + scheme);
    }
    // The normalised base has neither query nor fragment; its path has no
    // trailing "/".
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string url = scheme + rest + "/inbox/devices/" + encode_path_segment(device_id) + "/realtime";
    url += "?role=daemon&connection_kind=" + form_encode(connection_kind);
    // Without a runner these four fields are left out altogether, not sent empty.
    if (runner != nullptr) {
        url += "&runner_handle=" + form_encode(runner->runner_handle);
        url += "&runner_kind=" + form_encode(runner->runner_kind);
        url += "&runner_mode=" + form_encode(runner->runner_mode);
        url += "&write_authority=" + form_encode(runner->write_authority);
    }
    return url;
}

Result<RealtimeRequest> realtime_request(std::string_view api_base, const InboxConfig& config,
                                         std::string_view runner_session_id, const RunnerRealtimeInfo* runner,
                                         std::string_view connection_kind) {
    auto url = realtime_url(api_base, config.device_id, runner, connection_kind);
    if (!url) return std::unexpected(std::move(url.error()));
    // The error names the header that failed but does not repeat its value, which keeps the token
    // out of messages.
    if (auto ok = check_header_value(config.poll_token); !ok) {
        return fail("invalid local poll token header for realtime: " + ok.error().message());
    }
    if (auto ok = check_header_value(runner_session_id); !ok) {
        return fail("invalid local runner session header for realtime: " + ok.error().message());
    }
    RealtimeRequest request;
    request.url = std::move(*url);
    request.headers.emplace_back("x-corvane-inbox-poll-token", config.poll_token);
    request.headers.emplace_back("x-corvane-inbox-runner-session", std::string(runner_session_id));
    request.headers.emplace_back("x-corvane-cli-version", std::string(cli::kVersion));
    return request;
}

// The connection asks only for a status that is neither 0 nor 101, and uses the text in place of
// the WebSocket error. No status gives no text.
std::optional<std::string> realtime_connect_status_detail(std::optional<unsigned> status) {
    if (!status) return std::nullopt;
    switch (*status) {
    case 409:
        return "another Corvane Chat runner is already active for this paired workspace. Stop the hidden runner "
               "or start the extra runner with --write-authority review-only until isolated worktree mode is enabled";
    case 426:
        return "the backend requires WebSocket realtime; polling fallback is disabled";
    default:
        return "server returned HTTP " + std::to_string(*status) + " during realtime WebSocket setup";
    }
}

bool is_realtime_wake_event(std::string_view message) {
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and counts as no wake event.
    auto value = nlohmann::json::parse(message, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return false;
    auto type = value.find("type");
    // The string check has to come first, because get_ref throws when the value has another type.
    return type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "job.queued";
}

}  // namespace corvane::inbox
