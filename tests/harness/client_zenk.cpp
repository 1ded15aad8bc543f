/*
 * Chooses the executable for one client command line, and falls back to the sanitized one whenever
 * a question can't be answered. The leading flags are parsed first; the command words after them
 * tell whether a server might be started, and the flags together with the environment give the
 * socket path. Only then is that socket tried with a real connect, so most of the choice is plain
 * string work on the arguments. Nothing is kept between calls except the path of the optimized
 * executable, which is read from the environment once.
 */
#include "harness/client_zenk.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zenk::e2e {

namespace {

// The first matching entry wins. The '=' has to follow the name directly, so "ZENK" does not match
// "ZENK_TMPDIR=/x". A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> env_value(const std::vector<std::string>& env, std::string_view name) {
    for (const std::string& entry : env) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> canonical(const std::string& path) {
    // With a null buffer realpath allocates the result, which is why it is freed below. It fails
    // for a path that does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The socket of a label: <ZENK_TMPDIR or /tmp>/zenk-<uid>/<label>.
std::optional<std::string> socket_for_label(const std::vector<std::string>& env, const std::string& label) {
    std::optional<std::string> base;
    // An unset, empty or unresolvable directory leaves base empty, and /tmp is tried next.
    if (auto tmpdir = env_value(env, "ZENK_TMPDIR"); tmpdir && !tmpdir->empty()) base = canonical(*tmpdir);
    if (!base) base = canonical("/tmp");
    if (!base) return std::nullopt;
    // The root directory already ends in a slash. For /tmp, uid 1000 and the label "default" the
    // result is /tmp/zenk-1000/default.
    if (base->empty() || base->back() != '/') *base += '/';
    return *base + "zenk-" + std::to_string(::getuid()) + "/" + label;
}

// The socket ZENK names (an attached client's pane): its first field, when
// the directory it lies in is a socket directory.
std::optional<std::string> socket_from_zenk_variable(const std::vector<std::string>& env) {
    auto value = env_value(env, "ZENK");
    if (!value || value->empty() || value->front() == ',') return std::nullopt;
    // For "/tmp/zenk-1000/default,42,0" the first field is the path, its parent is /tmp/zenk-1000,
    // and the last part "zenk-1000" passes the prefix check.
    std::string_view first = std::string_view(*value).substr(0, value->find(','));
    while (first.size() > 1 && first.back() == '/') first.remove_suffix(1);
    const std::size_t slash = first.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view parent = first.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    const std::size_t start = parent.rfind('/');
    std::string_view name = start == std::string_view::npos ? parent : parent.substr(start + 1);
    if (!name.starts_with("zenk-")) return std::nullopt;
    // The field is returned as it was written; trailing slashes were dropped only for the check.
    return std::string(value->substr(0, value->find(',')));
}

bool listening(const std::string& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero byte too, so one that fills the array exactly is
    // refused.
    if (socket_path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Non-blocking, so a server with a full backlog makes connect fail at once instead of holding
    // up the test. That counts as not listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

const char* optimized_client_zenk() {
    // Evaluated on the first call only; later changes to the variable are not seen. An empty value
    // counts as unset.
    static const char* const binary = [] {
        const char* named = std::getenv("ZENK_E2E_CLIENT_ZENK");
        return named != nullptr && *named != '\0' ? named : nullptr;
    }();
    return binary;
}

namespace {

// The client's leading flags, read as the client reads them, and where its
// command begins.
struct LeadingFlags {
    std::optional<std::string> label;  // -L
    std::optional<std::string> path;   // -S
    bool no_start = false;             // -N
    std::size_t command = 0;           // index of the first word after the flags
};

// Nothing when a flag is not known (or -D, a server of its own) or lacks its value.
std::optional<LeadingFlags> leading_flags(const std::vector<std::string>& args) {
    LeadingFlags flags;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() < 2 || word[0] != '-') break;
        // Flags may share a word: in "-NLfoo", N is noted and L takes the rest, "foo", as its
        // value.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const char flag = word[at];
            if (std::strchr("2Cluv", flag) != nullptr) continue;
            if (flag == 'N') {
                flags.no_start = true;
                continue;
            }
            if (std::strchr("cfLST", flag) == nullptr) return std::nullopt;
            std::string value;
            // The value is the rest of the word or, when nothing is left, the next word, which is
            // then skipped as well. Values of c, f and T are read only so that they are not taken
            // for the command.
            if (at + 1 < word.size()) {
                value = word.substr(at + 1);
            } else if (++i < args.size()) {
                value = args[i];
            } else {
                return std::nullopt;
            }
            if (flag == 'L') flags.label = value;
            if (flag == 'S') flags.path = value;
            break;
        }
    }
    // Equals args.size() when no command follows the flags.
    flags.command = i;
    return flags;
}

}  // namespace

std::optional<ClientTarget> client_target(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    auto flags = leading_flags(args);
    if (!flags) return std::nullopt;
    // The order is the precedence: -S, then -L, then ZENK, then the default label. Each source is
    // asked only if the ones before it gave nothing.
    std::optional<std::string> socket = flags->path;
    if (!socket && flags->label) socket = socket_for_label(env, *flags->label);
    if (!socket) socket = socket_from_zenk_variable(env);
    if (!socket) socket = socket_for_label(env, "default");
    if (!socket) return std::nullopt;
    return ClientTarget{*socket, flags->no_start};
}

bool may_start_server(const std::vector<std::string>& args) {
    static constexpr std::string_view kNames[] = {"new-session", "start-server", "attach-session", "source-file"};
    static constexpr std::string_view kAliases[] = {"new", "start", "attach", "source"};
    // Flags it cannot read: it may be anything.
    auto flags = leading_flags(args);
    if (!flags) return true;
    // No command is the default one, which makes a session.
    if (flags->command >= args.size()) return true;
    // Looks at every word, not just the first, so a starting command later in the line is found
    // too. An argument that happens to read "new" also counts.
    for (std::size_t i = flags->command; i < args.size(); ++i) {
        const std::string_view word = args[i];
        for (std::string_view alias : kAliases) {
            if (word == alias) return true;
        }
        for (std::string_view name : kNames) {
            // A prefix needs three letters: "sou" matches source-file, "so" does not. Aliases have
            // to match whole.
            if (word.size() >= 3 && name.starts_with(word)) return true;
        }
    }
    return false;
}

const char* client_zenk_for(const std::vector<std::string>& args, const std::vector<std::string>& env,
                            const char* sanitized) {
    const char* optimized = optimized_client_zenk();
    if (optimized == nullptr) return sanitized;
    if (may_start_server(args)) return sanitized;
    auto target = client_target(args, env);
    if (!target) return sanitized;
    // With -N no connect is made, as the client can't become a server whatever the socket says.
    if (target->no_start || listening(target->socket)) return optimized;
    return sanitized;
}

}  // namespace zenk::e2e
