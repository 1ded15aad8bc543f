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

MouseDecodeResult decode_sgr(std::string_view bytes) {
    std::uint32_t numbers[3] = {0, 0, 0};
    std::size_t field = 0, digits = 0;
    for (std::size_t at = 3; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c >= '0' && c <= '9') {
            if (++digits > kMaxDigits) return result(Kind::NotMouse);
            numbers[field] = numbers[field] * 10 + static_cast<unsigned>(c - '0');
            if (numbers[field] > 0xFFFF) return result(Kind::NotMouse);
            continue;
        }
        // Every number has a digit, and only the third ends the report.
        if (digits == 0) return result(Kind::NotMouse);
        if (c == ';' && field < 2) {
            ++field;
            digits = 0;
            continue;
        }
        if ((c != 'M' && c != 'm') || field != 2) return result(Kind::NotMouse);
        const std::size_t consumed = at + 1;
        const auto [b, x, y] = numbers;
        if (x == 0 || y == 0) return result(Kind::Discard, consumed);
        if (c == 'm' && (b & 0xc2) == 0x40) return result(Kind::Discard, consumed);
        MouseDecodeResult out = result(Kind::Mouse, consumed);
        out.event.report_kind = c;
        out.event.button = static_cast<std::uint16_t>(c == 'm' ? 3 : b);
        out.event.raw_button = static_cast<std::uint16_t>(b);
        out.event.x = static_cast<std::uint16_t>(x - 1);
        out.event.y = static_cast<std::uint16_t>(y - 1);
        return out;
    }
    return result(Kind::Incomplete);
}

}  // namespace mouse_decode_detail

using namespace mouse_decode_detail;

MouseDecodeResult decode_mouse(std::string_view bytes, const std::optional<MouseEvent>& previous) {
    if (bytes.empty() || bytes[0] != kEsc) return result(Kind::NotMouse);
    if (bytes.size() == 1) return result(Kind::Incomplete);
    if (bytes[1] != '[') return result(Kind::NotMouse);
    if (bytes.size() == 2) return result(Kind::Incomplete);
    MouseDecodeResult out;
    if (bytes[2] == 'M') {
        out = decode_x10(bytes);
    } else if (bytes[2] == '<') {
        out = decode_sgr(bytes);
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
