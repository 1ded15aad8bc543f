/*
 * Builds the command line for a one-shot run of each built-in agent, and gives the agent's display
 * name. The agents differ in how they get the prompt and the workspace: Codex reads the prompt
 * from stdin, the others take it as an argument. Nothing is started here.
 */
#include "corvane/inbox/fresh_command.hpp"

#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

PreparedCommand build_builtin_review_command(RunnerKind kind, std::string_view workspace, std::string_view prompt,
                                             std::optional<std::string_view> model, bool allow_codex_mcp) {
    std::optional<std::string> pinned;
    // A model of only spaces counts as none, so the agent keeps its own default instead of getting
    // an empty --model value.
    if (model && !zenk::text::trim(*model).empty()) pinned = std::string(zenk::text::trim(*model));
    auto add_model = [&](PreparedCommand& command) {
        if (!pinned) return;
        command.args.emplace_back("--model");
        command.args.push_back(*pinned);
    };
    PreparedCommand command;
    switch (kind) {
    case RunnerKind::Codex:
        command.program = "codex";
        // The workspace goes in through --cd, so working_directory stays unset for this agent.
        command.args = {"exec", "--skip-git-repo-check", "--json", "--cd", std::string(workspace), "--ignore-rules",
                        "--ephemeral"};
        if (!allow_codex_mcp) command.args.emplace_back("--ignore-user-config");
        add_model(command);
        // The lone dash tells Codex to read its prompt from stdin. It goes with prompt_on_stdin:
        // one without the other would leave the agent without its prompt.
        command.args.emplace_back("-");
        command.prompt_on_stdin = true;
        break;
    case RunnerKind::Claude:
        command.program = "claude";
        command.args = {"--print",   "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                        "--no-session-persistence"};
        add_model(command);
        // The prompt is a positional argument, so it comes after the options, the model included.
        command.args.emplace_back(prompt);
        command.working_directory = std::string(workspace);
        // A stale key in the environment must not override the user's Claude Code login.
        command.env_remove = {"ANTHROPIC_API_KEY", "CLAUDE_API_KEY", "ANTHROPIC_AUTH_TOKEN"};
        break;
    case RunnerKind::Gemini:
        command.program = "gemini";
        command.args = {"--skip-trust", "--output-format", "json"};
        add_model(command);
        command.args.emplace_back("--prompt");
        command.args.emplace_back(prompt);
        command.working_directory = std::string(workspace);
        break;
    case RunnerKind::Opencode:
        command.program = "opencode";
        command.args = {"run", "--pure", "--format", "json", "--dir", std::string(workspace)};
        add_model(command);
        // Ends the options, so a prompt that begins with a dash is not taken for a flag.
        command.args.emplace_back("--");
        command.args.emplace_back(prompt);
        command.working_directory = std::string(workspace);
        command.env_set = {{"OPENCODE_DISABLE_AUTOUPDATE", "1"}, {"OPENCODE_DISABLE_DEFAULT_PLUGINS", "1"}};
        break;
    }
    return command;
}

std::string_view builtin_runner_label(RunnerKind kind) {
    switch (kind) {
    case RunnerKind::Codex:
        return "Codex";
    case RunnerKind::Claude:
        return "Claude";
    case RunnerKind::Gemini:
        return "Gemini";
    case RunnerKind::Opencode:
        return "opencode";
    }
    // Reached only for a value outside the enum; the switch covers the named kinds.
    return "Codex";
}

}  // namespace corvane::inbox
