/*
 * Lower-cases UTF-8 text by the Unicode rules in a single pass. Each character takes the first
 * path that fits: plain ASCII, a replacement for invalid bytes, the capital sigma rule, a
 * multi-character mapping, then the one-character mapping. Both full-text entry points share that
 * pass, and the mapped one also records where each character starts in the source and in the
 * result. The one-character mapping and the two character classes are found by binary search, so
 * their tables must stay sorted.
 */
#include "zenk/text/lowercase.hpp"

#include <algorithm>

#include "lowercase_tables.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::text {

using detail::CodePair;

namespace {

// Needs inclusive ranges that are sorted and do not overlap. With ranges 65-90 and 97-122, the
// value 95 lands on the second, whose lower bound 97 is above it, so the answer is false.
bool in_ranges(const CodePair* table, std::size_t size, char32_t c) {
    const CodePair* end = table + size;
    // First range whose upper bound is >= c.
    auto it = std::lower_bound(table, end, c, [](const CodePair& r, char32_t v) { return r.second < v; });
    return it != end && it->first <= c;
}

constexpr char32_t kCapitalSigma = 0x03A3;

// Whether, skipping case-ignorable characters, the next character in the
// walk is cased.
template <class It>
bool case_ignorable_then_cased(It begin, It end) {
    for (It it = begin; it != end; ++it) {
        // The ignorable test comes first, so a character that is both cased and ignorable is
        // skipped.
        if (!is_case_ignorable(*it)) return is_cased(*it);
    }
    return false;
}

}  // namespace

bool is_cased(char32_t c) { return in_ranges(detail::kCased, detail::kCasedSize, c); }

bool is_case_ignorable(char32_t c) { return in_ranges(detail::kCaseIgnorable, detail::kCaseIgnorableSize, c); }

char32_t to_lower_simple(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const CodePair* begin = detail::kLowerSimple;
    const CodePair* end = begin + detail::kLowerSimpleSize;
    auto it = std::lower_bound(begin, end, c, [](const CodePair& p, char32_t v) { return p.first < v; });
    // lower_bound stops at the next larger entry when `c` has none, hence the equality check.
    return (it != end && it->first == c) ? it->second : c;
}

namespace {

// The one walk of both lower-casing entry points; `characters` may be null.
std::string lower_walk(std::string_view text, std::vector<LoweredCharacter>* characters) {
    std::string out;
    out.reserve(text.size());
    std::u32string chars;  // filled only when a capital sigma needs its context
    bool have_chars = false;
    // Every branch must advance this by exactly one, invalid subparts included, because to_scalars
    // gives one U+FFFD for each of them. A missed step would make the sigma rule look at the wrong
    // neighbours.
    std::size_t index = 0;  // index of the current character in `chars`
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (characters) characters->push_back({pos, out.size()});
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
            ++pos;
            ++index;
            continue;
        }
        std::size_t bad = 0;
        auto s = decode_scalar(text, pos, &bad);
        if (!s) {
            append_utf8(out, kReplacementCharacter);
            pos += bad;
            ++index;
            continue;
        }
        pos += s->length;
        char32_t ch = s->scalar;
        if (ch == kCapitalSigma) {
            if (!have_chars) {
                chars = to_scalars(text);
                have_chars = true;
            }
            // The reverse walk starts at the character just before the sigma. In a two-letter word
            // ending in sigma, size 2 and index 1 give rbegin + 1, which is chars[0]; the forward
            // walk is empty, so the final form U+03C2 is written. At index 0 the reverse walk is
            // empty and U+03C3 results.
            bool after_cased = case_ignorable_then_cased(chars.rbegin() + (chars.size() - index), chars.rend());
            bool before_cased = case_ignorable_then_cased(chars.begin() + index + 1, chars.end());
            append_utf8(out, after_cased && !before_cased ? char32_t{0x03C2} : char32_t{0x03C3});
            ++index;
            continue;
        }
        const auto* sb = detail::kLowerSpecial;
        const auto* se = sb + detail::kLowerSpecialSize;
        // Searched before the simple mapping, which could give only one character.
        auto it = std::find_if(sb, se, [ch](const detail::SpecialLower& x) { return x.code == ch; });
        if (it != se) {
            for (unsigned k = 0; k < it->count; ++k) append_utf8(out, it->lower[k]);
        } else {
            append_utf8(out, to_lower_simple(ch));
        }
        ++index;
    }
    // The closing entry gives the last character an end as well. "AB" yields {0,0}, {1,1}, {2,2},
    // and an empty text just {0,0}.
    if (characters) characters->push_back({text.size(), out.size()});
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) { return lower_walk(text, nullptr); }

std::string to_lower_mapped(std::string_view text, std::vector<LoweredCharacter>& characters) {
    characters.clear();
    return lower_walk(text, &characters);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace zenk::text
