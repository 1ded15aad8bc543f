// Small builders shared by the rendering tests: option stores set by name,
// sessions with panes at chosen rectangles, and an emulator that shows what
// drawn bytes leave on a screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/capture/line_view.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::render::testing {

inline proto::SessionName sname(std::string_view text) { return *proto::SessionName::make(text); }

inline proto::OptionScopeSelector server_scope() { return {proto::OptionScopeSelector::ServerGlobal{}}; }
inline proto::OptionScopeSelector session_scope(std::string_view s) { return {sname(s)}; }
inline proto::OptionScopeSelector window_scope(std::string_view s, std::uint32_t w) {
    return {proto::WindowTarget{sname(s), w}};
}
inline proto::OptionScopeSelector pane_scope(std::string_view s, std::uint32_t w, std::uint32_t p) {
    return {proto::PaneTarget{sname(s), w, p}};
}

inline void set_option(core::options::OptionStore& store, const proto::OptionScopeSelector& scope,
                       std::string_view name, std::string_view value) {
    auto result = store.set_by_name(scope, name, value, proto::SetOptionMode::Replace, false, false, false);
    ASSERT_TRUE(result) << name << "=" << value << ": " << result.error().message();
}

struct PaneRect {
    std::uint16_t x, y, width, height;
};

// A session "s" whose window 0 (current) is `cols` x `rows` and holds panes
// with ids and indexes 0, 1, ... at the given rectangles; `active` is the
// active pane's index.
inline core::Session session_with_panes(std::uint16_t cols, std::uint16_t rows, const std::vector<PaneRect>& rects,
                                        std::uint32_t active = 0) {
    core::Session s = core::Session::new_with_initial_window(sname("s"), TerminalSize{cols, rows}, 0,
                                                             proto::PaneId{0}, proto::WindowId{0});
    core::Window& w = s.window_mut();
    w.panes.clear();
    for (std::uint32_t i = 0; i < rects.size(); ++i) {
        core::Pane p;
        p.x = rects[i].x;
        p.y = rects[i].y;
        p.width = rects[i].width;
        p.height = rects[i].height;
        p.id = proto::PaneId{i};
        p.index = i;
        w.panes.push_back(p);
    }
    w.next_pane_index = static_cast<std::uint32_t>(rects.size());
    w.active_pane = active;
    return s;
}

// The screen that the bytes leave on a blank emulator of that size.
class DrawnScreen {
public:
    DrawnScreen(std::string_view bytes, std::uint16_t cols, std::uint16_t rows) : terminal_(cols, rows, 0) {
        terminal_.feed(bytes);
    }

    // The row's characters, padding cells left out, trailing blanks kept.
    std::string row(std::uint32_t y) const {
        std::string out;
        const auto line = terminal_.screen().absolute_line_view(y);
        if (!line) return out;
        for (const core::ScreenCellView& cell : line->cells)
            if (!cell.padding) out += cell.text.empty() ? " " : cell.text;
        return out;
    }
    core::ScreenCellView cell(std::uint32_t x, std::uint32_t y) const {
        return terminal_.screen().absolute_line_view(y)->cells.at(x);
    }
    std::uint32_t cursor_x() const { return terminal_.screen().cursor_x(); }
    std::uint32_t cursor_y() const { return terminal_.screen().cursor_y(); }

private:
    core::TerminalScreen terminal_;
};

}  // namespace zenk::render::testing
