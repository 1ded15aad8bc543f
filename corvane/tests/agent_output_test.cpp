/*
 * Pins how the raw output of the command-line agents is turned into what the browser shows: a
 * single stdout line as display events, a whole captured stdout as text, and stderr with known
 * noise lines taken out. The agent kind picks the rules, so the same text can be shown for one
 * kind and dropped for another. Each case compares a literal input with a literal result, so no
 * agent has to be installed. An empty event list means the line is recognised but has nothing to
 * show.
 */
#include "corvane/runner/agent_output.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

using Events = std::vector<RunnerDisplayEvent>;
constexpr auto kCodex = RunnerKind::Codex;

TEST(DisplayEvents, Codex) {
    const std::string started = R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})";
    EXPECT_EQ(stdout_display_events(kCodex, started), (Events{{started, "command_event"}}));
    // The blanks around this line must neither stop it from being parsed nor be lost: the event
    // carries the line as it came.
    const std::string done = R"( {"type":"item.completed","item":{"type":"command_execution"}} )";
    EXPECT_EQ(stdout_display_events(kCodex, done), (Events{{done, "command_event"}}));
    EXPECT_EQ(stdout_display_events(kCodex, R"({"type":"item.completed","item":{"type":"agent_message","text":" hi "}})"),
              (Events{{" hi ", "stdout"}}));
    // A message of blanks alone makes no event, while " hi " above keeps its blanks: the blank
    // test must not trim what is shown.
    EXPECT_EQ(stdout_display_events(kCodex, R"({"type":"item.completed","item":{"type":"agent_message","text":"  "}})"),
              Events{});
    EXPECT_EQ(stdout_display_events(kCodex, R"({"type":"turn.started"})"), Events{});
    EXPECT_EQ(stdout_display_events(kCodex, "warning: not json"), (Events{{"warning: not json", "stdout"}}));
    // An empty line is not JSON either, so it passes through as an event with empty text, not as
    // no event.
    EXPECT_EQ(stdout_display_events(kCodex, ""), (Events{{"", "stdout"}}));
}

TEST(DisplayEvents, OtherKinds) {
    EXPECT_EQ(stdout_display_events(RunnerKind::Claude, R"({"type":"result","is_error":false,"result":"done"})"),
              (Events{{"done", "stdout"}}));
    // Without is_error the result is dropped: a missing flag does not count as false.
    EXPECT_EQ(stdout_display_events(RunnerKind::Claude, R"({"type":"result","result":"done"})"), Events{});
    EXPECT_EQ(stdout_display_events(RunnerKind::Claude, R"({"type":"result","is_error":true,"result":"x"})"), Events{});
    EXPECT_EQ(stdout_display_events(RunnerKind::Gemini, R"({"response":"g"})"), (Events{{"g", "stdout"}}));
    EXPECT_EQ(stdout_display_events(RunnerKind::Gemini, "plain text"), Events{});
    EXPECT_EQ(stdout_display_events(RunnerKind::Opencode, R"({"type":"text","part":{"text":"o"}})"),
              (Events{{"o", "stdout"}}));
    EXPECT_EQ(stdout_display_events(RunnerKind::Opencode, R"({"type":"text","part":{"text":1}})"), Events{});
    EXPECT_EQ(stdout_display_events(std::nullopt, ""), (Events{{"", "stdout"}}));
}

TEST(BrowserStdout, WholeThenLines) {
    // No line of this pretty-printed object parses alone, so the whole output has to be tried as
    // one document before it is split into lines.
    EXPECT_EQ(browser_stdout_for_runner(RunnerKind::Gemini, "{\n  \"response\": \"multi\\nline\"\n}\n"), "multi\nline");
    // The first result ends with its own newline, and the join must not add a second: "one\n" and
    // "two" give "one\ntwo".
    EXPECT_EQ(browser_stdout_for_runner(RunnerKind::Claude,
                                        "{\"type\":\"system\"}\n"
                                        "{\"type\":\"result\",\"is_error\":false,\"result\":\"one\\n\"}\n"
                                        "{\"type\":\"result\",\"is_error\":false,\"result\":\"two\"}\n"),
              "one\ntwo");
    // With no known kind the text is kept, final newline included; only the invalid byte 0xff
    // becomes the replacement character, EF BF BD in UTF-8.
    EXPECT_EQ(browser_stdout_for_runner(std::nullopt, "raw\xff output\n"), "raw\xef\xbf\xbd output\n");
    EXPECT_EQ(browser_stdout_for_runner(RunnerKind::Opencode, "Error: no auth\n"), "");
}

TEST(BrowserStdout, CodexLinesReadOneByOne) {
    // Several JSON lines: the agent messages and stray text, not the raw lines.
    EXPECT_EQ(browser_stdout_for_runner(
                  kCodex,
                  "{\"type\":\"thread.started\"}\n"
                  "{\"type\":\"item.started\",\"item\":{\"type\":\"command_execution\"}}\n"
                  "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"answer\"}}\n"
                  "note\n"),
              "answer\nnote");
}

TEST(StderrForBrowser, Filters) {
    const std::string noise =
        "write_stdin failed: stdin is closed for this session; rerun exec_command with tty=true to keep stdin open";
    EXPECT_EQ(stderr_for_browser(kCodex, true, "real problem\n" + noise + "\n"), "real problem\n");
    EXPECT_EQ(stderr_for_browser(kCodex, true, noise), "");
    // With false as the second argument nothing is filtered, and the same noise line comes
    // through.
    EXPECT_EQ(stderr_for_browser(kCodex, false, noise), noise);
    EXPECT_EQ(stderr_for_browser(kCodex, true, "keep\xff"), "keep\xff");  // untouched, bytes and all
    // Once a line is dropped the kept ones are rebuilt without trailing blanks, so "x  " becomes
    // "x". The handler's name alone does not drop a line, as the next case shows.
    EXPECT_EQ(stderr_for_browser(kCodex, true, "codex_rmcp_client::logging_client_handler VMService gone\nx  \n"),
              "x\n");
    EXPECT_EQ(stderr_for_browser(kCodex, true, "codex_rmcp_client::logging_client_handler other\n"),
              "codex_rmcp_client::logging_client_handler other\n");
    EXPECT_EQ(stderr_for_browser(RunnerKind::Gemini, true, "Basic terminal detected\nok\n"), "ok\n");
    EXPECT_EQ(stderr_for_browser(RunnerKind::Claude, true, "Basic terminal detected\n"), "Basic terminal detected\n");
}

}  // namespace
}  // namespace corvane::inbox
