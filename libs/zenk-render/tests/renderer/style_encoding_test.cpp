/*
 * Checks how a parsed style turns into SGR escape sequences and how one style is laid over
 * another. Style texts go through `parsed` and then to the encoder or the overlay functions, with
 * the result compared whole, so an extra or reordered parameter fails too. The runtime overlay
 * adds a step in front: it expands a format first and parses what comes out.
 */
#include <gtest/gtest.h>

#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/style_encoding.hpp"

namespace zenk::render {
namespace {

using core::Style;
namespace colour = core::colour;
namespace attr = core::attr;

// A text that does not parse is reported by name but does not stop the test; the default style
// stands in, so the remaining rows are still checked.
Style parsed(std::string_view text) {
    auto s = Style::parse(text);
    EXPECT_TRUE(s) << text;
    return s ? *s : Style{};
}

TEST(StyleEncoding, SgrOfStyles) {
    // `fill` makes the fill colour serve as the background. Parameters come in a fixed order,
    // attributes before colours, however the text lists them. A lone basic colour is sent bare, as
    // "31", which leaves earlier attributes on, so the caller has to reset before it; the longer
    // sequences begin with 0 and reset by themselves.
    const struct {
        const char* style;
        bool fill;
        const char* sgr;
    } cases[] = {
        {"default", false, "\x1b[0m"},
        {"fg=red", false, "\x1b[31m"},
        {"fg=red,bright", false, "\x1b[0;1;31m"},
        {"bright,fg=red,bg=colour236", false, "\x1b[0;1;31;48;5;236m"},
        {"bg=colour236", true, "\x1b[0;48;5;236m"},
        {"fill=blue", true, "\x1b[44m"},
        {"fill=blue", false, "\x1b[0m"},
        {"fg=brightgreen,bg=brightblack", false, "\x1b[0;92;100m"},
        {"fg=#010203,bg=#ff8000", false, "\x1b[0;38;2;1;2;3;48;2;255;128;0m"},
        {"fg=terminal,bg=default,us=default", false, "\x1b[0m"},
        {"us=red", false, "\x1b[0m"},
        {"us=colour200", false, "\x1b[0;58;5;200m"},
        {"us=#0a0b0c", false, "\x1b[0;58;2;10;11;12m"},
        {"curly-underscore", false, "\x1b[0;4:3m"},
        {"overline,double-underscore,dotted-underscore,dashed-underscore", false, "\x1b[0;4:2;4:4;4:5;53m"},
        {"bright,dim,italics,underscore,blink,reverse,hidden,strikethrough", false, "\x1b[0;1;2;3;4;5;7;8;9m"},
        {"acs", false, "\x1b[0m"},
        {"acs,fg=red", false, "\x1b[0;31m"},
    };
    for (const auto& c : cases) EXPECT_EQ(style_sgr_bytes(parsed(c.style), c.fill), c.sgr) << c.style;
}

TEST(StyleEncoding, ColourParameters) {
    using L = ColourLayer;
    using O = std::optional<std::string>;
    EXPECT_EQ(colour_sgr_parameter(colour::none, L::Foreground), O{});
    EXPECT_EQ(colour_sgr_parameter(colour::default_colour, L::Foreground), O{"39"});
    EXPECT_EQ(colour_sgr_parameter(colour::terminal, L::Background), O{"49"});
    EXPECT_EQ(colour_sgr_parameter(colour::default_colour, L::Underline), O{"59"});
    // A basic colour has no underline form, since 58 takes only a palette index or RGB; no value
    // means that nothing is sent.
    EXPECT_EQ(colour_sgr_parameter(colour::red, L::Underline), O{});
    EXPECT_EQ(colour_sgr_parameter(97, L::Foreground), O{"97"});
    // Bright colours are held as their foreground codes, 90 to 97, and a background adds 10.
    EXPECT_EQ(colour_sgr_parameter(97, L::Background), O{"107"});
    EXPECT_EQ(colour_sgr_parameter(colour::palette(7), L::Background), O{"48;5;7"});
    EXPECT_EQ(colour_sgr_parameter(colour::rgb(1, 2, 3), L::Underline), O{"58;2;1;2;3"});
    // 50 lies outside the basic and bright codes, so it gives no parameter rather than a wrong
    // one.
    EXPECT_EQ(colour_sgr_parameter(50, L::Foreground), O{});
}

TEST(StyleEncoding, Overlays) {
    const Style base = parsed("fg=red,bg=blue");
    EXPECT_EQ(apply_style_overlay(base, "bold"), parsed("fg=red,bg=blue,bold"));
    // One bad word rejects the whole overlay; the valid "fg=green" before it is not applied
    // either.
    EXPECT_EQ(apply_style_overlay(base, "fg=green,nonsense"), base);  // does not parse: unchanged
    EXPECT_EQ(apply_style_overlay(base, std::nullopt), base);
    EXPECT_EQ(apply_style_overlay(base, "default"), base);  // "default" means the base's own colours

    const PlainFormatExpander expander;
    FormatTarget target;
    target.base.add_named_value("accent", "fg=yellow");
    // The name expands to "fg=yellow", which replaces the red and leaves the blue background as it
    // was.
    EXPECT_EQ(apply_runtime_style_overlay(base, "#{accent}", expander, target), parsed("fg=yellow,bg=blue"));
    EXPECT_EQ(apply_runtime_style_overlay(base, "#{missing}", expander, target), base);  // expands to nothing
    EXPECT_EQ(apply_runtime_style_overlay(base, std::nullopt, expander, target), base);
}

}  // namespace
}  // namespace zenk::render
