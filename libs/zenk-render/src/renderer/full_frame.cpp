// The full frame of an attached client.
#include "zenk/render/renderer/full_frame.hpp"

#include <algorithm>
#include <string>

#include "zenk/core/screen/screen.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::render {

namespace {

// A client larger than the window keeps whatever an earlier, larger frame
// left beside and below it (an old status line): those cells are cleared.
std::string clear_outside_window(const StatusGeometry& geometry, std::optional<TerminalSize> client) {
    if (!client) return {};
    const bool wider = client->cols > geometry.columns;
    const bool taller = client->rows > geometry.rows;
    if (!wider && !taller) return {};
    std::string out = "\x1b" "7\x1b[0m";
    if (wider) {
        const std::uint16_t rows = std::min(geometry.rows, client->rows);
        for (std::uint16_t row = 0; row < rows; ++row) {
            out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(geometry.columns + 1) + "H\x1b[K";
        }
    }
    if (taller) out += "\x1b[" + std::to_string(geometry.rows + 1) + ";1H\x1b[J";
    out += "\x1b" "8";
    return out;
}

}  // namespace

DrawnFrame render_full_frame_parts(const FullFrameRequest& request) {
    const core::Session& session = *request.session;
    const core::options::OptionStore& options = *request.options;
    DrawnFrame drawn;
    std::string& frame = drawn.bytes;
    auto part = [&](FramePart::Kind kind, std::string bytes, std::uint32_t pane = 0) {
        drawn.parts.push_back(FramePart{kind, pane, frame.size(), frame.size() + bytes.size()});
        frame += bytes;
    };
    part(FramePart::Kind::Settings, request.outer_terminal->render_prelude(options, session, request.active_pane_state,
                                                                           request.prompt.has_value()));
    std::optional<std::string_view> title;
    if (request.active_pane_state && !request.active_pane_state->title.empty()) {
        title = request.active_pane_state->title;
    }
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    // Without a status line an open prompt takes the last row, over the
    // panes: it is drawn after them.
    const bool prompt_over_panes = request.prompt && !geometry.status_row;
    part(FramePart::Kind::Body, render_window_body(session, options, *request.expander));
    if (!prompt_over_panes) {
        part(FramePart::Kind::Status, render_status_bar(session, options, geometry, request.attached, request.prompt,
                                                        title, *request.expander));
    }
    const core::Window& window = session.window();
    const FramePaneScreen* active = nullptr;
    for (const FramePaneScreen& entry : request.panes) {
        if (entry.pane == nullptr || entry.screen == nullptr) continue;
        std::string pane = render_pane_screen(session, options, *entry.pane, *entry.screen, request.expander);
        if (entry.pane->index == window.active_pane) {
            active = &entry;
            if (entry.copy_mode) {
                pane += render_copy_mode_position(session, options, session.active_window, *entry.pane,
                                                  *entry.copy_mode, *request.expander);
            }
        }
        part(FramePart::Kind::Pane, std::move(pane), entry.pane->id.value);
    }
    if (prompt_over_panes) {
        part(FramePart::Kind::Status, render_status_bar(session, options, geometry, request.attached, request.prompt,
                                                        std::nullopt, *request.expander));
    }
    part(FramePart::Kind::Outside, clear_outside_window(geometry, request.outer_terminal->context.client_size));
    std::string cursor;
    if (!request.prompt && active != nullptr) cursor = render_pane_cursor(session, options, *active->pane, *active->screen);
    // The outer cursor shows as the active pane's does (a prompt's always):
    // a program that hides it keeps it hidden on the client's terminal too.
    const bool cursor_shown =
        request.prompt || active == nullptr || (active->screen->mode() & core::mode::kCursorVisible) != 0;
    cursor += cursor_shown ? "\x1b[?25h" : "\x1b[?25l";
    part(FramePart::Kind::Cursor, std::move(cursor));
    return drawn;
}

std::string render_full_frame(const FullFrameRequest& request) { return render_full_frame_parts(request).bytes; }

}  // namespace zenk::render
