// Clock mode: a pane shown as a large clock of the local time, drawn as a
// persistent overlay on the attached clients of the pane's session and
// redrawn at every whole second by a timer task while the pane stays in the
// mode.
//
// Each entry into clock mode gives the pane a fresh generation (its
// transcript counts them); a timer belongs to one generation and ends at the
// first tick that finds the pane gone or in another generation, so only the
// newest timer draws. The overlay is never stored: each redraw renders it
// again from the current time and options, and every full redraw of a
// session's clients is followed by one.
//
// Thread-safety: runs on the server's runtime. Locks are taken in the usual
// order (state, then a pane transcript inside it, released before the attach
// registry is taken to send).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

namespace clock_mode {

// How long the timer sleeps to wake at the next whole second of `now`; a full
// second for a clock that reads before 1970.
std::chrono::microseconds sleep_to_next_second(std::chrono::system_clock::time_point now);

// The local time of `now`, broken down (the time zone loaded once).
std::tm local_time(std::chrono::system_clock::time_point now);

// The panes of the session's current window whose clocks are drawn, in the
// window's pane order: of a zoomed window only the active pane, else every
// pane in clock mode. Nothing for a missing session.
// REQUIRES: the state's lock held.
std::vector<std::uint32_t> visible_clock_pane_indexes(const ServerState& state, const proto::SessionName& session);

// The overlay bytes of the session's visible clocks at `now`; empty when no
// clock is visible or the session is gone.
// REQUIRES: the state's lock held.
std::string render_session_clock_overlay(const ServerState& state, const proto::SessionName& session,
                                         const std::tm& now);

// The frame that puts the pane's own lines back once it left clock mode,
// with the cursor as the pane's screen has it; empty when the pane is not on
// view (its window is not the session's current one, or the window is zoomed
// on another pane) or is gone.
// REQUIRES: the state's lock held.
std::string render_clock_restore_for_pane(const ServerState& state, const proto::PaneTarget& pane);

// Sends `bytes` as an overlay to every attached client of the session that
// has no tree chooser open: as the client's persistent overlay (drawn again
// over later frames) when `persistent`, else written once. A client whose
// attach task is gone leaves the registry.
boost::asio::awaitable<void> send_session_overlay(const ServerContext& server, proto::SessionName session,
                                                  std::string bytes, bool persistent);

// Draws the session's visible clocks on its clients now; nothing when the
// session is gone or shows no clock. With no clock timer running anywhere
// no clock is on view, and the state is not even locked.
boost::asio::awaitable<void> refresh_clock_overlays_for_session(const ServerContext& server,
                                                                proto::SessionName session);

// Starts the timer of one entry into clock mode on `executor`, before the
// entry is first drawn (the drawing looks for clocks only while a timer
// runs). The task keeps only a weak hold on the server.
void spawn_clock_mode_timer(const ServerContext& server, const boost::asio::any_io_executor& executor,
                            proto::PaneTarget pane, std::uint64_t generation);

}  // namespace clock_mode
}  // namespace zenk::server
