// The template scan of the format engine.
#include "zenk/core/formats/expand.hpp"

#include "formats/budget.hpp"
#include "zenk/core/formats/time.hpp"

namespace zenk::core::formats {

namespace {

// The variable named by a one-letter alias such as `#S`, or nothing.
std::string_view alias_variable(char letter) {
    switch (letter) {
        case 'D': return "pane_id";
        case 'F': return "window_flags";
        case 'H': return "host";
        case 'I': return "window_index";
        case 'P': return "pane_index";
        case 'S': return "session_name";
        case 'T': return "pane_title";
        case 'W': return "window_name";
        case 'h': return "host_short";
        // An empty result tells format_expand1 that the letter is no alias.
        default: return {};
    }
}

// The index of the `)` that closes a `#(` whose contents start at `from`, or nothing.
std::optional<std::size_t> closing_parenthesis(std::string_view text, std::size_t from) {
    // Starts at 1 because the opening parenthesis lies before `from`. In `#(a(b)c)` with `from` 2,
    // the inner pair returns the depth to 1 and the result is 7.
    int depth = 1;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return i;
    }
    return std::nullopt;
}

// Raises the depth for the duration of one `format_expand1` call.
class DepthGuard {
public:
    explicit DepthGuard(FormatExpandState& state) : state_(state) { ++state_.depth; }
    // The destructor lowers the depth on every way out of format_expand1, including its early
    // returns. A copy would lower it twice, so copying is disabled.
    ~DepthGuard() { --state_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    FormatExpandState& state_;
};

}  // namespace

// Finds the first delimiter that lies outside any `#{...}`. Searching `#{a,b},c` for a comma gives
// 6, since the comma at 3 is nested.
std::optional<std::size_t> format_skip(std::string_view text, std::string_view delimiters) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '#' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '{') {
                ++depth;
                ++i;
                continue;
            }
            // Both characters of an escape are passed over, so `#,` does not separate and `#}`
            // does not close.
            if (next == '#' || next == ',' || next == ':' || next == '}') {
                ++i;
                continue;
            }
        }
        // The depth drops before the delimiter test, so a search for `}` stops at the brace that
        // closes the outermost `#{`: index 3 in `#{a}`.
        if (c == '}') --depth;
        if (depth == 0 && delimiters.find(c) != std::string_view::npos) return i;
    }
    return std::nullopt;
}

std::string format_expand1(FormatExpandState& state, std::string_view template_text, const FormatVariables& variables) {
    // Reaching a limit gives empty text and no error. The depth falls again as calls return, but
    // the expansion count keeps growing across the whole run.
    if (template_text.empty() || state.depth >= kMaxFormatDepth || state.expansions >= kMaxFormatExpansions) {
        return {};
    }
    if (template_text.size() > detail::bytes_left(state)) {
        state.bytes = kMaxFormatBytes;
        return {};
    }
    ++state.expansions;
    // The template is counted as it is read, so nested text is counted again at each level that
    // expands it.
    state.bytes += template_text.size();
    DepthGuard guard(state);

    // Declared outside the block because template_text may point into it for the rest of the call.
    std::string timed;
    if (state.expand_time && template_text.find('%') != std::string_view::npos) {
        timed = expand_time_tokens(template_text);
        detail::charge(state, timed);
        // The view is taken after charge, which may have shortened the string.
        template_text = timed;
    }

    const std::string_view text = template_text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto hash = text.find('#', i);
        if (hash == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, hash - i));
        i = hash;
        if (i + 1 == text.size()) break;  // a final `#` is dropped
        const char next = text[i + 1];
        switch (next) {
            case '#': {
                std::size_t run = i;
                while (run < text.size() && text[run] == '#') ++run;
                // Hashes before a `[` are copied unchanged along with the block up to `]`, so
                // `##[x]` stays as it is, while `##a` becomes `#a`.
                if (run < text.size() && text[run] == '[') {
                    if (auto end = format_skip(text.substr(i), "]")) {
                        out.append(text.substr(i, *end + 1));
                        i += *end + 1;
                        break;
                    }
                }
                out += '#';
                i += 2;
                break;
            }
            case ',':
            case '}':
                out += next;
                i += 2;
                break;
            case '(': {
                // A shell-command reference produces nothing; no command is run here.
                auto end = closing_parenthesis(text, i + 2);
                // Without a closing parenthesis the rest of the template is dropped and the text
                // built so far is returned.
                if (!end) return out;
                i = *end + 1;
                break;
            }
            case '[': {
                if (auto end = format_skip(text.substr(i), "]")) {
                    out.append(text.substr(i, *end + 1));
                    i += *end + 1;
                } else {
                    out += "#[";
                    i += 2;
                }
                break;
            }
            case '{': {
                auto end = format_skip(text.substr(i), "}");
                if (!end) return out;
                // The end index counts from the `#`, and the contents start two characters later:
                // `#{ab}` has end 4 and length 2.
                out += format_replace(state, text.substr(i + 2, *end - 2), variables);
                i += *end + 1;
                break;
            }
            default: {
                if (auto name = alias_variable(next); !name.empty()) {
                    if (auto value = variables.format_value_by_name(name)) {
                        // Charged before it is appended, because charge may cut the value. An
                        // alias without a value adds nothing, yet its two characters are still
                        // consumed.
                        detail::charge(state, *value);
                        out += *value;
                    }
                    i += 2;
                } else {
                    // Not special: the `#` stays and the following character is copied as text.
                    out += '#';
                    i += 1;
                }
                break;
            }
        }
    }
    return out;
}

std::string format_expand(std::string_view template_text, const FormatVariables& variables) {
    // A fresh state for each top-level call makes the limits cover one whole expansion, nested
    // parts included.
    FormatExpandState state;
    return format_expand1(state, template_text, variables);
}

}  // namespace zenk::core::formats

namespace zenk::core {

std::string FormatLoopBody::expand(const FormatVariables& item) const {
    // Passes on the state the body holds instead of starting a new one, so what has already been
    // used still counts when an item is expanded.
    return formats::format_expand1(state_, template_, item);
}

}  // namespace zenk::core
