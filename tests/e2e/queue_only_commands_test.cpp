// if-shell, source-file, command-prompt, confirm-before and the prompt
// history as text commands through `zenk -C`: each line is read by the
// queue's own parser; a parse error is the line's answer and fires
// command-error. Lines that parse are carried out: with -q a path that
// matches nothing is no error, a prompt opens nowhere for a control client,
// the history is cleared.
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "e2e/control_blocks.hpp"

namespace zenk::e2e {
namespace {

using QueueOnlyCommands = ZenkTest;

// The single line of each guard block, in order.
std::vector<std::string> queue_only_block_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& block : control_blocks(out)) {
        std::string joined;
        for (const auto& line : block.lines) joined += line;
        lines.push_back(std::move(joined));
    }
    return lines;
}

TEST_F(QueueOnlyCommands, ParseErrorsAnswerTheirLineAndValidLinesRun) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    ASSERT_EQ(run({"set-hook", "-g", "command-error", "set-buffer -a -b errors e"}).exit_code, 0);
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"if-shell true a b more", "server error: unexpected argument 'more' for if-shell"},
        {"if-shell true a b { kill-pane }", "server error: unexpected argument '{ ... }' for if-shell"},
        {"if-shell -F", "server error: missing if-shell condition"},
        {"if-shell true", "server error: missing if-shell then command"},
        {"if-shell -x true", ""},
        {"source-file -t", "server error: missing -t target"},
        {"source-file -x a", "server error: unsupported source-file flag: -x"},
        {"source-file -q", "server error: source-file requires path"},
        {"source-file -qn a.conf b.conf", ""},
        {"command-prompt -T bogus", "server error: unknown type: bogus"},
        // A control client takes no prompt: nothing opens and the line ends.
        {"command-prompt -1p Name:", ""},
        {"confirm-before -c yes kill-server", "server error: invalid confirm key"},
        {"confirm-before -b", "server error: missing confirm-before command"},
        {"confirm-before -cn kill-server", ""},
        {"show-prompt-history -T bogus", "server error: invalid type: bogus"},
        {"show-prompt-history extra", "server error: unexpected argument 'extra' for show-prompt-history"},
        {"clear-prompt-history", ""},
        {"clear-prompt-history -T", "server error: missing -T prompt-type"},
    };
    RunOptions input;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        input.stdin_bytes += std::string(c.line) + "\n";
        expected.emplace_back(c.answer);
    }
    const RunResult result = run({"-C"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(queue_only_block_lines(result.out), expected) << result.out;
    // Every other line failed, and each fired the hook once.
    const auto failed = std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return *c.answer != 0; });
    EXPECT_EQ(run({"show-buffer", "-b", "errors"}).out, std::string(static_cast<std::size_t>(failed), 'e'));
}

}  // namespace
}  // namespace zenk::e2e
