// Reading X10 and SGR mouse reports.
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::mouse {

namespace mouse_decode_detail {

using Kind = MouseDecodeResult::Kind;

constexpr char kEsc = 0x1b;
constexpr std::size_t kX10Length = 6;
constexpr std::size_t kMaxDigits = 5;  // 65535

MouseDecodeResult result(Kind kind, std::size_t consumed = 0) { return MouseDecodeResult{kind, consumed, {}}; }

MouseDecodeResult decode_x10(std::string_view bytes) {
    if (bytes.size() < kX10Length) return result(Kind::Incomplete);
    const auto b = static_cast<unsigned char>(bytes[3]);
    const auto x = static_cast<unsigned char>(bytes[4]);
    const auto y = static_cast<unsigned char>(bytes[5]);
    if (b < 0x20 || x < 0x21 || y < 0x21) return result(Kind::Discard, kX10Length);
    MouseDecodeResult out = result(Kind::Mouse, kX10Length);
    out.event.report_kind = ' ';
    out.event.button = static_cast<std::uint16_t>(b - 32);
    out.event.x = static_cast<std::uint16_t>(x - 33);
    out.event.y = static_cast<std::uint16_t>(y - 33);
    return out;
}

// Reads ESC [ < b ; x ; y followed by M or m into `out`.
void decode_sgr(std::string_view bytes, MouseDecodeResult& out) {
    std::uint32_t numbers[3] = {0, 0, 0};
    std::size_t field = 0, digits = 0;
    const char* p = bytes.data();
    for (std::size_t at = 3; at < bytes.size(); ++at) {
        const char c = p[at];
        const unsigned digit = static_cast<unsigned char>(c) - '0';
        if (digit <= 9) {
            numbers[field] = numbers[field] * 10 + digit;
            if (++digits > kMaxDigits || numbers[field] > 0xFFFF) {
                out.kind = Kind::NotMouse;
                return;
            }
            continue;
        }
        // Every number has a digit, and only the third ends the report.
        if (digits == 0) {
            out.kind = Kind::NotMouse;
            return;
        }
        if (c == ';' && field < 2) {
            ++field;
            digits = 0;
            continue;
        }
        if ((c != 'M' && c != 'm') || field != 2) {
            out.kind = Kind::NotMouse;
            return;
        }
        out.consumed = at + 1;
        const std::uint32_t b = numbers[0], x = numbers[1], y = numbers[2];
        if (x == 0 || y == 0 || (c == 'm' && (b & 0xc2) == 0x40)) {
            out.kind = Kind::Discard;
            return;
        }
        out.kind = Kind::Mouse;
        out.event.report_kind = c;
        out.event.button = static_cast<std::uint16_t>(c == 'm' ? 3 : b);
        out.event.raw_button = static_cast<std::uint16_t>(b);
        out.event.x = static_cast<std::uint16_t>(x - 1);
        out.event.y = static_cast<std::uint16_t>(y - 1);
        return;
    }
    out.kind = Kind::Incomplete;
}

}  // namespace mouse_decode_detail

using namespace mouse_decode_detail;

MouseDecodeResult decode_mouse(std::string_view bytes, const std::optional<MouseEvent>& previous) {
    if (bytes.empty() || bytes[0] != kEsc) return result(Kind::NotMouse);
    if (bytes.size() == 1) return result(Kind::Incomplete);
    if (bytes[1] != '[') return result(Kind::NotMouse);
    if (bytes.size() == 2) return result(Kind::Incomplete);
    MouseDecodeResult out;
    if (bytes[2] == '<') {
        decode_sgr(bytes, out);
    } else if (bytes[2] == 'M') {
        out = decode_x10(bytes);
    } else {
        return result(Kind::NotMouse);
    }
    if (out.kind == Kind::Mouse && previous) {
        out.event.last_button = previous->button;
        out.event.last_x = previous->x;
        out.event.last_y = previous->y;
    }
    return out;
}

}  // namespace zenk::core::mouse
