/*
 * Makes random tokens and the handles that runners go by within a workspace. A handle is a prefix,
 * a cleaned name or the runner kind, and five digits from the clock. The journal is asked whether
 * it is in use, and a counter is added until a free one turns up. The clock is read in a thin
 * wrapper, so the function beneath gives the same handle for the same inputs and journal contents.
 */
#include "corvane/inbox/runner_identity.hpp"

#include <chrono>
#include <cstdio>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "corvane/base64.hpp"
#include "corvane/inbox/journal.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// Counts the characters kept, before underscores are trimmed from the ends.
constexpr std::size_t kMaxBaseLength = 40;
// The last number tried, so one base and time allow 99 handles: the plain one, then "_2" to "_99".
constexpr int kMaxCounter = 99;

}  // namespace

Result<std::string> random_token() {
    // 32 bytes encode to 43 characters without padding. The buffer is used only when RAND_bytes
    // returns 1, its sole success value.
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        return fail(std::string("secure random generation failed: ") + reason);
    }
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes), base64::Alphabet::UrlSafe,
                          base64::Padding::Without);
}

// "@~My Runner-1" becomes "myrunner_1": the space is dropped and the dash turns into an
// underscore.
std::string sanitize_runner_handle_base(std::string_view name) {
    std::string_view rest = zenk::text::trim(name);
    while (rest.starts_with('@')) rest.remove_prefix(1);
    while (rest.starts_with('~')) rest.remove_prefix(1);
    std::string base;
    // Bytes of non-ASCII characters are never letters or digits here, so
    // walking bytes drops such characters whole.
    for (char c : rest) {
        if (base.size() == kMaxBaseLength) break;
        if (c >= 'A' && c <= 'Z') {
            base += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            base += c;
        } else if (c == '-' || c == '_') {
            base += '_';
        }
    }
    auto first = base.find_first_not_of('_');
    // Reached when nothing was kept, or nothing but underscores.
    if (first == std::string::npos) return "runner";
    auto last = base.find_last_not_of('_');
    return base.substr(first, last - first + 1);
}

Result<RunnerRealtimeInfo> collision_safe_runner_realtime_info_at(
    ChatJournal& journal, std::string_view workspace_id, RunnerKind kind, std::optional<std::string_view> name,
    bool persistent, bool custom_command, WriteAuthority write_authority, std::int64_t unix_seconds) {
    char suffix[8];
    // 1700000042 gives "00042". The digits repeat every 100000 seconds, a little over a day, so
    // the same handle can come up again and has to be looked up. A time before the epoch counts as
    // 0.
    std::snprintf(suffix, sizeof suffix, "%05lld", static_cast<long long>(unix_seconds < 0 ? 0 : unix_seconds % 100000));
    // A custom command counts as persistent, both in the "@~" prefix and in the reported mode.
    bool persistent_mode = persistent || custom_command;
    std::string base = name ? sanitize_runner_handle_base(*name) : std::string(word(kind));
    std::string first = std::string(persistent_mode ? "@~" : "@") + base + "_" + suffix;

    auto info = [&](std::string handle) {
        return RunnerRealtimeInfo{std::move(handle), std::string(word(kind)),
                                  persistent_mode ? "persistent" : "fresh", std::string(word(write_authority))};
    };
    auto taken = journal.runner_handle_exists(workspace_id, first);
    // A failed lookup ends the search; it is not taken to mean that the handle is free.
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (!*taken) return info(first);
    for (int counter = 2; counter <= kMaxCounter; ++counter) {
        std::string candidate = first + "_" + std::to_string(counter);
        taken = journal.runner_handle_exists(workspace_id, candidate);
        if (!taken) return std::unexpected(std::move(taken.error()));
        if (!*taken) return info(std::move(candidate));
    }
    return fail("no available runner handle for this workspace; choose a different --name");
}

Result<RunnerRealtimeInfo> collision_safe_runner_realtime_info(ChatJournal& journal, std::string_view workspace_id,
                                                               RunnerKind kind, std::optional<std::string_view> name,
                                                               bool persistent, bool custom_command,
                                                               WriteAuthority write_authority) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(now).count();
    return collision_safe_runner_realtime_info_at(journal, workspace_id, kind, name, persistent, custom_command,
                                                  write_authority, seconds);
}

}  // namespace corvane::inbox
