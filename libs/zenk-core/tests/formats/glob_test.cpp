// The format language's glob match.
#include "zenk/core/formats/glob.hpp"

#include <gtest/gtest.h>

namespace zenk::core::formats {
namespace {

// Rows run in order through glob_match, which must consume the whole pattern and the whole text.
// In the first row the text itself begins with "*", so the pattern's star is matched as that
// character, and "b" then fails against "a".
TEST(FormatsGlob, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
        const char* why;
    };
    const Case cases[] = {
        {"*b", "*ab", false, "a * facing * is literal"},
        {"*b", "xab", true, "star absorbs a run"},
        {"a*c", "abc", true, "star in the middle"},
        {"a*c", "ac", true, "star matches nothing"},
        {"a*c", "abd", false, "tail differs"},
        {"a?c", "ac", false, "? needs one character"},
        {"a?c", "aéc", true, "? is one character, not one byte"},
        {"[a-c]x", "bx", true, "range"},
        {"[a-c]x", "dx", false, "outside the range"},
        {"[!a-c]x", "dx", true, "negated with !"},
        {"[^a-c]x", "dx", true, "negated with ^"},
        {"[!a-c]x", "bx", false, "negated set excludes"},
        {"[abc]", "c", true, "members"},
        {"[a-]", "-", true, "a - at the end is a member"},
        {"[]", "a", false, "empty set never matches"},
        {"[!]", "a", true, "negated empty set matches any one character"},
        {"a[b", "axb", false, "unclosed set never matches"},
        {"a[b", "ab", false, "unclosed set never matches"},
        {"*", "", true, "star matches empty text"},
        {"**", "", true, "only stars remain"},
        {"", "", true, "empty pattern, empty text"},
        {"", "a", false, "empty pattern"},
        {"a", "", false, "empty text"},
        {"*.txt", "notes.txt", true, "suffix"},
        {"*a*b", "xaxxb", true, "two stars"},
        {"*ab", "aab", true, "retry after a partial match"},
        {"\\*", "*", false, "no escape character"},
        {"\\*", "\\", true, "backslash is literal"},
        {"é*", "éa", true, "non-ASCII literals"},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the message
        // names the row.
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text << " (" << c.why << ")";
    }
}

// A star retried at every text position over a long run would take the
// pattern's length times the text's: past the work limit it is no match.
TEST(FormatsGlob, LongRetriesEndAtTheWorkLimit) {
    // The closing "c" makes a pattern ending in "b" fail only at its last character, after each
    // long run of "a" has been compared.
    const std::string text = std::string(70000, 'a') + "c";
    // Without a limit this is about 70,000 starts times 70,000 characters, or 4.9 billion
    // comparisons.
    EXPECT_FALSE(glob_match("*" + std::string(70000, 'a') + "b", text));
    // About 69,900 failed starts of 100 characters, some 7 million steps, must still fit under the
    // limit, so lowering it too far breaks this line.
    EXPECT_TRUE(glob_match("*" + std::string(100, 'a') + "c", text));
    EXPECT_FALSE(glob_match("*[" + std::string(70000, 'a'), text)) << "an unclosed set scanned again and again";
}

// The flag is found anywhere in the argument, so "xi" works as "i" does, while "r" alone leaves
// the match case-sensitive. The accented row needs folding by code point, since "É" is two bytes
// in UTF-8.
TEST(FormatsGlob, IgnoreCaseFlag) {
    EXPECT_TRUE(format_fnmatch("*.TXT", "notes.txt", {"i"}));
    EXPECT_TRUE(format_fnmatch("*.TXT", "notes.txt", {"xi"}));
    EXPECT_FALSE(format_fnmatch("*.TXT", "notes.txt", {}));
    EXPECT_FALSE(format_fnmatch("*.TXT", "notes.txt", {"r"}));
    EXPECT_TRUE(format_fnmatch("ÉTÉ*", "été.txt", {"i"})) << "Unicode lower-casing";
    EXPECT_FALSE(format_fnmatch("ÉTÉ*", "été.txt", {}));
}

}  // namespace
}  // namespace zenk::core::formats
