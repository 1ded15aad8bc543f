// Terminal overrides: the syntax of `terminal-overrides` entries.
//
// An entry is a TERM pattern followed by capability segments, separated by
// ":" ("::" is a literal colon inside a segment), for example
// "xterm*:XT:Cr=\E]112\007:Ms@". A segment sets a flag, gives a template a
// new value (with backslash escapes) or, ending in "@", removes it.
//
// Pure functions; safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::render {

// One parsed segment. The name is as written (trimmed), not lower-cased.
struct CapabilityOverride {
    std::string name;
    std::optional<std::string> value;
    bool removal = false;

    friend bool operator==(const CapabilityOverride&, const CapabilityOverride&) = default;
};

// The segments of an entry; the text after the last separator is always a
// segment, so a trailing ":" yields a final empty one.
std::vector<std::string> split_override_segments(std::string_view entry);

// Nothing for a blank segment; else "name=value", "name@" (removal) or
// "name", each part trimmed.
std::optional<CapabilityOverride> parse_capability_override(std::string_view segment);

// A template value with its escapes turned into bytes: \E and \e ESC, \\, \:,
// \a \b \f \n \r \s \t \v, \^c (control character, \^? DEL), \ and one to
// three octal digits (above 127 as UTF-8 of that code point), \ and any other
// character that character; a lone trailing backslash stays.
std::string unescape_capability_value(std::string_view value);

// Removes the template (removal), replaces it by the unescaped value (value
// given) or leaves it as it is.
void apply_template_override(std::optional<std::string>& tmpl, const std::optional<std::string>& value,
                             bool removal);

}  // namespace zenk::render
