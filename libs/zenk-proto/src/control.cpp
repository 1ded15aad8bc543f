#include "zenk/proto/control.hpp"

namespace zenk::proto::control {

std::string octal_escape(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            out += '\\';
            out += static_cast<char>('0' + ((byte >> 6) & 3));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
    }
    return out;
}

std::string format_guard_line(GuardKind kind, std::int64_t time, std::uint64_t number, std::uint8_t flags) {
    std::string_view name = kind == GuardKind::Begin ? "%begin " : kind == GuardKind::End ? "%end " : "%error ";
    std::string out(name);
    out += std::to_string(time);
    out += ' ';
    out += std::to_string(number);
    out += ' ';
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
    if (!reason) return "%exit\n";
    std::string out = "%exit ";
    out += *reason;
    out += '\n';
    return out;
}

}  // namespace zenk::proto::control
