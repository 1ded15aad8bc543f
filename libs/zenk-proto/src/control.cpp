/*
 * Formats control lines as text: a percent keyword, space-separated fields and a closing newline.
 * Pane bytes pass through octal_escape before they join a line, while an exit reason is copied as
 * given.
 */
#include "zenk/proto/control.hpp"

#include "zenk/text/octal_escape.hpp"

namespace zenk::proto::control {

std::string octal_escape(ByteView bytes) {
    return text::octal_escape_unprintable({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::string format_guard_line(GuardKind kind, std::int64_t time, std::uint64_t number, std::uint8_t flags) {
    std::string_view name = kind == GuardKind::Begin ? "%begin " : kind == GuardKind::End ? "%end " : "%error ";
    std::string out(name);
    out += std::to_string(time);
    out += ' ';
    out += std::to_string(number);
    out += ' ';
    // std::to_string promotes the uint8_t to int, so flags of 1 print as the digit 1 and not as a
    // raw byte.
    out += std::to_string(flags);
    out += '\n';
    return out;
}

std::string format_output_line(PaneId pane, ByteView bytes) {
    return "%output " + to_string(pane) + " " + octal_escape(bytes) + "\n";
}

std::string format_extended_output_line(PaneId pane, std::uint64_t age_ms, ByteView bytes) {
    return "%extended-output " + to_string(pane) + " " + std::to_string(age_ms) + " : " + octal_escape(bytes) + "\n";
}

std::string format_pause_line(PaneId pane) { return "%pause " + to_string(pane) + "\n"; }

std::string format_continue_line(PaneId pane) { return "%continue " + to_string(pane) + "\n"; }

std::string format_exit_line(std::optional<std::string_view> reason) {
    // No reason and an empty reason differ: the first gives the bare keyword, the second leaves a
    // space after it.
    if (!reason) return "%exit\n";
    std::string out = "%exit ";
    out += *reason;
    out += '\n';
    return out;
}

}  // namespace zenk::proto::control
