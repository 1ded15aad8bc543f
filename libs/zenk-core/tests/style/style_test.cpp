/*
 * Covers the style language: comma or space separated items that set colours, attributes,
 * alignment, ranges, widths and list markers. Text is parsed into a Style, and printing that style
 * gives a canonical form with default values left out. Parsing is all or nothing, and an error
 * names the first bad item. What "default" means depends on the base supplied by the caller, so
 * the later tests vary that base.
 */
#include "zenk/core/style/style.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

TEST(StyleAttributes, ParsesListsAndRejectsBadSeparators) {
    EXPECT_EQ(parse_attributes("bold"), attr::bright);
    // Bar, comma and space can be mixed in one list, and case is ignored. The spelling "bold"
    // above is an alias that prints as "bright".
    EXPECT_EQ(parse_attributes("BRIGHT|dim,italics blink"),
              attr::bright | attr::dim | attr::italics | attr::blink);
    EXPECT_EQ(parse_attributes("None"), 0);
    EXPECT_EQ(parse_attributes("default"), 0);
    // Separators must stand between two names, so leading, trailing and doubled bars fail. Names
    // must match in full: neither "bo" nor "boldx" passes for bold.
    for (const char* bad : {"", "bold|", "|bold", "bold||dim", "noattr", "bo", "boldx", "a-very-long-attribute"}) {
        EXPECT_FALSE(parse_attributes(bad).has_value()) << bad;
    }
    EXPECT_EQ(attributes_to_string(0), "none");
    // A bit set has no order of its own, so the sequence of names is fixed by the printer.
    EXPECT_EQ(attributes_to_string(attr::acs | attr::bright | attr::overline | attr::noattr),
              "acs,bright,overline,noattr");
}

struct RoundTrip {
    const char* text;
    const char* printed;
};

TEST(StyleParse, PrintsBackCanonically) {
    // Several rows depend on items acting in turn: "bold,dim,nobold|dim" sets two attributes and
    // then clears both, leaving a default style. The long row shows that output order is fixed and
    // does not follow the input.
    const RoundTrip cases[] = {
        {"", "default"},
        {",, ,", "default"},
        {"fg=red,bold", "fg=red,bright"},
        {"Fg=Red BOLD", "fg=red,bright"},
        {"red", "fg=red"},                            // a bare colour sets fg
        {"bg=none", "bg=none"},
        {"fg=default", "default"},
        {"fill=default", "default"},
        {"7", "fg=colour7"},
        {"fg=#FFaa00", "fg=#ffaa00"},
        {"bold,none", "default"},                     // "none" clears attributes only
        {"fg=blue,none", "fg=blue"},
        {"bold,dim,nobold|dim", "default"},
        {"nonone", "default"},
        {"noattr", "noattr"},
        {"range=session|$4", "range=session|$4"},
        {"range=pane|%+3", "range=pane|%3"},
        {"range=User|abcdefghijklmno", "range=user|abcdefghijklmno"},
        {"range=control|9", "range=control|9"},
        {"align=absolute-centre", "align=absolute-centre"},
        {"width=100%", "width=100%"},
        {"width=0", "width=0"},
        {"pad=+2", "pad=2"},
        {"ignore", "default"},                        // not printed
        {"us=green,fill=blue,bg=colour236,list=focus,push-default,dim,acs",
         "list=focus,push-default,fill=blue,bg=colour236,us=green,acs,dim"},
        {"range=left,norange,align=left,noalign,list=on,nolist", "default"},
    };
    for (const auto& c : cases) {
        const auto style = Style::parse(c.text);
        ASSERT_TRUE(style.has_value()) << c.text << " failed on " << style.error().item;
        EXPECT_EQ(style_tostring(*style), c.printed) << c.text;
    }
}

TEST(StyleParse, ReportsTheOffendingItem) {
    // Here the second field is the item expected in the error, with its case kept. Many rows sit
    // just past a limit accepted above: 101 against 100 percent, control 10 against 9, and a user
    // range of 16 characters against 15.
    const RoundTrip cases[] = {
        {"colour256", "colour256"},   {"fg=color", "fg=color"},     {"bg=#12345", "bg=#12345"},
        {"#12345g", "#12345g"},       {"brightorange", "brightorange"}, {"fg=", "fg="},
        {"align=center", "align=center"}, {"range=user|abcdefghijklmnop", "range=user|abcdefghijklmnop"},
        {"range=left|x", "range=left|x"}, {"range=pane|3", "range=pane|3"},
        {"range=control|10", "range=control|10"}, {"range=window|-1", "range=window|-1"},
        {"range=user|", "range=user|"}, {"range=bogus", "range=bogus"},
        {"width=101%", "width=101%"},  {"width=%", "width=%"},      {"width=+%", "width=+%"},
        {"width=", "width="},          {"pad=-1", "pad=-1"},        {"list=", "list="},
        {"bold|", "bold|"},            {"No", "No"},                {"nobogus", "nobogus"},
        {"fg=red,BOGUS", "BOGUS"},     {"fill=nope", "fill=nope"},
    };
    for (const auto& c : cases) {
        const auto style = Style::parse(c.text);
        ASSERT_FALSE(style.has_value()) << c.text;
        EXPECT_EQ(style.error().item, c.printed) << c.text;
    }
}

TEST(StyleParse, FailedTextLeavesStyleUntouched) {
    Style style = *Style::parse("fg=blue,dim");
    const Style before = style;
    // Red and bold are valid and come before the bad item, so this fails if items are written to
    // the target as they are read.
    const auto r = Style::parse_in_place(style, StyleBase{}, "fg=red,bold,bogus");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().item, "bogus");
    EXPECT_EQ(style, before);
}

TEST(StyleParse, DefaultsComeFromTheBase) {
    const Style red = *Style::parse("fg=red,bg=blue,bold");
    // The base is the style itself, so "fg=default" and "default" both lead back to its own red,
    // blue and bright.
    const auto overlaid = Style::overlaid(red, "fg=default,default,us=default");
    ASSERT_TRUE(overlaid.has_value());
    EXPECT_EQ(overlaid->fg, colour::red);
    EXPECT_EQ(overlaid->bg, colour::blue);
    EXPECT_EQ(overlaid->attributes, attr::bright);

    // The fields are foreground, background, underline colour and attributes, in that order.
    const StyleBase base{colour::green, colour::yellow, colour::cyan, attr::dim};
    Style style;
    ASSERT_TRUE(style_parse(style, base, "default").has_value());
    EXPECT_EQ(style.fg, colour::green);
    EXPECT_EQ(style.us, colour::cyan);
    EXPECT_EQ(style.attributes, attr::dim);
    // The closing "default" undoes the red set earlier in the same text, giving the base's green.
    // The base has no fill, so that resets to the plain default colour.
    ASSERT_TRUE(style_parse(style, base, "fg=red,fill=default,default").has_value());
    EXPECT_EQ(style.fg, colour::green);
    EXPECT_EQ(style.fill, colour::default_colour);

    const auto applied = Style::applied(red, base, "bg=default");
    EXPECT_EQ(applied->bg, colour::yellow);
    EXPECT_EQ(red.bg, colour::blue);  // the original is untouched
}

TEST(StyleParse, RangesCompareByKindAndValue) {
    EXPECT_EQ(parse_range("window|3"), StyleRange::window(3));
    // The number is the same, so the kinds alone must make these unequal.
    EXPECT_NE(parse_range("window|3"), StyleRange::pane(3));
    EXPECT_NE(parse_range("user|a"), parse_range("user|b"));
    EXPECT_EQ(parse_range("LEFT"), StyleRange::left());
    EXPECT_FALSE(parse_range("user").has_value());
    // Fifteen two-byte characters fill 30 bytes and are accepted, which shows that the limit of 15
    // counts characters and not bytes.
    EXPECT_EQ(parse_range("user|\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")->user.size(), 30u);
    EXPECT_EQ(parse_width("+50%"), (StyleWidth{StyleWidth::Kind::Percent, 50}));
    EXPECT_FALSE(parse_width("-%").has_value());
    EXPECT_EQ(strip_prefix_ci("FG=red", "fg="), "red");
    // Text shorter than the prefix yields nothing, and the comparison must not run past its end.
    EXPECT_FALSE(strip_prefix_ci("f", "fg=").has_value());
}

}  // namespace
}  // namespace zenk::core
