/*
 * Turns a core::Style into the SGR escape bytes a terminal reads, and lays style text over a base
 * style. Each colour first becomes a parameter string for its layer; append_style_sgr joins these
 * with the attribute codes and wraps them in one escape sequence. The overlay functions fall back
 * to the base style when there is no text or it does not parse, so callers always get a usable
 * style. No state is kept between calls.
 */
#include "zenk/render/renderer/style_encoding.hpp"

#include "zenk/core/style/attributes.hpp"
#include "zenk/render/renderer/format_expander.hpp"

namespace zenk::render {
namespace {

// The separator goes in only once something is there, so the list never starts or ends with a
// semicolon.
void append_parameter(std::string& params, std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
}

}  // namespace

// Nullopt means the layer has no code for this colour, and append_style_sgr then leaves it out. An
// RGB value ff8000 on the background gives "48;2;255;128;0", and palette entry 196 on the
// foreground "38;5;196".
std::optional<std::string> colour_sgr_parameter(core::Colour colour, ColourLayer layer) {
    if (colour == core::colour::none) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(colour);
    const std::string_view prefix = layer == ColourLayer::Foreground   ? "38"
                                    : layer == ColourLayer::Background ? "48"
                                                                       : "58";
    // The top byte tells palette and RGB values apart; the plain codes tested further down have it
    // zero.
    const std::uint32_t kind = v & 0xff000000u;
    if (kind == static_cast<std::uint32_t>(core::colour::palette_flag)) {
        return std::string(prefix) + ";5;" + std::to_string(v & 0xff);
    }
    if (kind == static_cast<std::uint32_t>(core::colour::rgb_flag)) {
        return std::string(prefix) + ";2;" + std::to_string((v >> 16) & 0xff) + ";" + std::to_string((v >> 8) & 0xff) +
               ";" + std::to_string(v & 0xff);
    }
    const bool basic = v <= 7;
    const bool bright = v >= 90 && v <= 97;
    const bool reset = v == 8 || v == 9;
    switch (layer) {
        case ColourLayer::Foreground:
            if (basic) return std::to_string(30 + v);
            if (bright) return std::to_string(v);
            if (reset) return "39";
            break;
        case ColourLayer::Background:
            if (basic) return std::to_string(40 + v);
            // Bright values are stored as their foreground codes, 90 to 97, so the background
            // needs 10 more: 91 becomes 101.
            if (bright) return std::to_string(v + 10);
            if (reset) return "49";
            break;
        case ColourLayer::Underline:
            if (reset) return "59";
            break;
    }
    return std::nullopt;
}

void append_style_sgr(std::string& out, const core::Style& style, bool use_fill) {
    std::string params;
    for (const auto& [bit, parameter] : core::kAttributeSgr)
        if ((style.attributes & bit) != 0) append_parameter(params, parameter);
    if (!is_default_like(style.fg)) {
        if (auto p = colour_sgr_parameter(style.fg, ColourLayer::Foreground)) append_parameter(params, *p);
    }
    // The fill colour stands in for the background only when the style has none of its own.
    if (!is_default_like(style.bg)) {
        if (auto p = colour_sgr_parameter(style.bg, ColourLayer::Background)) append_parameter(params, *p);
    } else if (use_fill && !is_default_like(style.fill)) {
        if (auto p = colour_sgr_parameter(style.fill, ColourLayer::Background)) append_parameter(params, *p);
    }
    if (!is_default_like(style.us)) {
        if (auto p = colour_sgr_parameter(style.us, ColourLayer::Underline)) append_parameter(params, *p);
    }
    if (params.empty()) {
        out += "\x1b[0m";
        return;
    }
    out += "\x1b[";
    // A style with just a foreground, or with its background taken from fill, gets no leading
    // reset, so attributes already on in the terminal stay on. Foreground 1 alone gives
    // "\x1b[31m"; with background 4 it is "\x1b[0;31;44m".
    if (style.attributes != 0 || !is_default_like(style.bg) || !is_default_like(style.us)) out += "0;";
    out += params;
    out += 'm';
}

std::string style_sgr_bytes(const core::Style& style, bool use_fill) {
    std::string out;
    append_style_sgr(out, style, use_fill);
    return out;
}

core::Style apply_style_overlay(const core::Style& base, std::optional<std::string_view> text) {
    if (!text) return base;
    auto overlaid = core::Style::overlaid(base, *text);
    // Text that fails to parse changes nothing: the whole base comes back.
    return overlaid ? std::move(*overlaid) : base;
}

// Formats are expanded before parsing, so the style text may depend on the target; an expansion to
// nothing leaves the base as it is.
core::Style apply_runtime_style_overlay(const core::Style& base, std::optional<std::string_view> text,
                                        const FormatExpander& expander, const FormatTarget& target) {
    if (!text) return base;
    const std::string expanded = expander.expand(*text, target, false);
    if (expanded.empty()) return base;
    return apply_style_overlay(base, expanded);
}

}  // namespace zenk::render
