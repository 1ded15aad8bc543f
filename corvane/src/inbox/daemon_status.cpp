/*
 * Prints the daemon's idle and connection lines on a terminal, and puts refused API calls into
 * words for them. The printer remembers whether an idle line is showing and which pairing error it
 * printed last. Both activity() and pairing_error() break off a shown idle line before other text
 * follows, and activity() also forgets the last error. The free functions go by the status in the
 * server's answer. Their three switches list the same seven codes, so a new code has to go into
 * all three.
 */
#include "corvane/inbox/daemon_status.hpp"

#include <ctime>

#include "corvane/api/client.hpp"
#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

std::optional<std::uint16_t> refusal_status(const api::ApiClientError* api_error) {
    if (api_error == nullptr) return std::nullopt;
    const api::ApiError* answer = api_error->api_error();
    if (answer == nullptr) return std::nullopt;
    return answer->status;
}

// "HH:MM:SSZ" of the current UTC time.
std::string poll_time_label() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[16];
    // gmtime_r fills the local utc, so threads share no buffer. If any step fails the label is
    // "now", which still reads well after "Last poll".
    if (now == static_cast<std::time_t>(-1) || gmtime_r(&now, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%H:%M:%SZ", &utc) == 0) {
        return "now";
    }
    return text;
}

}  // namespace

DaemonStatusPrinter::DaemonStatusPrinter(Sink sink) : sink_(std::move(sink)) {}

void DaemonStatusPrinter::emit(std::string_view text) {
    if (sink_) {
        sink_(text);
    } else {
        output::print(text);
    }
}

void DaemonStatusPrinter::idle(bool realtime, std::uint64_t interval_seconds) {
    if (realtime) {
        // The realtime line carries no time, so repeating it would add nothing; it stays silent
        // until activity() or pairing_error() clears the flag.
        if (idle_shown_) return;
        emit("\rIdle: no queued encrypted chat jobs. Realtime WebSocket is active.\n");
        idle_shown_ = true;
        return;
    }
    idle_shown_ = true;
    // No line feed here: the next poll starts with a carriage return and overwrites this line in
    // place.
    emit("\rIdle: no queued encrypted chat jobs. Last poll " + poll_time_label() + ". Polling every " +
         std::to_string(interval_seconds) + "s.");
}

void DaemonStatusPrinter::activity() {
    if (idle_shown_) emit("\r\n");
    idle_shown_ = false;
    last_pairing_error_.reset();
}

void DaemonStatusPrinter::pairing_error(std::string_view label, std::string_view message) {
    if (idle_shown_) emit("\r\n");
    idle_shown_ = false;
    std::string line = std::string(label) + ": " + std::string(message);
    // An idle spell in between does not clear the stored line, so a failure that repeats at each
    // poll is printed once until activity() or a different error comes.
    if (last_pairing_error_ == line) return;
    emit("\r" + line + "\n");
    last_pairing_error_ = std::move(line);
}

bool is_pairing_or_auth_error(const api::ApiClientError* api_error) {
    auto status = refusal_status(api_error);
    if (!status) return false;
    switch (*status) {
    case 401:
    case 403:
    case 404:
    case 409:
    case 410:
    case 428:
    case 429:
        return true;
    default:
        return false;
    }
}

std::string pairing_status_label(const api::ApiClientError* api_error) {
    switch (refusal_status(api_error).value_or(0)) {
    case 401:
    case 403:
        return "Connection [not paired]";
    case 404:
    case 410:
        return "Connection [stale pairing]";
    case 409:
        return "Connection [already active]";
    case 428:
        return "Connection [session required]";
    case 429:
        return "Connection [rate limited]";
    default:
        return "Connection [error]";
    }
}

std::string pairing_status_detail(const Error& error, const api::ApiClientError* api_error) {
    auto status = refusal_status(api_error).value_or(0);
    // Dereferences api_error, so call it only under a non-zero status: a null error or a missing
    // answer gives 0 and takes the default branch.
    auto with = [&](std::string_view text) { return std::string(text) + " (" + api_error->to_string() + ")"; };
    switch (status) {
    case 401:
    case 403:
        return with("Local credentials were rejected");
    case 404:
    case 410:
        return with("The paired device was not found or is no longer active");
    case 409:
        return with("Another runner session is active for this paired device");
    case 428:
        return with("The server requires a runner session");
    case 429:
        return with("The server is rate limiting this runner");
    default:
        return error.message();
    }
}

}  // namespace corvane::inbox
