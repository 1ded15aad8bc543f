// What a client's terminal shows, as libvterm (an emulator of its own, not
// ours) decodes the bytes drawn to it: cells with their text, colours and
// attributes, and the cursor.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zenk::render::testing {

class VtermClient {
public:
    VtermClient(int columns, int rows) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~VtermClient() { vterm_free(vt_); }
    VtermClient(const VtermClient&) = delete;
    VtermClient& operator=(const VtermClient&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // What the terminal reports, under the mouse modes fed so far, when the
    // left button goes down at (row, column) and the pointer then moves to
    // `to_column` with the button held.
    std::string press_and_drag(int row, int column, int to_column) {
        read_output();
        vterm_mouse_move(vt_, row, column, VTERM_MOD_NONE);
        vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
        vterm_mouse_move(vt_, row, to_column, VTERM_MOD_NONE);
        return read_output();
    }

    // The cells of a rectangle, one line per row: each cell's text (a
    // padding cell as "+"), colours and attributes; then the cursor.
    std::string picture(int x, int y, int width, int height) const {
        std::string out;
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
                if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
                    // The right half of a wide character: what it carries
                    // does not show.
                    out += "[+]";
                    continue;
                }
                out += '[';
                if (cell.chars[0] == 0) {
                    out += ' ';
                }
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 &&
                                cell.chars[i] != static_cast<std::uint32_t>(-1);
                     ++i) {
                    append_utf8(out, cell.chars[i]);
                }
                out += ' ' + colour(cell.fg) + '/' + colour(cell.bg);
                const VTermScreenCellAttrs& a = cell.attrs;
                out += ' ' + std::to_string(a.bold) + std::to_string(a.underline) + std::to_string(a.italic) +
                       std::to_string(a.blink) + std::to_string(a.reverse) + std::to_string(a.strike) +
                       std::to_string(static_cast<int>(cell.width));
                out += ']';
            }
            out += '\n';
        }
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
        out += "cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col);
        return out;
    }

private:
    std::string read_output() {
        std::string out(4096, '\0');
        out.resize(vterm_output_read(vt_, out.data(), out.size()));
        return out;
    }

    static std::string colour(const VTermColor& c) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return "d";
        if (VTERM_COLOR_IS_INDEXED(&c)) return "i" + std::to_string(c.indexed.idx);
        return "#" + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
    }
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

}  // namespace zenk::render::testing
