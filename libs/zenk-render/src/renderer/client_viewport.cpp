// A client's view of frames larger than its terminal.
#include "zenk/render/renderer/client_viewport.hpp"

#include <algorithm>
#include <charconv>

#include "renderer/cursor_position.hpp"
#include "renderer/pane_rows.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::render {

namespace {

// What becomes of one sequence drawn for the frame.
enum class Route : std::uint8_t {
    Draw,         // to the frame's screen only
    Setting,      // to the client only
    DrawAndSet,   // both: a mode the frame's screen keeps as the terminal does
    Drop,         // neither (the synchronized-update pair: the caller wraps what it sends)
};

struct Classified {
    Route route = Route::Draw;
    bool screen_switch = false;  // the terminal changes screens: what it shows is unknown
    bool cursor_visibility = false;
};

// Splits on semicolons. A field that is empty, not a number or too large counts as 0, so ";5"
// gives 0 and 5; a trailing semicolon adds nothing, so "25;" gives just 25.
std::vector<std::uint32_t> numbers_of(std::string_view parameters) {
    std::vector<std::uint32_t> out;
    while (!parameters.empty()) {
        const std::size_t end = std::min(parameters.find(';'), parameters.size());
        std::uint32_t value = 0;
        std::from_chars(parameters.data(), parameters.data() + end, value);
        out.push_back(value);
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
    }
    return out;
}

Classified classify_csi(std::string_view parameters, bool intermediates, char final) {
    // Sequences with intermediate bytes, such as the cursor shape ESC [ 2 SP q, change the
    // terminal and draw no cells.
    if (intermediates) return {Route::Setting};
    const char marker = parameters.empty() ? '\0' : parameters.front();
    if (marker == '?' && (final == 'h' || final == 'l')) {
        const std::vector<std::uint32_t> modes = numbers_of(parameters.substr(1));
        // These two are special only when they stand alone. Cursor visibility (25) goes to the
        // frame's screen and not to the client, because pass() sends its own, worked out from
        // whether the cursor is in view.
        if (modes.size() == 1 && modes.front() == 2026) return {Route::Drop};
        if (modes.size() == 1 && modes.front() == 25) return {Route::Draw};
        Classified out{Route::DrawAndSet};
        // A list of modes goes to both sides as a whole, so a 25 inside it reaches the client
        // directly and has to be flagged.
        for (const std::uint32_t mode : modes) {
            if (mode == 47 || mode == 1047 || mode == 1049) out.screen_switch = true;
            if (mode == 25) out.cursor_visibility = true;
        }
        return out;
    }
    // Private forms (key reporting, version queries) and questions put to
    // the terminal itself.
    if (marker == '>' || marker == '=' || marker == '<' || marker == '?') return {Route::Setting};
    // Device attributes, status reports and window operations concern the real terminal.
    if (final == 'c' || final == 'n' || final == 't') return {Route::Setting};
    return {Route::Draw};
}

}  // namespace

ClientViewport::ClientViewport() = default;
ClientViewport::~ClientViewport() = default;
ClientViewport::ClientViewport(ClientViewport&&) noexcept = default;
ClientViewport& ClientViewport::operator=(ClientViewport&&) noexcept = default;

void ClientViewport::set_geometry(std::optional<FrameGeometry> frame, std::optional<TerminalSize> client) {
    const TerminalSize size = client.value_or(TerminalSize{});
    // One dimension being too small is enough. A client that is at least as large as the frame
    // both ways needs no screen of its own for the frame, so the old one is let go.
    const bool smaller = frame && size.cols > 0 && size.rows > 0 &&
                         (size.cols < frame->columns || size.rows < frame->rows);
    if (!smaller) {
        screen_.reset();
        frame_ = frame;
        client_ = size;
        return;
    }
    // With unchanged sizes the screen, the offsets and the record of sent rows stay valid;
    // rebuilding would lose the frame's contents.
    if (screen_ && frame_ == frame && client_ == size) return;
    frame_ = frame;
    client_ = size;
    // The frame's screen is as large as the frame and as the client, so
    // that what a frame clears beside itself for a larger client lands.
    const auto columns = std::max(frame->columns, size.cols);
    const auto rows = std::max(frame->rows, size.rows);
    screen_ = std::make_unique<core::TerminalScreen>(columns, rows, 0);
    blank_ends_forgotten_ = 0;
    offset_x_ = offset_y_ = status_offset_x_ = 0;
    // An empty entry means the client's row is unknown, so the next pass draws every row. The
    // cursor's visibility is forgotten for the same reason.
    sent_.assign(size.rows, std::nullopt);
    cursor_shown_.reset();
}

// Tells whether a frame row belongs to the status lines at the top or bottom. With 24 rows and one
// bottom line, row 23 qualifies since 23 + 1 >= 24. frame_ must be set.
bool ClientViewport::status_row(std::uint32_t frame_row) const {
    return frame_row < frame_->status_top ||
           (frame_row < frame_->rows && frame_row + frame_->status_bottom >= frame_->rows);
}

// Maps a client row to the frame row it shows and the first column shown. For a frame of 50 rows,
// a client of 24 and one bottom status line, client row 23 shows frame row 50 - (24 - 23) = 49,
// while client row 5 with offset_y_ 10 shows row 15.
ClientViewport::Source ClientViewport::source_of(std::uint32_t client_row) const {
    std::uint32_t row = client_row;
    if (client_.rows < frame_->rows) {
        // The status lines stay on the client's own edge rows.
        if (client_row < frame_->status_top) {
            row = client_row;
        } else if (client_row + frame_->status_bottom >= client_.rows) {
            row = frame_->rows - (client_.rows - client_row);
        } else {
            row = client_row + offset_y_;
        }
    }
    return {row, status_row(row) ? status_offset_x_ : offset_x_};
}

// Sets the three offsets from the cursor of the frame's screen, so it has to run after the frame
// is fed and before rows are rendered or positions are mapped.
void ClientViewport::follow_cursor() {
    const core::Screen& screen = screen_->screen();
    const std::uint32_t columns = screen.screen_size_x();
    const std::uint32_t x = screen.cursor_x();
    const std::uint32_t y = screen.cursor_y();
    const std::uint32_t width = client_.cols;
    // Works on one axis: `size` cells of a `length` are visible, starting at `offset`. With size
    // 80 and length 200, position 100 moves offset 0 to 100 - 80 + 1 = 21. Position 90 then leaves
    // it at 21, and position 50 brings it back to 0.
    auto follow = [&](std::uint32_t& offset, std::uint32_t position, std::uint32_t size, std::uint32_t length,
                      std::optional<std::uint32_t> panned) {
        if (size == 0 || length <= size) {
            offset = 0;
            return;
        }
        if (panned) {
            // A chosen pan wins over the cursor but stops at the far edge: column 150 with length
            // 200 and size 80 becomes 120.
            offset = std::min(*panned, length - size);
            return;
        }
        // A cursor that the unmoved view would show keeps the view there;
        // beyond it the view moves no further than it must.
        if (position < size) {
            offset = 0;
            return;
        }
        if (position < offset) offset = position;
        if (position >= offset + size) offset = position - size + 1;
        offset = std::min(offset, length - size);
    };
    const bool on_status = status_row(y);
    // The status line scrolls on its own. Once the cursor leaves it, position 0 sends it back to
    // its start.
    follow(status_offset_x_, on_status ? x : 0, width, columns, std::nullopt);
    // While held, the view of the panes stays at the top left corner, whatever the cursor or a pan
    // asks for.
    if (held_) {
        offset_x_ = offset_y_ = 0;
        return;
    }
    const auto pan_x = pan_ ? std::optional(pan_->column) : std::nullopt;
    const auto pan_y = pan_ ? std::optional(pan_->row) : std::nullopt;
    // On the status line the cursor leaves the view of the panes alone.
    if (!on_status || pan_) follow(offset_x_, x, width, columns, pan_x);
    // Vertical scrolling covers the rows between the status lines. For a frame of 50 rows with one
    // bottom line and a client of 24, `shown` is 23 and `area` 49; a cursor on row 40 gives offset
    // 18, which puts it on client row 22, just above the status line.
    if (client_.rows < frame_->rows) {
        const std::uint32_t edges = std::uint32_t{frame_->status_top} + frame_->status_bottom;
        // Zero when the status lines fill the client; follow() then leaves the offset at 0.
        const std::uint32_t shown = client_.rows > edges ? client_.rows - edges : 0;
        const std::uint32_t area = frame_->rows - edges;
        const std::uint32_t row = y >= frame_->status_top ? y - frame_->status_top : 0;
        if (!on_status || pan_) follow(offset_y_, row, shown, area, pan_y);
    } else {
        offset_y_ = 0;
    }
}

// Renders a client row as text that does not depend on the row before: it opens with a reset and
// uses a fresh RenderState. That lets pass() compare rows one by one and send just those that
// differ.
std::string ClientViewport::render_row(std::uint32_t client_row) const {
    const core::Screen& screen = screen_->screen();
    const core::Grid& grid = screen.grid();
    const Source source = source_of(client_row);
    std::vector<core::GridCell> cells;
    // Grid lines count the history first, so the visible row is offset by its size. A row past the
    // grid leaves `cells` empty.
    if (source.row < grid.height()) grid.read_line(grid.history_size() + source.row, cells, false);
    // Drops the cells left of the view; the cap covers a line shorter than the offset.
    cells.erase(cells.begin(), cells.begin() + std::min<std::size_t>(source.column, cells.size()));
    cut_pane_row(cells, client_.cols);
    std::string out = "\x1b[0m";
    core::RenderState state;
    const core::RenderOptions rendering{core::RenderOptions::kEscapeSequences | core::RenderOptions::kKeepTrailing};
    core::render_with_options(cells, rendering, state, &screen.hyperlinks(), out);
    return out;
}

// Sorts the frame's bytes into what the frame's screen draws and what the client's terminal must
// get itself, then answers with those settings, the client rows that changed, and the cursor. When
// the viewport is not active the bytes come back untouched.
std::string ClientViewport::pass(std::string_view bytes) {
    if (!active()) return std::string(bytes);
    std::string settings;
    std::size_t fed = 0;  // start of the bytes not yet fed to the screen
    // Feeds the pending stretch up to `end`. To keep a sequence from the screen, callers feed up
    // to its start and then set `fed` past its end; a sequence that is merely skipped over stays
    // in the stretch and gets drawn.
    auto feed_to = [&](std::size_t end) {
        if (end > fed) screen_->feed(bytes.substr(fed, end - fed));
        fed = end;
    };
    bool unknown = false;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        // A bell on its own goes to the client. One that closes an operating system command is
        // consumed by the string scan further down and does not arrive here.
        if (byte == 0x07) {
            feed_to(i);
            settings += '\a';
            fed = ++i;
            continue;
        }
        if (byte != 0x1b || i + 1 >= n) {
            ++i;
            continue;
        }
        const char kind = bytes[i + 1];
        if (kind == '[') {
            std::size_t j = i + 2;
            while (j < n && bytes[j] >= 0x30 && bytes[j] <= 0x3f) ++j;
            const std::size_t parameters_end = j;
            while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x2f) ++j;
            if (j >= n) break;
            const std::size_t end = j + 1;
            const Classified sequence =
                classify_csi(bytes.substr(i + 2, parameters_end - i - 2), j > parameters_end, bytes[j]);
            const std::string_view whole = bytes.substr(i, end - i);
            switch (sequence.route) {
                case Route::Draw:
                    // A frame writes a row, then moves to the next: the row
                    // written is let go of its blank end before the next
                    // one takes room, so a large frame never holds them all.
                    if (bytes[j] == 'H' || bytes[j] == 'f') {
                        feed_to(i);
                        forget_blank_end(screen_->screen().cursor_y());
                    }
                    break;
                // Leaves `fed` alone on purpose: the sequence stays in the pending stretch and so
                // reaches the screen as well.
                case Route::DrawAndSet: settings += whole; break;
                case Route::Setting:
                    feed_to(i);
                    settings += whole;
                    fed = end;
                    break;
                case Route::Drop:
                    feed_to(i);
                    fed = end;
                    break;
            }
            // Either flag means the client's state can no longer be trusted from memory: a screen
            // switch leads to a full redraw, a visibility change to sending the cursor mode again.
            unknown = unknown || sequence.screen_switch;
            if (sequence.cursor_visibility) cursor_shown_.reset();
            i = end;
            continue;
        }
        // Control strings: ESC followed by ], P, _, ^ or X, running until ESC \. A bell also ends
        // the first kind, but not the others.
        if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            std::size_t end = std::string_view::npos;
            for (std::size_t j = i + 2; j < n; ++j) {
                if (kind == ']' && bytes[j] == 0x07) {
                    end = j + 1;
                    break;
                }
                if (bytes[j] == 0x1b && j + 1 < n && bytes[j + 1] == '\\') {
                    end = j + 2;
                    break;
                }
            }
            if (end == std::string_view::npos) break;
            // Hyperlinks belong to the cells they cover.
            if (!(kind == ']' && bytes.substr(i + 2).starts_with("8;"))) {
                // Titles, clipboard data and other strings act on the terminal rather than on
                // cells, so they go to the client and not to the frame's screen.
                feed_to(i);
                settings += bytes.substr(i, end - i);
                fed = end;
            }
            i = end;
            continue;
        }
        // Keypad modes belong to the client's terminal. Other two-byte escapes are skipped here
        // and reach the screen with the pending bytes.
        if (kind == '=' || kind == '>') {
            feed_to(i);
            settings += bytes.substr(i, 2);
            fed = i + 2;
        }
        i += 2;
    }
    // Everything still pending must be fed before the offsets and rows are worked out. Replies the
    // frame's screen made are thrown away, as it is not the terminal being asked.
    feed_to(n);
    (void)screen_->take_replies();
    forget_blank_ends();

    const std::uint32_t before_x = offset_x_;
    const std::uint32_t before_y = offset_y_;
    const std::uint32_t before_status = status_offset_x_;
    follow_cursor();
    // A moved view or a switched screen changes what every client row should hold, so the record
    // of sent rows is cleared and all are drawn again.
    if (unknown || before_x != offset_x_ || before_y != offset_y_ || before_status != status_offset_x_) {
        std::fill(sent_.begin(), sent_.end(), std::nullopt);
    }

    // Settings go out ahead of the rows, so a screen switch takes effect before anything is drawn
    // on the new screen.
    std::string out = std::move(settings);
    bool drew = false;
    for (std::uint32_t row = 0; row < client_.rows; ++row) {
        std::string shown = render_row(row);
        if (sent_[row] == shown) continue;
        append_cursor_position(out, row, 0);
        out += shown;
        sent_[row] = std::move(shown);
        drew = true;
    }
    if (drew) out += "\x1b[0m";

    const core::Screen& screen = screen_->screen();
    const std::uint32_t x = screen.cursor_x();
    const std::uint32_t y = screen.cursor_y();
    std::optional<ViewPosition> cursor;
    // Looks for the client row that shows the cursor's frame row. The test x >= source.column
    // comes before the unsigned subtraction, which would wrap for a cursor left of the view.
    for (std::uint32_t row = 0; row < client_.rows && !cursor; ++row) {
        const Source source = source_of(row);
        if (source.row == y && x >= source.column && x - source.column < client_.cols) {
            cursor = ViewPosition{x - source.column, row};
        }
    }
    if (cursor) append_cursor_position(out, cursor->row, cursor->column);
    const bool visible = cursor.has_value() && (screen.mode() & core::mode::kCursorVisible) != 0;
    // An empty cursor_shown_ equals neither true nor false, so the mode is sent at least once
    // after a reset.
    if (cursor_shown_ != visible) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursor_shown_ = visible;
    }
    return out;
}

// Cuts trailing plain spaces in the default style and gives back the memory. Styled blanks stay,
// since they carry something to show.
void ClientViewport::forget_blank_end(std::uint32_t y) {
    core::Grid& grid = screen_->screen().grid();
    if (y >= grid.height()) return;
    const std::vector<core::StoredCell>& cells = grid.line(y).cells;
    std::size_t end = cells.size();
    while (end > 0 && cells[end - 1].style == 0 && cells[end - 1].is_narrow() && !cells[end - 1].is_cluster() &&
           cells[end - 1].code() == ' ') {
        --end;
    }
    // Nothing to cut is no reason to stop if the line still holds much spare room: 10 cells with
    // capacity 20 are left alone, with capacity 200 they are shrunk.
    if (end == cells.size() && cells.capacity() <= std::max<std::size_t>(2 * end, 16)) return;
    std::vector<core::StoredCell>& line = grid.line_mut(y).cells;
    line.resize(end);
    line.shrink_to_fit();
}

void ClientViewport::forget_blank_ends() {
    core::Grid& grid = screen_->screen().grid();
    for (std::uint32_t y = 0; y < grid.height(); ++y) {
        if (grid.row_revision(y) > blank_ends_forgotten_) forget_blank_end(y);
    }
    // Read after the loop, so that revisions caused by the trimming itself do not make the same
    // rows look changed next time.
    blank_ends_forgotten_ = grid.revision();
}

ViewPosition ClientViewport::frame_position(ViewPosition client) const {
    if (!active()) return client;
    // A row past the client's last one counts as the last. The column is not limited, just shifted
    // by the offset of the row it falls on.
    const Source source = source_of(std::min<std::uint32_t>(client.row, client_.rows - 1u));
    return {client.column + source.column, source.row};
}

void ClientViewport::translate_mouse_input(std::string& input) const {
    if (!active()) return;
    std::string out;
    for (std::size_t i = 0; i < input.size();) {
        if (input[i] != '\x1b') {
            out += input[i++];
            continue;
        }
        // Tries to read a mouse report at each ESC. If there is none, the ESC alone is copied and
        // the scan goes on with the next byte, so keys and other sequences pass through unchanged.
        const core::mouse::MouseDecodeResult decoded =
            core::mouse::decode_mouse(std::string_view(input).substr(i), std::nullopt);
        if (decoded.kind != core::mouse::MouseDecodeResult::Kind::Mouse) {
            out += input[i++];
            continue;
        }
        const core::mouse::MouseEvent& event = decoded.event;
        const ViewPosition at = frame_position({event.x, event.y});
        if (event.report_kind == ' ') {
            // ESC [ M button column row, each plus 32, 1-based.
            out += "\x1b[M";
            out += static_cast<char>(event.button + 32);
            // The old report holds one byte per coordinate. Column 0 is written as 33, and columns
            // from 222 on all become 255.
            out += static_cast<char>(std::min<std::uint32_t>(at.column + 33, 255));
            out += static_cast<char>(std::min<std::uint32_t>(at.row + 33, 255));
        } else {
            // ESC [ < button ; column ; row (M or m), 1-based.
            out += "\x1b[<" + std::to_string(event.raw_button) + ";" + std::to_string(at.column + 1) + ";" +
                   std::to_string(at.row + 1) + event.report_kind;
        }
        i += decoded.consumed;
    }
    input = std::move(out);
}

}  // namespace zenk::render
