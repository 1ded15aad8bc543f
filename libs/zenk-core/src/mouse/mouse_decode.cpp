// Reading X10 and SGR mouse reports.
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::mouse {

namespace mouse_decode_detail {

using Kind = MouseDecodeResult::Kind;

constexpr char kEsc = 0x1b;
constexpr std::size_t kX10Length = 6;
constexpr std::size_t kMaxDigits = 5;  // 65535

// The readers fill the caller's Report a field at a time (its reader takes
// it the same way), and report what they found with `found`.
void found(Report& out, Kind kind, std::size_t consumed = 0) {
    out.kind = kind;
    out.consumed = static_cast<std::uint8_t>(consumed);
}

// ESC [ M and its three bytes.
void decode_x10(std::string_view bytes, Report& out) {
    if (bytes.size() < kX10Length) return found(out, Kind::Incomplete);
    const auto b = static_cast<unsigned char>(bytes[3]);
    const auto x = static_cast<unsigned char>(bytes[4]);
    const auto y = static_cast<unsigned char>(bytes[5]);
    if (b < 0x20 || x < 0x21 || y < 0x21) return found(out, Kind::Discard, kX10Length);
    found(out, Kind::Mouse, kX10Length);
    out.report_kind = ' ';
    out.button = static_cast<std::uint16_t>(b - 32);
    out.x = static_cast<std::uint16_t>(x - 33);
    out.y = static_cast<std::uint16_t>(y - 33);
}

// ESC [ < b ; x ; y followed by M or m. Each number is read in a register of
// its own; the first byte that breaks the form decides, so a report that goes
// wrong is `NotMouse` as soon as that byte is seen.
void decode_sgr(std::string_view bytes, Report& out) {
    std::uint32_t numbers[3];
    const char* const p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 3;
    char c = 0;
    for (std::size_t field = 0; field < 3; ++field) {
        std::uint32_t value = 0;
        const std::size_t first = at;
        for (; at < size; ++at) {
            const unsigned digit = static_cast<unsigned char>(p[at]) - '0';
            if (digit > 9) break;
            value = value * 10 + digit;
            if (at - first >= kMaxDigits || value > 0xFFFF) return found(out, Kind::NotMouse);
        }
        if (at == size) return found(out, Kind::Incomplete);
        c = p[at++];
        // Every number has a digit; the first two end with ";", the third
        // ends the report.
        const bool fits = at - 1 != first && (field < 2 ? c == ';' : (c == 'M' || c == 'm'));
        if (!fits) return found(out, Kind::NotMouse);
        numbers[field] = value;
    }
    const std::uint32_t b = numbers[0], x = numbers[1], y = numbers[2];
    if (x == 0 || y == 0 || (c == 'm' && (b & 0xc2) == 0x40)) return found(out, Kind::Discard, at);
    found(out, Kind::Mouse, at);
    out.report_kind = c;
    out.button = static_cast<std::uint16_t>(c == 'm' ? 3 : b);
    out.raw_button = static_cast<std::uint16_t>(b);
    out.x = static_cast<std::uint16_t>(x - 1);
    out.y = static_cast<std::uint16_t>(y - 1);
}

void read_report(std::string_view bytes, Report& out) {
    if (bytes.empty() || bytes[0] != kEsc) return found(out, Kind::NotMouse);
    if (bytes.size() == 1) return found(out, Kind::Incomplete);
    if (bytes[1] != '[') return found(out, Kind::NotMouse);
    if (bytes.size() == 2) return found(out, Kind::Incomplete);
    if (bytes[2] == '<') return decode_sgr(bytes, out);
    if (bytes[2] == 'M') return decode_x10(bytes, out);
    found(out, Kind::NotMouse);
}

}  // namespace mouse_decode_detail

}  // namespace zenk::core::mouse
