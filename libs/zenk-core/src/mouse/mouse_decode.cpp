// Reading X10 mouse reports and the bytes that are no SGR report (SGR
// reports are read inline, in the header).
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::mouse::mouse_decode_detail {

namespace {

using Kind = MouseDecodeResult::Kind;

constexpr char kEsc = 0x1b;
constexpr std::size_t kX10Length = 6;

// ESC [ M and its three bytes.
void read_x10(std::string_view bytes, MouseDecodeResult& out) {
    // By now read_other has matched ESC [ M. A shorter input leaves consumed and the event
    // untouched and asks for more bytes.
    if (bytes.size() < kX10Length) {
        out.kind = Kind::Incomplete;
        return;
    }
    const auto b = static_cast<unsigned char>(bytes[3]);
    const auto x = static_cast<unsigned char>(bytes[4]);
    const auto y = static_cast<unsigned char>(bytes[5]);
    // Set before the range check, so a discarded report also counts its six bytes.
    out.consumed = kX10Length;
    // Below these bounds the subtractions would go negative and wrap in 16 bits. At the bounds
    // they give 0: 0x20 - 32 for the button, 0x21 - 33 for a coordinate.
    if (b < 0x20 || x < 0x21 || y < 0x21) {
        out.kind = Kind::Discard;
        return;
    }
    out.kind = Kind::Mouse;
    out.event.report_kind = ' ';
    out.event.button = static_cast<std::uint16_t>(b - 32);
    out.event.x = static_cast<std::uint16_t>(x - 33);
    out.event.y = static_cast<std::uint16_t>(y - 33);
}

}  // namespace

// The length tests come before the byte they guard is read. ESC alone and ESC [ are Incomplete,
// since a report may still follow.
void read_other(std::string_view bytes, MouseDecodeResult& out) {
    if (bytes.empty() || bytes[0] != kEsc) {
        out.kind = Kind::NotMouse;
    } else if (bytes.size() == 1) {
        out.kind = Kind::Incomplete;
    } else if (bytes[1] != '[') {
        out.kind = Kind::NotMouse;
    } else if (bytes.size() == 2) {
        out.kind = Kind::Incomplete;
    } else if (bytes[2] == '<') {
        read_sgr(bytes, out);
    } else if (bytes[2] == 'M') {
        read_x10(bytes, out);
    } else {
        out.kind = Kind::NotMouse;
    }
}

}  // namespace zenk::core::mouse::mouse_decode_detail
