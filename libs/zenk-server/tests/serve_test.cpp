// The serve task in this process, where its diagnostics can be seen.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "zenk/ipc/socket_files.hpp"
#include "zenk/ipc/stream.hpp"
#include "diagnostics/diagnostics.hpp"
#include "zenk/server/server_daemon.hpp"

namespace zenk::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Guards g_warnings, which capture may fill from a server thread while the test thread searches
// it.
std::mutex g_mutex;
// Entries stay for the life of the process, so a warning that arrives between two polls is still
// found.
std::vector<std::string> g_warnings;

void capture(DiagnosticLevel level, std::string_view message) {
    if (level == DiagnosticLevel::Warning) {
        std::lock_guard lock(g_mutex);
        g_warnings.emplace_back(message);
    }
}

bool eventually(const std::function<bool()>& condition) {
    // A loaded machine can take seconds to run the server's signal thread.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last try after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

bool warned(const std::string& text) {
    std::lock_guard lock(g_mutex);
    return std::find(g_warnings.begin(), g_warnings.end(), text) != g_warnings.end();
}

bool is_socket(const std::string& path) {
    struct stat st {};
    // lstat does not follow symbolic links, so only a socket file at the path itself counts. A
    // missing path gives false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(Serve, SocketRecreationLeavesAnotherLiveServerAlone) {
    char dir[] = "/tmp/zenk-serve-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/sock";
    // Set before the server thread starts and reset only after the join, so capture is in place
    // for the server's whole run.
    set_diagnostic_sink(capture);

    std::optional<ipc::IoResult<void>> result;
    std::thread server([&] { result = run_daemon(DaemonConfig::for_socket_path(path)); });
    // A successful connect proves the socket is bound, so the unlink below removes the first
    // server's own file.
    ASSERT_TRUE(eventually([&] { return ipc::connect_blocking(path, 1s).has_value(); }));

    // Another server takes the path while the first still runs.
    ::unlink(path.c_str());
    // Kept until the end of the test, so the path has a live listener both when SIGUSR1 asks for a
    // new socket and when the first server shuts down.
    auto other = ipc::bind_unix_listener_at(path);
    ASSERT_TRUE(other) << other.error().message();

    ::raise(SIGUSR1);
    EXPECT_TRUE(eventually([&] {
        return warned("failed to recreate Unix daemon socket after signal: socket '" + path + "' is already in use");
    }));

    ::raise(SIGTERM);
    // The server thread writes result, so it may be read only after this join.
    server.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result) << result->error().message();
    EXPECT_TRUE(is_socket(path));  // not the first server's file to remove
    set_diagnostic_sink(nullptr);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zenk::server
