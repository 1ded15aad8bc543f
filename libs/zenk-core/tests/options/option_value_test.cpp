/*
 * Pins down how option text becomes a stored value and which changes are refused. The normalize
 * helper passes a new text and an optional current value to normalize_scalar_value and flattens
 * the outcome to one string, so a case is a single comparison. split_array_assignment is tested
 * for cutting a text into items, and validate_option_name_mutation for weighing name, scope, mode
 * and value together. Error messages are compared in full, so a change of wording has to be made
 * here too.
 */
#include <gtest/gtest.h>

#include "zenk/core/options/option_value.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;
using proto::OptionScopeSelector;

// An absent value, which is a different input from an empty text even though a flag toggles on
// both.
std::optional<std::string_view> none() { return std::nullopt; }

// The rendered value, or the error text.
std::string normalize(OptionName option, std::optional<std::string_view> value,
                      std::optional<std::string_view> current = std::nullopt) {
    // The optional current value matters in two ways: flags and choices start from it when no
    // value is given, and strings are appended to it.
    auto result = normalize_scalar_value(OptionQuery::from_option(option), value, current);
    if (!result) {
        // This is a non-fatal check because gtest's ASSERT macros need a function returning void.
        // The "error: " prefix below keeps a failure from being mistaken for a rendered value.
        EXPECT_EQ(result.error().kind(), proto::ZenkError::Kind::InvalidSetOption);
        return "error: " + result.error().text();
    }
    return result->rendered();
}

TEST(OptionsValue, Numbers) {
    // Out of range and malformed numbers share one message. The upper limit is 4294967295, the
    // largest 32-bit unsigned value, and one more is refused rather than wrapped to 0. A leading
    // plus is accepted and dropped, but a leading blank is not.
    EXPECT_EQ(normalize(OptionName::BufferLimit, "0"), "error: buffer-limit expects a number greater than or equal to 1");
    EXPECT_EQ(normalize(OptionName::BufferLimit, "+7"), "7");
    EXPECT_EQ(normalize(OptionName::BufferLimit, " 7"), "error: buffer-limit expects a number greater than or equal to 1");
    EXPECT_EQ(normalize(OptionName::BufferLimit, "4294967296"),
              "error: buffer-limit expects a number greater than or equal to 1");
    EXPECT_EQ(normalize(OptionName::BufferLimit, "4294967295"), "4294967295");
    EXPECT_EQ(normalize(OptionName::InputBufferSize, "1048575"),
              "error: input-buffer-size expects a number greater than or equal to 1048576");
    EXPECT_EQ(normalize(OptionName::InputBufferSize, "1048576"), "1048576");
    // A number has nothing to toggle to, so a missing value is an error of its own.
    EXPECT_EQ(normalize(OptionName::BufferLimit, none()), "error: empty value");
}

TEST(OptionsValue, FlagsToggleAndChoicesCycle) {
    EXPECT_EQ(normalize(OptionName::Mouse, "YES"), "on");
    EXPECT_EQ(normalize(OptionName::Mouse, " Off "), "off");
    EXPECT_EQ(normalize(OptionName::Mouse, "maybe"), "error: mouse expects on or off");
    // Without a current value the toggle starts from the option's default, which is off for mouse,
    // and so gives on.
    EXPECT_EQ(normalize(OptionName::Mouse, none()), "on");
    EXPECT_EQ(normalize(OptionName::Mouse, none(), "on"), "off");
    EXPECT_EQ(normalize(OptionName::Mouse, "", "off"), "on");

    EXPECT_EQ(normalize(OptionName::StatusPosition, none(), "top"), "bottom");
    EXPECT_EQ(normalize(OptionName::StatusPosition, none()), "bottom");
    EXPECT_EQ(normalize(OptionName::StatusPosition, none(), "bottom"), "top");
    // A missing value does not always move a choice along: top and bottom swap, while right stays
    // right.
    EXPECT_EQ(normalize(OptionName::StatusJustify, none(), "right"), "right");
    EXPECT_EQ(normalize(OptionName::StatusJustify, ""), "left");
    // Choices are matched with their case, unlike the flag words above.
    EXPECT_EQ(normalize(OptionName::StatusPosition, "Top"), "error: status-position expects one of: top, bottom");
    EXPECT_EQ(normalize(OptionName::ClockModeStyle, "12-with-seconds"), "12-with-seconds");
}

// Modifiers and key names are accepted in either case and rendered in one spelling, with C- before
// M-, so M-C-a and C-M-a become the same key. A dash can be the key itself: in "C--" the first
// dash ends the modifier and the second is the key. "C-" has no key left and is refused.
TEST(OptionsValue, Keys) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"c-B", "C-b"},  {"M-C-a", "C-M-a"}, {"s-up", "S-Up"}, {"ESC", "Escape"}, {"f12", "F12"},
        {"-", "-"},      {"C--", "C--"},     {"f", "f"},       {"C-?", "C-?"},    {" bspace ", "BSpace"},
        {"x-y", ""},     {"C-", ""},         {"PageUp", ""},
    };
    for (const auto& [value, expected] : cases) {
        // An empty expected text in the table marks a value that must be refused.
        auto want = expected.empty() ? std::string("error: prefix expects a key code") : std::string(expected);
        EXPECT_EQ(normalize(OptionName::Prefix, value), want) << value;
    }
}

// Surrounding blanks, letter case and the color spelling are evened out, so equal colours compare
// equal as text. Blanks alone leave nothing to parse and are an error.
TEST(OptionsValue, ColoursAreCanonical) {
    EXPECT_EQ(normalize(OptionName::StatusBg, " RED "), "red");
    EXPECT_EQ(normalize(OptionName::StatusBg, "color7"), "colour7");
    EXPECT_EQ(normalize(OptionName::StatusBg, "#FFAA00"), "#ffaa00");
    EXPECT_EQ(normalize(OptionName::StatusBg, "  "), "error: status-bg expects a colour value");
    EXPECT_EQ(normalize(OptionName::StatusBg, "nocolour"), "error: status-bg expects a colour value");
}

TEST(OptionsValue, StringsStylesSizesAndCommands) {
    EXPECT_EQ(normalize(OptionName::StatusStyle, "bg=red"), "bg=red");
    EXPECT_EQ(normalize(OptionName::StatusStyle, "bogus=1"), "error: invalid style: bogus=1");
    // A style holding a format is kept as written, since its parts are not known until the format
    // is expanded.
    EXPECT_EQ(normalize(OptionName::StatusStyle, "#{?x,bg=red,}"), "#{?x,bg=red,}");
    // The new text is joined to the current one with the option's separator, here a comma.
    EXPECT_EQ(normalize(OptionName::StatusStyle, "fg=blue", "bg=red"), "bg=red,fg=blue");
    EXPECT_EQ(normalize(OptionName::StatusLeft, "b", "a"), "ab");  // no separator
    EXPECT_EQ(normalize(OptionName::StatusLeft, " kept "), " kept ");
    EXPECT_EQ(normalize(OptionName::DefaultSize, "100x40"), "100x40");
    // A size needs digits on both sides of one lower-case x, so the last case fails on the capital
    // letter alone.
    for (auto bad : {"100", "x24", "80x", "80x24x", "80X24"}) {
        EXPECT_EQ(normalize(OptionName::DefaultSize, bad), std::string("error: value is invalid: ") + bad);
    }
    EXPECT_EQ(normalize(OptionName::DefaultClientCommand, "new-session"), "new-session");
    // The command is parsed when the option is set, and the parser's own message is carried inside
    // the option's error.
    auto bad = normalize(OptionName::DefaultClientCommand, "no-such-command");
    EXPECT_EQ(bad, "error: default-client-command expects a command list: unknown command: no-such-command");
}

TEST(OptionsValue, SplitArrayAssignment) {
    using V = std::vector<std::string_view>;
    // Blank items and the one after a trailing separator are dropped. With an empty separator the
    // text is one item, kept whole with its blanks, even when it is empty.
    EXPECT_EQ(split_array_assignment("a, ,b,", ","), (V{"a", "b"}));
    EXPECT_EQ(split_array_assignment("a,b", " "), (V{"a,b"}));
    EXPECT_EQ(split_array_assignment("x y  z", " "), (V{"x", "y", "z"}));
    EXPECT_EQ(split_array_assignment("", ""), (V{""}));
    EXPECT_EQ(split_array_assignment(" a,b ", ""), (V{" a,b "}));
}

TEST(OptionsValue, ValidateMutation) {
    const OptionScopeSelector server{OptionScopeSelector::ServerGlobal{}};
    const OptionScopeSelector window{proto::WindowTarget{*proto::SessionName::make("s"), 1}};
    const OptionScopeSelector session{*proto::SessionName::make("s")};
    // Returns the error text, or an empty string when the change is accepted, so "" in the cases
    // below means allowed.
    auto error_of = [](std::string_view name, const OptionScopeSelector& scope, proto::SetOptionMode mode,
                       std::optional<std::string_view> value, bool unset) -> std::string {
        auto result = validate_option_name_mutation(name, scope, mode, value, unset);
        return result ? std::string() : result.error().text();
    };
    using M = proto::SetOptionMode;
    EXPECT_EQ(error_of("status-left", window, M::Replace, "x", false), "status-left is only supported at session scope");
    EXPECT_EQ(error_of("buffer-limit", session, M::Replace, "5", false), "buffer-limit is only supported at global scope");
    EXPECT_EQ(error_of("cursor-colour", session, M::Replace, "red", false),
              "cursor-colour is only supported at window or pane scope");
    // Append is refused for a choice but allowed for a plain string such as status-left, not just
    // for arrays.
    EXPECT_EQ(error_of("status", session, M::Append, "on", false), "status is not an array option");
    EXPECT_EQ(error_of("status-left", session, M::Append, "x", false), "");
    EXPECT_EQ(error_of("terminal-features", server, M::Append, "x", false), "");
    // A value may be left out where the option can toggle or cycle, as a flag or choice does, and
    // also when unsetting. A string must have one.
    EXPECT_EQ(error_of("status-left", session, M::Replace, std::nullopt, false), "empty value");
    EXPECT_EQ(error_of("mouse", session, M::Replace, std::nullopt, false), "");
    EXPECT_EQ(error_of("status", session, M::Replace, std::nullopt, false), "");
    EXPECT_EQ(error_of("buffer-limit", server, M::Replace, std::nullopt, true), "");
    EXPECT_EQ(error_of("buffer-limit", server, M::Replace, "0", false),
              "buffer-limit expects a number greater than or equal to 1");
    // Names beginning with @ are accepted without a table row, but still need a value unless they
    // are being unset. Other unknown names are refused.
    EXPECT_EQ(error_of("@u", window, M::Replace, std::nullopt, false), "empty value");
    EXPECT_EQ(error_of("@u", window, M::Replace, std::nullopt, true), "");
    EXPECT_EQ(error_of("nosuch", window, M::Replace, "x", false), "unknown option: nosuch");
}

}  // namespace
}  // namespace zenk::core::options
