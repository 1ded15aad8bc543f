/*
 * Pins the text lines of control mode and the wire form of the request that starts it. Output
 * bytes are escaped first and then placed behind the pane id, and every line ends in a newline.
 */
#include "zenk/proto/control.hpp"

#include <gtest/gtest.h>

namespace zenk::proto {
namespace {

using namespace control;

ByteView bv(std::string_view s) { return as_bytes(s); }

TEST(ProtoControl, OctalEscape) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Control bytes, the backslash and bytes from 0x7F up become a backslash and three octal
    // digits: 0x1B is 033. Escaping goes byte by byte, so a two-byte UTF-8 letter gives two
    // escapes. The zero byte needs its explicit length.
    const std::vector<Case> cases = {
        {"plain text ~", "plain text ~"},
        {"a\nb", "a\\012b"},
        {"\r\x1b\\", "\\015\\033\\134"},
        {"\x7f\xff", "\\177\\377"},
        {std::string("\0", 1), "\\000"},
        {"\xC3\xA9", "\\303\\251"},
    };
    for (const auto& c : cases) EXPECT_EQ(octal_escape(bv(c.in)), c.out) << c.out;
}

TEST(ProtoControl, Lines) {
    EXPECT_EQ(format_output_line(PaneId{3}, bv("a\nb")), "%output %3 a\\012b\n");
    // The space after the pane id stays even when there is no output.
    EXPECT_EQ(format_output_line(PaneId{3}, {}), "%output %3 \n");
    EXPECT_EQ(format_extended_output_line(PaneId{12}, 250, bv("x y")), "%extended-output %12 250 : x y\n");
    EXPECT_EQ(format_guard_line(GuardKind::End, 1700000000, 7, 1), "%end 1700000000 7 1\n");
    EXPECT_EQ(format_guard_line(GuardKind::Begin, -5, 0, 1), "%begin -5 0 1\n");
    EXPECT_EQ(format_guard_line(GuardKind::Error, 1, 18446744073709551615ull, 255),
              "%error 1 18446744073709551615 255\n");
    EXPECT_EQ(format_pause_line(PaneId{0}), "%pause %0\n");
    EXPECT_EQ(format_continue_line(PaneId{9}), "%continue %9\n");
    EXPECT_EQ(format_exit_line(std::nullopt), "%exit\n");
    EXPECT_EQ(format_exit_line("server exited: bye"), "%exit server exited: bye\n");
}

TEST(ProtoControl, StartRequestWireForm) {
    ControlModeRequest request{ControlMode::Wrapped, {{}, true}};
    Bytes wire = encode_to_bytes(request);
    // Four bytes of mode, eight of an empty feature count, one flag: 13 bytes.
    EXPECT_EQ(wire, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(decode_from_bytes<ControlModeRequest>(wire), request);

    ControlModeRequest with_features{ControlMode::Plain, {{"256", "RGB"}, false}};
    EXPECT_EQ(decode_from_bytes<ControlModeRequest>(encode_to_bytes(with_features)), with_features);

    // 2 is the first number past the two modes.
    wire[0] = 2;
    EXPECT_EQ(decode_from_bytes<ControlModeRequest>(wire).error().message(),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

}  // namespace
}  // namespace zenk::proto
