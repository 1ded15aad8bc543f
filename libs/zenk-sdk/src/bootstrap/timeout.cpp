// How long the library waits: the time-out's sources in order, and the text
// of a wait that ran out.
#include <algorithm>
#include <cstdlib>

#include "seconds_text.hpp"
#include "zenk/sdk/bootstrap.hpp"
#include "zenk/sdk/zenk.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::sdk {

namespace {

using std::chrono::nanoseconds;

// ZENK_SDK_TIMEOUT_MS when it is an unsigned decimal number of milliseconds;
// nothing otherwise. Always finite: a value beyond what a duration holds is
// cut to just below the largest duration (which alone means none).
std::optional<nanoseconds> timeout_from_environment() {
    const char* raw = std::getenv(kTimeoutVariable);
    if (raw == nullptr || !text::is_valid_utf8(raw)) return std::nullopt;
    auto millis = text::parse_int<std::uint64_t>(text::trim(raw));
    if (!millis) return std::nullopt;
    constexpr auto kMaxMillis = static_cast<std::uint64_t>(nanoseconds::max().count() / 1'000'000);
    if (*millis >= kMaxMillis) return nanoseconds::max() - nanoseconds(1);
    return std::chrono::milliseconds(static_cast<std::int64_t>(*millis));
}

}  // namespace

std::optional<nanoseconds> resolve_timeout(std::optional<nanoseconds> first, std::optional<nanoseconds> second) {
    if (auto chosen = first ? first : second) {
        if (*chosen == nanoseconds::max()) return std::nullopt;
        return std::max(*chosen, nanoseconds::zero());
    }
    if (auto from_environment = timeout_from_environment()) return from_environment;
    return kDefaultTimeout;
}

std::optional<nanoseconds> startup_operation_timeout(std::optional<nanoseconds> builder) {
    return resolve_timeout(std::nullopt, builder);
}

ipc::IoError timeout_error(std::string_view operation, nanoseconds duration) {
    return ipc::IoError::custom(ipc::IoErrorKind::TimedOut, "timed out after " + detail::seconds_text(duration) +
                                                                "s while " + std::string(operation));
}

}  // namespace zenk::sdk
