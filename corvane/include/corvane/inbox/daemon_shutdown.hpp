// The daemon's shutdown flag and keyboard shortcut state.
//
// The flag is set once (by a signal or by the keyboard) and never cleared;
// the daemon task and the realtime wait look at it. The shortcut state is
// one byte: 0 nothing pending, 1 a fresh approval PIN was asked for, 2 the
// keyboard reader ended because the user quit. The realtime wait consumes
// it with an atomic swap to 0, so each press yields at most one PIN.
//
// Thread-safe: atomics only; the signal handlers store into the flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "corvane/task.hpp"

namespace corvane::inbox {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::uint8_t kShortcutNone = 0;
inline constexpr std::uint8_t kShortcutPin = 1;
inline constexpr std::uint8_t kShortcutQuit = 2;

struct DaemonShortcuts {
    std::shared_ptr<std::atomic<std::uint8_t>> state;
    ShutdownFlag shutdown;
};

// A fresh flag with SIGINT, SIGTERM and SIGHUP set to raise it (and do
// nothing else). A registration that fails prints a warning line; the
// others are still registered. Only one flag is installed per process.
ShutdownFlag install_daemon_shutdown_flag();

// Completes once the flag is set; looks every 100 ms.
Task<void> wait_for_daemon_shutdown(ShutdownFlag flag);

// Switches the terminal on standard input to raw mode and starts a
// detached keyboard reader: "p" asks for a fresh approval PIN; "q", Esc or
// Ctrl+C raise the shutdown flag, then set the state to 2 and end the
// reader. Nothing when standard input is no terminal or raw mode cannot be
// switched on. The caller then holds a RawModeGuard.
std::optional<DaemonShortcuts> start_daemon_shortcuts(ShutdownFlag shutdown);

// Turns raw mode off when dropped (errors ignored).
class RawModeGuard {
public:
    RawModeGuard() = default;
    ~RawModeGuard();
    RawModeGuard(const RawModeGuard&) = delete;
    RawModeGuard& operator=(const RawModeGuard&) = delete;
};

// What one read from the keyboard asks for: kShortcutNone, kShortcutPin,
// or kShortcutQuit. A lone Esc quits; an escape sequence (arrows and such)
// asks for nothing.
std::uint8_t daemon_shortcut_for(std::string_view bytes);

}  // namespace corvane::inbox
