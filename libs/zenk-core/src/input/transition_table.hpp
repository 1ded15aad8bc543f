// The parser's transition table: for each state and byte, an action and the
// next state. Written as the rows of the DEC parser diagram (first matching
// row wins) and expanded at compile time into a 17 x 256 lookup table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "zenk/core/input/input_parser.hpp"

namespace zenk::core::detail {

struct Transition {
    ParserAction action = ParserAction::Ignore;
    ParserState next = ParserState::Stay;
};

inline constexpr std::size_t kStateCount = 17;
using TransitionTable = std::array<std::array<Transition, 256>, kStateCount>;

struct Row {
    ParserAction action;
    ParserState next;
    std::uint8_t lo;
    std::uint8_t hi;
};

constexpr TransitionTable build_transition_table() {
    using A = ParserAction;
    using S = ParserState;
    TransitionTable table{};
    std::array<std::array<bool, 256>, kStateCount> set{};

    auto add = [&](S state, std::initializer_list<Row> rows) {
        auto s = static_cast<std::size_t>(state);
        for (const Row& r : rows) {
            for (unsigned b = r.lo; b <= r.hi; ++b) {
                if (!set[s][b]) {
                    table[s][b] = Transition{r.action, r.next};
                    set[s][b] = true;
                }
            }
        }
    };
    // CAN and SUB abort to Ground, ESC starts a new sequence: in every state
    // but the DCS passthrough ones, ahead of the state's own rows.
    auto anywhere = [&](S state) {
        add(state, {{A::Execute, S::Ground, 0x18, 0x18},
                    {A::Execute, S::Ground, 0x1A, 0x1A},
                    {A::Ignore, S::Escape, 0x1B, 0x1B}});
    };
    // C0 controls other than CAN, SUB and ESC.
    auto c0 = [&](S state, A action, S next) {
        add(state, {{action, next, 0x00, 0x17}, {action, next, 0x19, 0x19}, {action, next, 0x1C, 0x1F}});
    };

    anywhere(S::Ground);
    c0(S::Ground, A::Execute, S::Stay);
    add(S::Ground, {{A::Print, S::Stay, 0x20, 0x7E}, {A::Ignore, S::Stay, 0x7F, 0x7F}, {A::Utf8, S::Stay, 0x80, 0xFF}});

    anywhere(S::Escape);
    c0(S::Escape, A::Execute, S::Stay);
    add(S::Escape, {{A::Collect, S::EscapeIntermediate, 0x20, 0x2F},
                    {A::Ignore, S::DcsEntry, 'P', 'P'},
                    {A::Ignore, S::ConsumeString, 'X', 'X'},
                    {A::Ignore, S::ConsumeString, '^', '^'},
                    {A::Ignore, S::CsiEntry, '[', '['},
                    {A::Ignore, S::OscString, ']', ']'},
                    {A::Ignore, S::ApcString, '_', '_'},
                    {A::Ignore, S::RenameString, 'k', 'k'},
                    {A::EscDispatch, S::Ground, 0x30, 0x7E},
                    {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::EscapeIntermediate);
    c0(S::EscapeIntermediate, A::Execute, S::Stay);
    add(S::EscapeIntermediate, {{A::Collect, S::Stay, 0x20, 0x2F},
                                {A::EscDispatch, S::Ground, 0x30, 0x7E},
                                {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::CsiEntry);
    c0(S::CsiEntry, A::Execute, S::Stay);
    add(S::CsiEntry, {{A::Collect, S::CsiIntermediate, 0x20, 0x2F},
                      {A::Param, S::CsiParameter, 0x30, 0x3B},
                      {A::Collect, S::CsiParameter, 0x3C, 0x3F},
                      {A::CsiDispatch, S::Ground, 0x40, 0x7E},
                      {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::CsiParameter);
    c0(S::CsiParameter, A::Execute, S::Stay);
    add(S::CsiParameter, {{A::Collect, S::CsiIntermediate, 0x20, 0x2F},
                          {A::Param, S::Stay, 0x30, 0x3B},
                          {A::Ignore, S::CsiIgnore, 0x3C, 0x3F},
                          {A::CsiDispatch, S::Ground, 0x40, 0x7E},
                          {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::CsiIntermediate);
    c0(S::CsiIntermediate, A::Execute, S::Stay);
    add(S::CsiIntermediate, {{A::Collect, S::Stay, 0x20, 0x2F},
                             {A::Ignore, S::CsiIgnore, 0x30, 0x3F},
                             {A::CsiDispatch, S::Ground, 0x40, 0x7E},
                             {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::CsiIgnore);
    c0(S::CsiIgnore, A::Execute, S::Stay);
    add(S::CsiIgnore, {{A::Ignore, S::Stay, 0x20, 0x3F},
                       {A::Ignore, S::Ground, 0x40, 0x7E},
                       {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::DcsEntry);
    c0(S::DcsEntry, A::Ignore, S::Stay);
    add(S::DcsEntry, {{A::Collect, S::DcsIntermediate, 0x20, 0x2F},
                      {A::Param, S::DcsParameter, 0x30, 0x39},
                      {A::Ignore, S::DcsIgnore, 0x3A, 0x3A},
                      {A::Param, S::DcsParameter, 0x3B, 0x3B},
                      {A::Collect, S::DcsParameter, 0x3C, 0x3F},
                      {A::Put, S::DcsPassthrough, 0x40, 0x7E},
                      {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::DcsParameter);
    c0(S::DcsParameter, A::Ignore, S::Stay);
    add(S::DcsParameter, {{A::Collect, S::DcsIntermediate, 0x20, 0x2F},
                          {A::Param, S::Stay, 0x30, 0x39},
                          {A::Ignore, S::DcsIgnore, 0x3A, 0x3A},
                          {A::Param, S::Stay, 0x3B, 0x3B},
                          {A::Ignore, S::DcsIgnore, 0x3C, 0x3F},
                          {A::Put, S::DcsPassthrough, 0x40, 0x7E},
                          {A::Ignore, S::Stay, 0x7F, 0xFF}});

    anywhere(S::DcsIntermediate);
    c0(S::DcsIntermediate, A::Ignore, S::Stay);
    add(S::DcsIntermediate, {{A::Collect, S::Stay, 0x20, 0x2F},
                             {A::Ignore, S::DcsIgnore, 0x30, 0x3F},
                             {A::Put, S::DcsPassthrough, 0x40, 0x7E},
                             {A::Ignore, S::Stay, 0x7F, 0xFF}});

    // Inside a DCS string a doubled ESC stores one ESC and ESC \ ends the
    // string. An ESC before anything else drops the unfinished string and
    // starts a sequence: the parser reads the byte again in Escape, so that
    // output cut short inside a string (a binary file, a program killed while
    // drawing) does not swallow everything after it.
    add(S::DcsPassthrough, {{A::Ignore, S::DcsEscape, 0x1B, 0x1B}, {A::Put, S::Stay, 0x00, 0xFF}});
    add(S::DcsEscape, {{A::DcsDispatch, S::Ground, 0x5C, 0x5C},
                       {A::Put, S::DcsPassthrough, 0x1B, 0x1B},
                       {A::Ignore, S::Escape, 0x00, 0xFF}});

    anywhere(S::DcsIgnore);
    add(S::DcsIgnore, {{A::Ignore, S::Stay, 0x00, 0xFF}});

    anywhere(S::OscString);
    add(S::OscString, {{A::OscBel, S::Ground, 0x07, 0x07}, {A::Ignore, S::Stay, 0x00, 0x1F}, {A::Put, S::Stay, 0x20, 0xFF}});

    anywhere(S::ApcString);
    add(S::ApcString, {{A::Ignore, S::Stay, 0x00, 0x1F}, {A::Put, S::Stay, 0x20, 0xFF}});

    anywhere(S::RenameString);
    add(S::RenameString, {{A::Ignore, S::Stay, 0x00, 0x1F}, {A::Put, S::Stay, 0x20, 0xFF}});

    anywhere(S::ConsumeString);
    add(S::ConsumeString, {{A::Ignore, S::Stay, 0x00, 0xFF}});

    for (const auto& state : set)
        for (bool covered : state)
            if (!covered) throw "every state must cover all 256 bytes";
    return table;
}

inline constexpr TransitionTable kTransitions = build_transition_table();

}  // namespace zenk::core::detail
