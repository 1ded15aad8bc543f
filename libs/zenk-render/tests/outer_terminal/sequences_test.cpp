/*
 * Checks the exact bytes written to the outer terminal when a client attaches, detaches, changes
 * terminal settings or draws a frame. Each test fills an option store, resolves a terminal from it
 * through terminal(), and compares the sequences that terminal produces. Byte order is part of
 * what is checked, since later modes can override earlier ones and a detach must undo what an
 * attach set up. One test feeds the bytes to an emulator instead, to see how a terminal behaves
 * after them.
 */
#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "vterm_client.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/render/outer_terminal/sequences.hpp"

namespace zenk::render {
namespace {

using testing::server_scope;
using testing::session_scope;
using testing::set_option;

// Mode 1006 selects the SGR coordinate format; 1000 reports clicks and 1002 also motion with a
// button held. 1002 comes last because it is the tracking mode that must remain in force.
const std::string kMouseOnBytes = "\x1b[?1006h\x1b[?1000h\x1b[?1002h";
const std::string kMouseOffBytes = "\x1b[?1000l\x1b[?1002l\x1b[?1006l";
// Shows the cursor, resets the text style, moves home and erases the screen.
const std::string kClear = "\x1b[?25h\x1b[0m\x1b[H\x1b[2J";

// Resolves for session "s", so tests can set session options such as the mouse. Only the name is
// needed, no session object. Options are read here, so a store must be filled before this call.
OuterTerminal terminal(const core::options::OptionStore& options, std::optional<std::string> term,
                       std::optional<std::string> program = std::nullopt) {
    OuterTerminalContext c;
    c.term = std::move(term);
    c.term_program = std::move(program);
    const auto s = testing::sname("s");
    return OuterTerminal::resolve_for_session(options, &s, c);
}

// Start enters the alternate screen first, then saves the title and turns modes on. Stop resets
// the cursor, turns modes off, clears, and only then leaves the alternate screen and restores the
// title, so the erase falls on the alternate screen and not on the user's shell. A mode appears
// only if the terminal has a template for it: with no TERM, asking for mouse, focus and extended
// keys adds nothing.
TEST(OuterTerminalSequences, AttachStartAndStopPerClientTerminal) {
    struct Case {
        const char* why;
        std::optional<std::string> term;
        std::optional<std::string> program;
        bool busy_options;  // mouse on, focus-events on, extended-keys always
        std::string start;
        std::string stop;
    };
    // In the first row the stop bytes turn the mouse off although start never turned it on, while
    // the focus and extended-key resets appear only where those were wanted.
    const Case cases[] = {
        {"xterm with default options", "xterm-256color", {}, false, "\x1b[?1049h\x1b[22;0;0t\x1b[?2004h",
         "\x1b]112\x07\x1b[2 q" + kMouseOffBytes + "\x1b[?2004l" + kClear + "\x1b[?1049l\x1b[23;0;0t"},
        {"a terminal without features", "dumb", {}, false, "\x1b[?1049h", kClear + "\x1b[?1049l"},
        {"no TERM at all", {}, {}, true, "\x1b[?1049h", kClear + "\x1b[?1049l"},
        {"screen: no title stack, bracketed paste only", "screen", {}, false, "\x1b[?1049h\x1b[?2004h",
         "\x1b[?2004l" + kClear + "\x1b[?1049l"},
        {"xterm with mouse, focus and extended keys wanted", "xterm-256color", {}, true,
         "\x1b[?1049h\x1b[22;0;0t\x1b[?2004h" + kMouseOnBytes + "\x1b[?1004h\x1b[>4;2m",
         "\x1b]112\x07\x1b[2 q\x1b[?1004l\x1b[>4m" + kMouseOffBytes + "\x1b[?2004l" + kClear +
             "\x1b[?1049l\x1b[23;0;0t"},
        {"inside a zenk pane: no title stack and no mouse wanted", "screen-256color", "zenk", false, "\x1b[?1049h\x1b[?2004h",
         "\x1b]112\x07\x1b[2 q" + kMouseOffBytes + "\x1b[?2004l" + kClear + "\x1b[?1049l"},
        {"iTerm turns margins on and off", "xterm-256color", "iTerm.app", false,
         "\x1b[?1049h\x1b[22;0;0t\x1b[?2004h\x1b[?69h",
         "\x1b]112\x07\x1b[2 q\x1b[?69l" + kMouseOffBytes + "\x1b[?2004l" + kClear + "\x1b[?1049l\x1b[23;0;0t"},
        {"rxvt with everything wanted: no extended keys template", "rxvt-unicode-256color", {}, true,
         "\x1b[?1049h\x1b[22;0;0t\x1b[?2004h" + kMouseOnBytes + "\x1b[?1004h",
         "\x1b]112\x07\x1b[2 q\x1b[?1004l" + kMouseOffBytes + "\x1b[?2004l" + kClear + "\x1b[?1049l\x1b[23;0;0t"},
    };
    for (const Case& c : cases) {
        core::options::OptionStore options;
        // With these unset the defaults leave mouse, focus events and extended keys unwanted.
        if (c.busy_options) {
            set_option(options, session_scope("s"), "mouse", "on");
            set_option(options, server_scope(), "focus-events", "on");
            set_option(options, server_scope(), "extended-keys", "always");
        }
        const OuterTerminal t = terminal(options, c.term, c.program);
        EXPECT_EQ(t.attach_start_sequence(), c.start) << c.why;
        EXPECT_EQ(t.attach_stop_sequence(), c.stop) << c.why;
    }
}

// A terminal keeps one mouse-tracking mode, the one set last: an attachment
// with the mouse on must leave it reporting motion with a button held, or no
// drag (of a border, over text to select) ever reaches the server.
TEST(OuterTerminalSequences, MouseOnLeavesTheTerminalReportingDrags) {
    core::options::OptionStore options;
    set_option(options, session_scope("s"), "mouse", "on");
    testing::VtermClient client(80, 24);
    client.feed(terminal(options, "xterm-256color").attach_start_sequence());
    // Reports count from 1 where the call counts from 0, so row 4, columns 9 to 12 becomes 10;5
    // and 13;5. The 32 is button 0 plus the motion bit; without drag reporting the second report
    // would be absent.
    EXPECT_EQ(client.press_and_drag(4, 9, 12), "\x1b[<0;10;5M\x1b[<32;13;5M");
}

TEST(OuterTerminalSequences, StopUsesTheStyleSetTemplateWithoutAReset) {
    core::options::OptionStore options;
    set_option(options, server_scope(), "terminal-overrides[0]", "xterm*:Se@:Cr@");
    EXPECT_EQ(terminal(options, "xterm").attach_stop_sequence(),
              "\x1b[0 q" + kMouseOffBytes + "\x1b[?2004l" + kClear + "\x1b[?1049l\x1b[23;0;0t");
}

// Only a terminal with the sync feature gets the 2026 markers around a frame. An empty frame stays
// empty, so no bytes are sent when nothing was drawn.
TEST(OuterTerminalSequences, FrameWrapping) {
    const core::options::OptionStore options;
    const OuterTerminal iterm = terminal(options, "xterm-256color", "iTerm.app");
    EXPECT_EQ(iterm.wrap_render_frame("frame"), "\x1b[?2026hframe\x1b[?2026l");
    EXPECT_EQ(iterm.wrap_render_frame(""), "");
    EXPECT_EQ(terminal(options, "xterm-256color").wrap_render_frame("frame"), "frame");
}

// The receiver is the new terminal and the argument the old one; only the modes that differ are
// written.
TEST(OuterTerminalSequences, ModeTransitions) {
    core::options::OptionStore plain;
    core::options::OptionStore busy;
    set_option(busy, session_scope("s"), "mouse", "on");
    set_option(busy, server_scope(), "focus-events", "on");
    // "on" leads to the same bytes as "always" in the attach test.
    set_option(busy, server_scope(), "extended-keys", "on");
    const OuterTerminal xterm = terminal(plain, "xterm-256color");
    const OuterTerminal xterm_busy = terminal(busy, "xterm-256color");
    const OuterTerminal dumb = terminal(plain, "dumb");
    const OuterTerminal iterm = terminal(plain, "xterm-256color", "iTerm.app");

    EXPECT_EQ(xterm.transition_sequence_from(xterm), "");
    EXPECT_EQ(xterm_busy.transition_sequence_from(xterm), kMouseOnBytes + "\x1b[?1004h\x1b[>4;2m");
    EXPECT_EQ(xterm.transition_sequence_from(xterm_busy), kMouseOffBytes + "\x1b[?1004l\x1b[>4m");
    EXPECT_EQ(xterm.transition_sequence_from(dumb), "\x1b[?2004h");
    // The off bytes come from the old terminal, since dumb has no templates to turn anything off
    // with.
    EXPECT_EQ(dumb.transition_sequence_from(xterm_busy), "\x1b[?2004l" + kMouseOffBytes + "\x1b[?1004l\x1b[>4m");
    // iTerm also has hyperlinks and sync, but those are not standing modes, so margins are the
    // sole difference here.
    EXPECT_EQ(iterm.transition_sequence_from(xterm), "\x1b[?69h");
    EXPECT_EQ(xterm.transition_sequence_from(iterm), "\x1b[?69l");

    // A changed "on" sequence writes the old "off" first.
    core::options::OptionStore odd;
    set_option(odd, server_scope(), "terminal-overrides[0]", "xterm*:Enbp=\\E[?2004;1h");
    // Bracketed paste is on in both, yet the bytes that enable it differ, so it is closed and
    // opened again.
    EXPECT_EQ(terminal(odd, "xterm-256color").transition_sequence_from(xterm), "\x1b[?2004l\x1b[?2004;1h");
}

// The rows hold the old on, new on and old off sequences, then the expected output. Equal on
// sequences write nothing. Otherwise the old off is written if the mode was on, then the new on if
// there is one: A to B with off "a" gives "aB". Without an old on, the off sequence is ignored.
TEST(OuterTerminalSequences, SyncToggle) {
    using O = std::optional<std::string>;
    const struct {
        O old_on, new_on, old_off;
        const char* out;
    } cases[] = {
        {"A", "A", "a", ""},      {"A", "B", "a", "aB"},       {"A", "B", std::nullopt, "B"},
        {"A", std::nullopt, "a", "a"}, {std::nullopt, "B", "a", "B"}, {std::nullopt, std::nullopt, "a", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        sync_toggle(out, c.old_on, c.new_on, c.old_off);
        EXPECT_EQ(out, c.out);
    }
}

// The numbers are the parameters of the terminal's cursor-style sequence, with 0 for the default.
// Names are case-sensitive, so "Bar" falls back to 0, as does a missing value.
TEST(OuterTerminalSequences, CursorStyles) {
    const struct {
        const char* text;
        std::uint32_t style;
    } names[] = {{"blinking-block", 1}, {"block", 2},       {"blinking-underline", 3}, {"underline", 4},
                 {"blinking-bar", 5},   {"bar", 6},         {"default", 0},            {"Bar", 0}};
    for (const auto& n : names) EXPECT_EQ(parse_cursor_style_option(n.text), n.style) << n.text;
    EXPECT_EQ(parse_cursor_style_option(std::nullopt), 0u);

    const core::options::OptionStore options;
    const OuterTerminal xterm = terminal(options, "xterm-256color");
    using O = std::optional<std::string>;
    // The first argument is the style last sent, nullopt when none was. A known equal style writes
    // nothing.
    EXPECT_EQ(xterm.render_cursor_style_transition(std::nullopt, 5), O{"\x1b[5 q"});
    EXPECT_EQ(xterm.render_cursor_style_transition(2, 5), O{"\x1b[5 q"});
    EXPECT_EQ(xterm.render_cursor_style_transition(5, 5), O{});
    // Going back to 0 uses the reset template, whose built-in value is "2 q", not the set template
    // with 0.
    EXPECT_EQ(xterm.render_cursor_style_transition(5, 0), O{"\x1b[2 q"});
    EXPECT_EQ(xterm.render_cursor_style_transition(0, 0), O{});
    // With no style sent yet there is nothing to reset.
    EXPECT_EQ(xterm.render_cursor_style_transition(std::nullopt, 0), O{});
    EXPECT_EQ(terminal(options, "dumb").render_cursor_style_transition(std::nullopt, 5), O{});

    core::options::OptionStore no_reset;
    set_option(no_reset, server_scope(), "terminal-overrides[0]", "xterm*:Se@");
    // Without a reset template, 0 goes through the set template instead.
    EXPECT_EQ(terminal(no_reset, "xterm").render_cursor_style_transition(3, 0), O{"\x1b[0 q"});
}

TEST(OuterTerminalSequences, ClipboardWrites) {
    core::options::OptionStore options;
    using O = std::optional<std::string>;
    const OuterTerminal xterm = terminal(options, "xterm-256color");
    // The field before the data, which names the selection, is left empty; "abc" is base64-encoded
    // to "YWJj".
    EXPECT_EQ(xterm.encode_clipboard_set("abc"), O{"\x1b]52;;YWJj\x07"});
    EXPECT_EQ(xterm.encode_clipboard_set(""), O{});
    EXPECT_EQ(terminal(options, "screen").encode_clipboard_set("abc"), O{});  // no clipboard template
    set_option(options, server_scope(), "set-clipboard", "off");
    // Having the template is not enough: the option must want the clipboard too. The terminal is
    // resolved afresh because the earlier one still holds the old setting.
    EXPECT_EQ(terminal(options, "xterm-256color").encode_clipboard_set("abc"), O{});
    set_option(options, server_scope(), "set-clipboard", "on");
    // Clipboard data is raw bytes and need not be valid UTF-8: ff 01 encodes to "/wE=".
    EXPECT_EQ(terminal(options, "foot").encode_clipboard_set("\xff\x01"), O{"\x1b]52;;/wE=\x07"});
}

TEST(OuterTerminalSequences, PreludeTitleWorkingDirectoryAndCursorColour) {
    core::options::OptionStore options;
    const core::Session session = testing::session_with_panes(80, 24, {{0, 0, 80, 24}});
    const OuterTerminal xterm = terminal(options, "xterm-256color");
    const OuterTerminal iterm = terminal(options, "xterm-256color", "iTerm.app");
    // The BEL would end the title sequence early and the ESC start a new one, so each becomes a
    // space: "vim " followed by BEL and "main" shows two spaces.
    const PreludePaneState pane{"vim \x07" "main\x1b", "file:///tmp"};

    // Cursor colour "none" (the default) writes nothing; xterm has no osc7.
    EXPECT_EQ(xterm.render_prelude(options, session, pane, false), "\x1b]0;vim  main \x07");
    EXPECT_EQ(iterm.render_prelude(options, session, pane, false), "\x1b]0;vim  main \x07\x1b]7;file:///tmp\x07");
    EXPECT_EQ(xterm.render_prelude(options, session, PreludePaneState{}, false), "");
    EXPECT_EQ(xterm.render_prelude(options, session, std::nullopt, false), "");

    const struct {
        const char* value;
        const char* bytes;
    } colours[] = {
        {"red", "\x1b]12;rgb:cd/00/00\x07"},       {"brightred", "\x1b]12;rgb:ff/00/00\x07"},
        {"colour196", "\x1b]12;rgb:ff/00/00\x07"}, {"colour244", "\x1b]12;rgb:80/80/80\x07"},
        {"colour4", "\x1b]12;rgb:00/00/ee\x07"},   {"#0a0B0c", "\x1b]12;rgb:0a/0b/0c\x07"},
        {"colour16", "\x1b]12;rgb:00/00/00\x07"},  {"colour110", "\x1b]12;rgb:87/af/d7\x07"},
        {"default", ""},                           {"terminal", ""},
    };
    for (const auto& c : colours) {
        // The prelude reads the cursor colour from the store passed to it, so xterm need not be
        // resolved again after each change.
        set_option(options, testing::pane_scope("s", 0, 0), "cursor-colour", c.value);
        EXPECT_EQ(xterm.render_prelude(options, session, std::nullopt, false), c.bytes) << c.value;
    }

    // The prompt's own option while a prompt is open.
    set_option(options, session_scope("s"), "prompt-cursor-colour", "green");
    EXPECT_EQ(xterm.render_prelude(options, session, std::nullopt, true), "\x1b]12;rgb:00/cd/00\x07");
    // Without the set template the colour is dropped.
    EXPECT_EQ(terminal(options, "screen").render_prelude(options, session, std::nullopt, true), "");
}

}  // namespace
}  // namespace zenk::render
