// ESC, OSC and DCS dispatch, cursor saving and full reset.

#include <array>
#include <string_view>

#include "input/sequence_dispatch.hpp"
#include "input/utf8_decode.hpp"

namespace zenk::core {

namespace {

using EscHandler = void (*)(InputParser&, ScreenWriter&, Colour bg);

struct EscRow {
    std::string_view markers;
    char final;
    EscHandler handler;
};

constexpr std::array<EscRow, 15> kEscTable{{
    {"(", '0', [](InputParser& p, ScreenWriter&, std::int32_t) {
         SequenceDispatch::set_charset(p, 0, InputParser::kCharsetLineDrawing);
     }},
    {")", '0', [](InputParser& p, ScreenWriter&, std::int32_t) {
         SequenceDispatch::set_charset(p, 1, InputParser::kCharsetLineDrawing);
     }},
    {"", '7', [](InputParser& p, ScreenWriter& w, std::int32_t) { SequenceDispatch::save_cursor(p, w); }},
    {"", '8', [](InputParser& p, ScreenWriter& w, std::int32_t) { SequenceDispatch::restore_cursor(p, w); }},
    {"#", '8', [](InputParser&, ScreenWriter& w, std::int32_t) { w.alignment_test(); }},
    {"", '=', [](InputParser&, ScreenWriter& w, std::int32_t) { w.mode_set(mode::kKeypad); }},
    {"", '>', [](InputParser&, ScreenWriter& w, std::int32_t) { w.mode_clear(mode::kKeypad); }},
    {"(", 'B', [](InputParser& p, ScreenWriter&, std::int32_t) {
         SequenceDispatch::set_charset(p, 0, InputParser::kCharsetAscii);
     }},
    {")", 'B', [](InputParser& p, ScreenWriter&, std::int32_t) {
         SequenceDispatch::set_charset(p, 1, InputParser::kCharsetAscii);
     }},
    {"", 'D', [](InputParser&, ScreenWriter& w, Colour bg) { w.linefeed(false, bg); }},
    {"", 'E', [](InputParser&, ScreenWriter& w, Colour bg) {
         w.carriage_return();
         w.linefeed(false, bg);
     }},
    {"", 'H', [](InputParser&, ScreenWriter& w, std::int32_t) { w.set_tab_stop(); }},
    {"", 'M', [](InputParser&, ScreenWriter& w, Colour bg) { w.reverse_index(bg); }},
    {"", '\\', [](InputParser&, ScreenWriter&, std::int32_t) {}},
    {"", 'c', [](InputParser& p, ScreenWriter& w, std::int32_t) { SequenceDispatch::full_reset(p, w); }},
}};

}  // namespace

// A sequence that matches no row is ignored without changing parser or screen.
void SequenceDispatch::dispatch_esc(InputParser& parser, ScreenWriter& writer) {
    const char final = static_cast<char>(parser.current_);
    const std::string_view markers = parser.intermediates();
    for (const EscRow& row : kEscTable) {
        if (row.final == final && row.markers == markers) {
            row.handler(parser, writer, parser.pen_.bg);
            return;
        }
    }
}

// There is one slot, not a stack: a second save replaces the first. The pen and character sets
// come from the parser, while the position and origin mode come from the writer. ESC 7 and CSI s
// share this slot.
void SequenceDispatch::save_cursor(InputParser& p, ScreenWriter& w) {
    p.saved_ = SavedCursorState{p.pen_, p.active_set_, p.g0_, p.g1_, w.cursor_x(), w.cursor_y(),
                                (w.current_mode() & mode::kOrigin) != 0};
}

void SequenceDispatch::restore_cursor(InputParser& p, ScreenWriter& w) {
    p.pen_ = p.saved_.pen;
    p.active_set_ = p.saved_.active_set;
    p.g0_ = p.saved_.g0;
    p.g1_ = p.saved_.g1;
    if (p.saved_.origin)
        w.mode_set(mode::kOrigin);
    else
        w.mode_clear(mode::kOrigin);
    // The move comes last, so whatever a change of origin mode does to the cursor cannot outlast
    // it, and the saved position is applied under the saved mode.
    w.cursor_move(p.saved_.x, p.saved_.y, false);
}

void SequenceDispatch::full_reset(InputParser& p, ScreenWriter& w) {
    // The pen and character sets live in the parser, which the writer's own reset is not given, so
    // they are put back here.
    p.pen_ = Pen{};
    p.active_set_ = 0;
    p.g0_ = InputParser::kCharsetAscii;
    p.g1_ = InputParser::kCharsetAscii;
    w.full_reset();
}

// Splits the string into a leading number and the text after the first semicolon, then picks the
// action by number. "2;build" sets the title to "build", and "104" alone runs with empty text. A
// string that does not start with a digit is dropped.
void SequenceDispatch::dispatch_osc(InputParser& parser, ScreenWriter& w) {
    const std::string_view s = parser.string_view();
    if (s.empty() || s[0] < '0' || s[0] > '9') return;
    std::uint64_t number = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Capping at each digit keeps the multiplication within 64 bits however long the number
        // is. A capped value stays at the cap and matches no case.
        number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(s[i] - '0'), 0xFFFFFFFFu);
        ++i;
    }
    // The number must be followed by a semicolon or the end, so "2x" is dropped instead of being
    // read as 2.
    if (i < s.size() && s[i] != ';') return;
    const std::string text = detail::decode_utf8_lossy(i < s.size() ? s.substr(i + 1) : std::string_view{});
    const bool bel = parser.bel_;
    switch (number) {
        case 0:
        case 2: w.set_title(text); break;
        case 4: w.osc_palette(text, bel); break;
        case 7: w.set_path(text); break;
        case 8:
            w.osc_hyperlink(text, bel);
            // Read after osc_hyperlink has updated the writer, so text written from now on carries
            // the new link through the pen.
            parser.pen_.link = w.current_hyperlink_id();
            break;
        case 9: w.osc_notification(text, bel); break;
        case 10: w.osc_fg_colour(text, bel); break;
        case 11: w.osc_bg_colour(text, bel); break;
        case 12: w.osc_cursor_colour(text, bel); break;
        case 52: w.osc_clipboard(text, bel); break;
        case 104: w.osc_reset_palette(text, bel); break;
        case 110: w.osc_reset_fg(); break;
        case 111: w.osc_reset_bg(); break;
        case 112: w.osc_reset_cursor(); break;
        case 133: w.osc_shell_integration(text, bel); break;
        default: break;
    }
}

void SequenceDispatch::dispatch_dcs(InputParser& parser, ScreenWriter& w) {
    const std::string_view s = parser.string_view();
    if (parser.intermediates() == "$") {
        if (s.empty()) return;
        if (s[0] == 'q') {
            // Status string requests (DECRQSS) get one fixed answer, which in xterm's convention
            // marks the request as invalid. It lets the asking program go on instead of waiting
            // for a reply.
            parser.reply("\x1bP0$r\x1b\\");
            return;
        }
    }
    // Passthrough: the prefix programs use to send a sequence on to the outer terminal.
    static constexpr std::string_view kPassthroughPrefix = "zenk;";
    // The prefix is stripped, so "zenk;abc" passes on "abc". A string without the prefix is
    // ignored.
    if (s.starts_with(kPassthroughPrefix)) w.dcs_passthrough(s.substr(kPassthroughPrefix.size()));
}

}  // namespace zenk::core
