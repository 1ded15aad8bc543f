// Style encoding: a Style as the SGR sequence a terminal understands, and
// style strings from options laid over a base style.
//
// Colours that are default-like (none, default, terminal) are never written
// by style_sgr_bytes: drawing code writes ESC[0m before every change of style
// and builds on that reset.
//
// Pure functions; safe for concurrent use (the expander of
// apply_runtime_style_overlay says its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/style/style.hpp"

namespace zenk::render {

class FormatExpander;
struct FormatTarget;

enum class ColourLayer : std::uint8_t { Foreground = 0, Background = 1, Underline = 2 };

// True for none, default (8) and terminal (9).
constexpr bool is_default_like(core::Colour c) {
    return c == core::colour::none || c == core::colour::default_colour || c == core::colour::terminal;
}

// The SGR parameter text of a colour on a layer ("31", "48;5;236",
// "58;2;1;2;3", "39" for default), or none when it has none (none itself, a
// basic colour as underline colour, a value that is no colour).
std::optional<std::string> colour_sgr_parameter(core::Colour colour, ColourLayer layer);

// The SGR sequence of the style. With `use_fill`, a default-like background
// is drawn in the style's fill colour (when that is not default-like).
std::string style_sgr_bytes(const core::Style& style, bool use_fill);
// The same, appended to `out`.
void append_style_sgr(std::string& out, const core::Style& style, bool use_fill);

// The style text parsed over a copy of the base; the base when the text is
// absent or does not parse.
core::Style apply_style_overlay(const core::Style& base, std::optional<std::string_view> text);

// The style text expanded as a format first; an absent or empty expansion,
// or one that does not parse, gives the base.
core::Style apply_runtime_style_overlay(const core::Style& base, std::optional<std::string_view> text,
                                        const FormatExpander& expander, const FormatTarget& target);

}  // namespace zenk::render
