/*
 * Checks how many terminal columns text takes and how code points gather into cells. A width
 * configuration combines a base table with built-in overrides and user entries read through an
 * option reader. Folding then walks the text with that configuration and joins, drops or separates
 * code points, and the total width and truncation are checked against the same rules. The
 * configuration is passed to each of these calls, so a changed option shows up in cell widths as
 * well as in single code points.
 */
#include <gtest/gtest.h>

#include <map>

#include "zenk/text/utf8.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::core {
namespace {

// Lets the cases be written as code points while the functions under test receive UTF-8 bytes.
std::string utf8(std::u32string_view s) { return text::from_scalars(s); }

TEST(Utf8Width, CharacterWidths) {
    const Utf8Config config;
    // These are widths of single code points, before any joining. ASCII controls count 1 but C1
    // controls count 0, and a Hangul vowel such as U+1160 counts 2 here although it adds nothing
    // inside a syllable. U+110000 lies past the last Unicode code point and still answers 1
    // instead of failing.
    const std::pair<char32_t, int> cases[] = {
        {U'a', 1},     {0x07, 1},     {0x7F, 1},     {0x85, 0},     {0x9F, 0},
        {0xA0, 1},     {0x0301, 0},   {0x20DD, 0},   // combining acute, enclosing circle
        {0x00AD, 0},   {0x200B, 0},   {0x200D, 0},   {0xFE0E, 0},   {0xFE0F, 0},
        {0x4E2D, 2},   {0xFF21, 2},   {0x3000, 2},   {0x20000, 2},  {0x2FFFD, 2},  // unassigned CJK
        {0x1F600, 2},  {0x231A, 2},   {0x2764, 1},   {0x1F1E6, 1},  // override beats the table
        {0x261D, 2},   {0x1F3FB, 2},  {0x1100, 2},   {0x1160, 2},   {0x11A8, 2},
        {0xD7B0, 2},   {0xD7FB, 2},   {0xA960, 2},   {0x17D8, 3},   {0x302A, 0},   // wide mark stays 0
        {0xE0001, 0},  {0x10FFFF, 1}, {0x110000, 1},
    };
    for (const auto& [cp, width] : cases) {
        EXPECT_EQ(config.width(cp), width) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

TEST(Utf8Width, BuiltinOverrides) {
    const auto builtin = Utf8Config::builtin_overrides();
    // The size together with the first, fourth and last entries guards the order as well as the
    // content, so adding a built-in entry means updating this count and the sum in FromOptions.
    ASSERT_EQ(builtin.size(), 44u);
    EXPECT_EQ(builtin.front(), (WidthOverride{0x261D, 0x261D, 2}));
    EXPECT_EQ(builtin[3], (WidthOverride{0x1F1E6, 0x1F1FF, 1}));
    EXPECT_EQ(builtin.back(), (WidthOverride{0x1FAF0, 0x1FAF8, 2}));
    const Utf8Config config;
    EXPECT_EQ(config.overrides().size(), 44u);
    EXPECT_TRUE(config.variation_selector_always_wide());
    // Looking up the last code point of an entry proves that ranges include their end.
    for (const auto& entry : builtin) EXPECT_EQ(config.width(entry.last), entry.width);
}

// An option source held in memory. An unset option gives nullopt or an empty list, which is how
// the tests reach the default configuration.
class MapOptions : public GlobalOptionReader {
public:
    // The transparent comparator std::less<> lets find take a string_view without building a
    // std::string first.
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, std::vector<std::string>, std::less<>> arrays;

    std::optional<std::string> resolve(std::string_view name) const override {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> resolve_array_values(std::string_view name) const override {
        const auto it = arrays.find(name);
        return it == arrays.end() ? std::vector<std::string>{} : it->second;
    }
};

TEST(Utf8Width, FromOptions) {
    MapOptions options;
    EXPECT_EQ(Utf8Config::from_options(options), Utf8Config{});
    EXPECT_EQ(Utf8Config::defaults(), Utf8Config{});

    options.arrays["codepoint-widths"] = {
        "U+1F600=1", "u+1F600=2", "U+1F600=3", "U+1F64F-U+1F600=1", "U+0=1", "U+=1", "=1",
        "U+41=", "U+41=+", "U+41=-", "U+100000000=1", "\u00e9=2", "ab=2", "U+4E00-U+4E01=+0",
        "U+41-U+42-U+43=2", "U+263a=2",
    };
    options.values["variation-selector-always-wide"] = "off";
    const auto config = Utf8Config::from_options(options);
    EXPECT_FALSE(config.variation_selector_always_wide());
    // User entries are added after the 44 built-in ones and a range counts once, which makes 48.
    ASSERT_EQ(config.overrides().size(), 44u + 4);
    // The refused "u+1F600=2" and "U+1F600=3" come later in the list, so a result of 1 also shows
    // that neither took effect.
    EXPECT_EQ(config.width(0x1F600), 1);
    EXPECT_EQ(config.width(0xE9), 2);
    EXPECT_EQ(config.width(0x4E01), 0);
    EXPECT_EQ(config.width(0x263A), 2);
    EXPECT_EQ(config.width(U'A'), 1);

    for (const char* on : {"on", "1"}) {
        options.values["variation-selector-always-wide"] = on;
        EXPECT_TRUE(Utf8Config::from_options(options).variation_selector_always_wide()) << on;
    }
    // Later entries win over earlier and built-in ones.
    const std::vector<std::string> later = {"U+1F1E6=2", "U+1F1E6=0"};
    EXPECT_EQ(Utf8Config::from_values(std::nullopt, later).width(0x1F1E6), 0);
}

struct FoldCase {
    const char* reason;
    std::u32string text;
    std::vector<int> widths;  // one per cell
};

TEST(Utf8Fold, CellsOfText) {
    // Widths do not simply add up. Two regional indicators of width 1 make one cell of 2, and
    // three jamo of width 2 also make one cell of 2. An empty list means that nothing in the text
    // produced a cell.
    const FoldCase cases[] = {
        {"combining mark joins", U"a\u0301", {1}},
        {"leading mark dropped", U"\u0301a", {1}},
        {"flag pair", U"\U0001F1EB\U0001F1F7", {2}},
        {"lone indicator", U"\U0001F1EB", {1}},
        {"skin tone joins a hand", U"\U0001F44D\U0001F3FD", {2}},
        {"skin tone after a face stands alone", U"\U0001F600\U0001F3FD", {2, 2}},
        {"VS16 widens", U"\u2764\uFE0F", {2}},
        {"lone VS16 and ZWJ dropped", U"\uFE0F\u200D", {}},
        {"hangul filler dropped", U"a\u3164b", {1, 1}},
        {"jamo syllable", U"\u1100\u1161\u11A8", {2}},
        {"vowel without leading consonant", U"a\u1161", {1}},
        {"trailing consonant without vowel", U"\u1100\u11A8", {2}},
        {"family in one cell", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", {2}},
        {"ASCII after ZWJ starts a cell", U"\U0001F468\u200Dx", {2, 1}},
        {"controls count one", U"\u0007", {1}},
        {"C1 controls are dropped", U"\u0085", {}},
    };
    const Utf8Config config;
    for (const auto& c : cases) {
        const auto cells = fold_text_cells(utf8(c.text), config);
        std::vector<int> widths;
        for (const auto& cell : cells) widths.push_back(cell.width);
        // Only widths are compared, so a joined mark and a dropped one look the same here: both of
        // the first two cases give {1}. CombineCharAnswers tells the two outcomes apart.
        EXPECT_EQ(widths, c.widths) << c.reason;
    }
}

// With the flag off the heart keeps its own width of 1, but the selector must still not open a
// second cell.
TEST(Utf8Fold, VariationSelectorFlagOff) {
    Utf8Config config;
    config.set_variation_selector_always_wide(false);
    EXPECT_EQ(text_width(utf8(U"\u2764\uFE0F"), config), 1u);
    EXPECT_EQ(fold_text_cells(utf8(U"\u2764\uFE0F"), config).size(), 1u);
}

TEST(Utf8Fold, CellTextCapsAt21Bytes) {
    // man ZWJ woman ZWJ girl ZWJ boy: 4 + 3 + 4 + 3 + 4 = 18 bytes, then ZWJ (21),
    // then the boy would make 25 and starts a new cell.
    const auto text = utf8(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const auto cells = fold_text_cells(text, Utf8Config{});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].text.size(), 21u);
    EXPECT_EQ(cells[0].width, 2);
    // The joiner that would have tied the boy to the family stays at the end of the full first
    // cell, so the new cell holds the boy alone.
    EXPECT_EQ(cells[1].text.view(), utf8(U"\U0001F466"));
}

TEST(Utf8Fold, CombineCharAnswers) {
    const Utf8Config config;
    // The answer for a joined character carries the whole new cell, text and width, not just the
    // added bytes; here "e" is followed by the two UTF-8 bytes of U+0301.
    const auto joined = combine_char(TextCellView{"e", 1}, 0x0301, config);
    EXPECT_EQ(joined.kind, Combined::Kind::Joined);
    EXPECT_EQ(joined.text.view(), "e\xcc\x81");
    EXPECT_EQ(joined.width, 1);
    // A zero-width previous cell (padding) counts as no previous cell.
    EXPECT_EQ(combine_char(TextCellView{" ", 0}, 0x0301, config).kind, Combined::Kind::Dropped);
    EXPECT_EQ(combine_char(std::nullopt, U'x', config).kind, Combined::Kind::Alone);
    // The two bases are neighbours, so this pair fixes the upper end of a range that accepts a
    // skin tone modifier.
    EXPECT_TRUE(utf8_should_combine(0x1F9DF, 0x1F3FF));
    EXPECT_FALSE(utf8_should_combine(0x1F9E0, 0x1F3FF));
}

TEST(Utf8Fold, WidthAndTruncation) {
    const Utf8Config config;
    const auto ab_zhong = utf8(U"ab\u4E2D");
    EXPECT_EQ(text_width(ab_zhong, config), 4u);
    // A wide character is never cut in half: it would need columns 3 and 4, so a limit of 3 gives
    // a result only 2 columns wide.
    EXPECT_EQ(truncate_to_width(ab_zhong, 3, config), "ab");
    EXPECT_EQ(truncate_to_width(ab_zhong, 4, config), ab_zhong);
    EXPECT_EQ(truncate_to_width(ab_zhong, 0, config), "");
    // The combining mark takes no column of its own and stays with its base even when the limit is
    // already reached.
    EXPECT_EQ(truncate_to_width(utf8(U"a\u0301b"), 1, config), utf8(U"a\u0301"));
    EXPECT_EQ(single_codepoint(utf8(U"\u4E2D")), 0x4E2D);
    EXPECT_FALSE(single_codepoint("ab").has_value());
    EXPECT_FALSE(single_codepoint("").has_value());
}

}  // namespace
}  // namespace zenk::core
