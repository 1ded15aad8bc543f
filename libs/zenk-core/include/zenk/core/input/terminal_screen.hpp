// TerminalScreen: the emulator of one pane: an input parser and the screen it
// drives. The pane's owner feeds it every chunk the program writes, takes the
// replies owed to the program, resizes it with the pane and reads the screen.
//
// External synchronization required (the pane's transcript lock is held
// around feed, resize, pending_bytes and every read of the screen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zenk/core/input/input_parser.hpp"
#include "zenk/core/screen/screen.hpp"

namespace zenk::core {

class TerminalScreen {
public:
    TerminalScreen(std::uint16_t columns, std::uint16_t rows, std::uint64_t history_limit)
        : screen_(columns, rows, history_limit) {}

    void feed(std::string_view bytes) {
        screen_.hold_clock();
        parser_.parse(bytes, screen_);
        screen_.release_clock();
    }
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
