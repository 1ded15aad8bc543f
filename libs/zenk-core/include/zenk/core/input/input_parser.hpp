// InputParser: takes a pane program's output stream apart and acts on a
// ScreenWriter.
//
// A table-driven state machine in the shape of the DEC parser diagram: every
// byte is looked up in the table of the current state, which names an action
// and the next state. A sequence or UTF-8 character cut across chunks continues
// where the previous chunk stopped. The parser also holds the pen, the
// character-set state, the cursor state saved by ESC 7 / CSI s, and the replies
// owed to the program.
//
// Memory is bounded whatever the program writes: see the k*Limit constants.
// Not thread-safe: the owner serialises feeds (a pane holds its transcript lock).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zenk/core/input/param_list.hpp"
#include "zenk/core/grid/pen.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

class Screen;
class ScreenWriter;
namespace detail {
class SgrCache;
}

enum class ParserState : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParameter,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParameter,
    DcsIntermediate,
    DcsPassthrough,
    DcsEscape,
    DcsIgnore,
    OscString,
    ApcString,
    RenameString,
    ConsumeString,
    Stay,  // in the transition table only: no change of state
};

enum class ParserAction : std::uint8_t {
    Ignore,
    Print,
    Execute,
    EscDispatch,
    CsiDispatch,
    DcsDispatch,
    Collect,
    Param,
    Put,
    Utf8,
    OscBel,
};

// Cursor state saved by ESC 7 and CSI s.
struct SavedCursorState {
    Pen pen;
    std::uint32_t active_set = 0;
    std::uint32_t g0 = 0;
    std::uint32_t g1 = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool origin = false;
};

class InputParser {
public:
    // Most bytes kept for an OSC, DCS, APC or ESC k string; a longer string is
    // consumed to its end and dropped.
    static constexpr std::size_t kStringLimit = 0xFFFFF;
    // Most intermediate and private-marker bytes of one sequence.
    static constexpr std::size_t kIntermediateLimit = 3;
    // Most raw CSI/DCS parameter bytes of one sequence.
    static constexpr std::size_t kParamByteLimit = 63;
    // Most bytes kept of an unfinished sequence (pending_bytes). Enough for the
    // longest string that still dispatches plus its introducer and parameters;
    // beyond it the sequence is dropped anyway, so further bytes are not kept.
    static constexpr std::size_t kPendingLimit = kStringLimit + 128;
    // Most reply bytes held until the owner takes them; a reply that would pass
    // it is dropped whole (a program that never reads its input gets no more).
    static constexpr std::size_t kReplyLimit = 64 * 1024;

    static constexpr std::uint32_t kCharsetAscii = 0;
    static constexpr std::uint32_t kCharsetLineDrawing = 1;
    static constexpr char32_t kNoCharacter = 0x110000;

    InputParser();
    ~InputParser();
    InputParser(InputParser&&) noexcept;
    InputParser& operator=(InputParser&&) noexcept;

    void parse(std::span<const std::uint8_t> bytes, ScreenWriter& writer);
    void parse(std::string_view bytes, ScreenWriter& writer) {
        parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), writer);
    }

    // Appends bytes owed to the program (dropped whole past kReplyLimit).
    void reply(std::string_view bytes);
    const std::string& replies() const { return replies_; }
    // Hands the owed bytes over and empties the reply buffer.
    std::string take_replies();

    // The bytes of an unfinished sequence (or of a partial UTF-8 character).
    std::string pending_bytes() const;

    ParserState state() const { return state_; }
    const Pen& pen() const { return pen_; }

private:
    friend class SequenceDispatch;

    // parse for one kind of writer: a pane's Screen is called directly, so
    // its small operations are compiled into the loop.
    template <typename Writer>
    void parse_as(std::span<const std::uint8_t> bytes, Writer& writer);
    // The cursor position at p and, as long as they alternate inside
    // [p, end), printable ASCII text and further cursor positions, done as
    // the parse loop would do them one by one; returns where it stopped (null,
    // with nothing done, when the sequence at p is not one it takes).
    // Programs that draw by placing the cursor before every few characters
    // write little else. Out of the parse loop, which would otherwise be
    // slower for every byte.
    [[gnu::noinline]] const std::uint8_t* place_text_runs(const std::uint8_t* p, const std::uint8_t* end,
                                                          Screen& screen);
    void step(std::uint8_t byte, ScreenWriter& writer);
    // SGR from its parameter bytes (and their hash) when the cache of what
    // recent SGR sequences did does not have it: runs it and caches what it did.
    void learn_graphic_rendition(std::string_view bytes, std::uint64_t hash);
    void perform(ParserAction action, std::uint8_t byte, ScreenWriter& writer);
    // The Execute action: a C0 control character. For a pane's Screen the
    // calls are direct (a flood of lines runs it twice a line).
    template <typename Writer>
    void execute(std::uint8_t byte, Writer& writer);
    void exit_state(ParserState state, ScreenWriter& writer);
    void enter_state(ParserState state);
    void clear_sequence();
    void utf8_byte(std::uint8_t byte, ScreenWriter& writer);
    void drop_partial_character(ScreenWriter& writer);
    bool line_drawing() const { return (active_set_ == 0 ? g0_ : g1_) == kCharsetLineDrawing; }
    std::string_view string_view() const { return string_; }
    std::string_view intermediates() const { return {intermediates_.data(), intermediate_count_}; }

    std::unique_ptr<detail::SgrCache> sgr_cache_;
    std::string string_;
    std::string pending_;
    std::string replies_;
    ParamList params_;
    std::array<char, kIntermediateLimit> intermediates_{};
    std::size_t intermediate_count_ = 0;
    std::size_t param_count_ = 0;  // parameter bytes held in params_

    Pen pen_;
    std::uint32_t active_set_ = 0;
    std::uint32_t g0_ = kCharsetAscii;
    std::uint32_t g1_ = kCharsetAscii;
    char32_t last_char_ = kNoCharacter;
    SavedCursorState saved_;

    bool ignore_ = false;
    bool last_char_flag_ = false;
    bool bel_ = false;
    bool collected_ = false;  // characters went to the writer since its last collect_end

    std::array<std::uint8_t, 4> utf8_{};
    std::uint8_t utf8_count_ = 0;
    std::uint8_t utf8_expected_ = 0;
    bool utf8_assembling_ = false;

    ParserState state_ = ParserState::Ground;
    std::uint8_t current_ = 0;
};

}  // namespace zenk::core
