// One mouse report from an attached client's terminal, and reading it from
// the front of the client's pending input: the X10 form ESC [ M followed by
// three bytes, and the SGR form ESC [ < b ; x ; y followed by M (press or
// motion) or m (release).
//
// Button codes: the low two bits with bits 6 and 7 (mask 0xc3)
// select the button (0-2 buttons 1-3, 3 none, 64 and 65 the wheel, 66 and 67
// buttons 6 and 7, 128-131 buttons 8-11), 0x20 marks motion, 4 Shift, 8 Meta
// and 16 Ctrl.
//
// `decode_mouse` never fails: what is no report is `NotMouse`, a report that
// means nothing (a coordinate 0, a byte of an X10 report below its range, a
// wheel release) is `Discard` with its length, and `Incomplete` is answered
// only for bytes that more bytes can still make a report. An SGR report holds
// digits, ";" and its final byte only, with numbers of at most five digits
// and at most 65535; anything else there is `NotMouse`.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::core::mouse {

struct MouseEvent {
    char report_kind = ' ';           // 'M' SGR press or motion, 'm' SGR release, ' ' X10
    std::uint16_t button = 0;         // X10: byte - 32; SGR M: b; SGR m: 3
    std::uint16_t last_button = 0;    // button of the client's previous event, 0 without one
    std::uint16_t x = 0, y = 0;       // 0-based column and row on the client's terminal
    std::uint16_t last_x = 0, last_y = 0;
    std::uint16_t raw_button = 0;     // the SGR b as received; 0 for X10
    bool ignored = false;

    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct MouseDecodeResult {
    enum class Kind : std::uint8_t { NotMouse, Incomplete, Discard, Mouse };

    Kind kind = Kind::NotMouse;
    std::size_t consumed = 0;  // Discard and Mouse
    MouseEvent event;          // Mouse

    friend bool operator==(const MouseDecodeResult&, const MouseDecodeResult&) = default;
};

namespace mouse_decode_detail {

// SGR reports, the form nearly every terminal sends, are read inline so that
// the caller keeps the event in registers: ESC [ < b ; x ; y followed by M or
// m. Each number is read in a register of its own; the first byte that
// breaks the form decides, so a report that goes wrong is `NotMouse` as soon
// as that byte is seen.
inline void read_sgr(std::string_view bytes, MouseDecodeResult& out) {
    constexpr std::size_t kMaxDigits = 5;  // 65535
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
            if (at - first >= kMaxDigits || value > 0xFFFF) {
                out.kind = MouseDecodeResult::Kind::NotMouse;
                return;
            }
        }
        if (at == size) {
            out.kind = MouseDecodeResult::Kind::Incomplete;
            return;
        }
        c = p[at++];
        // Every number has a digit; the first two end with ";", the third
        // ends the report.
        const bool fits = at - 1 != first && (field < 2 ? c == ';' : (c == 'M' || c == 'm'));
        if (!fits) {
            out.kind = MouseDecodeResult::Kind::NotMouse;
            return;
        }
        numbers[field] = value;
    }
    const std::uint32_t b = numbers[0], x = numbers[1], y = numbers[2];
    out.consumed = at;
    if (x == 0 || y == 0 || (c == 'm' && (b & 0xc2) == 0x40)) {
        out.kind = MouseDecodeResult::Kind::Discard;
        return;
    }
    out.kind = MouseDecodeResult::Kind::Mouse;
    out.event.report_kind = c;
    out.event.button = static_cast<std::uint16_t>(c == 'm' ? 3 : b);
    out.event.raw_button = static_cast<std::uint16_t>(b);
    out.event.x = static_cast<std::uint16_t>(x - 1);
    out.event.y = static_cast<std::uint16_t>(y - 1);
}

// Everything else: X10 reports, ESC and the prefixes of a report, other
// bytes.
void read_other(std::string_view bytes, MouseDecodeResult& out);

}  // namespace mouse_decode_detail

inline MouseDecodeResult decode_mouse(std::string_view bytes, const std::optional<MouseEvent>& previous) {
    MouseDecodeResult out;
    if (bytes.size() >= 3 && bytes[0] == '\x1b' && bytes[1] == '[' && bytes[2] == '<') {
        mouse_decode_detail::read_sgr(bytes, out);
    } else {
        mouse_decode_detail::read_other(bytes, out);
    }
    if (out.kind == MouseDecodeResult::Kind::Mouse && previous) {
        out.event.last_button = previous->button;
        out.event.last_x = previous->x;
        out.event.last_y = previous->y;
    }
    return out;
}

}  // namespace zenk::core::mouse
