// OuterTerminalContext and OuterTerminal: the terminal an attached client
// draws on.
//
// The context is what the client reports about its terminal: the feature
// names it asked for, TERM, COLORTERM, TERM_PROGRAM, TERM_PROGRAM_VERSION and
// whether it takes UTF-8. An OuterTerminal adds what the server resolved from
// that and from the options (terminal-features, terminal-overrides,
// focus-events, extended-keys, set-clipboard, mouse): nineteen capability
// templates and the feature flags, and turns them into the bytes the client's
// terminal receives (attach start and stop, frame prelude, synchronized
// updates, mode transitions, cursor styles, clipboard writes).
//
// Plain values; every operation is a pure function of its arguments (the
// option store is read, never changed). Safe for concurrent reads; callers
// that pass an OptionStore hold whatever lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zenk/proto/client_terminal.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::core {
struct Session;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

struct OuterTerminalContext {
    std::vector<std::string> features;  // explicitly reported feature names, in order
    std::optional<std::string> term;
    std::optional<std::string> colorterm;
    std::optional<std::string> term_program;
    std::optional<std::string> term_program_version;
    bool utf8 = false;
    // The client's terminal size, when known: a full frame clears what lies
    // outside a smaller window.
    std::optional<TerminalSize> client_size;

    // TERM, COLORTERM, TERM_PROGRAM and TERM_PROGRAM_VERSION from the
    // environment (all absent without one; an empty value counts as absent),
    // no features, utf8 false.
    static OuterTerminalContext from_environment(
        const std::unordered_map<std::string, std::string>* environment);

    // Features: every comma-separated piece of every feature string, trimmed,
    // empty pieces dropped; utf8 from the client.
    OuterTerminalContext with_client_terminal(const proto::ClientTerminalContext& terminal) const;

    // The features string of a terminal with nothing but these explicit
    // features applied.
    std::string explicit_features_string() const;

    friend bool operator==(const OuterTerminalContext&, const OuterTerminalContext&) = default;
};

// The capability templates, in their fixed order.
enum class Capability : std::uint8_t {
    TitleStart,
    TitleEnd,
    WorkingDirectoryStart,
    WorkingDirectoryEnd,
    ClipboardSet,
    Hyperlink,
    CursorStyleSet,
    CursorStyleReset,
    CursorColourSet,
    CursorColourReset,
    BracketedPasteOn,
    BracketedPasteOff,
    FocusOn,
    FocusOff,
    ExtendedKeysOn,
    ExtendedKeysOff,
    MarginsOn,
    MarginsOff,
    SynchronizedUpdate,
};
inline constexpr std::size_t kCapabilityCount = 19;

// What the prelude of a full frame needs of the active pane's screen.
struct PreludePaneState {
    std::string title;
    std::string working_directory;  // as set by the pane program
};

struct OuterTerminal {
    OuterTerminalContext context;
    std::array<std::optional<std::string>, kCapabilityCount> templates{};

    bool ax = false;
    bool colours_256 = false;
    bool direct_colour = false;
    bool hyperlinks = false;
    bool sixel = false;
    bool rectangle_fill = false;
    bool margins = false;
    bool strikethrough = false;
    bool overline = false;
    bool underline_styles = false;
    bool mouse = false;
    bool mouse_wanted = false;
    bool ignore_function_keys = false;
    bool nobr = false;
    bool bidi = false;
    bool xterm_like = false;
    bool focus_wanted = false;
    bool extended_keys_wanted = false;
    bool clipboard_wanted = false;
    bool xt = false;
    bool tc = false;

    friend bool operator==(const OuterTerminal&, const OuterTerminal&) = default;

    const std::optional<std::string>& capability(Capability c) const {
        return templates[static_cast<std::size_t>(c)];
    }
    std::optional<std::string>& capability(Capability c) { return templates[static_cast<std::size_t>(c)]; }

    // ---- Resolution (features.cpp) ---------------------------------------

    // The terminal of a context under the options; `session` (may be null)
    // decides the `mouse` value, the global session value without one.
    static OuterTerminal resolve_for_session(const core::options::OptionStore& options,
                                             const proto::SessionName* session,
                                             const OuterTerminalContext& context);
    static OuterTerminal resolve(const core::options::OptionStore& options,
                                 const OuterTerminalContext& context) {
        return resolve_for_session(options, nullptr, context);
    }

    // Adds a feature by name (ASCII case ignored; unknown names do nothing).
    // Sets its flags and fills those of its templates that are still absent.
    void apply_feature_name(std::string_view name);

    // The names of what this terminal can do, in a fixed order, joined by ",".
    std::string features_string() const;

    // Applies the terminal-overrides entries whose pattern matches TERM.
    void apply_terminal_override_options(const core::options::OptionStore& options);

    // ---- Sequences (sequences.cpp) ---------------------------------------

    // Enters the alternate screen and turns on the modes this client gets.
    std::string attach_start_sequence() const;
    // Restores the cursor and modes, clears and leaves the alternate screen.
    std::string attach_stop_sequence() const;
    // Title, working directory (when the active pane's state is given) and
    // cursor colour, written at the head of every full frame.
    std::string render_prelude(const core::options::OptionStore& options, const core::Session& session,
                               const std::optional<PreludePaneState>& active_pane, bool prompt) const;
    // The frame inside synchronized-update sequences when the terminal has
    // them; an empty frame stays empty.
    std::string wrap_render_frame(std::string_view frame) const;
    // The same appended to `out`.
    void append_render_frame(std::string& out, std::string_view frame) const;
    // The mode changes from `previous` to this terminal.
    std::string transition_sequence_from(const OuterTerminal& previous) const;
    // The change of cursor style, or none when nothing is to be written.
    std::optional<std::string> render_cursor_style_transition(std::optional<std::uint32_t> previous,
                                                              std::uint32_t style) const;
    // The clipboard write of the bytes, or none (empty bytes, set-clipboard
    // off, no clipboard template).
    std::optional<std::string> encode_clipboard_set(std::string_view bytes) const;
};

// True when TERM starts with screen, xterm, rxvt, foot, linux, alacritty,
// wezterm, kitty, st or vte.
bool looks_vt100_like(std::string_view term);

}  // namespace zenk::render
