// The daemon's status lines: the idle line, the end of an idle line when
// work arrives, and the pairing-error line, printed once per repeat-free
// run of the same refusal. Shared by `chat daemon` and `chat attach`.
//
// Lines start with a carriage return, since the keyboard shortcuts may hold
// the terminal in raw mode.
//
// Owned by one task; not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::api {
struct ApiClientError;
}

namespace corvane::inbox {

class DaemonStatusPrinter {
public:
    using Sink = std::function<void(std::string_view)>;
    // `sink` receives the text; by default the console writer.
    explicit DaemonStatusPrinter(Sink sink = {});

    // Realtime: the idle line once until `activity` or a pairing error.
    // Polling: a self-overwriting line with the time of the last poll.
    void idle(bool realtime, std::uint64_t interval_seconds);
    void activity();
    void pairing_error(std::string_view label, std::string_view message);

private:
    void emit(std::string_view text);

    Sink sink_;
    std::optional<std::string> last_pairing_error_;
    bool idle_shown_ = false;
};

// A refusal with status 401, 403, 404, 409, 410, 428 or 429.
bool is_pairing_or_auth_error(const api::ApiClientError* api_error);

// "Connection [...]" for the refusal's status; "Connection [error]" otherwise.
std::string pairing_status_label(const api::ApiClientError* api_error);
// What the refusal means, with the service error's text; the error's own
// message when it is no such refusal.
std::string pairing_status_detail(const Error& error, const api::ApiClientError* api_error);

}  // namespace corvane::inbox
