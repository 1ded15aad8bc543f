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

}  // namespace corvane::inbox
