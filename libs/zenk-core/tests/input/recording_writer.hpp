// A ScreenWriter that records every operation as one line of text, so parser
// and dispatch tests can compare call sequences. Queries answer from plain
// fields; mode_set and mode_clear keep `mode` up to date.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::core::testing {

// Each override that records turns its arguments into strings and hands them to rec, which adds
// one entry to `calls`. The cursor methods only record: x and y stay where the test put them, so a
// test that needs a position must set it itself.
class RecordingWriter : public ScreenWriter {
public:
    std::vector<std::string> calls;
    // The defaults show up in expected strings: 24 rows make a full scroll region region(0,23),
    // and 80 columns bound a repeated character. Mode 0x11 is the pair of bits that private modes
    // 25 (0x1) and 7 (0x10) set in the dispatch tests.
    std::uint32_t sx = 80, sy = 24, x = 0, y = 0, mode = 0x11, link_id = 0;

    // Entries are separated by one space, so "cr" and "cud(2)" give "cr cud(2)". With no calls the
    // result is an empty string.
    std::string joined() const {
        std::string out;
        for (const auto& c : calls) {
            if (!out.empty()) out += ' ';
            out += c;
        }
        return out;
    }

    void collect_add(char32_t ch, const Pen& pen) override { rec("add", {chr(ch), pen_text(pen)}); }
    void collect_add_with_charset(char32_t ch, const Pen& pen, bool ld) override {
        rec("addc", {chr(ch), pen_text(pen), b(ld)});
    }
    // Leaves no trace in `calls`, so the end of a stretch of collected characters never appears in
    // an expected string.
    void collect_end() override {}
    void cursor_up(std::uint32_t n) override { rec("cuu", {u(n)}); }
    void cursor_down(std::uint32_t n) override { rec("cud", {u(n)}); }
    void cursor_left(std::uint32_t n) override { rec("cub", {u(n)}); }
    void cursor_right(std::uint32_t n) override { rec("cuf", {u(n)}); }
    // The column comes before the row, and an axis left alone prints as "keep": column 5 on the
    // current row is move(4,keep,1).
    void cursor_move(std::uint32_t cx, std::uint32_t cy, bool o) override {
        rec("move", {coord(cx), coord(cy), b(o)});
    }
    // The colour is written as a plain number, so with the default pen it reads 8, as in il(2,8).
    void insert_line(std::uint32_t n, Colour bg) override { rec("il", {u(n), i(bg)}); }
    void delete_line(std::uint32_t n, Colour bg) override { rec("dl", {u(n), i(bg)}); }
    void scroll_up(std::uint32_t n, Colour bg) override { rec("su", {u(n), i(bg)}); }
    void scroll_down(std::uint32_t n, Colour bg) override { rec("sd", {u(n), i(bg)}); }
    void linefeed(bool w, Colour bg) override { rec("lf", {b(w), i(bg)}); }
    void reverse_index(Colour bg) override { rec("ri", {i(bg)}); }
    void carriage_return() override { rec("cr", {}); }
    void backspace() override { rec("bs", {}); }
    void insert_character(std::uint32_t n, Colour bg) override { rec("ich", {u(n), i(bg)}); }
    void delete_character(std::uint32_t n, Colour bg) override { rec("dch", {u(n), i(bg)}); }
    void clear_character(std::uint32_t n, Colour bg) override { rec("ech", {u(n), i(bg)}); }
    void clear_end_of_screen(Colour bg) override { rec("ed0", {i(bg)}); }
    void clear_start_of_screen(Colour bg) override { rec("ed1", {i(bg)}); }
    void clear_screen(Colour bg) override { rec("ed2", {i(bg)}); }
    void clear_history() override { rec("ed3", {}); }
    void clear_end_of_line(Colour bg) override { rec("el0", {i(bg)}); }
    void clear_start_of_line(Colour bg) override { rec("el1", {i(bg)}); }
    void clear_line(Colour bg) override { rec("el2", {i(bg)}); }
    // Records the bits asked for, not the resulting mode: from 0x11, setting 0x4 leaves 0x15 and
    // records set(0x4).
    void mode_set(std::uint32_t bits) override {
        mode |= bits;
        rec("set", {hex(bits)});
    }
    // A clear is recorded even when none of the bits were set, so clr(0x1060) can appear while
    // mode stays 0x11.
    void mode_clear(std::uint32_t bits) override {
        mode &= ~bits;
        rec("clr", {hex(bits)});
    }
    void set_scroll_region(std::uint32_t t, std::uint32_t bo) override { rec("region", {u(t), u(bo)}); }
    void alternate_on(Colour bg, bool s) override { rec("alt_on", {i(bg), b(s)}); }
    void alternate_off(Colour bg, bool s) override { rec("alt_off", {i(bg), b(s)}); }
    void tab() override { rec("tab", {}); }
    void cursor_backward_tab(std::uint32_t n) override { rec("cbt", {u(n)}); }
    void set_tab_stop() override { rec("hts", {}); }
    void clear_tab_stop() override { rec("tbc0", {}); }
    void clear_all_tab_stops() override { rec("tbc3", {}); }
    // The text is copied into the record, so it outlives the view. It is not escaped: commas,
    // brackets and spaces in it appear as they are.
    void set_title(std::string_view t) override { rec("title", {std::string(t)}); }
    void set_window_name(std::string_view t) override { rec("name", {std::string(t)}); }
    void set_path(std::string_view t) override { rec("path", {std::string(t)}); }
    void save_cursor() override { rec("save", {}); }
    void restore_cursor() override { rec("restore", {}); }
    void alignment_test() override { rec("decaln", {}); }
    void full_reset() override { rec("ris", {}); }
    // Changes the mode bit directly instead of through mode_set, so the log shows sync_on alone
    // while current_mode still reports the bit.
    void start_sync() override {
        mode |= mode::kSync;
        rec("sync_on", {});
    }
    void stop_sync() override {
        mode &= ~mode::kSync;
        rec("sync_off", {});
    }
    void set_cursor_style(std::uint32_t s) override { rec("style", {u(s)}); }
    void osc_palette(std::string_view t, bool bel) override { rec("osc4", {std::string(t), b(bel)}); }
    void osc_hyperlink(std::string_view t, bool bel) override { rec("osc8", {std::string(t), b(bel)}); }
    // osc_hyperlink does not touch link_id, so a test sets it before parsing to choose the id the
    // parser will read back.
    std::uint32_t current_hyperlink_id() const override { return link_id; }
    void osc_notification(std::string_view t, bool bel) override { rec("osc9", {std::string(t), b(bel)}); }
    void osc_fg_colour(std::string_view t, bool bel) override { rec("osc10", {std::string(t), b(bel)}); }
    void osc_bg_colour(std::string_view t, bool bel) override { rec("osc11", {std::string(t), b(bel)}); }
    void osc_cursor_colour(std::string_view t, bool bel) override { rec("osc12", {std::string(t), b(bel)}); }
    void osc_clipboard(std::string_view t, bool bel) override { rec("osc52", {std::string(t), b(bel)}); }
    void osc_reset_palette(std::string_view t, bool bel) override { rec("osc104", {std::string(t), b(bel)}); }
    void osc_reset_fg() override { rec("osc110", {}); }
    void osc_reset_bg() override { rec("osc111", {}); }
    void osc_reset_cursor() override { rec("osc112", {}); }
    void osc_shell_integration(std::string_view t, bool bel) override { rec("osc133", {std::string(t), b(bel)}); }
    void dcs_passthrough(std::string_view bytes) override { rec("passthrough", {std::string(bytes)}); }
    void bell() override { rec("bell", {}); }
    std::uint32_t screen_size_x() const override { return sx; }
    std::uint32_t screen_size_y() const override { return sy; }
    std::uint32_t cursor_x() const override { return x; }
    std::uint32_t cursor_y() const override { return y; }
    std::uint32_t current_mode() const override { return mode; }
    void push_title() override { rec("push_title", {}); }
    void pop_title() override { rec("pop_title", {}); }
    void notify_pane_title_changed() override { rec("title_changed", {}); }

    // Pen as fg/bg/us/link/attributes, printed only when not the default.
    static std::string pen_text(const Pen& p) {
        // The default pen is by far the most frequent one in the expected strings, and a single
        // dash keeps those short.
        if (p == Pen{}) return "-";
        // Colours and link are decimal and the attributes hexadecimal: a pen with only a red
        // foreground gives 1/8/8/0/0x0.
        return std::to_string(p.fg) + "/" + std::to_string(p.bg) + "/" + std::to_string(p.us) + "/" +
               std::to_string(p.link) + "/" + hex(p.attributes);
    }

private:
    // No arguments give the bare name, as in "cr", while one empty argument still gives brackets,
    // as in "title()". That keeps a call without parameters apart from one with empty text.
    void rec(const char* name, std::initializer_list<std::string> args) {
        std::string s = name;
        if (args.size() != 0) {
            s += '(';
            // A flag decides on the comma rather than the text so far, so an empty first argument
            // keeps its place: "" and "1" give osc8(,1).
            bool first = true;
            for (const auto& a : args) {
                if (!first) s += ',';
                s += a;
                first = false;
            }
            s += ')';
        }
        calls.push_back(std::move(s));
    }
    static std::string chr(char32_t c) {
        // Comma and brackets are the punctuation of a record, so as characters they are written by
        // number: a comma becomes U+002C. A space passes as itself.
        if (c >= 0x20 && c <= 0x7E && c != ',' && c != '(' && c != ')') return std::string(1, static_cast<char>(c));
        // The longest result is "U+", eight digits and the terminator, 11 bytes. Short values are
        // padded to four digits, so 0xE9 gives U+00E9.
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
        return buf;
    }
    static std::string u(std::uint32_t v) { return std::to_string(v); }
    static std::string i(std::int32_t v) { return std::to_string(v); }
    static std::string b(bool v) { return v ? "1" : "0"; }
    // kKeep is a marker and not a position, so it gets a word that cannot be mistaken for a column
    // or row.
    static std::string coord(std::uint32_t v) { return v == kKeep ? "keep" : std::to_string(v); }
    static std::string hex(std::uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
    }
};

}  // namespace zenk::core::testing
