#include "copy_mode/search.hpp"

#include <re2/re2.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "zenk/core/grid/line_text.hpp"
#include "zenk/text/lowercase.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::copy_search {

namespace {

bool has_ascii_capital(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool on_boundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A byte range of a line's text.
struct Occurrence {
    std::size_t begin;
    std::size_t end;
};

// The pattern of one search, prepared once and applied line by line: the
// non-empty, non-overlapping occurrences in a line's text, left to right.
class LineMatcher {
public:
    LineMatcher(const std::string& pattern, bool literal) : ignore_case_(!has_ascii_capital(pattern)) {
        if (literal || plain_ascii_text(pattern)) needle_ = ignore_case_ ? zenk::text::to_lower(pattern) : pattern;
        if (literal) return;
        RE2::Options options;
        options.set_case_sensitive(!ignore_case_);
        options.set_log_errors(false);
        regex_ = std::make_unique<RE2>(pattern, options);
    }

    bool usable() const { return !regex_ || regex_->ok(); }

    template <class Found>
    void each(std::string_view text, Found&& found) {
        // An expression that is plain ASCII text matches an ASCII line
        // exactly where the text occurs in it, case folded or not (folding
        // reaches beyond ASCII only on lines that are not ASCII), and a
        // text search costs far less than running the expression.
        const bool ascii = zenk::text::is_ascii(text);
        if (regex_ && (needle_.empty() || !ascii)) return each_regex(text, found);
        if (!ignore_case_) return each_literal(text, found);
        if (ascii) {
            // Lower-casing ASCII keeps every offset.
            lowered_.assign(text);
            for (char& c : lowered_) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            return each_literal(lowered_, found);
        }
        lowered_ = zenk::text::to_lower_mapped(text, characters_);
        each_literal(lowered_, [&](Occurrence lowered) {
            const auto begin = source_of(lowered.begin);
            const auto end = source_of(lowered.end);
            // An occurrence that starts or ends inside one character's
            // lower-case form has no place in the line.
            if (begin && end) return found(Occurrence{*begin, *end});
            return true;
        });
    }

private:
    // Text that a regular expression matches as it is: ASCII without any
    // character of the expression syntax.
    static bool plain_ascii_text(std::string_view pattern) {
        return !pattern.empty() && zenk::text::is_ascii(pattern) && !pattern_looks_like_regex(pattern);
    }

    // `found` returns false to stop.
    template <class Found>
    void each_literal(std::string_view haystack, Found&& found) {
        for (std::size_t at = find(haystack, 0); at != std::string_view::npos;
             at = find(haystack, at + std::max<std::size_t>(needle_.size(), 1))) {
            if (!found(Occurrence{at, at + needle_.size()})) return;
        }
    }

    // haystack.find(needle_, from), through the C library's substring
    // search, which skips ahead faster than a search for the first byte.
    std::size_t find(std::string_view haystack, std::size_t from) const {
        if (needle_.empty() || from > haystack.size()) return haystack.find(needle_, from);
        const void* at = ::memmem(haystack.data() + from, haystack.size() - from, needle_.data(), needle_.size());
        return at == nullptr ? std::string_view::npos
                             : static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
    }

    template <class Found>
    void each_regex(std::string_view text, Found&& found) {
        const re2::StringPiece input(text.data(), text.size());
        std::size_t at = 0;
        re2::StringPiece match;
        while (at <= text.size() && regex_->Match(input, at, text.size(), RE2::UNANCHORED, &match, 1)) {
            const auto begin = static_cast<std::size_t>(match.data() - text.data());
            const std::size_t end = begin + match.size();
            if (end == begin) {
                // Empty occurrences are dropped; look again one character on.
                if (begin >= text.size()) return;
                std::size_t next = begin;
                zenk::text::decode_next_lossy(text, next);
                at = next;
                continue;
            }
            if (!found(Occurrence{begin, end})) return;
            at = end;
        }
    }

    std::optional<std::size_t> source_of(std::size_t lowered) const {
        const auto it = std::ranges::lower_bound(characters_, lowered, {}, &zenk::text::LoweredCharacter::lowered);
        if (it == characters_.end() || it->lowered != lowered) return std::nullopt;
        return it->source;
    }

    bool ignore_case_;
    std::string needle_;
    std::unique_ptr<RE2> regex_;
    std::string lowered_;
    std::vector<zenk::text::LoweredCharacter> characters_;
};

// The character cell whose bytes hold `at`, and the one holding the byte
// before `end`.
std::size_t cell_holding(const core::LineText& line, std::size_t at) {
    const auto it = std::ranges::upper_bound(line.offsets, at);
    return static_cast<std::size_t>(it - line.offsets.begin()) - 1;
}

bool at_or_after(CopyPosition p, CopyPosition cursor) {
    return p.line > cursor.line || (p.line == cursor.line && p.x >= cursor.x);
}

// Which matches of the line a search starts on may be taken.
using MatchFilter = std::function<bool(const SearchMatch&)>;

// The matches of the current pattern in the copy, read a line at a time.
class CopyMatches {
public:
    explicit CopyMatches(const CopyModeData& d)
        : matcher_(d.search_pattern, d.search_literal), grid_(d.screen.grid()), lines_(d.line_count()) {}

    // Calls found(occurrence) for the line's matches, left to right, until
    // it returns false; false when it did. Only the line's text is read;
    // its cells' columns wait until a match needs them.
    template <class Found>
    bool each_in_line(std::uint64_t index, Found&& found) {
        if (!grid_.read_line_plain_text(index, text_)) throw BrokenInvariant("copy-mode line must exist");
        cells_read_ = false;
        if (text_.empty()) return true;
        bool went_on = true;
        const std::string_view text = text_;
        matcher_.each(text, [&](Occurrence o) {
            if (!on_boundary(text, o.begin) || !on_boundary(text, o.end) || o.end > text.size()) return true;
            went_on = found(o);
            return went_on;
        });
        return went_on;
    }

    // The match of an occurrence in the line read last.
    SearchMatch match(std::uint64_t index, Occurrence o) {
        if (!cells_read_) {
            if (!grid_.read_line_text(index, line_)) throw BrokenInvariant("copy-mode line must exist");
            cells_read_ = true;
        }
        return SearchMatch{text_.substr(o.begin, o.end - o.begin),
                           {index, line_.columns[cell_holding(line_, o.begin)]},
                           {index, line_.columns[cell_holding(line_, o.end - 1)]}};
    }

    // The first (or last) match of the line that `take` accepts.
    std::optional<SearchMatch> first_in_line(std::uint64_t index, const MatchFilter& take) {
        std::optional<SearchMatch> first;
        each_in_line(index, [&](Occurrence o) {
            SearchMatch m = match(index, o);
            if (take && !take(m)) return true;
            first = std::move(m);
            return false;
        });
        return first;
    }
    std::optional<SearchMatch> last_in_line(std::uint64_t index, const MatchFilter& take) {
        std::optional<SearchMatch> last;
        each_in_line(index, [&](Occurrence o) {
            SearchMatch m = match(index, o);
            if (!take || take(m)) last = std::move(m);
            return true;
        });
        return last;
    }

    // The nearest match from line `from` on in the direction, taking on
    // that line only what `take` accepts; past either end the search wraps
    // around and ends with the whole of line `from`.
    std::optional<SearchMatch> nearest(std::uint64_t from, bool reverse, const MatchFilter& take) {
        if (!matcher_.usable()) return std::nullopt;
        if (!reverse) {
            for (std::uint64_t i = from; i < lines_; ++i) {
                if (auto m = first_in_line(i, i == from ? take : nullptr)) return m;
            }
            for (std::uint64_t i = 0; i <= from && i < lines_; ++i) {
                if (auto m = first_in_line(i, nullptr)) return m;
            }
            return std::nullopt;
        }
        for (std::uint64_t i = from + 1; i-- > 0;) {
            if (auto m = last_in_line(i, i == from ? take : nullptr)) return m;
        }
        for (std::uint64_t i = lines_; i-- > from;) {
            if (auto m = last_in_line(i, nullptr)) return m;
        }
        return std::nullopt;
    }

    // Visits the matches in order until visit(index, occurrence) returns
    // false or kMaxSearchMatches were visited; true when the bound stopped it.
    template <class Visit>
    bool each(Visit&& visit) {
        if (!matcher_.usable()) return false;
        std::size_t seen = 0;
        bool stopped = false;
        for (std::uint64_t i = 0; i < lines_; ++i) {
            const bool went_on = each_in_line(i, [&](Occurrence o) {
                if (seen == kMaxSearchMatches) {
                    stopped = true;
                    return false;
                }
                ++seen;
                return visit(i, o);
            });
            if (!went_on) return stopped;
        }
        return false;
    }

private:
    LineMatcher matcher_;
    const core::Grid& grid_;
    std::uint64_t lines_;
    std::string text_;
    core::LineText line_;
    bool cells_read_ = false;
};

// The match `index` places on (among all matches, in order).
std::optional<SearchMatch> match_at(const CopyModeData& d, std::size_t index) {
    CopyMatches matches(d);
    std::optional<SearchMatch> found;
    std::size_t seen = 0;
    matches.each([&](std::uint64_t line, Occurrence o) {
        if (seen++ < index) return true;
        found = matches.match(line, o);
        return false;
    });
    return found;
}

// Where `current` stands among all matches: how many come before it.
std::size_t place_of(const CopyModeData& d, const SearchMatch& current) {
    CopyMatches matches(d);
    std::size_t before = 0;
    matches.each([&](std::uint64_t line, Occurrence o) {
        if (line == current.start.line && matches.match(line, o).start == current.start) return false;
        ++before;
        return true;
    });
    return before;
}

void move_to_match(CopyModeData& d, SearchMatch match) {
    d.set_cursor(d.mode_keys_vi ? match.start : match.end);
    d.make_visible(d.cursor_line);
    d.current_match = std::move(match);
    d.kept_match_index.reset();
}

// The first match from the cursor on (forward) or the last one ending at
// or before it; around the end when there is none.
std::optional<SearchMatch> match_from_cursor(const CopyModeData& d, bool reverse) {
    const CopyPosition cursor = d.cursor();
    if (!reverse) {
        return CopyMatches(d).nearest(cursor.line, false,
                                      [&](const SearchMatch& m) { return at_or_after(m.start, cursor); });
    }
    return CopyMatches(d).nearest(cursor.line, true, [&](const SearchMatch& m) {
        return m.end == cursor || !at_or_after(m.end, cursor);
    });
}

// The match after (or before) `current`, around the ends.
std::optional<SearchMatch> match_beside(const CopyModeData& d, const SearchMatch& current, bool reverse) {
    const CopyPosition at = current.start;
    if (!reverse) {
        return CopyMatches(d).nearest(at.line, false, [&](const SearchMatch& m) { return m.start.x > at.x; });
    }
    return CopyMatches(d).nearest(at.line, true, [&](const SearchMatch& m) { return m.start.x < at.x; });
}

void clear_search(CopyModeData& d) {
    d.search_pattern.clear();
    d.current_match.reset();
    d.kept_match_index.reset();
    d.search_count.reset();
}

}  // namespace

bool pattern_looks_like_regex(std::string_view text) {
    return text.find_first_of("$()*+.?[\\]^{|}") != std::string_view::npos;
}

std::vector<SearchMatch> all_matches(const CopyModeData& d) {
    std::vector<SearchMatch> all;
    if (d.search_pattern.empty()) return all;
    CopyMatches matches(d);
    matches.each([&](std::uint64_t line, Occurrence o) {
        all.push_back(matches.match(line, o));
        return true;
    });
    return all;
}

SearchCount count_matches(const CopyModeData& d) {
    if (d.search_pattern.empty()) return {};
    if (!d.search_count) {
        SearchCount count;
        count.partial = CopyMatches(d).each([&](std::uint64_t, Occurrence) {
            ++count.matches;
            return true;
        });
        d.search_count = count;
    }
    return *d.search_count;
}

std::optional<std::string> current_match_text(const CopyModeData& d) {
    if (d.current_match) return d.current_match->text;
    if (!d.kept_match_index || d.search_pattern.empty()) return std::nullopt;
    if (auto m = match_at(d, *d.kept_match_index)) return std::move(m->text);
    return std::nullopt;
}

void before_change(CopyModeData& d) {
    if (d.current_match) d.kept_match_index = place_of(d, *d.current_match);
}

void after_change(CopyModeData& d) {
    d.current_match.reset();
    d.search_count.reset();
    if (!d.search_pattern.empty()) d.search_literal = !pattern_looks_like_regex(d.search_pattern);
}

void perform_search(CopyModeData& d, std::string pattern, bool reverse, bool literal) {
    d.search_pattern = std::move(pattern);
    d.search_reverse = reverse;
    d.search_literal = literal;
    d.current_match.reset();
    d.kept_match_index.reset();
    d.search_count.reset();
    if (d.search_pattern.empty()) return;
    if (auto m = match_from_cursor(d, reverse)) return move_to_match(d, std::move(*m));
    // Searched through without a match: the count is known.
    d.search_count = SearchCount{};
}

void advance_search_match(CopyModeData& d, bool reverse) {
    if (d.current_match) {
        if (auto m = match_beside(d, *d.current_match, reverse)) move_to_match(d, std::move(*m));
        return;
    }
    // A change of the copy keeps the place of the current match while the
    // matches change under it; a place past them counts as no current match.
    if (d.kept_match_index) {
        const std::size_t count = count_matches(d).matches;
        if (count == 0) return;
        const std::size_t kept = *d.kept_match_index;
        if (kept < count) {
            const std::size_t next = reverse ? (kept == 0 ? count - 1 : kept - 1) : (kept + 1 == count ? 0 : kept + 1);
            if (auto m = match_at(d, next)) move_to_match(d, std::move(*m));
            return;
        }
    }
    if (auto m = match_from_cursor(d, reverse)) move_to_match(d, std::move(*m));
}

void search_again(CopyModeData& d) {
    if (!d.search_pattern.empty()) advance_search_match(d, d.search_reverse);
}

void search_reverse(CopyModeData& d) {
    if (!d.search_pattern.empty()) advance_search_match(d, !d.search_reverse);
}

void incremental_search(CopyModeData& d, std::string_view argument, bool command_reverse) {
    // What an incremental prompt sends: "=" and the text after every change,
    // "-" or "+" and the text when the user asks for the previous or next
    // match. An argument without a sign is text alone.
    char sign = '=';
    std::string_view text = argument;
    if (!argument.empty() && (argument[0] == '+' || argument[0] == '-' || argument[0] == '=')) {
        sign = argument[0];
        text.remove_prefix(1);
    }
    if (text.empty()) {
        // The prompt opened, or its text was erased: the search starts again
        // from here, in the command's own direction.
        clear_search(d);
        d.search_reverse = command_reverse;
        d.incremental_origin = d.cursor();
        return;
    }
    const bool literal = !pattern_looks_like_regex(text);
    if (sign != '=') {
        const bool reverse = sign == '-';
        if (text == d.search_pattern && (d.current_match || count_matches(d).matches > 0)) {
            d.search_reverse = reverse;
            advance_search_match(d, reverse);
        } else {
            perform_search(d, std::string(text), reverse, literal);
        }
        if (d.current_match) d.incremental_origin = d.current_match->start;
        return;
    }
    d.search_pattern = std::string(text);
    d.search_literal = literal;
    d.current_match.reset();
    d.kept_match_index.reset();
    d.search_count.reset();
    // The match the text has from where the search started, so that a
    // longer text stays on it while it matches there, and a shorter one
    // comes back to it.
    const CopyPosition origin = d.incremental_origin.value_or(d.cursor());
    const auto found =
        d.search_reverse
            ? CopyMatches(d).nearest(origin.line, true, [&](const SearchMatch& m) { return m.start.x <= origin.x; })
            : CopyMatches(d).nearest(origin.line, false, [&](const SearchMatch& m) { return m.start.x >= origin.x; });
    if (found) return move_to_match(d, *found);
    // Searched through without a match: the count is known.
    d.search_count = SearchCount{};
}

}  // namespace zenk::server::copy_search
