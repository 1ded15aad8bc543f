/*
 * Checks the shell-style matcher from three sides. A table fixes the expected answer for
 * individual rules, including malformed sets and invalid UTF-8. A slow recursive matcher then
 * serves as the model for many random patterns, compared through fnmatch_from on UTF-32 text and
 * arbitrary start offsets. Last, patterns with many stars run against long text, where a matcher
 * that backtracks like the model would not finish in reasonable time.
 */
#include "zenk/core/glob/glob.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zenk::core::glob {
namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

// Here a backslash escapes the next character and an unclosed set stands for a literal "[". The
// text is split into characters rather than bytes, so the two bytes of "é" satisfy one "?" but not
// two.
TEST(GlobFnmatch, TableOfCases) {
    const Case cases[] = {
        {"w*", "work", true},
        {"w*", "w", true},
        {"*", "", true},
        {"**a", "ba", true},       // a run of stars acts as one
        {"**a", "b", false},
        {"?", "", false},
        {"?", "\xC3\xA9", true},   // one multi-byte character
        {"??", "\xC3\xA9", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[^a-c]x", "bx", false},
        {"[]]", "]", true},         // first member is literal even when "]"
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[abc", "[abc", true},     // unclosed set is a literal "["
        {"[abc", "a", false},
        {"[", "[", true},
        {"[!", "[!", true},
        {"[]", "[]", true},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\", "a\\", true},       // trailing backslash is literal
        {"Work", "work", false},
        {"*.txt", ".txt", true},    // a leading "." is ordinary
        {"a/*", "a/b/c", true},     // so is "/"
        {"*a", "", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[z-a]", "m", false},      // an inverted range is empty
        {"*", "\xFF", true},        // invalid UTF-8 still is one character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnmatch(c.pattern, c.text), c.matches)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
    }
}

// A direct recursive reading of the matching rules, exponential on some
// patterns but obviously right; the real matcher must agree with it.
bool reference(const std::u32string& p, const std::u32string& t, std::size_t pi, std::size_t ti) {
    // At the top of each pass, the pattern before pi has matched the text consumed so far, up to
    // ti.
    while (true) {
        if (pi >= p.size()) return ti >= t.size();
        const char32_t c = p[pi];
        if (c == U'*') {
            while (pi < p.size() && p[pi] == U'*') ++pi;
            // Tries each possible length for the star, shortest first. These nested retries are
            // what make the function exponential.
            for (std::size_t k = ti; k < t.size(); ++k)
                if (reference(p, t, pi, k)) return true;
            // The final choice lets the star take the whole remaining text, which also covers text
            // that is already used up.
            return reference(p, t, pi, t.size());
        }
        // Past this point the pattern element needs one character, so exhausted text cannot match.
        if (ti >= t.size()) return false;
        if (c == U'?') {
            ++pi;
            ++ti;
            continue;
        }
        if (c == U'\\') {
            // A backslash at the end of the pattern has nothing to escape and stands for itself;
            // the step below is then 1 instead of 2.
            const char32_t lit = pi + 1 < p.size() ? p[pi + 1] : U'\\';
            if (t[ti] != lit) return false;
            pi += pi + 1 < p.size() ? 2 : 1;
            ++ti;
            continue;
        }
        if (c == U'[') {
            std::size_t j = pi + 1;
            bool neg = false;
            if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
                neg = true;
                ++j;
            }
            bool closed = false;
            bool in = false;
            if (j < p.size()) {
                // The first member is taken literally even when it is "]", so "[]]" matches "]"
                // and "[]" counts as unclosed.
                bool first = true;
                while (j < p.size()) {
                    if (!first && p[j] == U']') {
                        closed = true;
                        break;
                    }
                    first = false;
                    // A range needs an end other than "]". In "[a-]" the hyphen is therefore an
                    // ordinary member, and an inverted range such as "z-a" contains nothing.
                    if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
                        if (p[j] <= t[ti] && t[ti] <= p[j + 2]) in = true;
                        j += 3;
                    } else {
                        if (p[j] == t[ti]) in = true;
                        ++j;
                    }
                }
            }
            if (closed) {
                // Rejects both failures at once: not a member of a plain set, or a member of a
                // negated one.
                if (in == neg) return false;
                pi = j + 1;
            } else {
                if (t[ti] != U'[') return false;
                // Only the "[" is consumed, so the rest is read again as ordinary pattern: "[!"
                // matches the text "[!".
                ++pi;
            }
            ++ti;
            continue;
        }
        if (t[ti] != c) return false;
        ++pi;
        ++ti;
    }
}

// The fixed seed repeats the same patterns on each run, so a reported round can be reproduced.
TEST(GlobFnmatch, AgreesWithRecursiveRulesOnRandomPatterns) {
    std::mt19937 rng(12345);
    // Mostly special characters, so that short patterns often contain sets, ranges, escapes and
    // unclosed brackets.
    const std::u32string pattern_alphabet = U"ab*?[]!^-\\";
    const std::u32string text_alphabet = U"ab[]!-\\";
    for (int round = 0; round < 200000; ++round) {
        std::u32string p, t;
        // At most 7 pattern and 6 text characters keep the exponential model affordable over
        // 200,000 rounds.
        const int plen = static_cast<int>(rng() % 8);
        const int tlen = static_cast<int>(rng() % 7);
        for (int i = 0; i < plen; ++i) p += pattern_alphabet[rng() % pattern_alphabet.size()];
        for (int i = 0; i < tlen; ++i) t += text_alphabet[rng() % text_alphabet.size()];
        // The offset may equal the length, which tests starting with an empty remainder; the text
        // offset works the same way.
        const std::size_t pstart = p.empty() ? 0 : rng() % (p.size() + 1);
        const std::size_t tstart = t.empty() ? 0 : rng() % (t.size() + 1);
        ASSERT_EQ(fnmatch_from(p, t, pstart, tstart), reference(p, t, pstart, tstart))
            << "round " << round;
    }
}

// The first pattern lacks its final "b" in the text, forcing a full failure. The other two
// succeed, so an early refusal would not pass.
TEST(GlobFnmatch, ManyStarsAgainstLongTextFinish) {
    // With exhaustive backtracking this pattern takes exponential time.
    const std::string text(5000, 'a');
    EXPECT_FALSE(fnmatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(fnmatch("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
    EXPECT_TRUE(fnmatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", text + "b"));
}

}  // namespace
}  // namespace zenk::core::glob
