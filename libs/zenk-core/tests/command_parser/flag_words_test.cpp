/*
 * Checks how one word such as "-gw" or "-t:=0" is split into flag letters and glued values. A
 * small letter table tells the reader which letters stand alone and which take a value. The reader
 * returns the flags found so far together with the reason it stopped, if it did. Most cases
 * compare that reading as a line of text, and non-ASCII letters are compared as values.
 */
#include "zenk/core/command_parser/flag_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::command_parser {
namespace {

// A command's letters: `plain` take no value, `valued` take one.
class TableLetters final : public FlagLetters {
public:
    TableLetters(std::u32string_view plain, std::u32string_view valued) : plain_(plain), valued_(valued) {}
    // The plain list is searched first, so a letter given in both lists would count as plain.
    FlagLetterKind kind(char32_t letter) const override {
        if (plain_.find(letter) != std::u32string_view::npos) return FlagLetterKind::plain;
        if (valued_.find(letter) != std::u32string_view::npos) return FlagLetterKind::value;
        return FlagLetterKind::unknown;
    }

private:
    // These are views, so the text passed to the constructor must outlive the object; the tests
    // pass string literals, which do.
    std::u32string_view plain_;
    std::u32string_view valued_;
};

// The reading as one line: each flag as its letter, a glued value after
// "=", then "?x" for an unknown letter or "!utf8".
std::string shown(const FlagWordReading& reading) {
    std::string out;
    for (const auto& flag : reading.flags) {
        if (!out.empty()) out += ' ';
        // The cast to char is exact for ASCII letters only, so tests with other letters compare
        // the reading's fields directly.
        out += static_cast<char>(flag.letter);
        // An absent value prints just the letter, while a value of "=" prints as "t==": the first
        // sign is the separator and the second is the value.
        if (flag.value) out += "=" + *flag.value;
    }
    if (reading.unknown) out += (out.empty() ? "?" : " ?") + std::string(1, static_cast<char>(*reading.unknown));
    if (reading.invalid_utf8) out += out.empty() ? "!utf8" : " !utf8";
    return out;
}

TEST(FlagWords, ReadsLettersAndGluedValues) {
    // Plain letters g w F X b; value letters t p T N d.
    const TableLetters letters(U"gwFXb", U"tpTNd");
    // A value letter ends the letters of its word: in "-tgw" the value is "gw", although g and w
    // are plain letters of the table. An unknown letter also ends the reading, so "-xt" gives "?x"
    // with no trace of t, while "-gx" still keeps g.
    struct Case {
        std::string_view word;
        std::string_view reading;
        bool flag_word;
        std::string_view why;
    } cases[] = {
        {"-g", "g", true, "one plain letter"},
        {"-gw", "g w", true, "plain letters share a word"},
        {"-t", "t", true, "a value letter at the end waits for the next word"},
        {"-t:=0", "t=:=0", true, "the rest of the word is the value, as written"},
        {"-t=", "t==", true, "an equals sign is no separator: the value is \"=\""},
        {"-Ft=", "F t==", true, "plain letters, then a value letter with its value"},
        {"-Xt=", "X t==", true, "the same with another plain letter"},
        {"-pindex", "p=index", true, "the value may hold letters of the command"},
        {"-Tcopy-mode-vi", "T=copy-mode-vi", true, "and letters that are none"},
        {"-N5", "N=5", true, "a count glued to its letter"},
        {"-d0.3", "d=0.3", true, "a delay glued to its letter"},
        {"-tgw", "t=gw", true, "letters after a value letter are its value"},
        {"-x", "?x", false, "an unknown letter"},
        {"-gx", "g ?x", false, "an unknown letter after known ones"},
        {"-xt", "?x", false, "an unknown letter before a value letter"},
        {"--", "?-", false, "a second dash is no letter of a command"},
        {"--help", "?-", false, "nor is a long word"},
        {"-g\xff", "g !utf8", false, "invalid UTF-8 is no letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + ": " + std::string(c.why));
        // The shape test passes for each row, even "--help" and the invalid UTF-8; only the
        // reading decides whether the word really holds flags.
        ASSERT_TRUE(has_flag_word_shape(c.word));
        const FlagWordReading reading = read_flag_word(c.word, letters);
        EXPECT_EQ(shown(reading), c.reading);
        EXPECT_EQ(reading.is_flag_word(), c.flag_word);
    }
}

TEST(FlagWords, LettersBeyondAsciiAreLetters) {
    const TableLetters letters(U"é", U"");
    // é takes two bytes in UTF-8 but must come back as one flag letter with no value.
    EXPECT_EQ(read_flag_word("-é", letters).flags, (std::vector<FlagWordItem>{{U'é', std::nullopt}}));
    EXPECT_EQ(read_flag_word("-ü", letters).unknown, std::optional<char32_t>(U'ü'));
}

}  // namespace
}  // namespace zenk::core::command_parser
