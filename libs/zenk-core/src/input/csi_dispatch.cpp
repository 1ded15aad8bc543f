// CSI dispatch: one table row per (markers, final byte), first match wins.

#include <array>
#include <charconv>
#include <string_view>

#include "input/mode_handlers.hpp"
#include "input/param_reading.hpp"
#include "input/sequence_dispatch.hpp"

namespace zenk::core {

namespace {

using detail::count_of;
using detail::position_of;
using detail::selector_of;
using detail::zero_only;
using Kind = ParamList::Kind;

using Handler = void (*)(InputParser&, ScreenWriter&, const ParamList&, Colour bg);

// The markers field is compared as a whole with the characters the parser collected, so "?$"
// matches just when both are present in that order. The handler also receives the pen's background
// colour, which the erasing and scrolling rows pass on to the writer.
struct CsiRow {
    std::string_view markers;
    char final;
    Handler handler;
};

// Passed in place of a coordinate that a move leaves alone: cursor_to_column gives it for y, and
// the 'd' row gives it for x.
constexpr std::uint32_t kKeep = ScreenWriter::kKeep;

// Runs f(count) unless the first slot makes the sequence ignored.
template <typename F>
void with_count(const ParamList& p, F f) {
    if (auto n = count_of(p)) f(*n);
}

void cursor_to_column(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    if (auto x = position_of(p, 0)) w.cursor_move(*x, kKeep, true);
}

void cursor_to(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    auto y = position_of(p, 0);
    auto x = position_of(p, 1);
    // Both positions must be usable before the cursor moves; one bad parameter drops the whole
    // move instead of applying half of it.
    if (x && y) w.cursor_move(*x, *y, true);
}

void erase_display(InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
    auto s = selector_of(p);
    if (!s) return;
    switch (*s) {
        case 0: w.clear_end_of_screen(bg); break;
        case 1: w.clear_start_of_screen(bg); break;
        case 2: w.clear_screen(bg); break;
        case 3: {
            // History is cleared when the second parameter is missing, empty or zero. ESC [ 3 J
            // and ESC [ 3 ; 0 J clear it, while ESC [ 3 ; 1 J, or sub-parameters in that slot,
            // leave it alone.
            Kind second = p.kind(1);
            bool plain = second == Kind::Unfilled || second == Kind::Empty ||
                         (second == Kind::Number && p.number(1) == 0);
            if (plain) w.clear_history();
            break;
        }
        default: break;
    }
}

void erase_line(InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
    auto s = selector_of(p);
    if (!s) return;
    switch (*s) {
        case 0: w.clear_end_of_line(bg); break;
        case 1: w.clear_start_of_line(bg); break;
        case 2: w.clear_line(bg); break;
        default: break;
    }
}

void tab_clear(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    auto s = selector_of(p);
    if (!s) return;
    if (*s == 0) w.clear_tab_stop();
    if (*s == 3) w.clear_all_tab_stops();
}

void append_decimal(std::string& out, std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 bytes are enough and the result of to_chars
    // needs no error check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void device_attributes(InputParser& parser, ScreenWriter&, const ParamList& p, std::int32_t) {
    // The answer is the DA1 form of a VT100 with the advanced video option. A parameter list that
    // zero_only rejects gets no reply.
    if (zero_only(p)) parser.reply("\x1b[?1;2c");
}

void secondary_device_attributes(InputParser& parser, ScreenWriter&, const ParamList& p, std::int32_t) {
    if (zero_only(p)) parser.reply("\x1b[>84;0;0c");
}

void terminal_version(InputParser& parser, ScreenWriter&, const ParamList& p, std::int32_t) {
    if (zero_only(p)) parser.reply("\x1bP>|zenk 0.2.0\x1b\\");
}

// Answers status requests: 5 gets the "ready" report and 6 the cursor position, row first and
// counted from 1. With cursor_x 4 and cursor_y 2 the reply is ESC [ 3 ; 5 R. Other numbers get no
// reply.
void device_status(InputParser& parser, ScreenWriter& w, const ParamList& p, std::int32_t) {
    if (!p.is_number(0)) return;
    if (p.number(0) == 5) {
        parser.reply("\x1b[0n");
    } else if (p.number(0) == 6) {
        std::string r = "\x1b[";
        // Widened to 64 bits before adding 1, so the sum cannot wrap.
        append_decimal(r, std::uint64_t{w.cursor_y()} + 1);
        r.push_back(';');
        append_decimal(r, std::uint64_t{w.cursor_x()} + 1);
        r.push_back('R');
        parser.reply(r);
    }
}

// DECRQM for the private modes we report, with the mode bit that holds each.
// Mode 2031 is answered as reset however it was set: a program that sets it
// asks for reports of the colour scheme, which are never sent.
void request_mode(InputParser& parser, ScreenWriter& w, const ParamList& p, std::int32_t) {
    struct Reported {
        std::int32_t mode;
        std::uint32_t bit;  // 0: always reset
    };
    static constexpr std::array<Reported, 5> kReported{{
        {1004, mode::kFocusEvents},
        {1006, mode::kMouseSgr},
        {2004, mode::kBracketPaste},
        {2026, mode::kSync},
        {2031, 0},
    }};
    if (!p.is_number(0)) return;
    // A mode that is not in the table falls out of the loop without a reply.
    for (const Reported& r : kReported) {
        if (r.mode != p.number(0)) continue;
        std::string out = "\x1b[?";
        append_decimal(out, static_cast<std::uint64_t>(r.mode));
        // In a DECRQM reply 1 means set and 2 means reset. A bit of 0 masks to 0 whatever the
        // current mode is, which is how mode 2031 comes out as reset.
        out += (w.current_mode() & r.bit) != 0 ? ";1$y" : ";2$y";
        parser.reply(out);
        return;
    }
}

// A missing or empty parameter counts as style 0, and sub-parameters leave the style as it was.
// Style 0 also clears kCursorBlinkSet, which the other styles leave untouched.
void cursor_style(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    std::uint32_t style = 0;
    switch (p.kind(0)) {
        case Kind::Unfilled:
        case Kind::Empty: break;
        case Kind::Number: style = static_cast<std::uint32_t>(p.number(0)); break;
        case Kind::SubParams: return;
    }
    w.set_cursor_style(style);
    if (style == 0) w.mode_clear(mode::kCursorBlinkSet);
}

// Turns the 1-based margins into 0-based rows, with the last screen line as the default bottom. On
// a 24-line screen a top of 5 and no bottom gives set_scroll_region(4, 23).
void scroll_region(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    auto top = count_of(p, 0);
    if (!top) return;
    std::uint32_t bottom = w.screen_size_y();
    if (p.kind(1) == Kind::SubParams) return;
    // A bottom of 0 is raised to 1, because the unsigned subtraction below would otherwise wrap to
    // a huge row.
    if (p.is_number(1)) bottom = static_cast<std::uint32_t>(std::max(p.number(1), 1));
    w.set_scroll_region(*top - 1, bottom - 1);
}

constexpr std::uint32_t kExtendedKeys = mode::kExtendedKeys1 | mode::kExtendedKeys2;

// Handles the modifyOtherKeys setting, resource number 4; other resources are ignored. The two
// bits set here are the ones append_encoded_key in input_keys.cpp reads to choose how modified
// keys are sent.
void key_modifier_options(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    if (!p.is_number(0) || p.number(0) != 4) return;
    // Both bits are cleared first, so these handlers leave at most one of them set, and a missing
    // value or one other than 1 and 2 turns extended keys off.
    w.mode_clear(kExtendedKeys);
    if (!p.is_number(1)) return;
    if (p.number(1) == 1) w.mode_set(mode::kExtendedKeys1);
    if (p.number(1) == 2) w.mode_set(mode::kExtendedKeys2);
}

void key_modifier_reset(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    if (p.is_number(0) && p.number(0) == 4) w.mode_clear(kExtendedKeys);
}

// Rows with this handler name sequences that are recognised and swallowed. The effect equals
// having no row, since unmatched sequences are dropped too.
void nothing(InputParser&, ScreenWriter&, const ParamList&, std::int32_t) {}

// Rows that share a final byte must stay next to each other. dispatch_csi_split starts at the
// first such row and stops where the final byte changes, so a row placed elsewhere would not be
// reached. The declared size must grow with each added row.
constexpr std::array<CsiRow, 42> kCsiTable{{
    {"", '@', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.insert_character(n, bg); });
     }},
    {"", 'A', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { w.cursor_up(n); });
     }},
    {"", 'B', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { w.cursor_down(n); });
     }},
    {"", 'C', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { w.cursor_right(n); });
     }},
    {"", 'D', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { w.cursor_left(n); });
     }},
    {"", 'E', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) {
             // Returning the carriage first and then moving down puts the cursor at the start of
             // the line n below; the 'F' row does the same upwards.
             w.carriage_return();
             w.cursor_down(n);
         });
     }},
    {"", 'F', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) {
             w.carriage_return();
             w.cursor_up(n);
         });
     }},
    {"", 'G', cursor_to_column},
    {"", 'H', cursor_to},
    {"", 'J', erase_display},
    {"", 'K', erase_line},
    {"", 'L', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.insert_line(n, bg); });
     }},
    {"", 'M', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.delete_line(n, bg); });
     }},
    {"", 'P', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.delete_character(n, bg); });
     }},
    {"", 'S', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.scroll_up(n, bg); });
     }},
    {"?", 'S', nothing},
    {"", 'T', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.scroll_down(n, bg); });
     }},
    {"", 'X', [](InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
         with_count(p, [&](std::uint32_t n) { w.clear_character(n, bg); });
     }},
    {"", 'Z', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { w.cursor_backward_tab(n); });
     }},
    {"", '`', cursor_to_column},
    {"", 'b', [](InputParser& parser, ScreenWriter& w, const ParamList& p, std::int32_t) {
         with_count(p, [&](std::uint32_t n) { SequenceDispatch::repeat_last(parser, w, n); });
     }},
    {"", 'c', device_attributes},
    {">", 'c', secondary_device_attributes},
    {"", 'd', [](InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
         if (auto y = position_of(p, 0)) w.cursor_move(kKeep, *y, true);
     }},
    {"", 'f', cursor_to},
    {"", 'g', tab_clear},
    {"", 'h', csi_helpers::dispatch_sm},
    {"?", 'h', csi_helpers::dispatch_sm_private},
    {"", 'l', csi_helpers::dispatch_rm},
    {"?", 'l', csi_helpers::dispatch_rm_private},
    {"", 'm', [](InputParser& parser, ScreenWriter&, const ParamList& p, std::int32_t) {
         SequenceDispatch::dispatch_sgr(parser, p);
     }},
    {">", 'm', key_modifier_options},
    {"", 'n', device_status},
    {">", 'n', key_modifier_reset},
    {"?", 'n', nothing},
    {"?$", 'p', request_mode},
    {" ", 'q', cursor_style},
    {">", 'q', terminal_version},
    {"", 'r', scroll_region},
    {"", 's', [](InputParser& parser, ScreenWriter& w, const ParamList&, std::int32_t) {
         // The parameters are not looked at, so ESC [ 1 ; 80 s saves the cursor just as ESC [ s
         // does.
         SequenceDispatch::save_cursor(parser, w);
     }},
    {"", 't', csi_helpers::dispatch_winops},
    {"", 'u', [](InputParser& parser, ScreenWriter& w, const ParamList&, std::int32_t) {
         SequenceDispatch::restore_cursor(parser, w);
     }},
}};

}  // namespace

// The first row of each final byte (rows of one final byte are adjacent).
constexpr std::array<std::uint8_t, 128> kFirstRow = [] {
    std::array<std::uint8_t, 128> first{};
    first.fill(0xFF);
    // Walking backwards lets the earliest row of a final byte write last and win: the 'S' rows sit
    // at 14 and 15, and 14 is what remains. The value 0xFF marks a byte without a row, so row
    // numbers must stay below 255.
    for (std::size_t i = kCsiTable.size(); i-- > 0;) first[static_cast<unsigned char>(kCsiTable[i].final)] = static_cast<std::uint8_t>(i);
    return first;
}();

void SequenceDispatch::dispatch_csi(InputParser& parser, ScreenWriter& writer) {
    // When finish reports failure, the whole sequence is dropped before a handler sees its
    // parameters.
    if (parser.params_.finish()) dispatch_csi_split(parser, writer);  // the list was built as the bytes arrived
}

void SequenceDispatch::dispatch_csi_split(InputParser& parser, ScreenWriter& writer) {
    const std::uint8_t final = parser.current_;
    // The size check must come first, since a byte of 0x80 or above would index past the 128
    // entries.
    if (final >= kFirstRow.size() || kFirstRow[final] == 0xFF) return;
    const std::string_view markers = parser.intermediates();
    // For ESC [ ? 6 n the walk starts at the row with empty markers, passes the ">" row and stops
    // at the "?" row, which does nothing. A final byte that is known but whose markers match no
    // row is ignored.
    for (std::size_t i = kFirstRow[final]; i < kCsiTable.size() && kCsiTable[i].final == static_cast<char>(final); ++i) {
        if (kCsiTable[i].markers == markers) {
            kCsiTable[i].handler(parser, writer, parser.params_, parser.pen_.bg);
            return;
        }
    }
}

// Writes the last character again, up to n times but not past the right edge, so a repeat does not
// wrap. With 80 columns, the cursor at 77 and n of 10, it writes 3. The copies use the current
// pen, which may differ from the one the character was first written with.
void SequenceDispatch::repeat_last(InputParser& p, ScreenWriter& w, std::uint32_t n) {
    if (!p.last_char_flag_ || p.last_char_ == InputParser::kNoCharacter) return;
    const std::uint32_t sx = w.screen_size_x();
    const std::uint32_t cx = w.cursor_x();
    // Keeps the unsigned sx - cx below from wrapping when the cursor stands at or beyond the
    // width.
    if (cx >= sx) return;
    const std::uint32_t times = std::min(sx - cx, n);
    for (std::uint32_t i = 0; i < times; ++i) w.collect_add_with_charset(p.last_char_, p.pen_, p.line_drawing());
}

}  // namespace zenk::core
