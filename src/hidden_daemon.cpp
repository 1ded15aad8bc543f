/*
 * Turns the arguments after the mode word into a HiddenDaemonArgs, builds a server configuration
 * from it and runs the server. Parsing walks a span that shrinks from the front: the loop takes
 * off a flag, then parse_internal_flag takes off that flag's value if it has one, so both share
 * one position. The first error ends the parse, and run_hidden_daemon_mode prints it and returns 1
 * before it builds a configuration.
 */
#include "hidden_daemon.hpp"

#include <cstdio>

#include "zenk/server/daemon_config.hpp"
#include "zenk/server/server_daemon.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk {

namespace {

// A bare "--" is long enough to count as a flag and ends up reported as an unexpected argument;
// "-" does not count, so it can be a socket path.
bool looks_like_flag(const std::string& arg) { return arg.size() >= 2 && arg.starts_with("--"); }

// One flag, which may take the next argument as its value.
std::expected<void, std::string> parse_internal_flag(const std::string& flag, std::span<const std::string>& rest,
                                                     HiddenDaemonArgs& out) {
    // Checked before any comparison because the last error below quotes the flag. Values are not
    // checked, so a path may hold any bytes.
    if (!text::is_valid_utf8(flag)) {
        return std::unexpected("invalid UTF-8 in hidden daemon flag");
    }
    auto take_value = [&rest]() -> std::optional<std::string> {
        if (rest.empty()) {
            return std::nullopt;
        }
        // Taken without asking whether it looks like a flag: "--config-file --b" names the file
        // "--b".
        std::string value = rest.front();
        rest = rest.subspan(1);
        return value;
    };
    if (flag == "--config-file") {
        auto path = take_value();
        if (!path) {
            return std::unexpected("--config-file requires a path");
        }
        // Only catches the default coming first; the opposite order is refused under
        // "--config-default" with another message. An earlier Files selection passes, so repeated
        // files add up in order.
        if (out.selection == HiddenDaemonArgs::Selection::Default) {
            return std::unexpected("--config-file conflicts with --config-default");
        }
        out.selection = HiddenDaemonArgs::Selection::Files;
        out.files.push_back(std::move(*path));
        return {};
    }
    if (flag == "--config-default") {
        if (out.selection != HiddenDaemonArgs::Selection::None) {
            return std::unexpected("duplicate hidden daemon config selection");
        }
        out.selection = HiddenDaemonArgs::Selection::Default;
        return {};
    }
    if (flag == "--config-quiet") {
        out.quiet = true;
        return {};
    }
    if (flag == "--config-cwd") {
        auto path = take_value();
        if (!path) {
            return std::unexpected("--config-cwd requires a path");
        }
        out.cwd = std::move(*path);
        return {};
    }
    return std::unexpected("unexpected hidden daemon argument '" + flag + "'");
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

}  // namespace

std::expected<HiddenDaemonArgs, std::string> parse_hidden_daemon_args(std::span<const std::string> args) {
    HiddenDaemonArgs out;
    if (!args.empty() && !looks_like_flag(args.front())) {
        out.socket_path = args.front();  // any bytes, also "" or "-"
        args = args.subspan(1);
    }
    while (!args.empty()) {
        // Refers to the caller's string, not to the span, so it stays valid when the span moves
        // on.
        const std::string& flag = args.front();
        args = args.subspan(1);
        if (!looks_like_flag(flag)) {
            return std::unexpected("unexpected extra arguments for hidden daemon mode");
        }
        if (auto parsed = parse_internal_flag(flag, args, out); !parsed) {
            return std::unexpected(parsed.error());
        }
    }
    return out;
}

int run_hidden_daemon_mode(std::span<const std::string> args) {
    auto parsed = parse_hidden_daemon_args(args);
    if (!parsed) {
        return fail(parsed.error());
    }
    server::DaemonConfig config;
    // Tests whether a path was given, not whether it is empty: an explicit "" does not select the
    // default path.
    if (parsed->socket_path) {
        config = server::DaemonConfig::for_socket_path(*parsed->socket_path);
    } else {
        auto defaulted = server::DaemonConfig::with_default_socket_path();
        if (!defaulted) {
            return fail(defaulted.error().message());
        }
        config = std::move(*defaulted);
    }
    switch (parsed->selection) {
        case HiddenDaemonArgs::Selection::None:
            break;
        case HiddenDaemonArgs::Selection::Default:
            config = std::move(config).with_default_config_load(parsed->quiet, parsed->cwd);
            break;
        case HiddenDaemonArgs::Selection::Files:
            config = std::move(config).with_config_files(parsed->files, parsed->quiet, parsed->cwd);
            break;
    }
    auto served = server::run_daemon(std::move(config));
    if (!served) {
        return fail(served.error().message());
    }
    return 0;
}

}  // namespace zenk
