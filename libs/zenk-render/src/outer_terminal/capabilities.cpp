/*
 * Turns the entries of the terminal-overrides option into changes on an OuterTerminal. An entry is
 * cut at its single colons; the first segment is a glob matched against the client's TERM, and
 * each later one is parsed into a name with a value, a bare name or a removal. The lowered name is
 * looked up in a table that leads to a boolean member, a template, or both. Values keep their
 * escapes until they are stored in a template. Entries and segments are applied in order, so a
 * later one wins over an earlier one for the same target.
 */
#include "zenk/render/outer_terminal/capabilities.hpp"

#include <array>

#include "zenk/core/glob/glob.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::render {
namespace {

// Changes only A to Z and ignores the locale, so the bytes of multibyte characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// What an override name acts on: a flag, a template, or both.
struct OverrideTarget {
    // Must be lower case, since it is compared with a name that has been lowered.
    std::string_view name;
    // Null when the name drives no flag; checked before it is dereferenced.
    bool OuterTerminal::*flag;
    std::optional<Capability> capability;
};

// Several names may share one flag: cmg, clmg and enmg all drive margins, and ol and smulx both
// drive underline_styles. The last one applied decides. Names are searched from the top and the
// first match ends the search, so a second row with the same name would never be reached.
constexpr std::array<OverrideTarget, 28> kOverrideTargets{{
    {"ax", &OuterTerminal::ax, std::nullopt},
    {"cs", nullptr, Capability::CursorColourSet},
    {"cr", nullptr, Capability::CursorColourReset},
    {"ss", nullptr, Capability::CursorStyleSet},
    {"se", nullptr, Capability::CursorStyleReset},
    {"ms", nullptr, Capability::ClipboardSet},
    {"tc", &OuterTerminal::tc, std::nullopt},
    {"xt", &OuterTerminal::xt, std::nullopt},
    {"ol", &OuterTerminal::underline_styles, std::nullopt},
    {"cmg", &OuterTerminal::margins, std::nullopt},
    {"hls", &OuterTerminal::hyperlinks, Capability::Hyperlink},
    {"swd", nullptr, Capability::WorkingDirectoryStart},
    {"sxl", &OuterTerminal::sixel, std::nullopt},
    {"bidi", &OuterTerminal::bidi, std::nullopt},
    {"clmg", &OuterTerminal::margins, std::nullopt},
    {"enmg", &OuterTerminal::margins, Capability::MarginsOn},
    {"dsmg", nullptr, Capability::MarginsOff},
    {"enbp", nullptr, Capability::BracketedPasteOn},
    {"dsbp", nullptr, Capability::BracketedPasteOff},
    {"nobr", &OuterTerminal::nobr, std::nullopt},
    {"rect", &OuterTerminal::rectangle_fill, std::nullopt},
    {"smol", &OuterTerminal::overline, std::nullopt},
    {"sync", nullptr, Capability::SynchronizedUpdate},
    {"eneks", nullptr, Capability::ExtendedKeysOn},
    {"dseks", nullptr, Capability::ExtendedKeysOff},
    {"enfcs", nullptr, Capability::FocusOn},
    {"dsfcs", nullptr, Capability::FocusOff},
    {"smulx", &OuterTerminal::underline_styles, std::nullopt},
}};

// Names are matched without regard to case, and a name that matches nothing is ignored without an
// error.
void apply_capability(OuterTerminal& terminal, const CapabilityOverride& cap) {
    const std::string name = ascii_lower(cap.name);
    if (name.empty()) return;
    // These two names have no row in the table; they act on the underline flag alone, and a value
    // given with them is not looked at.
    if (name == "setulc" || name == "setulc1") {
        terminal.underline_styles = !cap.removal;
        return;
    }
    for (const OverrideTarget& target : kOverrideTargets) {
        if (target.name != name) continue;
        // Only the removal mark decides the flag, whatever the value says: "tc=0" still sets tc,
        // and "tc@" clears it.
        if (target.flag != nullptr) terminal.*(target.flag) = !cap.removal;
        if (target.capability) apply_template_override(terminal.capability(*target.capability), cap.value, cap.removal);
        return;
    }
}

}  // namespace

// Cuts at single colons, while a doubled colon stands for one literal colon: "xterm*:cs=a::b:tc"
// gives "xterm*", "cs=a:b" and "tc". Pairs are taken from the left, so three colons are a literal
// one followed by a cut. The result has at least one segment, which is empty for an empty entry.
std::vector<std::string> split_override_segments(std::string_view entry) {
    std::vector<std::string> segments;
    std::string current;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] != ':') {
            current += entry[i];
        } else if (i + 1 < entry.size() && entry[i + 1] == ':') {
            current += ':';
            // Steps over the second colon of the pair, which would otherwise be read as a cut.
            ++i;
        } else {
            segments.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // segment is collected.
            current.clear();
        }
    }
    segments.push_back(std::move(current));
    return segments;
}

// Reads "name=value", "name@" (removal) or a bare "name", with blanks around each part trimmed; a
// blank segment gives none. The value is still escaped here.
std::optional<CapabilityOverride> parse_capability_override(std::string_view segment) {
    segment = text::trim(segment);
    if (segment.empty()) return std::nullopt;
    // Tested before the '@' form, so "ms=x@" is a value ending in '@' and not a removal. Only the
    // first '=' splits. "cs=" gives an empty value, which differs from no value: it sets the
    // template to an empty string.
    if (const std::size_t eq = segment.find('='); eq != std::string_view::npos) {
        return CapabilityOverride{std::string(text::trim(segment.substr(0, eq))),
                                  std::string(text::trim(segment.substr(eq + 1))), false};
    }
    if (segment.back() == '@') {
        return CapabilityOverride{std::string(text::trim(segment.substr(0, segment.size() - 1))), std::nullopt, true};
    }
    return CapabilityOverride{std::string(segment), std::nullopt, false};
}

// Resolves backslash escapes: letters for control characters, "\^X" for a control key and up to
// three octal digits. A caret without a backslash is ordinary text.
std::string unescape_capability_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= value.size()) {  // a backslash at the end
            out += '\\';
            break;
        }
        const char next = value[i + 1];
        // Both characters are consumed before the switch. Each known letter then continues the
        // outer loop, and the default case only leaves the switch to reach the tests below.
        i += 2;
        switch (next) {
            case 'E':
            case 'e': out += '\x1b'; continue;
            case '\\': out += '\\'; continue;
            case ':': out += ':'; continue;
            case 'a': out += '\x07'; continue;
            case 'b': out += '\x08'; continue;
            case 'f': out += '\x0c'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 's': out += ' '; continue;
            case 't': out += '\t'; continue;
            case 'v': out += '\x0b'; continue;
            default: break;
        }
        if (next == '^') {
            if (i >= value.size()) break;  // "\^" at the end gives nothing
            std::size_t bad = 1;
            // When the bytes after the caret are not a valid character, the replacement character
            // is used and the position moves on by the length reported in bad, which starts at 1.
            const auto decoded = text::decode_scalar(value, i, &bad);
            const char32_t ch = decoded ? decoded->scalar : text::kReplacementCharacter;
            i += decoded ? decoded->length : bad;
            // The low five bits give the control character: '[' is 0x5b, so "\^[" gives 0x1b, the
            // escape character. '?' is the exception and gives delete, 0x7f.
            out += ch == U'?' ? '\x7f' : static_cast<char>(ch & 0x1f);
            continue;
        }
        if (is_octal(next)) {
            char32_t code = static_cast<char32_t>(next - '0');
            // The first digit is already in code, so at most two more are read: "\033" gives 0, 3,
            // then 27. The largest result is 0777, or 511.
            for (int digits = 1; digits < 3 && i < value.size() && is_octal(value[i]); ++digits, ++i)
                code = code * 8 + static_cast<char32_t>(value[i] - '0');
            // Codes above 127 become UTF-8 and not a raw byte: "\351" is 233 and is written as the
            // two bytes C3 A9.
            if (code <= 127) {
                out += static_cast<char>(code);
            } else {
                text::append_utf8(out, code);
            }
            continue;
        }
        out += next;  // any other character stands for itself (its remaining bytes follow as plain text)
    }
    return out;
}

// Removal empties the template whatever the value is. A bare name brings no value and leaves the
// template as it was, so it can set a flag without touching the sequence.
void apply_template_override(std::optional<std::string>& tmpl, const std::optional<std::string>& value,
                             bool removal) {
    if (removal) {
        tmpl.reset();
    } else if (value) {
        tmpl = unescape_capability_value(*value);
    }
}

// Does nothing without a TERM, as there is nothing to match. It assigns and does not accumulate,
// so resolve_for_session can run it a second time to put the overrides back on top.
void OuterTerminal::apply_terminal_override_options(const core::options::OptionStore& options) {
    if (!context.term || context.term->empty()) return;
    const std::string& term = *context.term;
    for (std::string_view entry : options.resolve_array_values(nullptr, proto::OptionName::TerminalOverrides)) {
        const std::vector<std::string> segments = split_override_segments(entry);
        // The pattern has already been through the colon split, so a literal colon in it is
        // written doubled.
        if (segments.empty() || segments.front().empty() || !core::glob::fnmatch(segments.front(), term)) continue;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            if (auto cap = parse_capability_override(segments[i])) apply_capability(*this, *cap);
        }
    }
}

}  // namespace zenk::render
