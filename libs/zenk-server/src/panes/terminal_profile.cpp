/*
 * Works out the environment, working directory and shell that a child process starts with. Both
 * compositions write in layers, later ones replacing earlier ones: the server's environment, the
 * environment store, the terminal variables, ZENK, and for a session the caller's assignments.
 * finish_profile then settles directory and shell, and PWD is written last from the directory that
 * was really chosen. A malformed assignment or the lack of any usable directory ends the
 * composition with an error.
 */
#include "panes/terminal_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "zenk/core/options/option_query.hpp"
#include "zenk/core/options/option_store.hpp"
#include "panes/process_environment.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

namespace {

using proto::OptionName;
using proto::ZenkError;

constexpr const char* kPasswordDatabase = "/etc/passwd";

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// does not.
bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // getcwd leaves a C string in the buffer, so the unused NUL bytes behind the path are
            // cut off.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // ERANGE means the path and its NUL did not fit, and the buffer grows from 256 to 512,
        // 1024 and so on. Other errors, such as a current directory that was removed, give none.
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Keeps an unset variable apart from an empty one, and copies the value because getenv's pointer
// may not survive a later change to the environment.
std::optional<std::string> server_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// "socket,server pid,session".
std::string zenk_variable(std::string_view socket_path, std::string_view session_field) {
    std::string value(socket_path);
    value += ',';
    value += std::to_string(::getpid());
    value += ',';
    value += session_field;
    return value;
}

// The option for the session, or without one at the option's own global
// level: OptionStore::resolve without a session reads only the server level,
// where a session option such as default-shell is never set, so a
// `set -g default-shell` would not reach children outside a session.
std::optional<std::string_view> resolve_option(const core::options::OptionStore& options,
                                               const proto::SessionName* session_name, OptionName option) {
    if (session_name != nullptr) return options.resolve(session_name, option);
    const auto& row = core::options::option_metadata(option);
    const auto query = core::options::OptionQuery::from_option(option);
    if (const auto* entry = options.resolve_query(core::options::global_scope_selector(row.global_scope()), query)) {
        // The view points into the store's entry, which is why the callers copy it into a string
        // of their own.
        return std::string_view(entry->rendered);
    }
    // A list default has no single text to answer with, so it counts as no value.
    if (row.default_value.is_list) return std::nullopt;
    return row.default_value.text_value;
}

void set_terminal_variables(core::ProcessEnvironment& environment, const core::options::OptionStore& options,
                            const proto::SessionName* session_name) {
    // Without a value for the option, TERM stays as the earlier layers left it; the two variables
    // below are overwritten in any case.
    if (auto term = resolve_option(options, session_name, OptionName::DefaultTerminal)) {
        environment["TERM"] = std::string(*term);
    }
    environment["TERM_PROGRAM"] = std::string(kTermProgram);
    environment["TERM_PROGRAM_VERSION"] = std::string(kTermProgramVersion);
}

// Steps shared by both compositions once the variables of the caller are
// in: directory, shell, SHELL and (later) PWD.
proto::Result<TerminalProfile> finish_profile(core::ProcessEnvironment environment,
                                              const core::options::OptionStore& options,
                                              const proto::SessionName* session_name,
                                              const std::optional<std::string>& requested_directory) {
    auto directory = resolve_working_directory(requested_directory);
    if (!directory) return std::unexpected(directory.error());
    // The shell has to be resolved before SHELL is overwritten, because the lookup may fall back
    // to the SHELL already in this environment.
    std::string shell = resolve_shell_path(options, session_name, environment);
    // The variable gets a lossily decoded copy, while the profile keeps the shell's own bytes for
    // starting it.
    environment["SHELL"] = text::decode_utf8_lossy(shell);
    return TerminalProfile{std::move(*directory), std::move(shell), std::move(environment)};
}

}  // namespace

proto::Result<TerminalProfile> TerminalProfile::for_session(const core::EnvironmentStore& environment_store,
                                                            const core::options::OptionStore& options,
                                                            const proto::SessionName& session_name,
                                                            proto::SessionId session_id, std::string_view socket_path,
                                                            const std::optional<std::vector<std::string>>& assignments,
                                                            proto::PaneId pane_id,
                                                            const std::optional<std::string>& requested_directory) {
    core::ProcessEnvironment environment = current_process_environment();
    environment_store.apply_to_process_environment(session_name, environment);
    set_terminal_variables(environment, options, &session_name);
    environment["ZENK"] = zenk_variable(socket_path, std::to_string(session_id.value));
    if (assignments) {
        auto parsed = parse_environment_assignments(*assignments);
        if (!parsed) return std::unexpected(parsed.error());
        // Coming after the terminal variables and ZENK, an assignment such as TERM=vt100 wins over
        // them. SHELL=/bin/fish is only a candidate, used when default-shell gives nothing.
        for (auto& [name, value] : *parsed) environment[name] = std::move(value);
    }
    auto profile = finish_profile(std::move(environment), options, &session_name, requested_directory);
    if (!profile) return profile;
    // Written after the assignments, so ZENK_PANE and PWD cannot be changed by them.
    profile->environment["ZENK_PANE"] = "%" + std::to_string(pane_id.value);
    profile->environment["PWD"] = text::decode_utf8_lossy(profile->working_directory);
    return profile;
}

proto::Result<TerminalProfile> TerminalProfile::for_run_shell(const core::EnvironmentStore& environment_store,
                                                              const core::options::OptionStore& options,
                                                              const std::optional<proto::SessionName>& session_name,
                                                              std::optional<proto::SessionId> session_id,
                                                              std::string_view socket_path, bool terminal,
                                                              const std::optional<std::string>& requested_directory) {
    const proto::SessionName* session = session_name ? &*session_name : nullptr;
    core::ProcessEnvironment environment = current_process_environment();
    environment_store.apply_to_process_environment(session_name, environment);
    // Without a terminal, TERM and its companions keep whatever the server's environment and the
    // store gave them.
    if (terminal) set_terminal_variables(environment, options, session);
    std::int64_t session_field = -1;
    // Without a session the last field of ZENK is -1. An id above INT32_MAX is held at 2147483647.
    if (session_id) session_field = std::min<std::int64_t>(session_id->value, INT32_MAX);
    environment["ZENK"] = zenk_variable(socket_path, std::to_string(session_field));
    auto profile = finish_profile(std::move(environment), options, session, requested_directory);
    if (!profile) return profile;
    profile->environment["PWD"] = text::decode_utf8_lossy(profile->working_directory);
    return profile;
}

proto::Result<core::ProcessEnvironment> parse_environment_assignments(std::span<const std::string> assignments) {
    core::ProcessEnvironment parsed;
    for (const std::string& assignment : assignments) {
        auto eq = assignment.find('=');
        if (eq == std::string::npos) {
            // One malformed assignment rejects the whole list, so no partial result is applied.
            return std::unexpected(ZenkError::server("environment assignment must be NAME=VALUE: " + assignment));
        }
        if (eq == 0) return std::unexpected(ZenkError::server("environment assignment name must not be empty"));
        // The split is at the first "=", so "A=b=c" sets A to "b=c" and "A=" sets it to an empty
        // value. When a name is repeated, the last value stays.
        parsed[assignment.substr(0, eq)] = assignment.substr(eq + 1);
    }
    return parsed;
}

proto::Result<std::string> resolve_working_directory(const std::optional<std::string>& requested_directory) {
    // A requested directory takes the place of the current one as first candidate. If it turns out
    // not to be a directory, the search goes on to the variables and "/" without trying the
    // current directory and without an error.
    std::optional<std::string> first = requested_directory ? requested_directory : current_directory();
    for (const auto& candidate :
         {first, server_variable("USERPROFILE"), server_variable("HOME"), std::optional<std::string>("/")}) {
        if (candidate && is_directory(*candidate)) return *candidate;
    }
    return std::unexpected(ZenkError::server("failed to resolve a working directory"));
}

std::optional<std::string> shell_from_password_database(std::string_view passwd, uid_t uid) {
    // One invalid byte anywhere rejects the whole text, not just the line it is on.
    if (!text::is_valid_utf8(passwd)) return std::nullopt;
    while (!passwd.empty()) {
        auto end = passwd.find('\n');
        std::string_view line = passwd.substr(0, end);
        // The text moves on before the line is examined, so each continue below reaches the next
        // line instead of repeating this one.
        passwd.remove_prefix(end == std::string_view::npos ? passwd.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            auto colon = line.find(':', start);
            // Empty fields are kept so that positions hold:
            // "user:x:1000:1000::/home/user:/bin/zsh" gives seven fields, with the uid at index 2
            // and the shell at 6.
            fields.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        if (fields.size() < 7) continue;
        auto line_uid = text::parse_int<std::uint32_t>(fields[2]);
        // An entry with the right uid but no shell is passed over, and a later line with the same
        // uid may still supply one.
        if (!line_uid || *line_uid != uid || fields[6].empty()) continue;
        return std::string(fields[6]);
    }
    return std::nullopt;
}

// Tries default-shell, then SHELL from the environment being composed, then the password database,
// then the built-in fallback. An empty value counts as unset at each step, so the search moves on.
std::string resolve_shell_path(const core::options::OptionStore& options, const proto::SessionName* session_name,
                               const core::ProcessEnvironment& environment) {
    if (auto configured = resolve_option(options, session_name, OptionName::DefaultShell);
        configured && !configured->empty()) {
        return std::string(*configured);
    }
    if (auto shell = environment.find("SHELL"); shell != environment.end() && !shell->second.empty()) {
        return shell->second;
    }
    // Only the file is read, so an account kept elsewhere, such as in a directory service, ends at
    // the fallback.
    std::ifstream file(kPasswordDatabase, std::ios::binary);
    if (file) {
        std::string passwd((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.bad()) {
            if (auto shell = shell_from_password_database(passwd, ::getuid())) return *shell;
        }
    }
    return std::string(kFallbackShell);
}

}  // namespace zenk::server
