#include "corvane/inbox/daemon_shutdown.hpp"

#include <csignal>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "corvane/output/console.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {
namespace {

// The handler may only touch a lock-free atomic; the flag it raises is kept
// alive for the rest of the process.
std::atomic<bool>* g_flag = nullptr;

extern "C" void raise_shutdown_flag(int) {
    if (g_flag != nullptr) g_flag->store(true, std::memory_order_release);
}

// The terminal settings before raw mode, restored by the guard.
std::mutex g_terminal_mutex;
std::optional<termios> g_saved_terminal;  // guarded by g_terminal_mutex

void keyboard_loop(DaemonShortcuts shortcuts) {
    char buffer[64];
    for (;;) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, 250) <= 0) continue;
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // End of input: nothing more will come, but the daemon goes on.
            if (got == 0) return;
            continue;
        }
        switch (daemon_shortcut_for(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        case kShortcutPin:
            shortcuts.state->store(kShortcutPin, std::memory_order_release);
            break;
        case kShortcutQuit:
            // The flag first, so a daemon busy with a job stops at its next look.
            shortcuts.shutdown->store(true, std::memory_order_release);
            shortcuts.state->store(kShortcutQuit, std::memory_order_release);
            return;
        default:
            break;
        }
    }
}

}  // namespace

std::uint8_t daemon_shortcut_for(std::string_view bytes) {
    if (bytes == "\x1b") return kShortcutQuit;
    if (bytes.starts_with('\x1b')) return kShortcutNone;
    std::uint8_t wanted = kShortcutNone;
    for (char c : bytes) {
        if (c == 'q' || c == 'Q' || c == '\x03') return kShortcutQuit;
        if (c == 'p' || c == 'P') wanted = kShortcutPin;
    }
    return wanted;
}

std::optional<DaemonShortcuts> start_daemon_shortcuts(ShutdownFlag shutdown) {
    if (!::isatty(STDIN_FILENO)) return std::nullopt;
    // Started in the background of its terminal (`corvane chat daemon &`),
    // the keys belong to the shell, and changing the terminal's modes would
    // have the terminal stop the daemon (SIGTTOU) before it takes a job.
    if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return std::nullopt;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Only the keys need raw mode. Output keeps its processing, so that a
    // line feed still returns to the first column: not every line the
    // daemon and its runners print starts with a carriage return, and the
    // shell's prompt follows the last one.
    raw.c_oflag = saved.c_oflag;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return std::nullopt;
    {
        std::lock_guard lock(g_terminal_mutex);
        g_saved_terminal = saved;
    }
    DaemonShortcuts shortcuts{std::make_shared<std::atomic<std::uint8_t>>(kShortcutNone), std::move(shutdown)};
    try {
        std::thread(keyboard_loop, shortcuts).detach();
    } catch (const std::system_error&) {
        RawModeGuard restore;
        return std::nullopt;
    }
    return shortcuts;
}

RawModeGuard::~RawModeGuard() {
    std::lock_guard lock(g_terminal_mutex);
    if (!g_saved_terminal) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &*g_saved_terminal);
    g_saved_terminal.reset();
}

ShutdownFlag install_daemon_shutdown_flag() {
    static ShutdownFlag installed;
    if (installed) return installed;
    installed = std::make_shared<std::atomic<bool>>(false);
    g_flag = installed.get();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = raise_shutdown_flag;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0) {
            int error = errno;
            output::print("\rQuit     : signal handler warning for " + std::to_string(signal) + ": " +
                          zenk::text::os_error_message(error) + "\n");
        }
    }
    return installed;
}

Task<void> wait_for_daemon_shutdown(ShutdownFlag flag) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (!flag->load(std::memory_order_acquire)) {
        timer.expires_after(std::chrono::milliseconds(100));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace corvane::inbox
