// The replacement of one expansion item: modifiers, value and post-processing.
#include <cstdint>
#include <cstdlib>

#include "formats/budget.hpp"
#include "formats/neighbours.hpp"
#include "formats/text_chars.hpp"
#include "zenk/core/formats/colour.hpp"
#include "zenk/core/formats/condition.hpp"
#include "zenk/core/formats/glob.hpp"
#include "zenk/core/formats/modifiers.hpp"
#include "zenk/core/formats/time.hpp"
#include "zenk/core/formats/transforms.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::formats {

namespace {

// Turns one expansion item into its text. format_replace has the modifier list parsed, record
// folds that list into one Settings, evaluate picks the single source of the value, and the rest
// of format_replace applies the post-processing steps. Those steps run in a fixed order, whatever
// order the modifiers were written in; substitutions alone keep their written order among
// themselves. The expansion state goes along through these calls, as it carries the byte limit
// that growing texts are charged to and the switch for time expansion.
constexpr std::int64_t kMaxPadding = 65535;

// A signed 32-bit decimal with an optional sign; anything else is 0.
std::int32_t parse_i32_or_zero(std::string_view text) { return zenk::text::parse_int<std::int32_t>(text).value_or(0); }

// An unsigned decimal with an optional `+`, or nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    auto value = zenk::text::parse_int<std::uint64_t>(text);
    if (!value) return std::nullopt;
    return *value;
}

// Looks at the first argument alone, where flag letters may stand together in one string; without
// arguments no flag is set.
bool contains(const std::vector<std::string>& arguments, char letter) {
    return !arguments.empty() && arguments[0].find(letter) != std::string::npos;
}

// The settings recorded from the modifier list; a later modifier replaces an earlier one
// that sets the same setting.
struct Settings {
    std::optional<char> loop;
    // The pointers and string views in here refer into the parsed modifier list and own nothing,
    // so a Settings must not outlive that list.
    const FormatModifier* name_test = nullptr;
    const FormatModifier* content_search = nullptr;
    bool literal = false;
    bool negate = false;
    bool double_negate = false;
    const FormatModifier* boolean_op = nullptr;
    const FormatModifier* comparison = nullptr;
    bool expand = false;
    bool expand_with_time = false;
    std::vector<const FormatModifier*> substitutions;
    std::int32_t truncate_limit = 0;
    std::optional<std::string_view> truncate_marker;
    std::int32_t padding = 0;
    bool base_name = false;
    bool directory_name = false;
    bool length = false;
    bool width = false;
    bool character = false;
    bool colour = false;
    bool shell_quote = false;
    bool style_quote = false;
    bool time = false;
    bool time_pretty = false;
    std::optional<std::string_view> time_format;
};

// Repeated modifiers overwrite each other: a `=` with limit 5 and a marker, followed by a `=` with
// limit 3 alone, leaves limit 3 and no marker. The comparisons share one slot, so of `==` and a
// later `m` just the `m` is kept. Substitutions are collected instead.
Settings record(const std::vector<FormatModifier>& modifiers) {
    Settings s;
    for (const FormatModifier& m : modifiers) {
        const auto& args = m.arguments;
        // Operators of two characters have to be sorted out before the switch, which looks at the
        // first character alone and would take `!!` for `!` and `<=` for `<`.
        if (m.name.size() == 2) {
            if (m.name == "!!") {
                s.double_negate = true;
            } else if (m.name == "||" || m.name == "&&") {
                s.boolean_op = &m;
            } else {
                s.comparison = &m;  // == != <= >=
            }
            continue;
        }
        switch (m.name[0]) {
            case 'S':
            case 'W':
            case 'P':
            case 'L': s.loop = m.name[0]; break;
            case 'N': s.name_test = &m; break;
            case 'C': s.content_search = &m; break;
            case 'l': s.literal = true; break;
            case '!': s.negate = true; break;
            case '<':
            case '>':
            case 'm': s.comparison = &m; break;
            case 'E': s.expand = true; break;
            case 'T': s.expand_with_time = true; break;
            case 's':
                // A substitution needs a pattern and a replacement; with fewer arguments it is
                // dropped here.
                if (args.size() >= 2) s.substitutions.push_back(&m);
                break;
            case '=':
                s.truncate_limit = args.empty() ? 0 : parse_i32_or_zero(args[0]);
                s.truncate_marker = args.size() >= 2 ? std::optional<std::string_view>(args[1]) : std::nullopt;
                break;
            case 'p': s.padding = args.empty() ? 0 : parse_i32_or_zero(args[0]); break;
            case 'b': s.base_name = true; break;
            case 'd': s.directory_name = true; break;
            case 'n': s.length = true; break;
            case 'w': s.width = true; break;
            case 'a': s.character = true; break;
            case 'c': s.colour = true; break;
            case 'q':
                if (args.empty()) {
                    s.shell_quote = true;
                } else if (contains(args, 'e') || contains(args, 'h')) {
                    s.style_quote = true;
                }
                break;
            case 't':
                s.time = true;
                s.time_pretty = contains(args, 'p');
                // `p` wins over `f`: a format argument is kept only when the pretty form was not
                // asked for.
                s.time_format = !s.time_pretty && contains(args, 'f') && args.size() >= 2
                                    ? std::optional<std::string_view>(args[1])
                                    : std::nullopt;
                break;
            default: break;  // R and e are accepted and do nothing
        }
    }
    return s;
}

// No argument, an empty one or `w` leaves the kind unset, and `s` passes it on. Another argument
// gives empty text without a lookup. Empty text also stands for a lookup that has no answer, which
// keeps it apart from a plain "does not exist".
std::string name_test(FormatExpandState& state, const FormatModifier& modifier, std::string_view operand,
                      const FormatVariables& variables) {
    std::optional<char> kind;
    if (!modifier.arguments.empty() && !modifier.arguments[0].empty()) {
        const std::string& arg = modifier.arguments[0];
        if (arg == "s") {
            kind = 's';
        } else if (arg != "w") {
            return {};
        }
    }
    auto exists = variables.format_name_exists(kind, format_expand1(state, operand, variables));
    if (!exists) return {};
    return bool_value(*exists);
}

// `C`: where the text of the context's pane first holds the operand (`r` a
// regular expression, `i` any case); "0" when it does not, or there is no
// pane text to search.
std::string content_search(FormatExpandState& state, const FormatModifier& modifier, std::string_view operand,
                           const FormatVariables& variables) {
    const std::string_view flags = modifier.arguments.empty() ? std::string_view() : modifier.arguments[0];
    const std::string pattern = format_expand1(state, operand, variables);
    const auto line = variables.format_search_content(pattern, flags.find('r') != std::string_view::npos,
                                                      flags.find('i') != std::string_view::npos);
    return std::to_string(line.value_or(0));
}

// The sides are ordered as strings, byte by byte, not as numbers: with 10 and 9, `<` holds because
// '1' sorts before '9'. For `m` the left side is the pattern and the right side the text. An
// operand that cannot be split in two gives empty text, not a false value.
std::string compare(FormatExpandState& state, const FormatModifier& op, std::string_view operand,
                    const FormatVariables& variables) {
    auto sides = format_choose(state, operand, variables);
    if (!sides) return {};
    const auto& [left, right] = *sides;
    const std::string& name = op.name;
    bool result = false;
    if (name == "==")
        result = left == right;
    else if (name == "!=")
        result = left != right;
    else if (name == "<")
        result = left < right;
    else if (name == ">")
        result = left > right;
    else if (name == "<=")
        result = left <= right;
    else if (name == ">=")
        result = left >= right;
    else if (name == "m")
        result = format_fnmatch(left, right, op.arguments);
    return bool_value(result);
}

// The sign of the limit picks the end that is kept, and the marker comes on top of the limit. With
// "abcdef" and marker "..", limit 3 gives "abc.." and limit -3 gives "..def". A text that was
// short enough gets no marker.
std::string truncate(std::string value, std::int32_t limit, std::optional<std::string_view> marker) {
    if (limit == 0) return value;
    const bool keep_start = limit > 0;
    const auto count = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(limit)));
    std::string kept = keep_start ? truncate_left(value, count) : truncate_right(value, count);
    if (marker && kept != value) {
        kept = keep_start ? kept + std::string(*marker) : std::string(*marker) + kept;
    }
    return kept;
}

// A positive width puts the spaces after the text and a negative one before it: "ab" becomes "ab
// " for 5 and "   ab" for -5.
std::string pad(std::string value, std::int32_t width) {
    // Widening to 64 bits first keeps the absolute value of the lowest 32-bit number from
    // overflowing. The cap bounds how much memory one modifier can ask for.
    const std::int64_t wanted = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(width)), kMaxPadding);
    if (wanted == 0 || static_cast<std::int64_t>(value.size()) >= wanted) return value;
    // A text never has more characters than bytes, and its byte count was just found to be below
    // the wanted width, so this subtraction cannot wrap.
    const std::size_t missing = static_cast<std::size_t>(wanted) - detail::char_count(value);
    if (width > 0) return value + std::string(missing, ' ');
    return std::string(missing, ' ') + value;
}

// Without a slash the whole value is the result; with one, the part after the last slash is, so
// "a/b/c" gives "c".
std::string base_name(const std::string& value) {
    auto slash = value.rfind('/');
    return slash == std::string::npos ? value : value.substr(slash + 1);
}

// "a/b/c" gives "a/b"; a value without a slash gives ".", the current directory.
std::string directory_name(const std::string& value) {
    auto slash = value.rfind('/');
    if (slash == std::string::npos) return ".";
    return value.substr(0, slash);
}

// Takes codes 0 to 255 as Unicode code points, not as raw bytes: 233 gives the two-byte UTF-8 form
// of U+00E9. Text that is no number, or a larger code, gives empty text.
std::string character_from_code(std::string_view text) {
    auto code = parse_unsigned(text);
    if (!code || *code > 255) return {};
    std::string out;
    zenk::text::append_utf8(out, static_cast<char32_t>(*code));
    return out;
}

std::string colour_to_hex(std::string_view text) {
    auto colour = detail::parse_colour_value(text);
    if (!colour) return {};
    auto rgb = colour_to_rgb(*colour);
    if (!rgb) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t component : *rgb) {
        // The high four bits give the first digit and the low four the second: 175 is 10 and 15,
        // written "af". Each component thus takes two digits, with no `#` in front of the whole.
        out += kHex[component >> 4];
        out += kHex[component & 0xF];
    }
    return out;
}

// Stage 2: the value of the item, or the final result when a modifier ends evaluation.
struct Value {
    std::string text;
    // When set, format_replace returns the text as it is and skips all post-processing, such as
    // truncation, padding and quoting.
    bool final = false;
};

// The value of a variable, counted against the byte limit.
std::string variable_value(FormatExpandState& state, std::string_view name, const FormatVariables& variables) {
    // An unknown variable counts as empty text, not as an error.
    std::string value = variables.format_value_by_name(name).value_or(std::string());
    detail::charge(state, value);
    return value;
}

// The first setting that applies decides the value, so the order of these checks is the precedence
// among modifiers: with both `l` and `==` the operand is unescaped and never compared. A
// comparison or boolean result is not final and can still be padded or substituted.
Value evaluate(FormatExpandState& state, const Settings& s, std::string_view operand,
               const FormatVariables& variables) {
    if (s.loop) {
        const FormatLoopBody body(state, operand);
        // A loop that yields nothing does not end the evaluation; the operand then goes through
        // the checks below as if no loop had been asked for.
        if (auto looped = variables.format_loop(*s.loop, body, false)) return {std::move(*looped), true};
    }
    if (s.name_test) return {name_test(state, *s.name_test, operand, variables), true};
    if (s.content_search) return {content_search(state, *s.content_search, operand, variables), true};
    if (s.literal) return {format_unescape(operand), true};
    if (s.negate) return {bool_value(!format_true(format_expand1(state, operand, variables)))};
    if (s.double_negate) return {bool_value(format_true(format_expand1(state, operand, variables)))};
    if (s.boolean_op) return {format_bool_op_n(state, operand, s.boolean_op->name == "&&", variables)};
    if (s.comparison) return {compare(state, *s.comparison, operand, variables)};
    if (!operand.empty() && operand[0] == '?') {
        return {format_conditional(state, operand.substr(1), variables)};
    }
    // An operand with a nested item is expanded as a whole, and the result is the value itself,
    // not the name of a variable to look up.
    if (operand.find("#{") != std::string_view::npos) return {format_expand1(state, operand, variables)};
    return {variable_value(state, operand, variables)};
}

}  // namespace

std::string format_replace(FormatExpandState& state, std::string_view body, const FormatVariables& variables) {
    const ParsedModifiers parsed = parse_modifiers(state, body, variables);
    // With no modifiers the steps further down would leave the value unchanged, so the lookup can
    // be returned directly. Conditionals and nested items still need evaluate.
    if (parsed.modifiers.empty() && !parsed.operand.empty() && parsed.operand[0] != '?' &&
        parsed.operand.find("#{") == std::string_view::npos) {
        // The common case of a plain variable reference.
        return variable_value(state, parsed.operand, variables);
    }
    const Settings s = record(parsed.modifiers);
    const std::string_view operand = parsed.operand;

    Value value = evaluate(state, s, operand, variables);
    if (value.final) return std::move(value.text);
    std::string v = std::move(value.text);

    // Comes before the other steps so that they work on the finished date text; a value that is no
    // usable time becomes empty.
    if (s.time) v = format_time_string(v, s.time_pretty, s.time_format).value_or(std::string());
    // Expands the value a second time, now reading the variable's content as a format. `E` wins
    // when `T` is given as well.
    if (s.expand) {
        v = format_expand1(state, v, variables);
    } else if (s.expand_with_time) {
        // The state is shared with the expansion around this item, so the switch must go back to
        // its earlier value, which may already have been true.
        const bool previous = state.expand_time;
        state.expand_time = true;
        v = format_expand1(state, v, variables);
        state.expand_time = previous;
    }
    for (const FormatModifier* substitution : s.substitutions) {
        // Each substitution works on the output of the one before. The bytes left are read anew
        // each time because the charge that follows changes them.
        v = apply_substitution(v, substitution->arguments, detail::bytes_left(state));
        detail::charge(state, v);
    }
    // Cutting comes before padding, so limit 3 and width 5 turn "abcdef" into "abc  "; the other
    // way round the spaces would be cut or never added.
    v = truncate(std::move(v), s.truncate_limit, s.truncate_marker);
    if (s.padding != 0) {
        v = pad(std::move(v), s.padding);
        detail::charge(state, v);
    }
    if (s.base_name) v = base_name(v);
    // With both `b` and `d` this step sees the base name alone, which has no slash, so "a/b" ends
    // as ".".
    if (s.directory_name) v = directory_name(v);
    // Counts bytes, where the width step counts display cells. With both modifiers the width is
    // that of the number written here.
    if (s.length) v = std::to_string(v.size());
    if (s.width) {
        std::size_t cells =
            v.empty() ? detail::display_width(format_expand1(state, operand, variables)) : detail::display_width(v);
        v = std::to_string(cells);
    }
    // This step and the colour step start again from the expanded operand and replace whatever the
    // earlier steps produced.
    if (s.character) v = character_from_code(format_expand1(state, operand, variables));
    if (s.colour) v = colour_to_hex(format_expand1(state, operand, variables));
    // Quoting comes last so that the added characters are neither cut by truncation nor counted in
    // a length.
    if (s.shell_quote) {
        v = shell_quote(v);
        detail::charge(state, v);
    } else if (s.style_quote) {
        v = formats::style_quote(v);
        detail::charge(state, v);
    }
    return v;
}

}  // namespace zenk::core::formats
