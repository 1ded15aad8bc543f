/*
 * Runs real /bin/sh programs on popup terminals and checks what comes back: screen text, exit
 * codes, signals, sizes and environment. In the fixture a reader feeds the program's output into a
 * surface and a waiter stores its exit code, both as tasks on one io_context. That context makes
 * progress only while a test pumps it, so a test starts a job, then waits with run_until or
 * screen_shows before it looks at a result. The tests after the fixture's cover spawn errors,
 * hang-up on drop, the surface's emulator, inner sizes and line feeds.
 */
#include "overlays/popup_job.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "pane_terminals/profile_test_support.hpp"
#include "io_runner.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The text is returned by value, so nothing refers to the terminal once `with` returns. Blank rows
// are kept as empty lines.
std::string screen_text(const PopupSurface& surface) {
    return surface.with([](const core::TerminalScreen& terminal) {
        return terminal.screen().capture_transcript({}, {});
    });
}

// Takes PATH from the test's own environment so that the shell finds sleep and stty; getenv may
// return null, which must not reach a std::string.
TerminalProfile sh_profile(std::string directory = "/") {
    TerminalProfile profile;
    profile.working_directory = std::move(directory);
    profile.shell = "/bin/sh";
    const char* path = std::getenv("PATH");
    profile.environment["PATH"] = path ? path : "/usr/bin:/bin";
    profile.environment["FOO"] = "from-profile";
    return profile;
}

// One popup job with its reader and waiter on a private runtime.
struct PopupJobFixture : ::testing::Test {
    // Declared first and so destroyed last: the handles below go while the executor their tasks
    // run on still exists.
    asio::io_context runtime;
    PaneInputQueues input_queues;
    PopupSurfaceHandle surface;
    PopupJobHandle job;
    int chunks = 0;
    // Empty until the waiter's callback runs. A test that starts several jobs must reset it, or
    // run_until would return at once on the previous job's code.
    std::optional<int> exit_code;

    // The callbacks hold `this`, so a job still running is hung up and its exit awaited before the
    // members go. The job is null when the test has dropped it.
    ~PopupJobFixture() override {
        if (job && !job->reaped()) {
            job->terminate();
            run_until([&] { return exit_code.has_value(); });
        }
    }

    void start(std::optional<std::string> command, std::uint16_t columns = 38, std::uint16_t rows = 10,
               std::vector<std::string> environment = {}, TerminalProfile profile = sh_profile()) {
        surface = make_popup_surface(columns, rows);
        auto spawned = spawn_popup_job(columns, rows, profile, command, environment);
        ASSERT_TRUE(spawned) << spawned.error().message();
        job = *spawned;
        auto reader = spawn_popup_reader(runtime.get_executor(), surface, job, [this]() -> asio::awaitable<void> {
            ++chunks;
            co_return;
        });
        ASSERT_TRUE(reader) << reader.error().message();
        spawn_popup_waiter(runtime.get_executor(), job->child(), [this](int code) -> asio::awaitable<void> {
            exit_code = code;
            co_return;
        });
    }

    // Runs the runtime until `done` holds, at most 10 s.
    bool run_until(const std::function<bool()>& done) { return testing::run_io_until(runtime, done); }

    bool screen_shows(const std::string& text) {
        return run_until([&] { return screen_text(*surface).find(text) != std::string::npos; });
    }

    // Writes to the job as the server does, and waits for the write.
    bool type_into_job(std::string bytes) {
        auto prepared = prepare_popup_input(*job);
        if (!prepared) return false;
        // Three states: empty while the write is pending, then true or false for its outcome. The
        // coroutine refers to these locals, which stay in place while run_until pumps it.
        std::optional<bool> written;
        asio::co_spawn(
            runtime,
            [&]() -> asio::awaitable<void> {
                auto outcome = co_await write_popup_input(input_queues, std::move(*prepared), std::move(bytes));
                written = outcome.has_value();
            },
            asio::detached);
        return run_until([&] { return written.has_value(); }) && *written;
    }
};

TEST_F(PopupJobFixture, OutputReachesTheSurfaceAndTheExitCodeTheWaiter) {
    start("printf hi");
    ASSERT_TRUE(screen_shows("hi")) << screen_text(*surface);
    ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    EXPECT_EQ(*exit_code, 0);
    EXPECT_GE(chunks, 1);
    EXPECT_TRUE(job->reaped());
    job->terminate();  // a reaped job is never signalled again
}

// A signal is reported as its bare number, 15 for SIGTERM and not the shell's 128 + 15 = 143, so
// `exit 15` would look the same.
TEST_F(PopupJobFixture, ExitCodesAreTheStatusOrTheSignal) {
    struct Case {
        const char* command;
        int code;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", SIGTERM},  // ended by a signal: its number
    };
    for (const auto& c : cases) {
        exit_code.reset();
        start(c.command);
        ASSERT_TRUE(run_until([&] { return exit_code.has_value(); })) << c.command;
        EXPECT_EQ(*exit_code, c.code) << c.command;
    }
}

// Whether process `pid` has ended (a zombie, or gone altogether).
bool process_ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state letter follows the command name, which may itself contain a parenthesis, hence the
    // search from the end. In "123 (sleep) Z 1" the last ')' is at 10 and the letter at 12.
    auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

TEST_F(PopupJobFixture, TerminateHangsUpTheWholeProcessGroup) {
    // The shell's own child, in the same group, must go too.
    start("sleep 30 & printf 'bg=%s.' $!; wait");
    // The full stop is printed after the process id, so once it shows, the id is complete.
    ASSERT_TRUE(screen_shows(".")) << screen_text(*surface);
    const std::string text = screen_text(*surface);
    const auto at = text.find("bg=");
    ASSERT_NE(at, std::string::npos);
    const std::string background = text.substr(at + 3, text.find('.', at) - at - 3);
    job->terminate();
    ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    EXPECT_EQ(*exit_code, SIGHUP);
    // The background sleep is the shell's child, not the test's, so waitpid cannot wait for it and
    // /proc is polled instead.
    EXPECT_TRUE(run_until([&] { return process_ended(background); })) << background;
}

TEST_F(PopupJobFixture, ThePopupsLastHoldEndsTheJobItsTasksStillServe) {
    // The reader and the waiter serve the job without keeping it: once
    // the popup lets go of it, the program is hung up, reaped, and its
    // terminal closed.
    start("sleep 30");
    job.reset();
    ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    EXPECT_EQ(*exit_code, SIGHUP);
}

TEST_F(PopupJobFixture, TheTerminalHasTheInnerSizeAtLeastOneByOne) {
    struct Case {
        std::uint16_t columns, rows;
        const char* expected;
    };
    // stty prints rows before columns, so 38 by 10 reads "10 38"; a zero in either direction is
    // raised to 1.
    const Case cases[] = {{38, 10, "10 38"}, {0, 0, "1 1"}, {1, 7, "7 1"}};
    for (const auto& c : cases) {
        exit_code.reset();
        // The surface is wide enough to show the answer whatever the job's size.
        auto spawned = spawn_popup_job(c.columns, c.rows, sh_profile(), std::string("stty size"), {});
        ASSERT_TRUE(spawned);
        job = *spawned;
        surface = make_popup_surface(20, 3);
        ASSERT_TRUE(spawn_popup_reader(runtime.get_executor(), surface, job, {}));
        spawn_popup_waiter(runtime.get_executor(), job->child(), [this](int code) -> asio::awaitable<void> {
            exit_code = code;
            co_return;
        });
        EXPECT_TRUE(screen_shows(c.expected)) << screen_text(*surface);
        ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    }
}

TEST_F(PopupJobFixture, WrittenBytesReachTheJobAndResizeChangesItsTerminal) {
    // The second read holds the program back until the resize is done; without it stty could run
    // early and print the old size. The terminal turns a typed carriage return into a line feed by
    // default.
    start("read line; printf 'got:%s\\n' \"$line\"; read more; stty size");
    ASSERT_TRUE(type_into_job("abc\r"));
    ASSERT_TRUE(screen_shows("got:abc")) << screen_text(*surface);
    ASSERT_TRUE(job->resize(50, 7));
    ASSERT_TRUE(type_into_job("\r"));
    EXPECT_TRUE(screen_shows("7 50")) << screen_text(*surface);
    EXPECT_TRUE(run_until([&] { return exit_code.has_value(); }));
}

TEST_F(PopupJobFixture, WithoutACommandTheJobIsTheProfilesInteractiveShell) {
    start(std::nullopt);
    // The terminal echoes what is typed, so the expected text must not occur in the input: 42 can
    // come only from the shell's arithmetic.
    ASSERT_TRUE(type_into_job("echo $((6*7))\r"));
    ASSERT_TRUE(screen_shows("42")) << screen_text(*surface);
    ASSERT_TRUE(type_into_job("exit 4\r"));
    ASSERT_TRUE(run_until([&] { return exit_code.has_value(); }));
    EXPECT_EQ(*exit_code, 4);
}

TEST_F(PopupJobFixture, EnvironmentValuesOverrideTheProfileAndTheDirectoryIsTheProfiles) {
    testing::TempDir directory;
    // Only the first '=' separates, so BAR becomes x=y. Sixty columns leave 49 for the path after
    // "from-e:x=y:".
    start("printf '%s:%s:' \"$FOO\" \"$BAR\"; pwd", 60, 5, {"FOO=from-e", "BAR=x=y"}, sh_profile(directory.path));
    EXPECT_TRUE(screen_shows("from-e:x=y:" + directory.path)) << screen_text(*surface);
}

TEST(PopupJobSpawn, ErrorsComeBackBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> environment;
        std::string shell;
        std::string message;
    };
    const Case cases[] = {
        {{"FOO"}, "/bin/sh", "server error: environment assignment must be NAME=VALUE: FOO"},
        {{"A=1", "=x"}, "/bin/sh", "server error: environment assignment name must not be empty"},
        {{}, "/nonexistent/shell", "server error: failed to spawn popup process: "},
    };
    for (const auto& c : cases) {
        auto profile = sh_profile();
        profile.shell = c.shell;
        auto spawned = spawn_popup_job(10, 5, profile, std::string("true"), c.environment);
        ASSERT_FALSE(spawned) << c.message;
        EXPECT_EQ(spawned.error().message().rfind(c.message, 0), 0u) << spawned.error().message();
    }
}

TEST(PopupJobDrop, DroppingARunningJobHangsItUp) {
    auto spawned = spawn_popup_job(10, 5, sh_profile(), std::string("sleep 30"), {});
    ASSERT_TRUE(spawned);
    // Read before the reset, which drops the handle. No waiter runs here, so the test reaps the
    // process itself.
    const pid_t pid = (*spawned)->pid();
    spawned->reset();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// The replies come back in the order of the queries. After "ab", a new line and "cd" the cursor is
// on row 2, column 3, counted from 1, hence 2;3R.
TEST(PopupSurface, FeedsTheEmulatorAndHandsOverItsReplies) {
    PopupSurface surface(10, 3);
    // A device-attributes query, mouse reporting on, a cursor position query.
    EXPECT_EQ(surface.feed("ab\x1b[c\r\ncd\x1b[?1000h\x1b[6n"), "\x1b[?1;2c\x1b[2;3R");
    EXPECT_EQ(screen_text(surface), "ab\ncd\n\n");
    EXPECT_TRUE(surface.with([](const core::TerminalScreen& t) { return t.parser().replies().empty(); }));
    EXPECT_NE(surface.mode() & core::mode::kMouseButton, 0u);
    surface.resize(4, 2);
    EXPECT_EQ(surface.with([](const core::TerminalScreen& t) { return t.screen().screen_size_x(); }), 4u);
}

// A border takes one cell on each side. The sizes are unsigned, so 1 - 2 must stop at 0 instead of
// wrapping round to a huge width.
TEST(PopupSurface, InnerSizeLosesTheBorderAndNeverGoesBelowZero) {
    struct Case {
        std::uint16_t width, height;
        bool bordered;
        PopupContentSize inner;
    };
    const Case cases[] = {
        {40, 12, true, {38, 10}}, {40, 12, false, {40, 12}}, {2, 2, true, {0, 0}},
        {1, 0, true, {0, 0}},     {2, 1, false, {2, 1}},     {65535, 3, true, {65533, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup_content_size(c.width, c.height, c.bordered), c.inner) << c.width << "x" << c.height;
    }
}

// A line feed gets a carriage return unless one stands right before it, so "\n\n" gets two and
// "x\r\r\n" none.
TEST(PopupOutputBytes, BareLineFeedsGetACarriageReturn) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"x\r\r\n", "x\r\r\n"},
        {"tab\there\n", "tab\there\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(popup_output_bytes(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace zenk::server
