// The numbers the client reads itself and the checks built on them: split
// sizes and the window size they scale, pane sizes, capture bounds, and the
// diagnose invocation scan and JSON text.
#include <gtest/gtest.h>

#include "zenk/cli/diagnose.hpp"
#include "zenk/cli/number_text.hpp"
#include "zenk/cli/pane_commands.hpp"
#include "zenk/proto/request_records_pane.hpp"

namespace zenk::cli {
namespace {

// The limits are tested at the edge: 65535 fits in 16 bits and 65536 does not. A leading plus is
// accepted, but a sign without digits is not.
TEST(ParseDecimal, SignsLimitsAndErrors) {
    EXPECT_EQ(parse_decimal<std::uint16_t>("+5").value(), 5);
    EXPECT_EQ(parse_decimal<std::uint16_t>("65535").value(), 65535);
    EXPECT_EQ(parse_decimal<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
    struct Case {
        std::string text;
        std::string error;
    };
    // For an unsigned type "-1" fails as an invalid digit, not as too small. Trailing blanks are
    // refused too, so callers must trim first.
    for (const auto& c : std::vector<Case>{{"", std::string(kNumberEmpty)},
                                           {"+", std::string(kNumberInvalidDigit)},
                                           {"-1", std::string(kNumberInvalidDigit)},
                                           {"1 ", std::string(kNumberInvalidDigit)},
                                           {"65536", std::string(kNumberTooLarge)}}) {
        EXPECT_EQ(parse_decimal<std::uint16_t>(c.text).error(), c.error) << c.text;
    }
    // One below the smallest 64-bit value. Too small is reported here because the type has a sign.
    EXPECT_EQ(parse_decimal<std::int64_t>("-9223372036854775809").error(), kNumberTooSmall);
    EXPECT_EQ(parse_decimal<std::int64_t>("-").error(), kNumberInvalidDigit);
}

TEST(SplitSize, CellsAndPercentages) {
    EXPECT_EQ(parse_split_size(std::nullopt).value(), std::nullopt);
    // Zero cells is raised to 1, so a split never asks for an empty pane.
    EXPECT_EQ(parse_split_size("0").value(), SplitSize{SplitCells{1}});
    EXPECT_EQ(parse_split_size("+12").value(), SplitSize{SplitCells{12}});
    EXPECT_EQ(parse_split_size("100%").value(), SplitSize{SplitPercentage{100}});
    EXPECT_EQ(parse_split_size("-5").error().message, "invalid split size '-5': invalid digit found in string");
}

TEST(SplitSize, WindowSizeReply) {
    // The flag picks the width: 50 percent of 81 is 40.5, cut to 40. With the flag off the height
    // is used, and 50 percent of 25 is 12.5, cut to 12.
    EXPECT_EQ(split_cells_from_window_size(" 81 25\n", true, 50).value(), 40);
    EXPECT_EQ(split_cells_from_window_size("81 25", false, 50).value(), 12);
    // 1 percent of 50 is 0.5, which would be cut to 0; the result is raised to 1.
    EXPECT_EQ(split_cells_from_window_size("50 10", true, 1).value(), 1);
    EXPECT_EQ(split_cells_from_window_size("80\n", false, 50).error().message, "invalid split size response: 80");
    // The height is wanted here, yet the bad width still fails, so both numbers are checked
    // whichever is used.
    EXPECT_EQ(split_cells_from_window_size("x 25", false, 50).error().message,
              "invalid split size width 'x 25': invalid digit found in string");
    EXPECT_EQ(split_cells_from_window_size("80 70000", false, 50).error().message,
              "invalid split size height '80 70000': number too large to fit in target type");
}

TEST(PaneSplitSize, PercentOrCells) {
    using Size = proto::PaneSplitSize;
    EXPECT_EQ(parse_pane_split_size(std::nullopt, std::nullopt).value(), std::nullopt);
    // A number in the second argument is a percentage by itself, with no text or percent sign
    // needed.
    EXPECT_EQ(parse_pane_split_size(std::nullopt, 100).value(), Size{Size::Percentage{100}});
    // Zero percent is kept as 0, while zero cells in the split size above becomes 1.
    EXPECT_EQ(parse_pane_split_size("0%", std::nullopt).value(), Size{Size::Percentage{0}});
    EXPECT_EQ(parse_pane_split_size("+5", std::nullopt).value(), Size{Size::Cells{5}});
    EXPECT_EQ(parse_pane_split_size("256%", std::nullopt).error().message,
              "invalid pane size percentage '256%': number too large to fit in target type");
}

// A bound has three states: not given, open, written as a lone "-", and a number, which may be
// negative. The option name is passed in only to appear in the error text.
TEST(CaptureBound, OpenNumberOrError) {
    EXPECT_EQ(parse_capture_bound("-S", std::nullopt).value(), CaptureBound{});
    EXPECT_EQ(parse_capture_bound("-S", "-").value(), (CaptureBound{true, std::nullopt}));
    EXPECT_EQ(parse_capture_bound("-S", "-10").value(), (CaptureBound{false, -10}));
    EXPECT_EQ(parse_capture_bound("-E", "+3").value(), (CaptureBound{false, 3}));
    EXPECT_EQ(parse_capture_bound("-E", "").error().message,
              "invalid -E value '': cannot parse integer from empty string");
}

TEST(Diagnose, InvocationScan) {
    using diagnose::Invocation;
    using diagnose::NotDiagnose;
    auto scan = [](std::vector<std::string> args) { return diagnose::parse_invocation(args); };
    // "diagnose" counts only as the command itself; here it follows a value of -c. Options with no
    // command after them do not count either.
    EXPECT_TRUE(std::holds_alternative<NotDiagnose>(scan({"-c", "x", "diagnose"})));
    EXPECT_TRUE(std::holds_alternative<NotDiagnose>(scan({"list-sessions"})));
    EXPECT_TRUE(std::holds_alternative<NotDiagnose>(scan({"-2"})));
    // Mixes bundled flags, values joined to their option and values in the next argument. The
    // feature 256 is given twice but kept once, and -2 sets its own flag without adding another
    // entry. The "--" ends the options, and the command follows.
    auto found = scan({"-2uv", "-Lwork", "-S", "/x", "-fa", "-f", "a", "-T", " clipboard ,256,", "-T256", "--", "diagnose"});
    // Must hold before std::get below, which throws if the scan gave the other type.
    ASSERT_TRUE(std::holds_alternative<Invocation>(found));
    const auto& prefix = std::get<Invocation>(found).prefix;
    EXPECT_EQ(prefix.socket_name, "work");
    EXPECT_EQ(prefix.socket_path, "/x");
    EXPECT_EQ(prefix.config_files, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(prefix.terminal_features, (std::vector<std::string>{"clipboard", "256"}));
    EXPECT_TRUE(prefix.assume_256_colors);
    EXPECT_TRUE(prefix.utf8);
    EXPECT_FALSE(std::get<Invocation>(found).json);
    // Repeating the flag is accepted and changes nothing.
    EXPECT_TRUE(std::get<Invocation>(scan({"diagnose", "--json", "--json"})).json);
}

TEST(Diagnose, JsonText) {
    // Control characters are escaped, including 0x7f and U+0085, which arrives as the two bytes c2
    // 85. The letter in c3 a9 is printable and passes through as its own bytes.
    EXPECT_EQ(diagnose::json_string("a\"b\\c\n\r\t\x01\x7f\xc2\x85\xc3\xa9"),
              "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f\\u0085\xc3\xa9\"");
    EXPECT_EQ(diagnose::json_array({}), "[]");
    EXPECT_EQ(diagnose::json_array({"a", "b"}), "[\"a\", \"b\"]");
}

}  // namespace
}  // namespace zenk::cli
