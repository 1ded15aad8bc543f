#include "state/requester_pane.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>

#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/os/process.hpp"

namespace zenk::server {

namespace {

using core::target_find::TargetFindContext;
using core::target_find::TargetType;

// Resolution may not fail the lookup of a pane id that is gone.
constexpr core::target_find::LookupFlags kPaneMayBeGone = 0x40;

// The server's own pid, asked of the kernel once rather than for every
// request; a forked child forgets it and asks again.
std::atomic<std::uint32_t> cached_own_pid{0};

void forget_own_pid() { cached_own_pid.store(0, std::memory_order_relaxed); }

std::uint32_t own_pid() {
    static const int registered = ::pthread_atfork(nullptr, nullptr, &forget_own_pid);
    (void)registered;
    std::uint32_t pid = cached_own_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<std::uint32_t>(::getpid());
        cached_own_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// "%N" (an optional "+", leading zeros allowed) as "%N" in decimal; nothing
// for any other value.
std::optional<std::string> pane_id_text(std::string_view value) {
    if (value.size() < 2 || value.front() != '%') return std::nullopt;
    value.remove_prefix(1);
    if (value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > UINT32_MAX) return std::nullopt;
    }
    return "%" + std::to_string(number);
}

// Whether ZENK's value ("socket,pid,session") names the server `pid`.
bool names_server(std::string_view value, std::uint32_t pid) {
    const auto first = value.find(',');
    if (first == std::string_view::npos) return false;
    value.remove_prefix(first + 1);
    return value.substr(0, value.find(',')) == std::to_string(pid);
}

// ZENK's third field ("socket,pid,session"), the id of the session the
// pane was started in, as "$N"; nothing when it is not a decimal number.
std::optional<std::string> session_id_text(std::string_view value) {
    for (int field = 0; field < 2; ++field) {
        const auto comma = value.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        value.remove_prefix(comma + 1);
    }
    if (value.empty() || value.size() > 10) return std::nullopt;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return "$" + std::string(value);
}

}  // namespace

std::optional<proto::Target> requester_pane_target(const core::SessionStore& sessions, std::uint32_t pid) {
    if (pid == own_pid()) return std::nullopt;
    auto environment = os::process::environment(static_cast<pid_t>(pid));
    if (!environment) return std::nullopt;
    // Only a pane of this server: ZENK's second field is the process id of
    // the server the pane belongs to (a client may talk to another server).
    auto zenk = environment->find("ZENK");
    if (zenk == environment->end() || !names_server(zenk->second, own_pid())) return std::nullopt;
    auto found = environment->find("ZENK_PANE");
    if (found == environment->end()) return std::nullopt;
    auto text = pane_id_text(found->second);
    if (!text) return std::nullopt;
    // A pane id alone is ambiguous when the pane's window is linked into
    // several sessions, as every window of a session group is; the session
    // the pane was started in picks one, while the pane is still in it.
    if (auto session = session_id_text(zenk->second)) {
        if (auto in_session = core::target_find::resolve_unresolved_target(
                sessions, *session + ":." + *text, TargetType::Pane, kPaneMayBeGone, TargetFindContext{})) {
            return std::move(*in_session);
        }
    }
    auto resolved = core::target_find::resolve_unresolved_target(sessions, *text, TargetType::Pane, kPaneMayBeGone,
                                                                 TargetFindContext{});
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
}

}  // namespace zenk::server
