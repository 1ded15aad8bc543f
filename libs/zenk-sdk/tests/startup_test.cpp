// Connect or start without a real server: the refusals that come before any
// spawn, and spawning steps that fail or start nothing that answers.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "sdk_test_support.hpp"
#include "zenk/client/startup.hpp"
#include "zenk/sdk/bootstrap.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

class SdkStartup : public ::testing::Test {
protected:
    // Connects or starts with `builder`; the error text, or "" on success.
    std::string outcome_of(const ZenkBuilder& builder) {
        std::string text = "(not run)";
        testing::run_sdk([&]() -> asio::awaitable<void> {
            auto zenk = co_await builder.connect_or_start();
            text = zenk ? "" : zenk.error().message();
        });
        return text;
    }

    std::string socket_dir() const { return base.path() + "/zenk-" + std::to_string(::getuid()); }

    TempDir base;
    ScopedEnv tmpdir{"ZENK_TMPDIR", base.path()};
    ScopedEnv timeout{kTimeoutVariable, std::nullopt};
    ScopedEnv endpoint{kEndpointVariable, std::nullopt};
};

TEST_F(SdkStartup, UnusableSocketPathsAreRejectedBeforeAnythingIsMade) {
    ScopedEnv binary(kDaemonBinaryVariable, base.path() + "/spawned-nothing");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"x", "socket path has an empty parent directory"},
        {"/", "socket path has no parent directory"},
        {base.path() + "/sub/..", "socket path has no file name component"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(ZenkBuilder().endpoint(ZenkEndpoint::unix_socket(c.path))),
                  "zenk transport error while connect or start zenk daemon: zenk startup rejected '" + c.path +
                      "': " + c.reason + testing::kTransportHintLine);
    }
    struct stat st {};
    EXPECT_NE(::lstat((base.path() + "/sub").c_str(), &st), 0) << "a directory was made";
}

TEST_F(SdkStartup, NamedPipeIsRefused) {
    EXPECT_EQ(outcome_of(ZenkBuilder().endpoint(ZenkEndpoint::named_pipe(R"(\\.\pipe\zenk)"))),
              "unsupported feature `transport.windows_pipe`\nhint: use a Unix socket endpoint on Unix SDK builds");
}

// Without a time-out a failed spawn that waited for the deadline would
// never end (the run's deadline would fail the test).
TEST_F(SdkStartup, MissingDaemonBinaryFailsAtOnce) {
    ScopedEnv binary(kDaemonBinaryVariable, base.path() + "/missing-zenk");
    EXPECT_EQ(outcome_of(ZenkBuilder().timeout(std::chrono::nanoseconds::max())),
              "zenk transport error while connect or start zenk daemon: zenk startup launcher failed: No such file "
              "or directory (os error 2)" +
                  testing::kTransportHintLine);
}

// A zero time-out: the first probe after spawning finds nothing, and the
// start-up ends there instead of sleeping.
TEST_F(SdkStartup, ZeroTimeoutFailsRightAfterSpawning) {
    ScopedEnv binary(kDaemonBinaryVariable, "/bin/true");
    ScopedEnv zero(kTimeoutVariable, "0");
    const std::string socket = socket_dir() + "/default";
    auto text = outcome_of(ZenkBuilder());
    std::regex expected("zenk transport error while connect or start zenk daemon: zenk startup timed out after "
                        "[0-9]+ms waiting for '" +
                        socket + "' to answer" + testing::kTransportHintLine);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // The start-up still made its files owner-only on the way.
    struct stat st {};
    ASSERT_EQ(::lstat(socket_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((socket + ".startup-lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SdkStartupError, IsOneTransportErrorWithTheStartupText) {
    auto error = startup_error(client::startup::StartupError::peer_uid_mismatch("/s", 7, 1000));
    EXPECT_EQ(error.message(),
              "zenk transport error while connect or start zenk daemon: zenk daemon at '/s' reported peer uid 7 but "
              "expected 1000" +
                  testing::kTransportHintLine);
    EXPECT_EQ(error.get_if<Error::Transport>()->source.kind(), ipc::IoErrorKind::Other);
}

}  // namespace
}  // namespace zenk::sdk
