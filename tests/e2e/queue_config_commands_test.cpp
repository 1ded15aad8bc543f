// The option, environment, hook, key and mode commands as control-mode
// lines: each refused line answers with exactly its parser's error, runs
// nothing after the failing command of its line, and the lines after it go
// on.
#include <string>
#include <vector>

#include "e2e/common.hpp"
#include "e2e/control_blocks.hpp"

namespace zenk::e2e {
namespace {

using QueueConfigCommands = ZenkTest;

TEST_F(QueueConfigCommands, EachRefusedLineAnswersWithItsParsersError) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "a"}).exit_code, 0);
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"set-option -s -w status on", "set-option accepts at most one of -s, -w, or -p"},
        {"set-option -gy status", "unknown option: -gy"},
        {"set-option -p -t a allow-rename on", "set-option -p requires a pane target"},
        {"show-window-options -q", "unsupported show-window-options flag: -q"},
        {"show-options -gp", "show-options does not support combining -g and -p"},
        {"set-environment FOO bar", "set-environment requires exactly one of -g or -t target"},
        {"set-environment -g FOO", "no value specified"},
        {"show-environment -gx", "unsupported show-environment flag: -gx"},
        {"set-hook -g after-new-window[] 'display-message x'", "invalid hook index: after-new-window[]"},
        {"set-hook -u after-new-window", "set-hook requires -g or a target"},
        {"set-hook -g no-such-hook x", "unknown hook: no-such-hook"},
        {"show-hooks -g -t a", "show-hooks -g does not accept a target"},
        {"bind-key -n", "missing key"},
        {"list-keys a b", "unexpected argument 'b' for list-keys"},
        {"unbind-key -T", "missing -T key-table"},
        {"send-prefix -x", "unexpected argument '-x' for send-prefix"},
        {"send-keys -N abc", "send-keys -N expects an unsigned integer: invalid digit found in string"},
        {"copy-mode -ez", "unexpected argument '-ez' for copy-mode"},
        {"copy-mode -s", "missing -s src-pane"},
        {"clock-mode now", "unexpected argument 'now' for clock-mode"},
        // The failing command ends its line: the second set-buffer never runs.
        {"set-buffer -b mark one ; copy-mode -ez ; set-buffer -b mark two",
         "unexpected argument '-ez' for copy-mode"},
    };
    RunOptions input;
    std::vector<ControlBlock> expected{{"end", {}}};  // the attach
    for (const auto& c : cases) {
        input.stdin_bytes += std::string(c.line) + "\n";
        expected.push_back({"error", {"server error: " + std::string(c.error)}});
    }
    // Lines after the refused ones still run; a user option set through the
    // queue reads back.
    input.stdin_bytes += "set-option -g @mark queued\nshow-options -gv @mark\nshow-buffer -b mark\n";
    expected.push_back({"end", {}});
    expected.push_back({"end", {"queued"}});
    expected.push_back({"end", {"one"}});

    const RunResult result = run({"-C", "attach", "-t", "a"}, input);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto blocks = control_blocks(result.out);
    ASSERT_EQ(blocks.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i], expected[i]) << (i > 0 && i <= std::size(cases) ? cases[i - 1].line : "");
    }
}

}  // namespace
}  // namespace zenk::e2e
