/*
 * Takes the raw arguments of the program to the mode that handles them. Options are first scanned
 * by hand so that usage and unknown-option errors get their own wording; then a diagnose
 * invocation is tried, and after that the full parser runs. Some parse errors are held back until
 * a connection attempt shows whether a server answers. With options parsed and the socket path
 * known, control goes to a shell startup, a foreground server, control mode or the command queue,
 * tested in that order.
 */
#include "zenk/cli/top_level.hpp"

#include <cstdlib>
#include <cstring>

#include "zenk/cli/client_commands.hpp"
#include "zenk/cli/control_mode.hpp"
#include "zenk/cli/diagnose.hpp"
#include "zenk/cli/dispatch.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli_args/cli.hpp"
#include "zenk/client/connection.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli {
namespace {

// Letters that may be joined behind one dash, as in "-2u". The letter h is in neither list because
// the scan handles it on its own.
constexpr std::string_view kFlagLetters = "2CDNluv";
// V is listed here although it takes no value; the scan makes an exception for it where it would
// skip the next word.
constexpr std::string_view kValueLetters = "LSTVcf";

bool is_flag(char c) { return kFlagLetters.find(c) != std::string_view::npos; }
bool takes_value_or_v(char c) { return kValueLetters.find(c) != std::string_view::npos; }

// The last field is true just for a non-zero code, which separates requested help (0) from a usage
// error (1).
ExitFailure usage_failure(bool with_h, int code) {
    return ExitFailure{usage_text(with_h), code, code != 0};
}

// A byte from 0x80 up is not valid UTF-8 by itself, so it is encoded as the code point of the same
// number: 0xE9 is shown as "é".
ExitFailure unknown_option(unsigned char byte) {
    std::string shown = byte < 0x80 ? std::string(1, static_cast<char>(byte)) : text::encode_utf8(byte);
    return ExitFailure::error("zenk: unknown option -- " + shown + "\n" + usage_text(true));
}

// The command word of the top arguments, for the held-back parse errors.
std::optional<std::string> command_word(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return i + 1 < args.size() ? std::optional(args[i + 1]) : std::nullopt;
        if (arg.size() > 1 && arg[0] == '-') {
            // These letters, standing alone, have their value in the next word, which must be
            // skipped: in "-L work resize-pane" the command is resize-pane, not work. With
            // "-Lwork" the value is attached and nothing is skipped.
            if (arg.size() == 2 && std::strchr("cfLST", arg[1]) != nullptr) ++i;
            continue;
        }
        return arg;
    }
    return std::nullopt;
}

// Socket name and path of the top arguments, found without the parser.
struct SocketWords {
    std::optional<std::string> name;
    std::optional<std::string> path;
    bool invalid = false;
};

// Stops at the first word that isn't an option, so a command's own -L or -S is not read as a
// socket. "-Lwork" and "-L work" both give "work", a later option replaces an earlier one, and a
// last "-L" with no value clears the name.
SocketWords socket_words(std::span<const std::string> args) {
    SocketWords found;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!text::is_valid_utf8(arg)) {
            found.invalid = true;
            return found;
        }
        if (arg.empty() || arg == "-" || arg == "--" || arg[0] != '-') break;
        if (arg.size() >= 2 && (arg[1] == 'L' || arg[1] == 'S')) {
            auto& slot = arg[1] == 'L' ? found.name : found.path;
            if (arg.size() > 2) {
                slot = arg.substr(2);
            } else if (i + 1 < args.size()) {
                slot = args[++i];
            } else {
                slot.reset();
            }
        } else if (arg.size() == 2 && std::strchr("cfT", arg[1]) != nullptr) {
            ++i;
        }
    }
    return found;
}

// An unknown command name (and a refused value of resize-pane) says first
// whether a server runs at all.
Outcome deferred_parse_error(const cli_args::ArgError& error, std::span<const std::string> top) {
    // An error that is not held is returned at once, without a connection attempt.
    bool held = error.kind() == cli_args::ErrorKind::InvalidSubcommand;
    if (!held && error.kind() == cli_args::ErrorKind::ValueValidation) {
        auto word = command_word(top);
        held = word && *word == "resize-pane";
    }
    if (!held) return std::unexpected(ExitFailure::from_parser_error(error));
    auto words = socket_words(top);
    if (words.invalid) return std::unexpected(ExitFailure::from_parser_error(error));
    auto socket = client::resolve_socket_path(words.name, words.path);
    if (!socket) return std::unexpected(ExitFailure::from_client(socket.error()));
    // The connection is just a probe and starts no server. If it fails, that failure is reported
    // in place of the parse error; if it succeeds, the parse error is returned after all.
    auto connection = client::connect(*socket);
    if (!connection) return std::unexpected(ExitFailure::from_client_connect(*socket, connection.error()));
    return std::unexpected(ExitFailure::from_parser_error(error));
}

}  // namespace

std::string usage_text(bool with_h) {
    return std::string("usage: zenk [-2CD") + (with_h ? "h" : "") +
           "lNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
           "            [-S socket-path] [-T features] [command [flags]]";
}

// An empty result means no objection: either the options ran out or a word was reached that ends
// them, and the full parser takes over.
std::optional<ExitFailure> top_level_parse_failure(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg == "-" || arg == "--" || arg[0] != '-') return std::nullopt;
        if (arg.size() >= 3 && arg[1] == '-') return usage_failure(false, 1);
        const char c = arg[1];
        if (c == 'h') return usage_failure(true, 0);
        if (is_flag(c)) {
            // Help is given if h directly follows the leading flags, as in "-2h". In "-2xh" the x
            // comes first and is reported as unknown, and in "-2Lh" the scan stops at L because
            // the rest is its value.
            std::size_t j = 2;
            while (j < arg.size() && is_flag(arg[j])) ++j;
            if (j < arg.size() && arg[j] == 'h') return usage_failure(true, 0);
            for (j = 2; j < arg.size(); ++j) {
                if (is_flag(arg[j])) continue;
                if (takes_value_or_v(arg[j])) break;
                return unknown_option(static_cast<unsigned char>(arg[j]));
            }
            continue;
        }
        if (takes_value_or_v(c)) {
            // A value letter standing alone uses up the next word, so in "-f -x" the "-x" is a
            // file name and not an unknown option.
            if (arg.size() == 2 && c != 'V') ++i;
            continue;
        }
        return unknown_option(static_cast<unsigned char>(c));
    }
    return std::nullopt;
}

bool infer_client_utf8_from_env() {
    // The variable's presence is enough, even with an empty value.
    if (std::getenv("ZENK") != nullptr) return true;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable with a value decides alone: LC_ALL=C gives false even when LANG is
        // en_US.UTF-8. Empty ones count as unset.
        if (value == nullptr || *value == '\0') continue;
        std::string folded = text::decode_utf8_lossy(value);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded.find("utf-8") != std::string::npos || folded.find("utf8") != std::string::npos;
    }
    return false;
}

Outcome run(std::span<const std::string> arguments) {
    // The hand-written checks work without the program name, while cli_args::parse below gets the
    // full list. The test for empty is needed because subspan(1) on an empty span is undefined.
    const auto top = arguments.empty() ? arguments : arguments.subspan(1);
    if (auto failure = top_level_parse_failure(top)) return std::unexpected(std::move(*failure));
    auto diagnosis = diagnose::parse_invocation(top);
    if (auto* failure = std::get_if<ExitFailure>(&diagnosis)) return std::unexpected(std::move(*failure));
    if (const auto* invocation = std::get_if<diagnose::Invocation>(&diagnosis)) return diagnose::run(*invocation);

    auto parsed = cli_args::parse(arguments);
    if (!parsed) return deferred_parse_error(parsed.error(), top);
    cli_args::Cli cli = std::move(*parsed);
    // The environment can turn UTF-8 on but doesn't turn off what an option has set.
    if (infer_client_utf8_from_env()) cli.utf8 = true;

    const bool has_command = cli.first_command.has_value();
    // A shell command and no-fork mode each replace the command queue, so a command beside them is
    // a usage error.
    if ((cli.shell_command || cli.no_fork) && has_command) return std::unexpected(usage_failure(true, 1));

    auto [server_config, auto_start] = startup_config_from_cli(cli);
    auto socket = client::resolve_socket_path(cli.socket_name, cli.socket_path);
    if (!socket) return std::unexpected(ExitFailure::from_client(socket.error()));
    StartupOptions options{std::move(auto_start), cli.no_start_server};

    if (cli.shell_command) return run_shell_startup(*socket, std::move(options), *cli.shell_command, cli.login_shell);
    if (cli.no_fork) return run_foreground_server(*socket, std::move(server_config));
    if (cli.control_mode != 0) return run_control_mode(cli, *socket, std::move(options));
    // Built before the next line, which moves cli away.
    const proto::ClientTerminalContext terminal = client_terminal_context_from_cli(cli);
    return dispatch_command_queue(std::move(cli).into_command_queue(), *socket, options, terminal);
}

}  // namespace zenk::cli
