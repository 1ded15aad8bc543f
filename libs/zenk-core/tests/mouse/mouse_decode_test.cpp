/*
 * Feeds byte strings to decode_mouse and checks the verdict, the number of bytes consumed and, for
 * a decoded report, the event. One table covers the X10 form (three raw bytes after ESC [ M) and
 * the SGR form (decimal numbers after ESC [ <), along with truncated and malformed input. Small
 * builders produce the expected events. A separate test passes a previous event, because the table
 * runs with none.
 */
#include <gtest/gtest.h>

#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::mouse {
namespace {

using Kind = MouseDecodeResult::Kind;

struct MouseDecodeCase {
    const char* why;
    // Built from a literal, so a row's input ends at its first NUL byte.
    std::string bytes;
    Kind kind;
    // Incomplete and NotMouse rows leave this at 0: the decoder must claim no bytes for them.
    // Discard rows give the whole report length, which lets a caller skip past the report.
    std::size_t consumed = 0;
    MouseEvent event{};
};

// x and y are zero-based, one less than the numbers in the report. button and raw differ for a
// release: "0;10;20m" gives button 3, raw 0, x 9, y 19.
MouseEvent sgr(char kind, std::uint16_t button, std::uint16_t raw, std::uint16_t x, std::uint16_t y) {
    MouseEvent e;
    e.report_kind = kind;
    e.button = button;
    e.raw_button = raw;
    e.x = x;
    e.y = y;
    return e;
}

// The button is its byte minus 32 and a position is its byte minus 33: '`' (96) gives 64, and 0xff
// (255) gives 222. report_kind and raw_button keep their defaults.
MouseEvent x10(std::uint16_t button, std::uint16_t x, std::uint16_t y) {
    MouseEvent e;
    e.button = button;
    e.x = x;
    e.y = y;
    return e;
}

TEST(MouseDecode, ReportsDiscardsAndPrefixes) {
    const MouseDecodeCase cases[] = {
        {"X10 press at the origin", "\x1b[M !!", Kind::Mouse, 6, x10(0, 0, 0)},
        {"X10 wheel, far out", "\x1b[M`\xff\xff", Kind::Mouse, 6, x10(64, 222, 222)},
        {"X10 column byte below range", "\x1b[M  !", Kind::Discard, 6},
        {"X10 button byte below range", "\x1b[M\x1f!!", Kind::Discard, 6},
        {"X10 unfinished", "\x1b[M !", Kind::Incomplete},
        {"SGR press", "\x1b[<0;1;1M", Kind::Mouse, 9, sgr('M', 0, 0, 0, 0)},
        {"SGR release is button 3", "\x1b[<0;10;20m", Kind::Mouse, 11, sgr('m', 3, 0, 9, 19)},
        {"SGR motion with Ctrl", "\x1b[<48;3;4M", Kind::Mouse, 10, sgr('M', 48, 48, 2, 3)},
        {"SGR largest numbers", "\x1b[<65535;65535;65535M", Kind::Mouse, 21, sgr('M', 65535, 65535, 65534, 65534)},
        {"SGR wheel release", "\x1b[<64;5;5m", Kind::Discard, 10},
        {"SGR column 0", "\x1b[<0;0;5M", Kind::Discard, 9},
        {"SGR row 0", "\x1b[<0;5;0m", Kind::Discard, 9},
        {"SGR unfinished", "\x1b[<0;12", Kind::Incomplete},
        {"SGR before its numbers", "\x1b[<", Kind::Incomplete},
        {"ESC", "\x1b", Kind::Incomplete},
        {"CSI", "\x1b[", Kind::Incomplete},
        {"not CSI", "\x1bOA", Kind::NotMouse},
        {"another CSI", "\x1b[A", Kind::NotMouse},
        {"not ESC", "M", Kind::NotMouse},
        {"nothing", "", Kind::NotMouse},
        // Malformed SGR reports are never held.
        {"SGR other byte", "\x1b[<0;1x", Kind::NotMouse},
        {"SGR number above 65535", "\x1b[<65536", Kind::NotMouse},
        {"SGR six digits", "\x1b[<000001", Kind::NotMouse},
        {"SGR empty number", "\x1b[<;1;1M", Kind::NotMouse},
        {"SGR two numbers", "\x1b[<0;1M", Kind::NotMouse},
        {"SGR four numbers", "\x1b[<0;1;1;", Kind::NotMouse},
        {"SGR five digits, unfinished", "\x1b[<0;12345", Kind::Incomplete},
        {"SGR third number above 65535", "\x1b[<0;1;65536M", Kind::NotMouse},
        {"SGR final byte after the third number only", "\x1b[<0;1;1", Kind::Incomplete},
        {"SGR report and more bytes", "\x1b[<2;3;4Mabc", Kind::Mouse, 9, sgr('M', 2, 2, 2, 3)},
    };
    for (const MouseDecodeCase& c : cases) {
        const MouseDecodeResult got = decode_mouse(c.bytes, std::nullopt);
        EXPECT_EQ(got.kind, c.kind) << c.why;
        EXPECT_EQ(got.consumed, c.consumed) << c.why;
        // The other rows carry a default event that says nothing about the result.
        if (c.kind == Kind::Mouse) {
            EXPECT_EQ(got.event, c.event) << c.why;
        }
    }
}

// The last_* fields come from the event passed in, not from the new report, whose own position
// would be 1 and 2.
TEST(MouseDecode, CarriesThePreviousEvent) {
    const MouseEvent previous = sgr('M', 32, 32, 7, 8);
    const MouseDecodeResult got = decode_mouse("\x1b[<0;2;3m", previous);
    ASSERT_EQ(got.kind, Kind::Mouse);
    EXPECT_EQ(got.event.last_button, 32);
    EXPECT_EQ(got.event.last_x, 7);
    EXPECT_EQ(got.event.last_y, 8);
}

}  // namespace
}  // namespace zenk::core::mouse
