/*
 * Answers the diagnose command, which reports on the build, the terminal, the configuration paths
 * and the socket path. parse_invocation first decides from the raw arguments whether the command
 * is meant at all, collecting the global options before it on the way. run then fills one Report
 * from those options and the environment, and either human or json turns it into text for standard
 * output. Paths pass through redact_path before they enter the Report, so neither renderer has to
 * shorten them itself.
 */
#include "zenk/cli/diagnose.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

#include "zenk/client/connection.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli::diagnose {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVersion = "0.2.0";

#if defined(__linux__)
constexpr std::string_view kOsName = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOsName = "macos";
#else
constexpr std::string_view kOsName = "unknown";
#endif

#if defined(__x86_64__)
// Like the system name above, this is fixed when the binary is built, so it names the build target
// and not the machine the binary happens to run on.
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArch = "x86";
#elif defined(__arm__)
constexpr std::string_view kArch = "arm";
#else
constexpr std::string_view kArch = "unknown";
#endif

// Holds ready text, with placeholders such as "unset" or "unknown" already filled in, so that both
// renderers print the same facts without reading the environment themselves.
struct Report {
    std::string version, os_name, arch, os_version, terminal_host, term, term_program, shell, config_mode;
    std::vector<std::string> config_paths;
    std::string socket_path, conpty;
    // Free of exact duplicates: -T entries come first in the order given, and "256" is appended
    // for -2 unless it is already there.
    std::vector<std::string> terminal_features;
    std::string osc52;
};

// Keeps the first occurrence and its position, so the order of the list is the order in which
// texts were first seen. The comparison is exact and case counts.
void push_unique(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// Compares as paths and not as text, so "/etc//zenk.conf" counts as "/etc/zenk.conf". The file
// system is not consulted, hence two names for one file through a link both stay.
void push_unique_path(std::vector<std::string>& list, const fs::path& path) {
    for (const auto& existing : list) {
        if (fs::path(existing) == path) return;
    }
    list.push_back(path.string());
}

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale
// and UTF-8 sequences survive.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Cuts white space at both ends. For "  256 " first is 2 and last is 4, which gives a length of 3
// and "256"; a text of nothing but spaces gives an empty string.
std::string trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return std::string(text.substr(first, last - first + 1));
}

// Treats an empty variable like an absent one. The pointer refers to the environment itself, so it
// is not to be freed and may go stale if the environment changes.
const char* nonempty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// `under` as a component prefix of `path`: the rest, else none.
std::optional<fs::path> relative_under(const fs::path& path, const char* under) {
    // Lets callers pass the result of nonempty_env straight in: a variable that is not set simply
    // matches nothing.
    if (under == nullptr) return std::nullopt;
    const fs::path base(under);
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator
        // Whole components must match, so "/home/user2" is not taken to lie under "/home/user", as
        // a plain text prefix test would have it.
        if (p == path.end() || *p != *b) return std::nullopt;
    }
    // An empty rest means the path is the base itself, which differs from no result at all;
    // redact_path relies on that to print a bare "~".
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

std::string os_version() {
    // The shell runs uname with its input and error output tied to /dev/null, so it can neither
    // consume the user's input nor write into the report.
    FILE* pipe = ::popen("uname -sr </dev/null 2>/dev/null", "r");
    if (pipe == nullptr) return "unknown";
    std::string out;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The status is known only after the pipe is closed. Output from a command that failed or was
    // killed is dropped in favour of "unknown".
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "unknown";
    std::string version = trim(text::decode_utf8_lossy(out));
    return version.empty() ? "unknown" : version;
}

// Guesses from names alone and asks the terminal nothing. It reads terminal_features, term and
// term_program, so run must fill those three first.
bool osc52_advertised(const Report& report) {
    for (const auto& feature : report.terminal_features) {
        if (ascii_lower(feature) == "clipboard") return true;
    }
    const std::string& term = report.term;
    // A prefix test, so TERM=xterm-256color matches through "xterm". The case must match here,
    // unlike for the feature names and the program name.
    for (std::string_view prefix : {"xterm", "screen", "foot", "iterm"}) {
        if (term.starts_with(prefix)) return true;
    }
    if (term.find("mintty") != std::string::npos) return true;
    const std::string program = ascii_lower(report.term_program);
    return program == "iterm.app" || program == "mintty";
}

std::string human(const Report& r) {
    std::string out = "zenk diagnose\n";
    out += "version: " + r.version + "\n";
    out += "os: " + r.os_name + " (" + r.arch + ")\n";
    out += "os_version: " + r.os_version + "\n";
    out += "terminal_host: " + r.terminal_host + "\n";
    out += "term: " + r.term + "\n";
    out += "term_program: " + r.term_program + "\n";
    out += "shell: " + r.shell + "\n";
    out += "socket_path: " + r.socket_path + "\n";
    out += "config_mode: " + r.config_mode + "\n";
    out += "config_paths:\n";
    for (const auto& path : r.config_paths) out += "  - " + path + "\n";
    out += "capabilities:\n";
    out += "  conpty: " + r.conpty + "\n";
    out += "  osc52: " + r.osc52 + "\n";
    // Features are joined as "256,clipboard", with "none" standing for an empty list; the JSON
    // form shows an empty array instead.
    std::string features;
    for (const auto& feature : r.terminal_features) features += (features.empty() ? "" : ",") + feature;
    out += "  terminal_features: " + (features.empty() ? std::string("none") : features) + "\n";
    out += "privacy: environment values are summarized or redacted\n";
    return out;
}

std::string json(const Report& r) {
    // The value must already be JSON text, since only the key is quoted here. That is what lets
    // the same helper take strings, arrays and nested objects.
    auto member = [](std::string_view key, const std::string& value) { return json_string(key) + ": " + value; };
    std::string out = "{\n";
    out += "  " + member("version", json_string(r.version)) + ",\n";
    out += "  " + member("os", "{" + member("name", json_string(r.os_name)) + ", " + member("arch", json_string(r.arch)) +
                                   ", " + member("version", json_string(r.os_version)) + "}") + ",\n";
    out += "  " + member("terminal", "{" + member("host", json_string(r.terminal_host)) + ", " +
                                         member("term", json_string(r.term)) + ", " +
                                         member("term_program", json_string(r.term_program)) + "}") + ",\n";
    out += "  " + member("shell", json_string(r.shell)) + ",\n";
    out += "  " + member("socket_path", json_string(r.socket_path)) + ",\n";
    out += "  " + member("config", "{" + member("mode", json_string(r.config_mode)) + ", " +
                                       member("paths", json_array(r.config_paths)) + "}") + ",\n";
    out += "  " + member("capabilities", "{" + member("conpty", json_string(r.conpty)) + ", " +
                                             member("osc52", json_string(r.osc52)) + ", " +
                                             member("terminal_features", json_array(r.terminal_features)) + "}") +
           ",\n";
    // The last member, so no comma follows it; a member added after this one needs a comma here or
    // the output stops being valid JSON.
    out += "  " + member("privacy", "{" + member("environment_values", json_string("summarized-or-redacted")) + "}") +
           "\n";
    out += "}\n";
    return out;
}

// Writes straight to the descriptor and loops because write may accept only part of the text, for
// example when standard output is a pipe.
Outcome write_report(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A reader that closed the pipe early, as head does, has what it wanted, so this
            // counts as success. The error is seen here only if SIGPIPE does not end the process
            // first.
            if (errno == EPIPE) return 0;
            return fail(std::strerror(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// Absent, empty and invalid UTF-8 values all become "unset", the word run compares against when it
// picks the terminal host.
std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return "unset";
    return value;
}

// Hides the home directory: with HOME=/home/user, "/home/user/.zenk.conf" becomes "~/.zenk.conf".
// HOME is tried before USERPROFILE, and a path under neither is returned unchanged.
std::string redact_path(const std::string& path) {
    const fs::path p(path);
    for (const char* home : {nonempty_env("HOME"), nonempty_env("USERPROFILE")}) {
        if (auto rest = relative_under(p, home)) {
            if (rest->empty()) return "~";
            return "~/" + rest->string();
        }
    }
    return path;
}

// Quotes and escapes a text. Decoding first replaces malformed bytes, so the result is valid UTF-8
// whatever came in. Going byte by byte is sound because no byte of a multi-byte sequence can equal
// a quote, a backslash or an ASCII control.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    const std::string decoded = text::decode_utf8_lossy(text);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(decoded[i]);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else if (c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(decoded[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(decoded[i + 1]));
            out += code;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + json_string(texts[i]);
    return out + "]";
}

// Splits at commas, trims and drops empty pieces: "256, clipboard,,256" adds "256" and
// "clipboard". Without a further comma the end of the text serves as one, so start moves past the
// size and the loop ends.
void push_terminal_features(std::vector<std::string>& features, std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string piece = trim(text.substr(start, comma - start));
        if (!piece.empty()) push_unique(features, std::move(piece));
        start = comma + 1;
    }
}

// Works in two passes: the first walks the global options up to the command word, the second
// checks what follows diagnose. Until that word is found any doubt yields NotDiagnose, never an
// error; afterwards a bad argument is a failure.
std::variant<NotDiagnose, Invocation, ExitFailure> parse_invocation(std::span<const std::string> args) {
    TopLevelPrefix prefix;
    std::optional<std::size_t> command;
    for (std::size_t i = 0; i < args.size() && !command; ++i) {
        const std::string& arg = args[i];
        if (!text::is_valid_utf8(arg)) return NotDiagnose{};
        const bool next = i + 1 < args.size();
        if (arg.size() == 2) {
            if (arg == "--") {
                if (!next) return NotDiagnose{};
                // After "--" the next word is the command even if it begins with a dash.
                command = i + 1;
            } else if (arg[0] != '-') {
                command = i;
            } else if (arg == "-2") {
                prefix.assume_256_colors = true;
            } else if (arg == "-u") {
                prefix.utf8 = true;
            } else if (arg == "-C" || arg == "-D" || arg == "-N" || arg == "-l" || arg == "-v") {
            } else if (arg == "-L" || arg == "-S") {
                auto& slot = arg == "-L" ? prefix.socket_name : prefix.socket_path;
                // The last use wins. With no value following, the slot is cleared and the index
                // runs past the end, so no command is found and the result is NotDiagnose.
                slot = next ? std::optional(args[i + 1]) : std::nullopt;
                ++i;
            } else if (arg == "-f") {
                if (next) prefix.config_files.push_back(args[i + 1]);
                ++i;
            } else if (arg == "-T") {
                // A value that is not valid UTF-8 is skipped silently, but its position is still
                // consumed so that it cannot be mistaken for the command.
                if (next && text::is_valid_utf8(args[i + 1])) push_terminal_features(prefix.terminal_features, args[i + 1]);
                ++i;
            } else {
                command = i;
            }
        } else if (arg.empty() || arg == "-" || arg[0] != '-') {
            command = i;
        } else if (arg.starts_with("-L") || arg.starts_with("-S")) {
            (arg[1] == 'L' ? prefix.socket_name : prefix.socket_path) = arg.substr(2);
        } else if (arg.starts_with("-f")) {
            prefix.config_files.push_back(arg.substr(2));
        } else if (arg.starts_with("-T")) {
            push_terminal_features(prefix.terminal_features, std::string_view(arg).substr(2));
        } else if (arg.starts_with("--")) {
            // Reached by long options of more than two characters. They are taken as the command
            // word, which cannot equal "diagnose", so the result is NotDiagnose.
            command = i;
        } else if (arg.find_first_not_of("2CDNluv", 1) == std::string::npos) {
            // A cluster of flags without values, such as "-2u", which sets both fields. A letter
            // that takes a value, as in "-2Lname", fails the test above and ends the scan.
            if (arg.find('2') != std::string::npos) prefix.assume_256_colors = true;
            if (arg.find('u') != std::string::npos) prefix.utf8 = true;
        } else {
            command = i;
        }
    }
    if (!command || *command >= args.size() || args[*command] != "diagnose") return NotDiagnose{};

    std::optional<bool> json;
    for (std::size_t i = *command + 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--human" || arg == "--json") {
            const bool wants_json = arg == "--json";
            // Repeating the same format is accepted; only a mix of the two is refused.
            if (json && *json != wants_json) {
                return ExitFailure::error("zenk diagnose: choose only one of --human or --json");
            }
            json = wants_json;
        } else if (arg == "--help") {
            // Help leaves through the failure type with status 0. Arguments are checked from left
            // to right, so an error before --help is reported instead of the usage.
            return ExitFailure{"usage: zenk diagnose [--human|--json]", 0, false};
        } else if (!text::is_valid_utf8(arg)) {
            return ExitFailure::error("zenk diagnose: arguments must be valid UTF-8");
        } else {
            return ExitFailure::error("zenk diagnose: unknown argument '" + arg + "'");
        }
    }
    return Invocation{std::move(prefix), json.value_or(false)};
}

Outcome run(const Invocation& invocation) {
    const auto& prefix = invocation.prefix;
    // Resolved before anything is gathered, so a bad socket choice ends the command without
    // output.
    auto socket = client::resolve_socket_path(prefix.socket_name, prefix.socket_path);
    if (!socket) return std::unexpected(ExitFailure::from_client(socket.error()));

    Report report;
    report.terminal_features = prefix.terminal_features;
    if (prefix.assume_256_colors) push_unique(report.terminal_features, "256");
    report.term = env_value("TERM");
    report.term_program = env_value("TERM_PROGRAM");
    // The mere presence of WT_SESSION decides, even with an empty value, and it outranks
    // TERM_PROGRAM, which outranks TERM.
    if (std::getenv("WT_SESSION") != nullptr) {
        report.terminal_host = "windows-terminal";
    } else if (report.term_program != "unset") {
        report.terminal_host = report.term_program;
    } else if (report.term != "unset") {
        report.terminal_host = report.term;
    } else {
        report.terminal_host = "unknown";
    }
    std::vector<std::string> paths;
    if (!prefix.config_files.empty()) {
        report.config_mode = "custom";
        // Files given with -f replace the default locations altogether and are listed as given,
        // repeats included.
        paths = prefix.config_files;
    } else {
        report.config_mode = "default";
        push_unique_path(paths, "/etc/zenk.conf");
        const char* home = nonempty_env("HOME");
        if (home != nullptr) push_unique_path(paths, fs::path(home) / ".zenk.conf");
        // With XDG_CONFIG_HOME set to $HOME/.config this is the same path as the one added next,
        // which push_unique_path then leaves out.
        if (const char* xdg = nonempty_env("XDG_CONFIG_HOME")) push_unique_path(paths, fs::path(xdg) / "zenk/zenk.conf");
        if (home != nullptr) push_unique_path(paths, fs::path(home) / ".config/zenk/zenk.conf");
    }
    // Shortened only now, after duplicates were compared on the full paths.
    for (const auto& path : paths) report.config_paths.push_back(redact_path(path));
    report.osc52 = osc52_advertised(report) ? "available-when-requested" : "not-advertised";
    report.version = kVersion;
    report.os_name = kOsName;
    report.arch = kArch;
    report.conpty = "not-applicable";
    report.os_version = os_version();
    report.shell = env_value("SHELL");
    report.socket_path = redact_path(*socket);
    return write_report(invocation.json ? json(report) : human(report));
}

}  // namespace zenk::cli::diagnose
