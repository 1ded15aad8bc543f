// capture-pane and clear-history through the real binary: the printed
// screen and history with each flag, text stored in paste buffers with the
// control-mode notices, the command line the client library falls back to,
// and the refusals.
#include <string>
#include <vector>

#include <re2/re2.h>

#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;

// One pane of 20 columns whose output leaves two lines in the history, a line
// with written trailing spaces, a line that wraps, a red word and, in a second
// window, an unfinished escape sequence the emulator holds back.
class CapturePane : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        start_server();
        const std::string ready = dir() + "/ready";
        ASSERT_EQ(run({"new-session", "-d", "-s", "cap", "-x", "20", "-y", "6",
                       "printf 'h1\\nh2\\nh3\\nab  x  \\n0123456789abcdefghijKLMNO\\n\\033[31mred\\033[0m\\n'; "
                       "exec sleep 600"})
                      .exit_code,
                  0);
        ASSERT_EQ(run({"new-window", "-d", "-t", "cap:1", "printf 'pend\\033[1;'; exec sleep 600"}).exit_code, 0);
        ASSERT_TRUE(wait_until([&] { return ok({"capture-pane", "-p", "-t", "cap:0"}).find("red") != std::string::npos; }));
        ASSERT_TRUE(wait_until([&] { return ok({"capture-pane", "-p", "-P", "-t", "cap:1"}) == "\x1b[1;\n"; }));
    }

    std::string ok(const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << args.front() << ": " << result.err;
        return result.out;
    }
};

TEST_F(CapturePane, PrintsTheScreenAndHistoryAsEachFlagAsks) {
    const std::string visible = "h3\nab  x\n0123456789abcdefghij\nKLMNO\nred\n\n";
    struct Case {
        std::vector<std::string> flags;
        std::string expected;
    };
    const Case cases[] = {
        {{}, visible},
        {{"-S", "-", "-E", "-"}, "h1\nh2\n" + visible},
        {{"-S", "-10"}, "h1\nh2\n" + visible},  // clamped to the oldest line
        {{"-S", "-1", "-E", "0"}, "h2\nh3\n"},
        {{"-S", "1", "-E", "0"}, "h3\nab  x\n"},  // swapped
        {{"-N", "-S", "1", "-E", "1"}, "ab  x" + std::string(15, ' ') + "\n"},
        {{"-N", "-T", "-S", "1", "-E", "1"}, "ab  x  \n"},
        {{"-J", "-S", "1", "-E", "3"}, "ab  x  \n0123456789abcdefghijKLMNO\n"},
        {{"-e", "-S", "4", "-E", "4"}, "\x1b[31mred\x1b[39m\n"},
        {{"-e", "-C", "-S", "4", "-E", "4"}, "\\033[31mred\\033[39m\n"},
        {{"-M"}, visible},  // not in copy mode: the screen
        {{"-a", "-q"}, "\n"},
        {{"-P", "-t", "cap:1"}, "\x1b[1;\n"},
        {{"-P", "-C", "-t", "cap:1"}, "\\033[1;\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"capture-pane", "-p"};
        bool targeted = false;
        for (const std::string& flag : c.flags) targeted = targeted || flag == "-t";
        if (!targeted) args.insert(args.end(), {"-t", "cap"});
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::string shown;
        for (const std::string& flag : c.flags) shown += flag + " ";
        EXPECT_EQ(ok(args), c.expected) << shown;
    }

    RunResult no_saved = run({"capture-pane", "-p", "-a", "-t", "cap"});
    EXPECT_EQ(no_saved.exit_code, 1);
    EXPECT_EQ(no_saved.out, "");
    EXPECT_NE(no_saved.err.find("server error: no alternate screen"), std::string::npos) << no_saved.err;
}

// The client library's fallback when it cannot take a snapshot itself.
TEST_F(CapturePane, TheClientLibraryFallbackCommandPrintsThePane) {
    RunResult fallback = run({"-S", default_socket(), "capture-pane", "-p", "-t", "cap:0.0"});
    EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
    EXPECT_EQ(fallback.out, "h3\nab  x\n0123456789abcdefghij\nKLMNO\nred\n\n");
}

TEST_F(CapturePane, StoresTheTextUnchangedWithTheBufferNotices) {
    RawClient watcher = connect(default_socket());
    auto started = watcher.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
    ASSERT_TRUE(started) << started.error();
    std::string seen;
    auto notice = [&](const std::string& line) {
        return wait_until([&] {
            seen += watcher.read_bytes(65536, std::chrono::milliseconds(100));
            return RE2::PartialMatch(seen, "(?m)^" + RE2::QuoteMeta(line) + "$");
        });
    };

    EXPECT_EQ(ok({"capture-pane", "-P", "-t", "cap:1"}), "");
    EXPECT_EQ(ok({"show-buffer", "-b", "buffer0"}), "\x1b[1;") << "no line feed is added";
    EXPECT_TRUE(notice("%paste-buffer-changed buffer0")) << seen;
    EXPECT_EQ(ok({"capture-pane", "-t", "cap", "-S", "0", "-E", "1", "-b", "shot"}), "");
    EXPECT_EQ(ok({"show-buffer", "-b", "shot"}), "h3\nab  x\n");
    EXPECT_TRUE(notice("%paste-buffer-changed shot")) << seen;

    ok({"capture-pane", "-t", "cap"});
    EXPECT_TRUE(notice("%paste-buffer-changed buffer1")) << seen;

    RunResult unnamed = run({"capture-pane", "-t", "cap", "-b", ""});
    EXPECT_EQ(unnamed.exit_code, 1);
    EXPECT_NE(unnamed.err.find("server error: buffer name must not be empty"), std::string::npos) << unnamed.err;
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}"}), "buffer1\nshot\nbuffer0\n");
}

TEST_F(CapturePane, ClearHistoryEmptiesTheHistoryOfOnePane) {
    auto history = [&] { return ok({"list-panes", "-t", "cap:0", "-F", "#{history_size}"}); };
    ASSERT_EQ(history(), "2\n");
    ok({"clear-history", "-t", "cap"});
    EXPECT_EQ(history(), "0\n");
    EXPECT_EQ(ok({"capture-pane", "-p", "-t", "cap", "-S", "-", "-E", "1"}), "h3\nab  x\n");

    RunResult missing = run({"clear-history", "-t", "cap:7"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err, "");
    RunResult no_pane = run({"capture-pane", "-t", "cap:0.5"});
    EXPECT_EQ(no_pane.exit_code, 1);
    EXPECT_NE(no_pane.err, "");
    EXPECT_EQ(ok({"list-buffers"}), "");
}

}  // namespace
}  // namespace zenk::e2e
