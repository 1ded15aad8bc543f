// The console writer: every line corvane prints goes through here.
//
// Text may carry ANSI styles (the `style` constants). They reach the stream
// only when it should show them: never when NO_COLOR is set and not empty;
// always when CLICOLOR_FORCE is set to anything but "0"; never when CLICOLOR
// is "0"; otherwise only on a terminal that is not TERM=dumb (or with
// CLICOLOR set, or under CI). Otherwise escape sequences are stripped.
//
// A broken pipe is no error: the write is dropped quietly (SIGPIPE is
// ignored by the program). Any other failure to write standard output ends
// the process with "failed printing to stdout: {}" on standard error and
// status 1; a failure to write standard error is ignored.
//
// Safe from any thread; each call writes its text in one piece.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::output {

enum class Stream { Stdout, Stderr };

namespace style {
inline constexpr std::string_view bold = "\x1b[1m";
inline constexpr std::string_view dimmed = "\x1b[2m";
inline constexpr std::string_view underline = "\x1b[4m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view blue = "\x1b[34m";
inline constexpr std::string_view magenta = "\x1b[35m";
inline constexpr std::string_view reset = "\x1b[0m";
}  // namespace style

// `text` between `style` and a reset.
std::string styled(std::string_view text, std::string_view style);

// The environment that decides styling.
struct StyleEnv {
    std::optional<std::string> no_color = {};
    std::optional<std::string> clicolor = {};
    std::optional<std::string> clicolor_force = {};
    std::optional<std::string> term = {};
    std::optional<std::string> ci = {};

    static StyleEnv from_process();
};

// Whether a stream shows styles (the rules above).
bool should_style(const StyleEnv& env, bool is_terminal);

// `text` without its escape sequences (CSI such as colours, and OSC such as
// hyperlinks).
std::string strip_styles(std::string_view text);

// Whether styles reach `stream`; decided once per process.
bool styles_enabled(Stream stream);

// Writes to standard output / standard error, styles kept or stripped.
void print(std::string_view text);
void eprint(std::string_view text);
void write(Stream stream, std::string_view text);

// Writes bytes unchanged, with the same failure rules.
void write_raw(Stream stream, std::string_view bytes);

}  // namespace corvane::output
