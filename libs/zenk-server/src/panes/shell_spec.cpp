/*
 * Builds the commands that run in a pane and picks the name its window gets. Without a command the
 * shell starts as a login shell, a command string runs through the shell's -c, and an argument
 * list runs directly with no shell between. spawn_pane_process chooses among these and adds size,
 * directory and environment from the profile before it spawns. Window names follow the same three
 * cases.
 */
#include <variant>

#include "panes/terminal_profile.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server {

namespace {

// The last normal component of a path: none for "", "/", "." or a path
// ending in "..". Trailing slashes and "." components are not components.
std::optional<std::string_view> file_name(std::string_view path) {
    // Keeps the last component that counts: "/bin/zsh/" gives "zsh", "/usr/." gives "usr" and
    // "a/.." gives nothing.
    std::optional<std::string_view> last;
    std::size_t start = 0;
    // After a trailing slash start equals the size, which yields one empty component and then ends
    // the loop.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

// A file name as a window name: lossily decoded, leading "-" removed.
std::optional<std::string> program_name(std::string_view path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    std::string text = text::decode_utf8_lossy(*name);
    // Every leading dash goes, so "-zsh" becomes "zsh"; a name made only of dashes gives none.
    auto first = text.find_first_not_of('-');
    if (first == std::string::npos) return std::nullopt;
    return text.substr(first);
}

}  // namespace

ShellCommandPlan ShellSpec::command_plan(std::string_view command) const {
    // The command stays one argument, so "ls | wc" reaches the shell whole and the shell itself
    // reads the pipe.
    return ShellCommandPlan{shell_, {"-c", std::string(command)}, std::nullopt};
}

pty::ChildCommand ShellSpec::interactive_child() const {
    auto name = file_name(shell_);
    pty::ChildCommand child(shell_);
    // Appended: GCC 12 at -O2 wrongly reports `"-" + std::string(...)` as an
    // out-of-bounds copy (-Wstringop-overflow).
    std::string login_name = "-";
    // A dash at the start of argument 0 is how shells recognise a login shell, so "/bin/zsh" runs
    // as "-zsh". A path without a file name, such as "/", is used whole.
    login_name += name ? *name : std::string_view(shell_);
    child.arg0(std::move(login_name));
    return child;
}

pty::ChildCommand ShellSpec::command_child(std::string_view command) const {
    ShellCommandPlan plan = command_plan(command);
    pty::ChildCommand child(std::move(plan.program));
    child.args(std::move(plan.args));
    return child;
}

pty::PlainCommand ShellSpec::command_std_child(std::string_view command) const {
    ShellCommandPlan plan = command_plan(command);
    pty::PlainCommand child(std::move(plan.program));
    for (auto& arg : plan.args) child.arg(std::move(arg));
    return child;
}

pty::ChildCommand TerminalProfile::shell_child_command(std::string_view command) const {
    return shell_spec().command_child(command);
}

std::optional<std::string> shell_program_name(std::string_view shell) { return program_name(shell); }

std::optional<std::string> TerminalProfile::runtime_window_name(
    const std::optional<proto::ProcessCommand>& command) const {
    if (!command) return shell_program_name(shell);
    if (const auto* text = std::get_if<proto::ProcessCommand::Shell>(&command->value)) {
        // Only the first word names the window: "/usr/bin/vim notes.txt" gives "vim". The split is
        // at white space alone and knows nothing of shell quoting.
        auto words = text::split_whitespace(text->command);
        if (!words.empty()) {
            if (auto name = program_name(words.front())) return name;
        }
        return shell_program_name(shell);
    }
    const auto& args = std::get<proto::ProcessCommand::Argv>(command->value).args;
    if (args.empty()) return shell_program_name(shell);
    // Unlike the shell case there is no fallback here: a first argument without a usable file
    // name, such as "/", leaves the window without a name.
    return program_name(args.front());
}

std::optional<std::string> TerminalProfile::automatic_window_name(
    const std::optional<proto::ProcessCommand>& command) const {
    if (command) return runtime_window_name(command);
    // Terminal profiles set TERM_PROGRAM to this value, so a window without a command is normally
    // named after it. If an assignment has changed the variable, the shell's name is used instead.
    if (auto program = environment.find("TERM_PROGRAM");
        program != environment.end() && program->second == kTermProgram) {
        return std::string(kTermProgram);
    }
    return shell_program_name(shell);
}

proto::attach::AttachShellCommand TerminalProfile::attach_shell_command(std::string command) const {
    return {std::move(command), text::decode_utf8_lossy(shell), text::decode_utf8_lossy(working_directory)};
}

proto::Result<pty::SpawnedPty> spawn_pane_process(std::uint16_t cols, std::uint16_t rows,
                                                  const TerminalProfile& profile,
                                                  const std::optional<proto::ProcessCommand>& command) {
    std::optional<pty::ChildCommand> child;
    if (!command) {
        child = profile.shell_spec().interactive_child();
    } else if (const auto* text = std::get_if<proto::ProcessCommand::Shell>(&command->value)) {
        // The shell would run an empty string and exit at once, so it is refused before anything
        // is spawned.
        if (text->command.empty()) return std::unexpected(proto::ZenkError::empty_process_command());
        child = profile.shell_child_command(text->command);
    } else {
        const auto& args = std::get<proto::ProcessCommand::Argv>(command->value).args;
        // This check also protects begin() + 1 below, which needs at least one element.
        if (args.empty() || args.front().empty()) return std::unexpected(proto::ZenkError::empty_process_command());
        child.emplace(args.front());
        child->args(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // The environment is cleared before the loop fills it, so the child sees the profile's
    // variables and nothing inherited; clearing later would drop those too.
    child->size({cols, rows}).env_clear().current_dir(profile.working_directory);
    for (const auto& [name, value] : profile.environment) child->env(name, value);

    auto spawned = child->spawn();
    if (!spawned) {
        return std::unexpected(
            proto::ZenkError::spawn_failed("failed to spawn pane shell: " + spawned.error().message()));
    }
    return std::move(*spawned);
}

}  // namespace zenk::server
