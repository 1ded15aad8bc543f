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

// What the front of the input holds. `decode_mouse` is inline so that its
// caller keeps the event in registers; the report is read into the caller's
// object and taken from it a field at a time, each load the size of the
// store that wrote it.
struct Report {
    MouseDecodeResult::Kind kind = MouseDecodeResult::Kind::NotMouse;
    char report_kind = ' ';
    std::uint8_t consumed = 0;  // a report is at most 21 bytes
    std::uint16_t button = 0, raw_button = 0, x = 0, y = 0;
};

void read_report(std::string_view bytes, Report& out);

}  // namespace mouse_decode_detail

inline MouseDecodeResult decode_mouse(std::string_view bytes, const std::optional<MouseEvent>& previous) {
    mouse_decode_detail::Report report;
    mouse_decode_detail::read_report(bytes, report);
    MouseDecodeResult out;
    out.kind = report.kind;
    out.consumed = report.consumed;
    if (report.kind == MouseDecodeResult::Kind::Mouse) {
        out.event.report_kind = report.report_kind;
        out.event.button = report.button;
        out.event.raw_button = report.raw_button;
        out.event.x = report.x;
        out.event.y = report.y;
        if (previous) {
            out.event.last_button = previous->button;
            out.event.last_x = previous->x;
            out.event.last_y = previous->y;
        }
    }
    return out;
}

}  // namespace zenk::core::mouse
