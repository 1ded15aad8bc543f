// Style: a parsed style string such as "fg=red,bold" or
// "bg=colour236,align=centre,range=window|3", as used by style options,
// "#[...]" markup blocks and the styles of menus, popups and selections.
//
// Items are separated by ",", " " or newlines and applied left to right; a
// text is applied entirely or not at all. Plain values and pure functions;
// safe for concurrent use.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/style/attributes.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

// What a styled stretch of a drawn line stands for when it is clicked.
struct StyleRange {
    enum class Kind : std::uint8_t { None, Left, Right, Pane, Window, Session, User, Control };

    Kind kind = Kind::None;
    std::uint32_t number = 0;  // Pane, Window, Session, Control
    std::string user;          // User: 1 to 15 characters

    static StyleRange none() { return {}; }
    static StyleRange left() { return {Kind::Left, 0, {}}; }
    static StyleRange right() { return {Kind::Right, 0, {}}; }
    static StyleRange pane(std::uint32_t n) { return {Kind::Pane, n, {}}; }
    static StyleRange window(std::uint32_t n) { return {Kind::Window, n, {}}; }
    static StyleRange session(std::uint32_t n) { return {Kind::Session, n, {}}; }
    static StyleRange control(std::uint8_t n) { return {Kind::Control, n, {}}; }
    static StyleRange user_text(std::string text) { return {Kind::User, 0, std::move(text)}; }

    friend bool operator==(const StyleRange&, const StyleRange&) = default;
};

enum class StyleAlign : std::uint8_t { None, Left, Centre, Right, AbsoluteCentre };
enum class StyleList : std::uint8_t { None, On, Focus, LeftMarker, RightMarker };
enum class StyleDefaultAction : std::uint8_t { None, Push, Pop, Set };

struct StyleWidth {
    enum class Kind : std::uint8_t { Absolute, Percent };
    Kind kind = Kind::Absolute;
    std::uint32_t value = 0;  // cells, or 0 to 100 for a percentage

    friend bool operator==(const StyleWidth&, const StyleWidth&) = default;
};

// The values "default" and colour "default" fall back to.
struct StyleBase {
    Colour fg = colour::default_colour;
    Colour bg = colour::default_colour;
    Colour us = colour::default_colour;
    Attributes attributes = 0;

    friend bool operator==(const StyleBase&, const StyleBase&) = default;
};

// The offending item exactly as it stood in the input.
struct StyleParseError {
    std::string item;

    static StyleParseError invalid(std::string_view item) { return {std::string(item)}; }
    friend bool operator==(const StyleParseError&, const StyleParseError&) = default;
};

struct Style {
    Colour fg = colour::default_colour;
    Colour bg = colour::default_colour;
    Colour us = colour::default_colour;
    Attributes attributes = 0;
    Colour fill = colour::default_colour;
    StyleAlign align = StyleAlign::None;
    StyleList list = StyleList::None;
    StyleRange range;
    std::optional<StyleWidth> width;
    std::optional<std::uint32_t> pad;
    bool ignore = false;
    StyleDefaultAction default_action = StyleDefaultAction::None;

    friend bool operator==(const Style&, const Style&) = default;

    // A new style from the default style and the default base.
    static std::expected<Style, StyleParseError> parse(std::string_view text);

    // Applies the items of `text` to `style`; on failure `style` is unchanged.
    static std::expected<void, StyleParseError> parse_in_place(Style& style, const StyleBase& base,
                                                               std::string_view text);

    // A copy of `style` with `text` applied.
    static std::expected<Style, StyleParseError> applied(const Style& style, const StyleBase& base,
                                                         std::string_view text);

    // `applied` with the style's own colours and attributes as the base, so
    // that "default" leaves them as they were.
    static std::expected<Style, StyleParseError> overlaid(const Style& style, std::string_view text);
};

// The name the drawing code uses for `Style::parse_in_place`.
std::expected<void, StyleParseError> style_parse(Style& style, const StyleBase& base,
                                                 std::string_view text);

// The canonical style text ("default" when nothing is set).
std::string style_tostring(const Style& style);

// `parse_colour` of `value` with the default colour replaced by `base`; the
// error carries `item`.
std::expected<Colour, StyleParseError> resolve_style_colour(Colour base, std::string_view value,
                                                            std::string_view item);

// The rest of `text` after an ASCII case-insensitive `prefix`, or none.
std::optional<std::string_view> strip_prefix_ci(std::string_view text, std::string_view prefix);

// "left", "right", "pane|%N", "window|N", "session|$N", "user|TEXT",
// "control|N"; none when invalid.
std::optional<StyleRange> parse_range(std::string_view value);

// "N" (cells) or "N%" (0 to 100); none when invalid.
std::optional<StyleWidth> parse_width(std::string_view value);

}  // namespace zenk::core
