// The realtime channel's address and handshake: the WebSocket URL of a
// device, the request headers that authenticate the daemon, and the texts
// a refused connection is reported with.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;
struct RunnerRealtimeInfo;

// The two kinds of realtime connection, told apart by a query parameter.
inline constexpr std::string_view kIdleConnection = "idle";
inline constexpr std::string_view kStreamConnection = "stream";

struct RealtimeRequest {
    std::string url;                                          // ws:// or wss://
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
};

// The API base normalised, with "https" turned into "wss" and "http" into
// "ws", the path "{base path}/inbox/devices/{device}/realtime" and the query
// role=daemon, connection_kind, then the runner identity's four pairs.
// Errors: the API base's, "unsupported realtime api scheme: {}".
Result<std::string> realtime_url(std::string_view api_base, std::string_view device_id,
                                 const RunnerRealtimeInfo* runner, std::string_view connection_kind);

// The URL for the configuration's device with the poll-token, runner-session
// and CLI-version headers. A header value holding a control character other
// than tab is "invalid local poll token header for realtime: {}" or
// "invalid local runner session header for realtime: {}".
Result<RealtimeRequest> realtime_request(std::string_view api_base, const InboxConfig& config,
                                         std::string_view runner_session_id, const RunnerRealtimeInfo* runner,
                                         std::string_view connection_kind);

// What a refusal of the handshake with this HTTP status means; nothing
// without a status.
std::optional<std::string> realtime_connect_status_detail(std::optional<unsigned> status);

// True when `message` is a JSON object whose "type" is "job.queued".
bool is_realtime_wake_event(std::string_view message);

}  // namespace corvane::inbox
