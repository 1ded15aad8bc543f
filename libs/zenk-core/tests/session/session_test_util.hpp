// Small builders shared by the session tests.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "zenk/core/session/session.hpp"

namespace zenk::core::testing {

inline proto::SessionName sname(const char* text) { return *proto::SessionName::make(text); }

template <class T>
T must(proto::Result<T> r) {
    if (!r) throw std::runtime_error(r.error().message());
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// A session named `name` with one-pane 80x24 windows at the given indexes,
// the first of which is current. Pane ids follow the session's allocator.
inline Session session_with(std::initializer_list<std::uint32_t> indexes,
                            const char* name = "work") {
    auto it = indexes.begin();
    Session s = Session::new_with_initial_window(sname(name), TerminalSize{80, 24}, *it,
                                                 proto::PaneId{0}, proto::WindowId{0});
    for (++it; it != indexes.end(); ++it)
        must(s.insert_window_with_initial_pane_with_id(*it, TerminalSize{80, 24}, s.allocate_pane_id()));
    return s;
}

// Splits the window's active pane `count` times side by side.
inline void split_times(Session& s, std::uint32_t window, int count,
                        Orientation o = Orientation::LeftRight) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t active = s.window_at(window)->active_pane;
        must(s.split_pane_in_window_with_direction_before(window, active, o, false));
    }
}

inline std::vector<std::uint32_t> window_indexes(const Session& s) {
    std::vector<std::uint32_t> out;
    for (const auto& [i, w] : s.windows) out.push_back(i);
    return out;
}

inline std::vector<std::uint32_t> pane_ids(const Window& w) {
    std::vector<std::uint32_t> out;
    for (const auto& p : w.panes) out.push_back(p.id.value);
    return out;
}

}  // namespace zenk::core::testing
