// Session construction, accessors, alert bits, the window-id counter,
// window navigation and group copies.
#include "zenk/core/session/session.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "zenk/core/layout/saturating.hpp"
#include "zenk/core/session/broken_invariant.hpp"

namespace zenk::core {

// Whole seconds since the epoch. A clock set before the epoch gives a negative count, which
// becomes 0 instead of wrapping to a huge unsigned value.
std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The result is at least start and above every pane id in the windows. With start 5 and ids 3 and
// 9 it is 10; with id 3 alone it stays 5. The addition saturates, so the largest id does not wrap
// to 0.
std::uint32_t next_free_pane_id(const std::map<std::uint32_t, Window>& windows, std::uint32_t start) {
    std::uint32_t next = start;
    for (const auto& [index, w] : windows)
        for (const Pane& p : w.panes) next = std::max(next, sat::add(p.id.value, 1u));
    return next;
}

proto::ZenkError invalid_window_target_with_reason(const proto::SessionName& session,
                                                   std::uint32_t window, std::string_view reason) {
    return proto::ZenkError::invalid_target(proto::to_string(proto::WindowTarget{session, window}),
                                            reason);
}

proto::ZenkError invalid_pane_target(const proto::SessionName& session, std::uint32_t window,
                                     std::uint32_t pane, std::string_view reason) {
    return proto::ZenkError::invalid_target(
        proto::to_string(proto::PaneTarget{session, window, pane}), reason);
}

// Builds a session that is consistent from the start: the one window is active, has an alert
// entry, and both id counters stand just above the ids handed in.
Session Session::new_with_initial_window(proto::SessionName name, TerminalSize size,
                                         std::uint32_t window_index, proto::PaneId pane,
                                         proto::WindowId window) {
    Session s;
    s.name = std::move(name);
    s.created = s.activity = unix_now();
    s.windows.emplace(window_index,
                      Window::new_with_initial_pane(size.cols, size.rows, pane, window));
    s.winlink_alerts.emplace(window_index, 0);
    s.active_window = window_index;
    // A counter of the session's own, replaced when rebind_window_id_allocator is called. Widening
    // to 64 bits first keeps the addition from wrapping for the largest 32-bit id.
    s.window_ids = std::make_shared<WindowIdCounter>(std::uint64_t{window.value} + 1);
    s.next_pane_id = sat::add(pane.value, 1u);
    return s;
}

// ---- Accessors -------------------------------------------------------------

const Window& Session::window() const {
    const Window* w = window_at(active_window);
    // Accessors built on window() rely on active_window naming an existing entry, so a method that
    // removes windows must move active_window as well.
    if (!w) throw BrokenInvariant("active session window must exist");
    return *w;
}

// Goes through the const version to reuse its existence check. Casting const away is valid because
// this method can only be called on a non-const session.
Window& Session::window_mut() { return const_cast<Window&>(std::as_const(*this).window()); }

// Gives null for an unknown index. The pointer refers to the entry in the map, so it must not be
// kept once that window is removed or the map is replaced.
const Window* Session::window_at(std::uint32_t index) const {
    auto it = windows.find(index);
    return it == windows.end() ? nullptr : &it->second;
}

Window* Session::window_at_mut(std::uint32_t index) {
    auto it = windows.find(index);
    return it == windows.end() ? nullptr : &it->second;
}

const Pane* Session::active_pane() const { return window().active(); }

std::optional<proto::PaneId> Session::active_pane_id() const {
    const Pane* p = active_pane();
    return p ? std::optional(p->id) : std::nullopt;
}

std::uint32_t Session::active_pane_index() const { return window().active_pane; }

std::optional<proto::PaneId> Session::pane_id_in_window(std::uint32_t window_index,
                                                        std::uint32_t pane) const {
    const Window* w = window_at(window_index);
    if (!w) return std::nullopt;
    const Pane* p = w->pane(pane);
    return p ? std::optional(p->id) : std::nullopt;
}

// Windows are searched in ascending index order, so the lowest index wins if several windows hold
// the id.
std::optional<std::uint32_t> Session::window_index_for_pane_id(proto::PaneId pane) const {
    for (const auto& [index, w] : windows)
        if (w.contains_pane_id(pane)) return index;
    return std::nullopt;
}

void Session::touch_attached() {
    // One clock reading serves both fields, so they are equal after an attach.
    const std::uint64_t now = unix_now();
    last_attached = now;
    activity = now;
}

void Session::set_cwd(std::optional<std::string> path) { cwd = std::move(path); }

// ---- Alert bits ------------------------------------------------------------

std::uint8_t Session::winlink_alert_flags(std::uint32_t window_index) const {
    auto it = winlink_alerts.find(window_index);
    return it == winlink_alerts.end() ? 0 : it->second;
}

// Joins the bits of all windows: entries 1 and 4 give 5.
std::uint8_t Session::session_alert_flags() const {
    std::uint8_t all = 0;
    for (const auto& [index, bits] : winlink_alerts) all |= bits;
    return all;
}

std::vector<std::uint32_t> Session::alerted_window_indexes() const {
    std::vector<std::uint32_t> out;
    // Bits outside kAlertMask do not make a window count as alerted.
    for (const auto& [index, bits] : winlink_alerts)
        if (bits & kAlertMask) out.push_back(index);
    return out;
}

// Returns true only when at least one bit was not set before. With 1 stored, adding 3 stores 3 and
// returns true; adding 3 again returns false.
bool Session::add_winlink_alert_flags(std::uint32_t window_index, std::uint8_t bits) {
    // The subscript below creates a missing entry, so this check keeps alert entries from
    // appearing for windows that do not exist.
    if (!windows.contains(window_index)) return false;
    std::uint8_t& byte = winlink_alerts[window_index];
    // Must be computed before the bits are merged, otherwise nothing would look new.
    const bool added = (bits & ~byte) != 0;
    byte |= bits;
    return added;
}

// Clears only the bits in kAlertMask and leaves the others in the byte. The result tells whether
// there was anything to clear.
bool Session::clear_all_winlink_alert_flags(std::uint32_t window_index) {
    auto it = winlink_alerts.find(window_index);
    if (it == winlink_alerts.end() || (it->second & kAlertMask) == 0) return false;
    it->second &= static_cast<std::uint8_t>(~kAlertMask);
    return true;
}

// ---- Window-id counter -------------------------------------------------------

void Session::rebind_window_id_allocator(SharedWindowIdCounter counter) {
    // With windows present the floor is one above their largest id, so ids 2 and 7 give 8. Without
    // windows it is the counter's own next value, which asks for no raise. It is read here because
    // counter is moved from below.
    std::uint64_t floor = counter->peek();
    if (!windows.empty()) {
        floor = 0;
        for (const auto& [index, w] : windows)
            floor = std::max<std::uint64_t>(floor, std::uint64_t{w.id.value} + 1);
    }
    window_ids = std::move(counter);
    window_ids->raise_to(floor);
}

// The counter may be shared with other sessions, so an id taken here is used up for them too.
// Running out throws instead of reusing an id.
proto::WindowId Session::take_window_id() {
    auto id = window_ids->take();
    if (!id) throw BrokenInvariant("window id space exhausted");
    return proto::WindowId{*id};
}

// ---- Navigation --------------------------------------------------------------

void Session::select_index(std::uint32_t index) {
    // Selecting the active window again changes nothing: last_window would otherwise point at the
    // active window itself. The index is not checked here, so callers check it first.
    if (index == active_window) return;
    last_window = active_window;
    active_window = index;
    clear_all_winlink_alert_flags(index);
}

proto::Result<void> Session::select_window(std::uint32_t index) {
    if (!windows.contains(index))
        return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexMissing));
    select_index(index);
    return {};
}

proto::Result<std::uint32_t> Session::select_last_window() {
    if (!last_window) return proto::fail(proto::ZenkError::message("no last window"));
    // Copied first because select_index overwrites last_window with the window being left. That
    // also makes repeated calls switch back and forth between two windows.
    const std::uint32_t target = *last_window;
    if (!windows.contains(target))
        return proto::fail(invalid_window_target_with_reason(name, target, kWindowIndexMissing));
    select_index(target);
    return target;
}

// Lists the other windows in the order they are reached from index, wrapping at the ends. For
// windows 1, 3 and 5 starting at 3, forward gives 5, 1 and backward gives 1, 5. An unknown index
// gives an empty list.
std::vector<std::uint32_t> Session::ordered_window_indexes_after(std::uint32_t index,
                                                                 bool forward) const {
    std::vector<std::uint32_t> all;
    for (const auto& [i, w] : windows) all.push_back(i);
    auto it = std::find(all.begin(), all.end(), index);
    if (it == all.end()) return {};
    const std::size_t n = all.size();
    const std::size_t p = static_cast<std::size_t>(it - all.begin());
    std::vector<std::uint32_t> out;
    // Stopping before n leaves out the starting window. Adding n before subtracting keeps the
    // unsigned value from going below zero.
    for (std::size_t step = 1; step < n; ++step)
        out.push_back(forward ? all[(p + step) % n] : all[(p + n - step) % n]);
    return out;
}

namespace {

// Selects the first candidate in walking order and returns its index. With alerts_only, windows
// without an alert bit are passed over, and the same message is returned if none is left.
proto::Result<std::uint32_t> step_window(Session& s, bool forward, bool alerts_only) {
    const char* text = forward ? "no next window" : "no previous window";
    if (s.windows.size() <= 1) return proto::fail(proto::ZenkError::message(text));
    for (std::uint32_t candidate : s.ordered_window_indexes_after(s.active_window, forward)) {
        if (alerts_only && (s.winlink_alert_flags(candidate) & kAlertMask) == 0) continue;
        if (auto ok = s.select_window(candidate); !ok) return proto::fail(ok.error());
        return candidate;
    }
    return proto::fail(proto::ZenkError::message(text));
}

}  // namespace

proto::Result<std::uint32_t> Session::next_window_alert_mode(bool alerts_only) {
    return step_window(*this, true, alerts_only);
}

proto::Result<std::uint32_t> Session::previous_window_alert_mode(bool alerts_only) {
    return step_window(*this, false, alerts_only);
}

// Fills last_window only when it is empty, with the window that follows the active one, wrapping
// round. It stays empty when the active window is the only one.
void Session::restore_last_window_after_active_unlink() {
    if (last_window) return;
    const auto order = ordered_window_indexes_after(active_window, true);
    if (!order.empty()) last_window = order.front();
}

// ---- Shared checks -------------------------------------------------------------

proto::Result<Window*> Session::checked_window(std::uint32_t index) {
    Window* w = window_at_mut(index);
    if (!w) return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexMissing));
    return w;
}

// Returns the window together with the pane's position in its list, which can differ from the
// pane's index. A missing window and a missing pane give different errors.
proto::Result<std::pair<Window*, std::size_t>> Session::checked_pane(std::uint32_t window_index,
                                                                     std::uint32_t pane) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    const auto at = (*w)->position_of(pane);
    if (!at) return proto::fail(invalid_pane_target(name, window_index, pane, kPaneIndexMissing));
    return std::pair{*w, *at};
}

// Call this for a window that brings its own ids, so that ids handed out later do not repeat them.
// The pane counter only moves upwards.
void Session::raise_counters_for(const Window& w) {
    window_ids->raise_to(std::uint64_t{w.id.value} + 1);
    for (const Pane& p : w.panes) next_pane_id = std::max(next_pane_id, sat::add(p.id.value, 1u));
}

// ---- Groups --------------------------------------------------------------------

Session Session::clone_as_group_member(proto::SessionName new_name, std::string group_name,
                                       proto::SessionId new_id) const {
    // Windows and alert entries are copied, so later changes do not reach the other members
    // without synchronize_group_from. The window-id counter is shared, so members do not draw the
    // same id. Creation and activity times start anew.
    Session copy;
    copy.name = std::move(new_name);
    copy.id = new_id;
    copy.group = std::move(group_name);
    copy.cwd = cwd;
    copy.created = copy.activity = unix_now();
    copy.windows = windows;
    copy.winlink_alerts = winlink_alerts;
    copy.active_window = active_window;
    copy.last_window = last_window;
    copy.window_ids = window_ids;
    copy.next_pane_id = next_pane_id;
    return copy;
}

// Takes over windows, alerts, the pane counter and the directory, but keeps this member's own view
// where it can: the active window if it still exists, else the last window, else a nearby one.
void Session::synchronize_group_from(const Session& source) {
    // Thrown before anything is changed. The search for a replacement below also needs at least
    // one window.
    if (source.windows.empty())
        throw BrokenInvariant("group synchronization requires at least one window");
    const std::uint32_t was_active = active_window;
    const std::optional<std::uint32_t> was_last = last_window;
    windows = source.windows;
    winlink_alerts = source.winlink_alerts;
    next_pane_id = source.next_pane_id;
    cwd = source.cwd;
    if (windows.contains(was_active)) {
        active_window = was_active;
    } else if (was_last && *was_last != was_active && windows.contains(*was_last)) {
        active_window = *was_last;
    } else {
        // Prefers the nearest lower index. If 4 was active and 1, 3 and 6 remain, the result is 3;
        // if only 6 and 8 remain, there is nothing lower and it is 6.
        auto above = windows.upper_bound(was_active);
        active_window = above != windows.begin() ? std::prev(above)->first : above->first;
    }
    // The last window is dropped if it is gone or has just become the active one, so the two do
    // not coincide.
    if (was_last && windows.contains(*was_last) && *was_last != active_window)
        last_window = was_last;
    else
        last_window.reset();
}

}  // namespace zenk::core
