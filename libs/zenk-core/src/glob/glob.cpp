#include "zenk/core/glob/glob.hpp"

#include <algorithm>
#include <vector>
#include <string>

#include "zenk/text/utf8.hpp"

namespace zenk::core::glob {

namespace {

// One element of a pattern. Every element but a star consumes exactly one text
// character, which is what lets the matcher below avoid backtracking search.
struct Element {
    enum class Kind { Star, Any, Literal, Set };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::size_t set_begin = 0;  // members are pattern[set_begin, set_end)
    std::size_t set_end = 0;
};

// Reads the element that starts at pattern[pos]; returns the position after it.
std::size_t read_element(std::span<const char32_t> pattern, std::size_t pos, Element& out) {
    const std::size_t n = pattern.size();
    const char32_t c = pattern[pos];
    switch (c) {
    case U'*': {
        out = Element{Element::Kind::Star};
        while (pos < n && pattern[pos] == U'*') ++pos;
        return pos;
    }
    case U'?':
        out = Element{Element::Kind::Any};
        return pos + 1;
    case U'\\':
        if (pos + 1 < n) {
            out = Element{Element::Kind::Literal, pattern[pos + 1]};
            return pos + 2;
        }
        out = Element{Element::Kind::Literal, U'\\'};
        return pos + 1;
    case U'[': {
        std::size_t j = pos + 1;
        bool negated = false;
        if (j < n && (pattern[j] == U'!' || pattern[j] == U'^')) {
            negated = true;
            ++j;
        }
        if (j < n) {
            const std::size_t begin = j;
            bool first = true;
            while (j < n) {
                if (!first && pattern[j] == U']') {
                    out = Element{Element::Kind::Set, 0, negated, begin, j};
                    return j + 1;
                }
                first = false;
                if (j + 2 < n && pattern[j + 1] == U'-' && pattern[j + 2] != U']')
                    j += 3;
                else
                    j += 1;
            }
        }
        // No closing bracket (or nothing after the opening one): a literal "[".
        out = Element{Element::Kind::Literal, U'['};
        return pos + 1;
    }
    default:
        out = Element{Element::Kind::Literal, c};
        return pos + 1;
    }
}

bool set_contains(std::span<const char32_t> pattern, const Element& e, char32_t c) {
    bool found = false;
    for (std::size_t j = e.set_begin; j < e.set_end;) {
        // Members were split when the set was read: a range needs "-" and an
        // end character inside the set.
        if (j + 2 < e.set_end && pattern[j + 1] == U'-' && pattern[j + 2] != U']') {
            if (pattern[j] <= c && c <= pattern[j + 2]) found = true;
            j += 3;
        } else {
            if (pattern[j] == c) found = true;
            j += 1;
        }
    }
    return found != e.negated;
}

bool matches_one(std::span<const char32_t> pattern, const Element& e, char32_t c) {
    switch (e.kind) {
    case Element::Kind::Any: return true;
    case Element::Kind::Literal: return e.literal == c;
    case Element::Kind::Set: return set_contains(pattern, e, c);
    case Element::Kind::Star: break;
    }
    return false;
}

}  // namespace

bool fnmatch_from(std::span<const char32_t> pattern, std::span<const char32_t> text,
                  std::size_t pattern_pos, std::size_t text_pos) {
    std::vector<Element> elements;
    for (std::size_t p = pattern_pos; p < pattern.size();) {
        Element e;
        p = read_element(pattern, p, e);
        elements.push_back(e);
    }

    // Since every non-star element consumes exactly one character, only the
    // most recent star ever needs to absorb more text: an earlier star's choice
    // can always be shifted to the later one. This keeps the walk at
    // O(elements x text) instead of exploring every split.
    const std::size_t m = elements.size();
    std::size_t e = 0;
    std::size_t t = std::min(text_pos, text.size());
    bool have_star = false;
    std::size_t star_element = 0;  // element right after the latest star
    std::size_t star_text = 0;     // text position that star's tail was tried from
    while (t < text.size()) {
        if (e < m && elements[e].kind == Element::Kind::Star) {
            have_star = true;
            star_element = ++e;
            star_text = t;
            continue;
        }
        if (e < m && matches_one(pattern, elements[e], text[t])) {
            ++e;
            ++t;
            continue;
        }
        if (!have_star) return false;
        // Let the latest star absorb one more character and retry its tail.
        e = star_element;
        t = ++star_text;
    }
    while (e < m && elements[e].kind == Element::Kind::Star) ++e;
    return e == m;
}

}  // namespace zenk::core::glob

namespace zenk::core::glob {

std::vector<char32_t> to_chars(std::string_view text) {
    const std::u32string scalars = text::to_scalars(text);
    return std::vector<char32_t>(scalars.begin(), scalars.end());
}

bool fnmatch(std::string_view pattern, std::string_view text) {
    const std::u32string p = text::to_scalars(pattern);
    const std::u32string t = text::to_scalars(text);
    return fnmatch_from(p, t, 0, 0);
}

}  // namespace zenk::core::glob
