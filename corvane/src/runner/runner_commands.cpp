/*
 * Prepares the launch of a persistent agent: it picks the terminal backend, builds the command
 * line, derives the session name and sorts errors by their text. A backend is probed by running
 * the program with a version flag, so choosing one for `Auto` can start child processes and block
 * until they exit. Session names come from a hash of the workspace, program and optional place, so
 * the same inputs lead back to the same session. The two error tests read the lowercased message
 * chain, so rewording a message elsewhere can change their answer.
 */
#include "corvane/runner/runner_commands.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/pty/plain_command.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/text/lowercase.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::ascii_lower;

// Runs `program FLAG` with every stream on the null device and waits
// without a limit; true only for a normal exit with status 0.
bool answers_flag(const std::string& program, const char* flag) {
    zenk::pty::PlainCommand command(program);
    command.arg(flag)
        .stdin_mode(zenk::pty::Stdio::Null)
        .stdout_mode(zenk::pty::Stdio::Null)
        .stderr_mode(zenk::pty::Stdio::Null);
    auto child = command.spawn();
    if (!child) return false;
    int status = 0;
    // A handled signal can make `waitpid` fail with EINTR while the child still runs. Without the
    // retry a working program would count as missing and its child would stay unreaped.
    while (::waitpid(child->pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // The exit code has a meaning just after a normal exit, so `WIFEXITED` is tested first; a
    // child killed by a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// zenk answers `-V` and takes `--version` for a wrong flag (its usage, exit
// 1): `-V` first, `--version` for a program that knows only the long form.
bool answers_version(const std::string& program) {
    return answers_flag(program, "-V") || answers_flag(program, "--version");
}

bool contains_any_of(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (text.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

// The value must lead to a regular file before it is run. `stat` follows links, so a symlink to a
// binary passes, while an unset variable, an empty value or a directory gives false without
// starting a process.
bool env_binary_available(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    struct stat st {};
    if (::stat(value, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return answers_version(value);
}

// The first variable that holds valid UTF-8 and is not blank wins, with its outer white space cut
// off. Nothing here checks that the program exists; the bare name is the fallback.
std::string zenk_program() {
    for (const char* variable : {"CORVANE_ZENK_BIN", "ZENK_SDK_DAEMON_BINARY"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || !zenk::text::is_valid_utf8(value)) continue;
        std::string_view trimmed = zenk::text::trim(value);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "zenk";
}

// An explicit choice is returned without a probe. For `Auto` each successful probe gives the same
// answer, so their order decides just how many programs are run.
TerminalBackend resolve_persistent_terminal_backend(TerminalBackend configured) {
    if (configured != TerminalBackend::Auto) return configured;
    if (env_binary_available("ZENK_SDK_DAEMON_BINARY")) return TerminalBackend::Zenk;
    if (env_binary_available("CORVANE_ZENK_BIN")) return TerminalBackend::Zenk;
    return answers_version("zenk") ? TerminalBackend::Zenk : TerminalBackend::Pty;
}

std::vector<std::string> default_persistent_runner_command(RunnerKind kind, std::optional<std::string_view> model) {
    std::vector<std::string> command{std::string(word(kind))};
    if (kind == RunnerKind::Codex) command.emplace_back("--no-alt-screen");
    // A blank model adds no flag at all: " gpt-5 " ends up as `--model gpt-5`, and "  " leaves the
    // command as it was.
    if (model) {
        std::string_view trimmed = zenk::text::trim(*model);
        if (!trimmed.empty()) {
            command.emplace_back("--model");
            command.emplace_back(trimmed);
        }
    }
    return command;
}

// Safe to repeat, since a command that already has the flag comes back unchanged. The first word
// must be exactly "codex"; a full path to it is left alone. {"codex", "resume"} becomes {"codex",
// "--no-alt-screen", "resume"}.
std::vector<std::string> normalize_runner_command(std::vector<std::string> command) {
    if (command.empty() || command.front() != "codex") return command;
    for (const std::string& w : command) {
        if (w == "--no-alt-screen") return command;
    }
    command.insert(command.begin() + 1, "--no-alt-screen");
    return command;
}

// Splits a reasoning level off a hyphenated model name: "/model gpt-5-high" becomes "/model gpt-5
// high". Text that does not fit is returned as it came, outer white space included.
std::string normalize_remote_runner_command(std::string_view text) {
    std::string_view trimmed = zenk::text::trim(text);
    if (!trimmed.starts_with("/model ")) return std::string(text);
    std::string_view rest = trimmed.substr(7);
    for (std::string_view effort : {"xhigh", "high", "medium", "low"}) {
        // The hyphen belongs to the suffix, so "-xhigh" cannot be mistaken for "-high" and the
        // order of the levels does not matter.
        std::string suffix = "-" + std::string(effort);
        if (rest.ends_with(suffix)) {
            std::string_view model = zenk::text::trim(rest.substr(0, rest.size() - suffix.size()));
            return "/model " + std::string(model) + " " + std::string(effort);
        }
    }
    return std::string(text);
}

namespace {

Result<std::string> session_name_from_seed(std::string_view seed, std::string_view program) {
    std::string hash = sha256_hex(seed).substr(0, 12);
    std::string base = sanitize_runner_handle_base(program).substr(0, 24);
    // Before sanitizing, the name has at most 8 + 24 + 1 + 12 = 45 bytes. The program part is for
    // reading; the hash part tells workspaces and places apart.
    std::string name = "corvane-" + base + "-" + hash;
    if (name.empty()) {
        return fail("invalid zenk session name ``: invalid session name: session names must be non-empty");
    }
    return zenk::proto::sanitize_session_name(name);
}

}  // namespace

Result<std::string> zenk_session_name(std::string_view workspace_id, std::string_view program) {
    std::string seed;
    seed.append(workspace_id).append(":").append(program);
    return session_name_from_seed(seed, program);
}

// The place goes into the hash and not into the readable part: seeds "w:codex" and "w:codex:2"
// give names with the same base and different hashes.
Result<std::string> zenk_session_name(std::string_view workspace_id, std::string_view program, unsigned place) {
    std::string seed;
    seed.append(workspace_id).append(":").append(program).append(":").append(std::to_string(place));
    return session_name_from_seed(seed, program);
}

bool is_zenk_runtime_unstable_error(const Error& error) {
    std::string text = ascii_lower(error.chain_text());
    if (text.find("zenk") == std::string::npos) return false;
    // The needles must be lower case to match the lowered text. "produced no output" and "turn
    // exceeded" also occur in the poll loop's own failures, which count here if something in the
    // chain names zenk.
    return contains_any_of(text, {"transport", "daemon closed", "connect or start", "no server running", "pane-snapshot",
                               "snapshot failed", "session is not running", "produced no output", "turn exceeded"});
}

bool is_persistent_runner_exit_error(const Error& error) {
    std::string text = ascii_lower(error.chain_text());
    if (text.find("persistent") == std::string::npos) return false;
    return contains_any_of(text, {"exited", "not running", "output channel closed"});
}

}  // namespace corvane::inbox
