#include "corvane/inbox/daemon_shutdown.hpp"

#include <csignal>
#include <cerrno>
#include <string>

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

}  // namespace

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
