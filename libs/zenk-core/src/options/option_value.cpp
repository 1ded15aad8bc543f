/*
 * Turns the text given for an option into a typed, canonical stored value, and checks a set,
 * append or unset request before it is made. normalize_scalar_value picks a normalizer by the
 * option's value type; an option without metadata is treated as a plain string. The validate
 * functions check scope, append rules and presence of a value, then run the same normalizers and
 * throw the result away. Failures come back as an invalid set-option error and nothing here
 * changes stored options, so a caller validates first and normalizes again, with the current
 * value, when it stores.
 */
#include "zenk/core/options/option_value.hpp"

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/core/style/style.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core::options {
namespace {

using proto::ZenkError;

ZenkError invalid(std::string text) { return ZenkError::invalid_set_option(text); }

// Bytes outside A-Z come back unchanged, so the bytes of multi-byte UTF-8 text survive lowering
// and the locale plays no part.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Empty text is refused, which is what makes valid_default_size turn down a missing width or
// height.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Splits at the first lower-case x: "80x24" passes, while "80x", "80X24" and "80x24x1" fail, the
// last because "24x1" is not all digits. The size of the numbers is not checked.
bool valid_default_size(std::string_view text) {
    auto x = text.find('x');
    return x != std::string_view::npos && all_digits(text.substr(0, x)) && all_digits(text.substr(x + 1));
}

// A given current value means append: the new text is joined to it with the option's separator, so
// current "a", separator "," and value "b" give "a,b". A caller that wants to replace the value
// must pass no current.
proto::Result<StoredOptionValue> normalize_string(const OptionQuery& query, std::optional<std::string_view> value,
                                                  std::optional<std::string_view> current) {
    if (!value) return proto::fail(invalid("empty value"));
    std::string text;
    if (current) {
        text.assign(*current);
        if (query.metadata != nullptr) text += query.metadata->separator;
        text += *value;
    } else {
        text.assign(*value);
    }
    // The checks run on the joined text, not on the added piece, because the whole is what gets
    // stored.
    if (query.metadata != nullptr) {
        if (query.metadata->option == OptionName::DefaultSize && !valid_default_size(text)) {
            return proto::fail(invalid("value is invalid: " + text));
        }
        // Text holding "#{" skips the style parser and is stored as written; other text must parse
        // as a style now.
        if (query.metadata->has_style() && text.find("#{") == std::string::npos && !Style::parse(text)) {
            return proto::fail(invalid("invalid style: " + text));
        }
    }
    return StoredOptionValue::string(std::move(text));
}

// Needs query.metadata, as do the normalizers below that read it; normalize_scalar_value sends
// queries without metadata to normalize_string before they can get here.
proto::Result<StoredOptionValue> normalize_number(const OptionQuery& query, std::optional<std::string_view> value) {
    if (!value) return proto::fail(invalid("empty value"));
    const auto minimum = query.metadata->minimum;
    auto parsed = text::parse_int<std::uint32_t>(*value);
    // A parse failure and a number under the minimum give the same message, which names the
    // minimum.
    if (!parsed || *parsed < minimum) {
        return proto::fail(
            invalid(query.name + " expects a number greater than or equal to " + std::to_string(minimum)));
    }
    return StoredOptionValue::number(*parsed);
}

// Gives one spelling for each key: modifiers in any order and case come out as C-, M-, S-, then
// the key's name. "s-c-up" sets shift, then ctrl, leaves "up" and becomes "C-S-Up". Gives nullopt
// when the text names no key.
std::optional<std::string> canonical_key(std::string_view text) {
    bool ctrl = false, meta = false, shift = false;
    std::string_view rest = text;
    while (true) {
        auto dash = rest.find('-');
        // A modifier is one letter with a dash right after it, so the dash must be at index 1.
        // This lets "C--" work: the first round takes "C-", then the dash left over is at index 0
        // and stays as the key itself.
        if (dash != 1) break;
        char c = ascii_lower(rest[0]);
        if (c == 'c') ctrl = true;
        else if (c == 'm') meta = true;
        else if (c == 's') shift = true;
        else break;
        rest.remove_prefix(2);
    }
    // Empty text, or modifiers with no key after them such as "C-", is refused.
    if (rest.empty()) return std::nullopt;
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"up", "Up"},         {"tab", "Tab"},     {"end", "End"},       {"esc", "Escape"},   {"none", "None"},
        {"down", "Down"},     {"left", "Left"},   {"home", "Home"},     {"enter", "Enter"},  {"space", "Space"},
        {"right", "Right"},   {"bspace", "BSpace"}, {"escape", "Escape"},
    };
    std::string name;
    const auto lowered = ascii_lowered(rest);
    for (const auto& [from, to] : kNames) {
        if (lowered == from) name = to;
    }
    if (name.empty()) {
        // Function keys need at least one digit, so a lone "f" falls through to the
        // single-character case. The digits are kept as typed, with no upper limit.
        if (rest.size() >= 2 && (rest[0] == 'f' || rest[0] == 'F') && all_digits(rest.substr(1))) {
            // The decoded character must take up all of the rest, so one character of several
            // bytes is a key but "ab" is not.
            name = "F" + std::string(rest.substr(1));
        } else if (auto decoded = text::decode_scalar(rest, 0); decoded && decoded->length == rest.size()) {
            name.assign(rest);
            // With ctrl, letter case is folded so that "C-A" and "C-a" are stored as the same key.
            // Without ctrl, "M-A" and "M-a" stay different.
            if (ctrl && rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') name[0] = ascii_lower(rest[0]);
        } else if (rest.size() == 1) {
            name.assign(rest);
        } else {
            return std::nullopt;
        }
    }
    std::string out;
    if (ctrl) out += "C-";
    if (meta) out += "M-";
    if (shift) out += "S-";
    return out + name;
}

proto::Result<StoredOptionValue> normalize_key(const OptionQuery& query, std::optional<std::string_view> value) {
    if (!value) return proto::fail(invalid("empty value"));
    auto key = canonical_key(text::trim(*value));
    if (!key) return proto::fail(invalid(query.name + " expects a key code"));
    return StoredOptionValue::key(std::move(*key));
}

// Stores the parsed colour written back as text rather than the user's words, so spellings that
// parse to the same colour are stored alike. Empty text is turned into a failure here and never
// reaches parse_colour.
proto::Result<StoredOptionValue> normalize_colour(const OptionQuery& query, std::optional<std::string_view> value) {
    if (!value) return proto::fail(invalid("empty value"));
    auto trimmed = text::trim(*value);
    auto parsed = trimmed.empty() ? std::expected<Colour, ColourParseError>(std::unexpected(ColourParseError{}))
                                  : parse_colour(trimmed);
    if (!parsed) return proto::fail(invalid(query.name + " expects a colour value"));
    return StoredOptionValue::colour(colour_to_string(*parsed));
}

// With no value, or a blank one, the flag is toggled: current "on" gives off, and anything else,
// no current value included, gives on. The comparison relies on rendered() spelling a set flag as
// "on".
proto::Result<StoredOptionValue> normalize_flag(const OptionQuery& query, std::optional<std::string_view> value,
                                                std::optional<std::string_view> current) {
    auto word = value ? ascii_lowered(text::trim(*value)) : std::string();
    if (word.empty()) return StoredOptionValue::flag(!(current && *current == "on"));
    if (word == "1" || word == "yes" || word == "on") return StoredOptionValue::flag(true);
    if (word == "0" || word == "no" || word == "off") return StoredOptionValue::flag(false);
    return proto::fail(invalid(query.name + " expects on or off"));
}

// A given value must match a choice exactly, case included. An empty value counts as none and
// falls through to the toggling below.
proto::Result<StoredOptionValue> normalize_choice(const OptionQuery& query, std::optional<std::string_view> value,
                                                  std::optional<std::string_view> current) {
    const auto choices = query.metadata->choices;
    if (value && !value->empty()) {
        for (auto choice : choices) {
            if (choice == *value) return StoredOptionValue::choice(std::string(choice));
        }
        std::string text = query.name + " expects one of: ";
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (i > 0) text += ", ";
            text += choices[i];
        }
        return proto::fail(invalid(std::move(text)));
    }
    // Two choices act as a switch. With no current value the first is taken as current, so the
    // second is picked; a current value other than the first goes back to the first.
    if (choices.size() == 2) {
        bool first = !current || *current == choices[0];
        return StoredOptionValue::choice(std::string(first ? choices[1] : choices[0]));
    }
    if (current) return StoredOptionValue::choice(std::string(*current));
    return StoredOptionValue::choice(choices.empty() ? std::string() : std::string(choices[0]));
}

// Keeps the parsed command list rather than the text, so a syntax error shows up when the option
// is set; rendered() writes the list back as text.
proto::Result<StoredOptionValue> normalize_command(const OptionQuery& query, std::optional<std::string_view> value) {
    if (!value) return proto::fail(invalid("empty value"));
    auto parsed = command_parser::parse_command_string(*value);
    if (!parsed) return proto::fail(invalid(query.name + " expects a command list: " + parsed.error().to_string()));
    return StoredOptionValue::command_list(std::move(*parsed));
}

}  // namespace

// The kinds that fall to the default case already hold their final text, because the normalizers
// store it in canonical form.
std::string StoredOptionValue::rendered() const {
    switch (kind_) {
    case Kind::Number: return std::to_string(number_value());
    case Kind::Flag: return flag_value() ? "on" : "off";
    case Kind::CommandList: return commands().to_command_string();
    default: return text();
    }
}

// The current value means different things by type: strings append to it, flags and choices toggle
// from it, and the other types ignore it.
proto::Result<StoredOptionValue> normalize_scalar_value(const OptionQuery& query,
                                                        std::optional<std::string_view> value,
                                                        std::optional<std::string_view> current) {
    if (query.metadata == nullptr) return normalize_string(query, value, current);
    switch (query.metadata->value_type) {
    case OptionValueType::String: return normalize_string(query, value, current);
    case OptionValueType::Number: return normalize_number(query, value);
    case OptionValueType::Key: return normalize_key(query, value);
    case OptionValueType::Colour: return normalize_colour(query, value);
    case OptionValueType::Flag: return normalize_flag(query, value, current);
    case OptionValueType::Choice: return normalize_choice(query, value, current);
    case OptionValueType::Command: return normalize_command(query, value);
    }
    return proto::fail(invalid("empty value"));
}

// Splits a value into trimmed items and drops empty ones: "a, ,b," with separator "," gives "a"
// and "b". The items are views into text, so text must outlive them.
std::vector<std::string_view> split_array_assignment(std::string_view text, std::string_view separator) {
    // Without a separator the text is one item, neither trimmed nor dropped when empty.
    if (separator.empty()) return {text};
    // A separator that contains a comma splits at commas alone, so with " ," the text "a b, c"
    // gives "a b" and "c".
    std::string_view delimiter = separator.find(',') != std::string_view::npos ? std::string_view(",") : separator;
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(delimiter, start);
        auto piece = text::trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) items.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + delimiter.size();
    }
    return items;
}

// The order of the checks decides which error the user sees: scope first, then append, then the
// value. An unset must pass the scope check too, but needs no value.
proto::Result<void> validate_query_mutation(const OptionQuery& query, const proto::OptionScopeSelector& scope,
                                            bool append, std::optional<std::string_view> value, bool unset) {
    if (query.metadata == nullptr) {
        if (unset) return {};
        if (!value) return proto::fail(invalid("empty value"));
        return {};
    }
    const auto& row = *query.metadata;
    // The message lists the scopes the option does have, for example "session or window".
    if ((row.scopes & scope_bit(scope)) == 0) {
        std::string names;
        static constexpr std::pair<std::uint8_t, std::string_view> kWords[] = {
            {kScopeServer, "global"}, {kScopeSession, "session"}, {kScopeWindow, "window"}, {kScopePane, "pane"}};
        for (const auto& [bit, word] : kWords) {
            if ((row.scopes & bit) == 0) continue;
            if (!names.empty()) names += " or ";
            names += word;
        }
        return proto::fail(invalid(query.name + " is only supported at " + names + " scope"));
    }
    // Strings are the one scalar type that can be appended to, since normalize_string can join
    // them.
    if (append && !row.array && row.value_type != OptionValueType::String) {
        return proto::fail(invalid(query.name + " is not an array option"));
    }
    if (unset || row.array) return {};
    // These types may come without a value, which toggles them, so a wrong word is not caught here
    // but when the value is normalized for storing.
    if (row.value_type == OptionValueType::Flag || row.value_type == OptionValueType::Choice) return {};
    if (!value) return proto::fail(invalid("empty value"));
    // No current value is passed, so for an append this checks the new piece on its own; the
    // joined text is checked when it is normalized with the current value.
    auto normalized = normalize_scalar_value(query, value, std::nullopt);
    if (!normalized) return proto::fail(normalized.error());
    return {};
}

// Returns the resolved query on success, so the caller can go on without resolving the name a
// second time.
proto::Result<OptionQuery> validate_option_name_mutation(std::string_view name,
                                                         const proto::OptionScopeSelector& scope,
                                                         proto::SetOptionMode mode,
                                                         std::optional<std::string_view> value, bool unset) {
    auto query = resolve_option_name(name);
    if (!query) return query;
    auto valid = validate_query_mutation(*query, scope, mode == proto::SetOptionMode::Append, value, unset);
    if (!valid) return proto::fail(valid.error());
    return query;
}

proto::Result<void> validate_option_mutation(OptionName option, const proto::ScopeSelector& scope, bool append,
                                             std::optional<std::string_view> value) {
    return validate_query_mutation(OptionQuery::from_option(option), legacy_scope_for_option(option, scope), append,
                                   value, false);
}

}  // namespace zenk::core::options
