// Copy-mode states for tests, built from screens that the emulator made
// from real byte streams, and a short way to run commands on them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "copy_mode/copy_mode_data.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "copy_mode/copy_mode_engine.hpp"

namespace zenk::server::copy_mode_test {

// The screen a pane of this size shows after its program wrote `bytes`.
inline core::Screen fed_screen(std::uint16_t cols, std::uint16_t rows, std::string_view bytes,
                               std::uint64_t history_limit = 5000) {
    core::TerminalScreen terminal(cols, rows, history_limit);
    terminal.feed(bytes);
    return terminal.screen().copy();
}

// `count` lines "line N", CR LF between them (none after the last).
inline std::string numbered_lines(int count) {
    std::string out;
    for (int n = 0; n < count; ++n) {
        if (n > 0) out += "\r\n";
        out += "line " + std::to_string(n);
    }
    return out;
}

// The context the server builds with the options at their defaults.
inline CopyModeCommandContext emacs_context() {
    CopyModeCommandContext context;
    context.word_separators = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
    return context;
}
inline CopyModeCommandContext vi_context() {
    CopyModeCommandContext context = emacs_context();
    context.mode_keys_vi = true;
    return context;
}

struct CopyModeHarness {
    CopyModeHarness(core::Screen screen, CopyModeCommandContext ctx = emacs_context(), bool view_mode = false)
        : context(std::move(ctx)),
          engine(std::move(screen), proto::PaneTarget{}, view_mode, context, false, true) {}

    proto::Result<CopyModeCommandOutcome> run(std::string_view name, std::vector<std::string> words = {}) {
        auto outcome = engine.execute_command(name, words, context);
        check_invariants(name);
        return outcome;
    }
    // Runs a command that must succeed and returns its outcome.
    CopyModeCommandOutcome ok(std::string_view name, std::vector<std::string> words = {}) {
        auto outcome = run(name, std::move(words));
        EXPECT_TRUE(outcome) << name << ": " << (outcome ? "" : outcome.error().message());
        return outcome.value_or(CopyModeCommandOutcome{});
    }
    // The text a copy-selection-no-clear hands back.
    std::string selection() {
        auto outcome = ok("copy-selection-no-clear");
        return outcome.transfer ? outcome.transfer->data : "<no transfer>";
    }
    // The cursor to (line, x) by commands: x counts character positions,
    // which are columns on a line of narrow characters.
    void place(std::uint64_t line, std::uint32_t x) {
        ok("goto-line", {std::to_string(line + 1)});
        ok("start-of-line");
        for (std::uint32_t i = 0; i < x; ++i) ok("cursor-right");
    }
    CopyPosition cursor() const { return engine.data().cursor(); }
    const CopyModeData& data() const { return engine.data(); }

    // What must hold after every command.
    void check_invariants(std::string_view name) const {
        const CopyModeData& d = engine.data();
        EXPECT_LE(d.top_line, d.bottom()) << name;
        EXPECT_LT(d.cursor_line, d.line_count()) << name;
        if (d.selection_state == CopySelectionState::Active) {
            EXPECT_EQ(d.selection_end, d.cursor()) << name;
        }
    }

    CopyModeCommandContext context;
    CopyModeEngine engine;
};

}  // namespace zenk::server::copy_mode_test
