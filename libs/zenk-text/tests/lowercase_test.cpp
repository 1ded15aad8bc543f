/*
 * Checks lower-casing in four forms: full Unicode mapping of a string, the same with a table of
 * offsets, a mapping of single characters, and one limited to ASCII. The inputs are spelled as
 * UTF-8 bytes, so the expected lengths can be read off directly, including where lower-casing
 * makes a string longer or shorter.
 */
#include "zenk/text/lowercase.hpp"

#include <gtest/gtest.h>

namespace zenk::text {
namespace {

TEST(TextLowercase, FullMapping) {
    struct Case {
        std::string in;
        std::string out;
        const char* why;
    };
    // The sigma rows pin the context rule: CE A3 becomes CF 82 only when a letter precedes it and
    // none follows in the word. An apostrophe is looked through, so the letter behind it still
    // keeps the sigma from being final.
    const std::vector<Case> cases = {
        {"Hello WORLD 123", "hello world 123", "ascii"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "Latin-1 capitals"},
        {"\xC4\xB0", "i\xCC\x87", "capital I with dot above becomes two characters"},
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8", "Cyrillic"},
        {"\xE1\xBA\x9E", "\xC3\x9F", "capital sharp s"},
        {"\xE2\x84\xAA", "k", "Kelvin sign"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "Deseret, outside the BMP"},
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "sigma at the end of a word is final"},
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF", "sigma starting a word is not"},
        {"\xCE\xA3", "\xCF\x83", "a lone sigma is not"},
        {"\xCE\x9F\xCE\xA3 \xCE\x9F", "\xCE\xBF\xCF\x82 \xCE\xBF", "final before a blank"},
        {"\xCE\x9F\xCE\xA3'\xCE\x9F", "\xCE\xBF\xCF\x83'\xCE\xBF", "apostrophe is case-ignorable"},
        {"A\xFF", "a\xEF\xBF\xBD", "invalid byte replaced"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.why;
}

TEST(TextLowercase, MappedFormTracesEveryCharacterBack) {
    using Map = std::vector<LoweredCharacter>;
    struct Case {
        std::string in;
        std::string out;
        Map characters;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"", "", {{0, 0}}, "only the ends"},
        {"aB", "ab", {{0, 0}, {1, 1}, {2, 2}}, "ascii keeps its offsets"},
        {"x\xC4\xB0y", "xi\xCC\x87y", {{0, 0}, {1, 1}, {3, 4}, {4, 5}}, "one character, two lower-case ones"},
        {"\xE2\x84\xAAz", "kz", {{0, 0}, {3, 1}, {4, 2}}, "three bytes become one"},
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", {{0, 0}, {2, 2}, {4, 4}}, "final sigma"},
        {"\xFF" "a", "\xEF\xBF\xBD" "a", {{0, 0}, {1, 3}, {2, 4}}, "an invalid byte counts as one character"},
    };
    for (const auto& c : cases) {
        // Were the old entry kept, the comparison below would fail.
        Map characters{{9, 9}};  // emptied first
        EXPECT_EQ(to_lower_mapped(c.in, characters), c.out) << c.why;
        EXPECT_EQ(characters, c.characters) << c.why;
    }
}

TEST(TextLowercase, SimpleMapping) {
    EXPECT_EQ(to_lower_simple(U'Q'), U'q');
    // A single char32_t has no room for the combining dot that the full mapping adds.
    EXPECT_EQ(to_lower_simple(0x0130), U'i');  // the one-character part
    EXPECT_EQ(to_lower_simple(U'7'), U'7');
    EXPECT_EQ(to_lower_simple(0x1F600), 0x1F600);
}

}  // namespace

TEST(AsciiLower, OnlyAsciiLettersChange) {
    // The characters @, [, ` and { sit right beside the letter ranges, so a bound that is off by
    // one shows up here.
    EXPECT_EQ(zenk::text::ascii_lower("HeLLo-Z@[`{"), "hello-z@[`{");
    // U+00C9 and U+0130 keep their bytes: no Unicode rule applies.
    EXPECT_EQ(zenk::text::ascii_lower("\xC3\x89\xC4\xB0X"), "\xC3\x89\xC4\xB0x");
}

}  // namespace zenk::text
