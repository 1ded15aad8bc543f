/*
 * Turns the parameter list of a CSI mode or window sequence into calls on the ScreenWriter. The
 * four mode handlers walk the list through each_mode and apply each number on its own, in the
 * order sent, so a later number can override an earlier one. Numbers with no case are ignored,
 * which leaves the rest of the list working. The window handler instead reads a list of operations
 * with arguments, and it alone writes back to the program, through the parser's reply.
 */
#include "input/mode_handlers.hpp"

#include <charconv>
#include <string>

namespace zenk::core::csi_helpers {

namespace {

// Calls f(mode number) for every filled slot that holds a number.
template <typename F>
void each_mode(const ParamList& p, F f) {
    for (std::size_t i = 0; i < p.count(); ++i)
        if (p.is_number(i)) f(p.number(i));
}

// bg matters only to the cases that clear or swap the screen. Numbers such as 2026 and 1049 are
// actions on the writer rather than mode bits, so their effect depends on the writer's own state.
void set_private(ScreenWriter& w, std::int32_t m, Colour bg) {
    switch (m) {
        case 1: w.mode_set(mode::kCursorKeys); break;
        case 3:
            w.cursor_move(0, 0, true);
            w.clear_screen(bg);
            break;
        case 6:
            // The mode changes before the cursor moves, so the move to 0,0 runs under the new
            // origin setting. The reset keeps the same order.
            w.mode_set(mode::kOrigin);
            w.cursor_move(0, 0, true);
            break;
        case 7: w.mode_set(mode::kWrap); break;
        case 12:
            w.mode_set(mode::kCursorBlink);
            // Set here and also when 12 is reset: it records that the program chose a blink state,
            // whichever one it chose.
            w.mode_set(mode::kCursorBlinkSet);
            break;
        case 25: w.mode_set(mode::kCursorVisible); break;
        case 47:
        case 1047: w.alternate_on(bg, false); break;
        case 1000:
            // Clearing first makes the tracking modes replace each other: 1000 followed by 1002
            // leaves only button motion. The encodings 1005 and 1006 are separate bits and survive
            // this.
            w.mode_clear(mode::kMouseAny);
            w.mode_set(mode::kMouseButton);
            break;
        case 1002:
            w.mode_clear(mode::kMouseAny);
            w.mode_set(mode::kMouseButtonMotion);
            break;
        case 1003:
            w.mode_clear(mode::kMouseAny);
            w.mode_set(mode::kMouseAllMotion);
            break;
        case 1004: w.mode_set(mode::kFocusEvents); break;
        case 1005: w.mode_set(mode::kMouseUtf8); break;
        case 1006: w.mode_set(mode::kMouseSgr); break;
        // Differs from 47 and 1047 only in the last argument, which alternate_off for 1049
        // matches.
        case 1049: w.alternate_on(bg, true); break;
        case 2004: w.mode_set(mode::kBracketPaste); break;
        case 2026: w.start_sync(); break;
        case 2031: w.mode_set(mode::kMode2031); break;
        default: break;
    }
}

void reset_private(ScreenWriter& w, std::int32_t m, Colour bg) {
    switch (m) {
        case 1: w.mode_clear(mode::kCursorKeys); break;
        case 3:
            w.cursor_move(0, 0, true);
            w.clear_screen(bg);
            break;
        case 6:
            w.mode_clear(mode::kOrigin);
            w.cursor_move(0, 0, true);
            break;
        case 7: w.mode_clear(mode::kWrap); break;
        case 12:
            w.mode_clear(mode::kCursorBlink);
            w.mode_set(mode::kCursorBlinkSet);
            break;
        case 25: w.mode_clear(mode::kCursorVisible); break;
        case 47:
        case 1047: w.alternate_off(bg, false); break;
        case 1000:
        case 1001:
        case 1002:
        // Resetting any one of these numbers ends mouse tracking, even if a different one turned
        // it on.
        case 1003: w.mode_clear(mode::kMouseAny); break;
        case 1004: w.mode_clear(mode::kFocusEvents); break;
        case 1005: w.mode_clear(mode::kMouseUtf8); break;
        case 1006: w.mode_clear(mode::kMouseSgr); break;
        case 1049: w.alternate_off(bg, true); break;
        case 2004: w.mode_clear(mode::kBracketPaste); break;
        case 2026: w.stop_sync(); break;
        case 2031: w.mode_clear(mode::kMode2031); break;
        default: break;
    }
}

// Builds ESC [ kind ; rows ; cols t, so kind 8 with 24 rows and 80 columns gives ESC [8;24;80t.
// Rows come first, hence callers pass sy before sx. A 32-bit number has at most 10 digits, so
// to_chars always fits in buf.
void window_size_reply(InputParser& parser, char kind, std::uint32_t rows, std::uint32_t cols) {
    std::string r = "\x1b[";
    r.push_back(kind);
    char buf[16];
    r.push_back(';');
    r.append(buf, std::to_chars(buf, buf + sizeof buf, rows).ptr);
    r.push_back(';');
    r.append(buf, std::to_chars(buf, buf + sizeof buf, cols).ptr);
    r.push_back('t');
    parser.reply(r);
}

}  // namespace

void dispatch_sm(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    each_mode(p, [&](std::int32_t m) {
        if (m == 4) w.mode_set(mode::kInsert);
        // Mode 34 works the other way round from mode 4: setting it removes the emphasis and
        // resetting it adds it.
        if (m == 34) w.mode_clear(mode::kCursorEmphasis);
    });
}

void dispatch_rm(InputParser&, ScreenWriter& w, const ParamList& p, std::int32_t) {
    each_mode(p, [&](std::int32_t m) {
        if (m == 4) w.mode_clear(mode::kInsert);
        if (m == 34) w.mode_set(mode::kCursorEmphasis);
    });
}

void dispatch_sm_private(InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
    each_mode(p, [&](std::int32_t m) { set_private(w, m, bg); });
}

void dispatch_rm_private(InputParser&, ScreenWriter& w, const ParamList& p, Colour bg) {
    each_mode(p, [&](std::int32_t m) { reset_private(w, m, bg); });
}

// Each operation must consume its own arguments, or they would be run as operations. In 3;18;20
// the 18 is a coordinate and must not trigger a size reply; after i += 3 the loop is past it. A
// missing argument ends the whole sequence, but operations before it have already taken effect.
void dispatch_winops(InputParser& parser, ScreenWriter& w, const ParamList& p, std::int32_t) {
    const std::uint32_t sx = w.screen_size_x();
    const std::uint32_t sy = w.screen_size_y();
    std::size_t i = 0;
    const std::size_t n = p.count();
    // True when the `need` slots after i are all numbers.
    auto has_numbers = [&](std::size_t need) {
        // No bound is checked here, so this relies on is_number being false for an index past the
        // last slot.
        for (std::size_t k = 1; k <= need; ++k)
            if (!p.is_number(i + k)) return false;
        return true;
    };
    while (i < n && p.is_number(i)) {
        switch (p.number(i)) {
            case 3:
            case 4:
            case 8:
                if (!has_numbers(2)) return;
                i += 3;
                break;
            case 9:
            case 10:
                if (!has_numbers(1)) return;
                i += 2;
                break;
            case 18:
                window_size_reply(parser, '8', sy, sx);
                ++i;
                break;
            case 19:
                window_size_reply(parser, '9', sy, sx);
                ++i;
                break;
            case 22:
                if (!has_numbers(1)) return;
                // The argument 1 is consumed without touching the title stack. A third number, as
                // in 22;0;0, is read as the next operation and skipped by the default case.
                if (p.number(i + 1) == 0 || p.number(i + 1) == 2) w.push_title();
                i += 2;
                break;
            case 23:
                if (!has_numbers(1)) return;
                if (p.number(i + 1) == 0 || p.number(i + 1) == 2) {
                    w.pop_title();
                    w.notify_pane_title_changed();
                }
                i += 2;
                break;
            default:
                ++i;
                break;
        }
    }
}

}  // namespace zenk::core::csi_helpers
