// capture-pane and clear-history through the real binary: the printed
// screen and history with each flag, text stored in paste buffers with the
// control-mode notices, the command line the client library falls back to,
// the refusals, and histories too long for one frame and to answer whole.
#include <cstdio>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "e2e/pane_requests.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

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

// A history of 100,000 lines of 15 digits: printed, more than a frame holds.
class CaptureLongHistory : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        start_server();
        ASSERT_EQ(run({"new-session", "-d", "-s", "first"}).exit_code, 0);
        ASSERT_EQ(run({"set-option", "-g", "history-limit", "100000"}).exit_code, 0);
        ASSERT_EQ(
            run({"new-session", "-d", "-s", "long", "-x", "80", "-y", "24", "seq -f %015g 1 100000; exec sleep 600"})
                .exit_code,
            0);
        // 100,000 lines and the cursor's empty line: all but 23 in the history.
        ASSERT_TRUE(wait_until(
            [&] {
                return run({"display-message", "-p", "-t", "long", "#{history_size}"}).out == "99977\n";
            },
            60s));
        for (int n = 1; n <= 100000; ++n) {
            char line[20];
            std::snprintf(line, sizeof line, "%015d\n", n);
            printed_ += line;
        }
        printed_ += "\n";  // the cursor's line
    }

    static proto::Request capture_whole_pane() {
        proto::CapturePaneRequest capture;
        capture.target = proto::PaneTarget{*proto::SessionName::make("long"), 0, 0};
        capture.print = true;
        capture.start_is_absolute = true;
        return proto::Request::from(std::move(capture));
    }

    std::string printed_;
};

TEST_F(CaptureLongHistory, CommandLinePrintsEveryLine) {
    const RunResult captured = run({"capture-pane", "-p", "-S", "-", "-t", "long"});
    EXPECT_EQ(captured.exit_code, 0) << captured.err;
    EXPECT_EQ(captured.out.size(), printed_.size());
    EXPECT_TRUE(captured.out == printed_) << captured.out.substr(0, 200);
}

// An answer larger than a frame goes in pieces to a client that asked for
// them in its handshake; a client that did not gets the error the listings
// give, and its connection serves on.
TEST_F(CaptureLongHistory, AnswerLargerThanAFrameGoesInPiecesOnlyWhenAskedFor) {
    RawClient plain = connect(default_socket());
    auto refused = plain.request(capture_whole_pane(), 60s);
    ASSERT_TRUE(refused) << refused.error();
    ASSERT_EQ(refused->kind(), proto::ResponseKind::Error);
    EXPECT_EQ(refused->get<proto::ResponseKind::Error>().error.message(),
              "server error: command output exceeds maximum 1048576 bytes");
    auto again = plain.request(proto::Request::make<proto::RequestKind::HasSession>(*proto::SessionName::make("long")));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->kind(), proto::ResponseKind::HasSession);

    RawClient asking = connect(default_socket());
    ASSERT_TRUE(asking.send(handshake_request({"protocol.split_answers"})));
    ASSERT_TRUE(asking.send(capture_whole_pane()));
    proto::codec::AnswerDecoder decoder;
    std::vector<proto::Response> answers;
    std::string failure;
    wait_until(
        [&] {
            for (;;) {
                auto next = decoder.next_frame();
                if (!next) {
                    failure = next.error().message();
                    return true;
                }
                if (!*next) break;
                answers.push_back(std::move(**next));
            }
            if (answers.size() == 2) return true;
            const std::string bytes = asking.read_bytes(1 << 20, 100ms);
            decoder.push_bytes(proto::as_bytes(bytes));
            return false;
        },
        60s);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind(), proto::ResponseKind::Handshake);
    ASSERT_EQ(answers[1].kind(), proto::ResponseKind::CapturePane);
    const proto::CommandOutput* output = answers[1].command_output();
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(std::string(output->stdout.begin(), output->stdout.end()) == printed_);
}

// A capture too long to answer whole (over 4 MiB) is made as its client
// reads it: the command line prints every line of it, and a client that
// did not ask for pieces gets the refusal the shorter one gets.
TEST_F(CaptureLongHistory, CaptureTooLongToAnswerWholeIsMadeAsItIsRead) {
    ASSERT_EQ(run({"new-session", "-d", "-s", "wide", "-x", "100", "-y", "24", "seq -f %079g 1 60000; exec sleep 600"})
                  .exit_code,
              0);
    ASSERT_TRUE(wait_until(
        [&] {
            return run({"display-message", "-p", "-t", "wide", "#{history_size}"}).out == "59977\n";
        },
        60s));
    std::string printed;
    for (int n = 1; n <= 60000; ++n) {
        char line[90];
        std::snprintf(line, sizeof line, "%079d\n", n);
        printed += line;
    }
    printed += "\n";  // the cursor's line
    const RunResult captured = run({"capture-pane", "-p", "-S", "-", "-t", "wide"});
    EXPECT_EQ(captured.exit_code, 0) << captured.err;
    EXPECT_EQ(captured.out.size(), printed.size());
    EXPECT_TRUE(captured.out == printed) << captured.out.substr(0, 200);

    proto::CapturePaneRequest capture;
    capture.target = proto::PaneTarget{*proto::SessionName::make("wide"), 0, 0};
    capture.print = true;
    capture.start_is_absolute = true;
    RawClient plain = connect(default_socket());
    auto refused = plain.request(proto::Request::from(std::move(capture)), 60s);
    ASSERT_TRUE(refused) << refused.error();
    ASSERT_EQ(refused->kind(), proto::ResponseKind::Error);
    EXPECT_EQ(refused->get<proto::ResponseKind::Error>().error.message(),
              "server error: command output exceeds maximum 1048576 bytes");
}

}  // namespace
}  // namespace zenk::e2e
