/*
 * Reads and writes style strings such as "fg=red,bold". Every parsing entry point ends in
 * parse_in_place, which cuts the text into items and hands each to apply_item; that changes a
 * working copy, which replaces the style once all items are accepted. The base supplies the values
 * that "default" stands for. In the other direction, style_tostring builds a comma-separated list
 * from the fields that differ from their defaults.
 */
#include "zenk/core/style/style.hpp"

#include "style/decimal.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core {
namespace {

using detail::equals_ci;

// "none" is not accepted as a value; the separate item "nolist" clears the field.
std::optional<StyleList> parse_list(std::string_view v) {
    if (equals_ci(v, "on")) return StyleList::On;
    if (equals_ci(v, "focus")) return StyleList::Focus;
    if (equals_ci(v, "left-marker")) return StyleList::LeftMarker;
    if (equals_ci(v, "right-marker")) return StyleList::RightMarker;
    return std::nullopt;
}

// As with lists, clearing has its own item, "noalign". Of the spellings of the middle position,
// only "centre" is known.
std::optional<StyleAlign> parse_align(std::string_view v) {
    if (equals_ci(v, "left")) return StyleAlign::Left;
    if (equals_ci(v, "centre")) return StyleAlign::Centre;
    if (equals_ci(v, "right")) return StyleAlign::Right;
    if (equals_ci(v, "absolute-centre")) return StyleAlign::AbsoluteCentre;
    return std::nullopt;
}

// Applies one non-empty item; false when it is invalid.
bool apply_item(Style& style, const StyleBase& base, std::string_view item) {
    // The order of the tests matters. Whole words come first, then the "key=" forms, then bare
    // colours and attributes, and last the "no" prefix. A new word starting with "no" must be
    // matched above that last step, or it is taken for a negated attribute. An item can change the
    // style before a later one fails, which is why the caller passes a copy.
    if (equals_ci(item, "none")) {
        // Clears the attributes and leaves the colours. As this test comes first, a bare "none"
        // does not reach parse_colour, where it is a colour name.
        style.attributes = 0;
    } else if (equals_ci(item, "default")) {
        // Resets the three colours and the attributes to the base; list, range, align, fill, width
        // and pad keep their values.
        style.fg = base.fg;
        style.bg = base.bg;
        style.us = base.us;
        style.attributes = base.attributes;
    } else if (equals_ci(item, "ignore")) {
        style.ignore = true;
    } else if (equals_ci(item, "noignore")) {
        style.ignore = false;
    } else if (equals_ci(item, "nolist")) {
        style.list = StyleList::None;
    } else if (equals_ci(item, "norange")) {
        style.range = StyleRange::none();
    } else if (equals_ci(item, "noalign")) {
        style.align = StyleAlign::None;
    } else if (equals_ci(item, "push-default")) {
        style.default_action = StyleDefaultAction::Push;
    } else if (equals_ci(item, "pop-default")) {
        style.default_action = StyleDefaultAction::Pop;
    } else if (equals_ci(item, "set-default")) {
        style.default_action = StyleDefaultAction::Set;
    } else if (auto v = strip_prefix_ci(item, "list=")) {
        const auto list = parse_list(*v);
        if (!list) return false;
        style.list = *list;
    } else if (auto v = strip_prefix_ci(item, "range=")) {
        auto range = parse_range(*v);
        if (!range) return false;
        style.range = std::move(*range);
    } else if (auto v = strip_prefix_ci(item, "align=")) {
        const auto align = parse_align(*v);
        if (!align) return false;
        style.align = *align;
    } else if (auto v = strip_prefix_ci(item, "fill=")) {
        // The fill has no counterpart in the base, so "fill=default" stores the default colour
        // itself, unlike "fg=default", which takes base.fg.
        const auto c = parse_colour(*v);
        if (!c) return false;
        style.fill = *c;
    } else if (auto v = strip_prefix_ci(item, "fg=")) {
        const auto c = resolve_style_colour(base.fg, *v, item);
        if (!c) return false;
        style.fg = *c;
    } else if (auto v = strip_prefix_ci(item, "bg=")) {
        const auto c = resolve_style_colour(base.bg, *v, item);
        if (!c) return false;
        style.bg = *c;
    } else if (auto v = strip_prefix_ci(item, "us=")) {
        const auto c = resolve_style_colour(base.us, *v, item);
        if (!c) return false;
        style.us = *c;
    } else if (auto v = strip_prefix_ci(item, "width=")) {
        const auto width = parse_width(*v);
        if (!width) return false;
        style.width = *width;
    } else if (auto v = strip_prefix_ci(item, "pad=")) {
        const auto pad = detail::parse_unsigned<std::uint32_t>(*v);
        if (!pad) return false;
        style.pad = *pad;
    } else if (item.size() == 1 || !detail::starts_with_ci(item, "no")) {
        // A bare colour sets the foreground, and colours are tried before attributes. So "red"
        // changes fg, while "bold" fails as a colour and is added to the attributes already set.
        if (const auto c = parse_colour(item)) {
            style.fg = *c == colour::default_colour ? base.fg : *c;
        } else if (const auto a = parse_attributes(item)) {
            style.attributes |= *a;
        } else {
            return false;
        }
    } else if (equals_ci(item, "noattr")) {
        // This word sets a bit instead of clearing one. Left to the next branch it would be cut to
        // "attr", which is no attribute name.
        style.attributes |= attr::noattr;
    } else {
        // Cuts off "no" and clears the named bits: with bright and dim set, "nobold" leaves dim.
        // Since '|' does not separate items but does separate attribute names, "nobold|dim" clears
        // both.
        const auto a = parse_attributes(item.substr(2));
        if (!a) return false;
        style.attributes &= static_cast<Attributes>(~*a);
    }
    return true;
}

// Gives an empty view for None; style_tostring tests for None first, so that no bare "list=" is
// written.
std::string_view list_name(StyleList list) {
    switch (list) {
        case StyleList::On: return "on";
        case StyleList::Focus: return "focus";
        case StyleList::LeftMarker: return "left-marker";
        case StyleList::RightMarker: return "right-marker";
        case StyleList::None: break;
    }
    return {};
}

std::string_view align_name(StyleAlign align) {
    switch (align) {
        case StyleAlign::Left: return "left";
        case StyleAlign::Centre: return "centre";
        case StyleAlign::Right: return "right";
        case StyleAlign::AbsoluteCentre: return "absolute-centre";
        case StyleAlign::None: break;
    }
    return {};
}

// Writes the forms that parse_range reads, including the '%' before a pane number and the '$'
// before a session number: pane 3 becomes "pane|%3". Both functions have to change together.
std::string range_text(const StyleRange& range) {
    const auto n = std::to_string(range.number);
    switch (range.kind) {
        case StyleRange::Kind::Left: return "left";
        case StyleRange::Kind::Right: return "right";
        case StyleRange::Kind::Pane: return "pane|%" + n;
        case StyleRange::Kind::Window: return "window|" + n;
        case StyleRange::Kind::Session: return "session|$" + n;
        case StyleRange::Kind::User: return "user|" + range.user;
        case StyleRange::Kind::Control: return "control|" + n;
        case StyleRange::Kind::None: break;
    }
    return {};
}

}  // namespace

// All or nothing: on the first bad item the error names that item and style is unchanged. Items
// are separated by commas, spaces or newlines, and runs of separators are allowed, so
// "fg=red,,bold" has two items and an empty one that is skipped. Empty text succeeds and changes
// nothing.
std::expected<void, StyleParseError> Style::parse_in_place(Style& style, const StyleBase& base,
                                                           std::string_view text) {
    Style working = style;
    std::size_t start = 0;
    // start can equal the size, for empty text or after a trailing separator. substr accepts that
    // position and gives an empty item, after which start passes the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(", \n", start);
        if (end == std::string_view::npos) end = text.size();
        const auto item = text.substr(start, end - start);
        if (!item.empty() && !apply_item(working, base, item)) {
            return std::unexpected(StyleParseError::invalid(item));
        }
        start = end + 1;
    }
    style = std::move(working);
    return {};
}

// Starts from a default-constructed style and base, so the result depends on the text alone.
std::expected<Style, StyleParseError> Style::parse(std::string_view text) {
    Style style;
    if (auto r = parse_in_place(style, StyleBase{}, text); !r) return std::unexpected(r.error());
    return style;
}

std::expected<Style, StyleParseError> Style::applied(const Style& style, const StyleBase& base,
                                                     std::string_view text) {
    Style copy = style;
    if (auto r = parse_in_place(copy, base, text); !r) return std::unexpected(r.error());
    return copy;
}

// The style serves as its own base, so "default" means the values it had before the text was
// applied. In "bold,default" the second item undoes the first and brings back the original
// attributes.
std::expected<Style, StyleParseError> Style::overlaid(const Style& style, std::string_view text) {
    return applied(style, StyleBase{style.fg, style.bg, style.us, style.attributes}, text);
}

std::expected<void, StyleParseError> style_parse(Style& style, const StyleBase& base,
                                                 std::string_view text) {
    return Style::parse_in_place(style, base, text);
}

std::string style_tostring(const Style& style) {
    std::string out;
    // Puts a comma before every item but the first, so the calls below need not know whether
    // anything was written already.
    const auto add = [&out](std::string_view item) {
        if (!out.empty()) out += ',';
        out += item;
    };
    if (style.list != StyleList::None) add("list=" + std::string(list_name(style.list)));
    if (style.range.kind != StyleRange::Kind::None) add("range=" + range_text(style.range));
    if (style.align != StyleAlign::None) add("align=" + std::string(align_name(style.align)));
    switch (style.default_action) {
        case StyleDefaultAction::Push: add("push-default"); break;
        case StyleDefaultAction::Pop: add("pop-default"); break;
        case StyleDefaultAction::Set: add("set-default"); break;
        case StyleDefaultAction::None: break;
    }
    if (style.fill != colour::default_colour) add("fill=" + colour_to_string(style.fill));
    if (style.fg != colour::default_colour) add("fg=" + colour_to_string(style.fg));
    if (style.bg != colour::default_colour) add("bg=" + colour_to_string(style.bg));
    if (style.us != colour::default_colour) add("us=" + colour_to_string(style.us));
    // attributes_to_string also joins with commas, so several attributes become separate items of
    // the style string.
    if (style.attributes != 0) add(attributes_to_string(style.attributes));
    if (style.width) {
        add("width=" + std::to_string(style.width->value) +
            (style.width->kind == StyleWidth::Kind::Percent ? "%" : ""));
    }
    if (style.pad) add("pad=" + std::to_string(*style.pad));
    // An empty result is replaced by the word "default", which the parser reads as taking the base
    // colours and attributes.
    return out.empty() ? "default" : out;
}

// Turns the default colour into base and passes other colours through. The error carries the whole
// item, such as "fg=foo", rather than just the value after the equals sign.
std::expected<Colour, StyleParseError> resolve_style_colour(Colour base, std::string_view value,
                                                            std::string_view item) {
    const auto c = parse_colour(value);
    if (!c) return std::unexpected(StyleParseError::invalid(item));
    return *c == colour::default_colour ? base : *c;
}

// The result is a view into text, so it must not outlive that storage, and it keeps the original
// case. A prefix with nothing after it gives an empty view, which differs from no match.
std::optional<std::string_view> strip_prefix_ci(std::string_view text, std::string_view prefix) {
    if (!detail::starts_with_ci(text, prefix)) return std::nullopt;
    return text.substr(prefix.size());
}

// Splits at the first bar. "left" and "right" must have no argument, and the other kinds need one.
// A bar with nothing after it still counts as an argument, so "left|" is rejected.
std::optional<StyleRange> parse_range(std::string_view value) {
    const auto bar = value.find('|');
    const auto keyword = value.substr(0, bar);
    const std::optional<std::string_view> arg =
        bar == std::string_view::npos ? std::nullopt : std::optional(value.substr(bar + 1));
    if (equals_ci(keyword, "left")) {
        if (arg) return std::nullopt;
        return StyleRange::left();
    }
    if (equals_ci(keyword, "right")) {
        if (arg) return std::nullopt;
        return StyleRange::right();
    }
    if (!arg) return std::nullopt;
    if (equals_ci(keyword, "pane")) {
        // The '%' is required: "pane|%3" gives pane 3 and "pane|3" is rejected. The empty test
        // must come first, as front() needs a character.
        if (arg->empty() || arg->front() != '%') return std::nullopt;
        const auto n = detail::parse_unsigned<std::uint32_t>(arg->substr(1));
        if (!n) return std::nullopt;
        return StyleRange::pane(*n);
    }
    if (equals_ci(keyword, "window")) {
        const auto n = detail::parse_unsigned<std::uint32_t>(*arg);
        if (!n) return std::nullopt;
        return StyleRange::window(*n);
    }
    if (equals_ci(keyword, "session")) {
        if (arg->empty() || arg->front() != '$') return std::nullopt;
        const auto n = detail::parse_unsigned<std::uint32_t>(arg->substr(1));
        if (!n) return std::nullopt;
        return StyleRange::session(*n);
    }
    if (equals_ci(keyword, "control")) {
        const auto n = detail::parse_unsigned<std::uint32_t>(*arg);
        // The limit of 9 also means that the cast to eight bits loses nothing.
        if (!n || *n > 9) return std::nullopt;
        return StyleRange::control(static_cast<std::uint8_t>(*n));
    }
    if (equals_ci(keyword, "user")) {
        // The limit of 1 to 15 applies to this count, not to the length in bytes. Since the split
        // was at the first bar, the text may contain more of them: "user|a|b" gives "a|b".
        const auto chars = text::count_scalars_lossy(*arg);
        if (chars < 1 || chars > 15) return std::nullopt;
        return StyleRange::user_text(std::string(*arg));
    }
    return std::nullopt;
}

// A trailing '%' selects the kind: "50%" is a percentage of 50 and "50" an absolute width of 50.
// Percentages stop at 100, while absolute widths may use the full 32-bit range.
std::optional<StyleWidth> parse_width(std::string_view value) {
    // back() below may not be called on an empty view.
    if (value.empty()) return std::nullopt;
    if (value.back() == '%') {
        const auto n = detail::parse_unsigned<std::uint8_t>(value.substr(0, value.size() - 1));
        if (!n || *n > 100) return std::nullopt;
        return StyleWidth{StyleWidth::Kind::Percent, *n};
    }
    const auto n = detail::parse_unsigned<std::uint32_t>(value);
    if (!n) return std::nullopt;
    return StyleWidth{StyleWidth::Kind::Absolute, *n};
}

}  // namespace zenk::core
