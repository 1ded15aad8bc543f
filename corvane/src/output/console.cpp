/*
 * Writes text to stdout and stderr, removing terminal escape sequences where styling is not
 * wanted. A call to write asks styles_enabled, which settles the question once per stream from the
 * environment and the terminal check, and then hands the bytes to write_raw. Each stream has one
 * process-wide state whose lock keeps a whole write together across threads. A broken pipe
 * silences the stream for good, while other write errors on stdout end the process.
 */
#include "corvane/output/console.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "zenk/text/os_error.hpp"

namespace corvane::output {

std::string styled(std::string_view text, std::string_view style) {
    std::string out;
    out.reserve(style.size() + text.size() + style::reset.size());
    out += style;
    out += text;
    out += style::reset;
    return out;
}

namespace {

// Keeps unset apart from set but empty, a difference should_style depends on.
std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

StyleEnv StyleEnv::from_process() {
    return StyleEnv{env_var("NO_COLOR"), env_var("CLICOLOR"), env_var("CLICOLOR_FORCE"),
                    env_var("TERM"), env_var("CI")};
}

// The order decides: a non-empty NO_COLOR beats everything, then CLICOLOR_FORCE, where even an
// empty value forces styles and only "0" does not. CLICOLOR=0 comes next, then the terminal check.
// On a terminal, a TERM other than "dumb", CLICOLOR or CI is enough.
bool should_style(const StyleEnv& env, bool is_terminal) {
    if (env.no_color && !env.no_color->empty()) return false;
    if (env.clicolor_force && *env.clicolor_force != "0") return true;
    if (env.clicolor && *env.clicolor == "0") return false;
    if (!is_terminal) return false;
    bool term_colours = env.term && *env.term != "dumb";
    bool clicolor_on = env.clicolor.has_value();
    return term_colours || clicolor_on || env.ci.has_value();
}

// "\x1b[1;31mred\x1b[0m" becomes "red". A sequence that never ends swallows the rest of the text;
// an ESC that is last or opens neither kind is kept.
std::string strip_styles(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x1b' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        char kind = text[i + 1];
        if (kind == '[') {
            // CSI: parameters and intermediates up to one final byte.
            std::size_t j = i + 2;
            while (j < text.size() && (static_cast<unsigned char>(text[j]) < 0x40 ||
                                       static_cast<unsigned char>(text[j]) > 0x7e)) {
                ++j;
            }
            i = j < text.size() ? j + 1 : j;
        } else if (kind == ']') {
            // OSC: up to BEL or ESC backslash.
            std::size_t j = i + 2;
            while (j < text.size() && text[j] != '\a' &&
                   !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\')) {
                ++j;
            }
            if (j >= text.size()) i = j;
            else i = text[j] == '\a' ? j + 1 : j + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

namespace {

struct StreamState {
    explicit StreamState(int stream_fd) : fd(stream_fd) {}
    int fd;
    std::mutex lock;
    bool broken = false;  // guarded by lock; set after a broken pipe
    std::once_flag decided;
    bool styled = false;
};

// Built on first use and shared by reference, as the mutex and once_flag cannot be copied.
StreamState& state(Stream stream) {
    static StreamState out{STDOUT_FILENO};
    static StreamState err{STDERR_FILENO};
    return stream == Stream::Stdout ? out : err;
}

// Runs while write_raw holds the stdout lock, so it writes to the descriptor directly and must not
// print to stdout again.
[[noreturn]] void stdout_failed(int error) {
    std::string message = "failed printing to stdout: " + zenk::text::os_error_message(error) + "\n";
    std::string_view rest = message;
    while (!rest.empty()) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Other threads may still run; leave without running destructors under them.
    std::_Exit(1);
}

}  // namespace

bool styles_enabled(Stream stream) {
    StreamState& s = state(stream);
    // Later changes to the environment have no effect. call_once also makes the flag visible to
    // other threads without the lock.
    std::call_once(s.decided, [&] { s.styled = should_style(StyleEnv::from_process(), ::isatty(s.fd) == 1); });
    return s.styled;
}

void write_raw(Stream stream, std::string_view bytes) {
    StreamState& s = state(stream);
    std::lock_guard guard(s.lock);
    if (s.broken) return;
    // write may take only part of the bytes, so the loop goes on with the rest under the same
    // lock.
    while (!bytes.empty()) {
        ssize_t n = ::write(s.fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int error = errno;
        if (error == EINTR) continue;
        if (error == EPIPE) {
            s.broken = true;
            return;
        }
        if (stream == Stream::Stdout) stdout_failed(error);
        return;
    }
}

// Each call is stripped by itself, so an escape sequence has to be whole within one text.
void write(Stream stream, std::string_view text) {
    if (styles_enabled(stream) || text.find('\x1b') == std::string_view::npos) {
        write_raw(stream, text);
    } else {
        write_raw(stream, strip_styles(text));
    }
}

void print(std::string_view text) { write(Stream::Stdout, text); }
void eprint(std::string_view text) { write(Stream::Stderr, text); }

}  // namespace corvane::output
