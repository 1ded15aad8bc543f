// TerminalScreen: the emulator of one pane: an input parser and the screen it
// drives. The pane's owner feeds it every chunk the program writes, takes the
// replies owed to the program, resizes it with the pane and reads the screen.
//
// Each feed reports what it changed (FeedSummary), so the owner can redraw
// only the rows that changed and notice a new title without comparing texts.
//
// External synchronization required (the pane's transcript lock is held
// around feed, resize, pending_bytes and every read of the screen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/input/input_parser.hpp"
#include "zenk/core/screen/screen.hpp"

namespace zenk::core {

// What one feed did.
struct FeedSummary {
    std::uint64_t revision = 0;        // the screen's revision after the feed
    std::vector<std::uint32_t> rows;   // the visible rows it changed, top first
    bool title_changed = false;
    std::uint64_t bells = 0;           // bells it rang
};

class TerminalScreen {
public:
    // An empty clock means the local time (line time stamps).
    TerminalScreen(std::uint16_t columns, std::uint16_t rows, std::uint64_t history_limit, Grid::Clock clock = {})
        : screen_(columns, rows, history_limit, std::move(clock)) {}

    FeedSummary feed(std::string_view bytes);
    void resize(std::uint16_t columns, std::uint16_t rows) { screen_.resize(columns, rows); }
    // A fresh parser: pen, character sets, saved cursor state, an unfinished
    // sequence or character and unanswered replies are discarded.
    void reset_parser() { parser_ = InputParser(); }
    std::string pending_bytes() const { return parser_.pending_bytes(); }
    void set_utf8_config(Utf8Config config) { screen_.set_utf8_config(std::move(config)); }

    // The bytes owed to the program since the last call.
    std::string take_replies() { return parser_.take_replies(); }

    const Screen& screen() const { return screen_; }
    Screen& screen() { return screen_; }
    const InputParser& parser() const { return parser_; }
    InputParser& parser() { return parser_; }

private:
    InputParser parser_;
    Screen screen_;
};

}  // namespace zenk::core
