/*
 * Checks the argument lists built for four runner kinds, mainly how each one receives the prompt,
 * the working directory and an optional model.
 */
#include "corvane/inbox/fresh_command.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

using Args = std::vector<std::string>;

TEST(BuiltinReviewCommand, CommandLines) {
    auto codex = build_builtin_review_command(RunnerKind::Codex, "/w", "do it", std::nullopt, false);
    EXPECT_EQ(codex.program, "codex");
    EXPECT_EQ(codex.args, (Args{"exec", "--skip-git-repo-check", "--json", "--cd", "/w", "--ignore-rules",
                                "--ephemeral", "--ignore-user-config", "-"}));
    EXPECT_TRUE(codex.prompt_on_stdin);
    EXPECT_FALSE(codex.working_directory);

    // The model name is trimmed to "gpt-x" before use, and the last argument, true, drops
    // --ignore-user-config from the list.
    auto mcp = build_builtin_review_command(RunnerKind::Codex, "/w", "do it", " gpt-x ", true);
    EXPECT_EQ(mcp.args, (Args{"exec", "--skip-git-repo-check", "--json", "--cd", "/w", "--ignore-rules", "--ephemeral",
                              "--model", "gpt-x", "-"}));

    // A model of blanks counts as none, so no --model appears. The prompt travels as the last
    // argument here, and the directory is carried in working_directory since no argument names it.
    auto claude = build_builtin_review_command(RunnerKind::Claude, "/w", "do it", "   ", false);
    EXPECT_EQ(claude.args, (Args{"--print", "--output-format", "stream-json", "--verbose",
                                 "--include-partial-messages", "--no-session-persistence", "do it"}));
    EXPECT_FALSE(claude.prompt_on_stdin);
    EXPECT_EQ(claude.working_directory, "/w");
    EXPECT_EQ(claude.env_remove, (Args{"ANTHROPIC_API_KEY", "CLAUDE_API_KEY", "ANTHROPIC_AUTH_TOKEN"}));

    auto gemini = build_builtin_review_command(RunnerKind::Gemini, "/w", "do it", "m", false);
    EXPECT_EQ(gemini.args, (Args{"--skip-trust", "--output-format", "json", "--model", "m", "--prompt", "do it"}));

    // The "--" ends the options, so a prompt such as "-x" is not parsed as a flag.
    auto opencode = build_builtin_review_command(RunnerKind::Opencode, "/w", "-x", std::nullopt, false);
    EXPECT_EQ(opencode.args, (Args{"run", "--pure", "--format", "json", "--dir", "/w", "--", "-x"}));
    EXPECT_EQ(opencode.env_set.size(), 2u);
}

}  // namespace
}  // namespace corvane::inbox
