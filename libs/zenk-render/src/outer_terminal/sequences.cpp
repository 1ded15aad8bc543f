// The bytes written to a client's terminal around and at the head of frames.
#include "zenk/render/outer_terminal/sequences.hpp"

#include <array>
#include <cstdio>

#include "zenk/core/input/terminal_sequences.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/render/outer_terminal/templates.hpp"

namespace zenk::render {
namespace {

using C = Capability;
using proto::OptionName;

struct Rgb {
    std::uint8_t r, g, b;
};

// Indexes 0 to 7 are the normal colours and 8 to 15 the bright ones; colour_rgb relies on this
// order for both palette numbers and basic colours.
constexpr std::array<Rgb, 16> kAnsi{{
    {0x00, 0x00, 0x00}, {0xcd, 0x00, 0x00}, {0x00, 0xcd, 0x00}, {0xcd, 0xcd, 0x00},
    {0x00, 0x00, 0xee}, {0xcd, 0x00, 0xcd}, {0x00, 0xcd, 0xcd}, {0xe5, 0xe5, 0xe5},
    {0x7f, 0x7f, 0x7f}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
    {0x5c, 0x5c, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
}};

// The top byte tells an RGB colour or a palette number from a basic colour. A value with no fixed
// RGB meaning, such as default (8) or terminal (9), gives none.
std::optional<Rgb> colour_rgb(core::Colour c) {
    const std::uint32_t v = static_cast<std::uint32_t>(c);
    const std::uint32_t kind = v & 0xff000000u;
    if (kind == static_cast<std::uint32_t>(core::colour::rgb_flag)) {
        // Each cast keeps only the low eight bits, so 0x010203 under the flag gives 1, 2 and 3.
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    if (kind == static_cast<std::uint32_t>(core::colour::palette_flag)) {
        const std::uint32_t n = v & 0xff;
        if (n < 16) return kAnsi[n];
        if (n < 232) {
            static constexpr std::array<std::uint8_t, 6> kLevels{0, 95, 135, 175, 215, 255};
            // Numbers 16 to 231 form a cube of 6 x 6 x 6 with red as the slowest digit. For 208, i
            // is 192: 192 / 36 is 5, the remainder 12 / 6 is 2, and 192 % 6 is 0, which gives 255,
            // 135, 0.
            const std::uint32_t i = n - 16;
            return Rgb{kLevels[i / 36], kLevels[(i % 36) / 6], kLevels[i % 6]};
        }
        // The 24 greys run from 8 for number 232 to 238 for number 255, so the value fits in a
        // byte.
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return Rgb{grey, grey, grey};
    }
    if (v <= 7) return kAnsi[v];
    // Bright colours are numbered from 90: 91 becomes index 9, bright red.
    if (v >= 90 && v <= 97) return kAnsi[8 + (v - 90)];
    return std::nullopt;
}

// Makes a template look absent when its mode is not wanted, so sync_toggle sees a changed wish in
// the same way as a changed capability.
std::optional<std::string> template_if(bool condition, const std::optional<std::string>& tmpl) {
    return condition ? tmpl : std::nullopt;
}

// Needs both a terminal with mouse support and a mouse option that is on.
std::optional<std::string> mouse_on(const OuterTerminal& t) {
    if (t.mouse && t.mouse_wanted) return std::string(kMouseOn);
    return std::nullopt;
}

}  // namespace

// Writes what moves one mode from its old to its new state, where a present "on" sequence means
// the mode is active. Equal sequences write nothing. When they differ, the old mode is left before
// the new one is entered; a missing "off" is passed over.
void sync_toggle(std::string& out, const std::optional<std::string>& old_on,
                 const std::optional<std::string>& new_on, const std::optional<std::string>& old_off) {
    if (old_on && new_on) {
        if (*old_on == *new_on) return;
        if (old_off) out += *old_off;
        out += *new_on;
    } else if (old_on) {
        if (old_off) out += *old_off;
    } else if (new_on) {
        out += *new_on;
    }
}

// Gives the cursor style number the terminal expects, which is the position in the list plus one:
// "underline" is at index 3 and gives 4. Absent and unknown values give 0, the terminal's default
// style, so the order of the names must not change.
std::uint32_t parse_cursor_style_option(std::optional<std::string_view> value) {
    if (!value) return 0;
    static constexpr std::array<std::string_view, 6> kNames{"blinking-block",     "block",        "blinking-underline",
                                                            "underline",          "blinking-bar", "bar"};
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (*value == kNames[i]) return static_cast<std::uint32_t>(i + 1);
    return 0;
}

std::optional<std::string> cursor_colour_rgb_text(std::int32_t colour) {
    const auto rgb = colour_rgb(colour);
    if (!rgb) return std::nullopt;
    // The text is 12 characters long, as each part is one byte in two hex digits; with the closing
    // zero it needs 13 of the 16 places. Palette colour 1 gives "rgb:cd/00/00".
    char buf[16];
    std::snprintf(buf, sizeof buf, "rgb:%02x/%02x/%02x", rgb->r, rgb->g, rgb->b);
    return std::string(buf);
}

// Enters the alternate screen first and then switches on the modes. Bracketed paste needs only its
// template; focus, extended keys and mouse must also be wanted, and margins must have their flag.
// A mode added here needs its counterpart in attach_stop_sequence.
std::string OuterTerminal::attach_start_sequence() const {
    std::string out = core::terminal_sequences::alternate_screen_enter_sequence(context.term.value_or(""));
    if (const auto& t = capability(C::BracketedPasteOn)) out += *t;
    if (const auto on = mouse_on(*this)) out += *on;
    if (const auto& t = capability(C::FocusOn); t && focus_wanted) out += *t;
    if (const auto& t = capability(C::ExtendedKeysOn); t && extended_keys_wanted) out += *t;
    if (const auto& t = capability(C::MarginsOn); t && margins) out += *t;
    return out;
}

// Undoes attach_start_sequence and also puts back the cursor's colour and style, which frames may
// have changed in between.
std::string OuterTerminal::attach_stop_sequence() const {
    std::string out;
    if (const auto& t = capability(C::CursorColourReset)) out += *t;
    if (const auto& t = capability(C::CursorStyleReset)) {
        out += *t;
    } else if (const auto& set = capability(C::CursorStyleSet)) {
        // Without a reset sequence, style 0 through the set template asks for the terminal's
        // default cursor.
        out += render_int_template(*set, 0);
    }
    if (const auto& t = capability(C::FocusOff); t && focus_wanted) out += *t;
    if (const auto& t = capability(C::ExtendedKeysOff); t && extended_keys_wanted) out += *t;
    if (const auto& t = capability(C::MarginsOff); t && margins) out += *t;
    // Depends on mouse support alone, so reporting is also switched off when the option is not on
    // at this moment.
    if (mouse) out += kMouseOff;
    if (const auto& t = capability(C::BracketedPasteOff)) out += *t;
    // A pane program may have hidden the cursor: the shell gets it back.
    out += "\x1b[?25h\x1b[0m\x1b[H\x1b[2J";
    // Comes last, so that the clear just before it still acts on the alternate screen and not on
    // the shell's own contents.
    out += core::terminal_sequences::alternate_screen_exit_sequence(context.term.value_or(""));
    return out;
}

// Builds what goes ahead of a frame: title, working directory and cursor colour. Without an active
// pane the first two are left out. Empty texts are skipped too, so the terminal keeps the title or
// directory it had.
std::string OuterTerminal::render_prelude(const core::options::OptionStore& options, const core::Session& session,
                                          const std::optional<PreludePaneState>& active_pane, bool prompt) const {
    std::string out;
    if (active_pane) {
        if (!active_pane->title.empty()) {
            out += render_open_close(capability(C::TitleStart), capability(C::TitleEnd), active_pane->title);
        }
        if (!active_pane->working_directory.empty()) {
            out += render_open_close(capability(C::WorkingDirectoryStart), capability(C::WorkingDirectoryEnd),
                                     active_pane->working_directory);
        }
    }

    // At a prompt the colour comes from a session option; otherwise it is looked up for the active
    // pane.
    const std::optional<std::string_view> value =
        prompt ? options.resolve(&session.name, OptionName::PromptCursorColour)
               : options.resolve_for_pane(session.name, session.active_window, session.active_pane_index(),
                                          OptionName::CursorColour);
    // Stays unset when the option is absent, empty or does not parse; the reset sequence is then
    // written in place of a colour.
    std::optional<core::Colour> colour;
    if (value && !value->empty()) {
        if (const auto parsed = core::parse_colour(*value)) colour = *parsed;
    }
    if (colour) {
        // A colour without an RGB value writes nothing at this point.
        if (const auto rgb = cursor_colour_rgb_text(*colour)) {
            if (const auto& set = capability(C::CursorColourSet)) out += render_string_template(*set, *rgb);
        }
    } else if (const auto& reset = capability(C::CursorColourReset)) {
        out += *reset;
    }
    return out;
}

std::string OuterTerminal::wrap_render_frame(std::string_view frame) const {
    std::string out;
    append_render_frame(out, frame);
    return out;
}

// Puts a frame between the start and end of a synchronized update, so the terminal can show it in
// one go. Without the template the frame goes out bare. An empty frame writes nothing, not even an
// empty pair of markers.
void OuterTerminal::append_render_frame(std::string& out, std::string_view frame) const {
    if (frame.empty()) return;
    const auto& sync = capability(C::SynchronizedUpdate);
    if (!sync) {
        out += frame;
        return;
    }
    // The parameter is 1 for the start and 2 for the end; with the template of the sync feature
    // these become ESC[?2026h and ESC[?2026l.
    const std::string begin = render_sync_template(*sync, 1);
    const std::string end = render_sync_template(*sync, 2);
    // The full size is known here, so the three appends need no further allocation.
    out.reserve(out.size() + begin.size() + frame.size() + end.size());
    out += begin;
    out += frame;
    out += end;
}

// Gives the bytes that bring a client already attached under the previous settings to the present
// ones. Modes are left with the previous terminal's sequences, since those match what was switched
// on. If nothing differs the result is empty.
std::string OuterTerminal::transition_sequence_from(const OuterTerminal& previous) const {
    std::string out;
    sync_toggle(out, previous.capability(C::BracketedPasteOn), capability(C::BracketedPasteOn),
                previous.capability(C::BracketedPasteOff));
    // The "on" text is a constant, so only a change between active and inactive writes anything.
    sync_toggle(out, mouse_on(previous), mouse_on(*this),
                previous.mouse ? std::optional<std::string>(kMouseOff) : std::nullopt);
    // Switching the option off makes the new side absent, which writes the old "off" sequence even
    // though the terminal itself has not changed.
    sync_toggle(out, template_if(previous.focus_wanted, previous.capability(C::FocusOn)),
                template_if(focus_wanted, capability(C::FocusOn)), previous.capability(C::FocusOff));
    sync_toggle(out, template_if(previous.extended_keys_wanted, previous.capability(C::ExtendedKeysOn)),
                template_if(extended_keys_wanted, capability(C::ExtendedKeysOn)),
                previous.capability(C::ExtendedKeysOff));
    sync_toggle(out, template_if(previous.margins, previous.capability(C::MarginsOn)),
                template_if(margins, capability(C::MarginsOn)), previous.capability(C::MarginsOff));
    return out;
}

// Gives the sequence that changes the cursor style, or none when nothing needs writing. A previous
// of none means no style has been sent yet. Going from 4 to 0 uses the reset template if there is
// one, or the set template with 0.
std::optional<std::string> OuterTerminal::render_cursor_style_transition(std::optional<std::uint32_t> previous,
                                                                         std::uint32_t style) const {
    if (previous && *previous == style) return std::nullopt;
    const auto& set = capability(C::CursorStyleSet);
    if (style != 0) {
        if (!set) return std::nullopt;
        return render_int_template(*set, style);
    }
    // Style 0 is the terminal's default, so if no other style was in force there is nothing to
    // undo.
    if (!previous || *previous == 0) return std::nullopt;
    if (const auto& reset = capability(C::CursorStyleReset)) return *reset;
    if (set) return render_int_template(*set, 0);
    return std::nullopt;
}

// Gives none for empty text, when the option does not ask for it, or when the terminal has no
// template. The first parameter, the selection, is left empty and the second is the text in
// base64. With the template of the clipboard feature, "hi" becomes ESC]52;;aGk= and a closing BEL.
std::optional<std::string> OuterTerminal::encode_clipboard_set(std::string_view bytes) const {
    const auto& tmpl = capability(C::ClipboardSet);
    if (bytes.empty() || !clipboard_wanted || !tmpl) return std::nullopt;
    return render_string_string_template(*tmpl, "", encode_base64(bytes));
}

}  // namespace zenk::render
