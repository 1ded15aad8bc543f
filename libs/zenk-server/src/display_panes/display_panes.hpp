// Display-panes on attached clients: the labels armed on every client of a
// session, their removal (a pick, a cancel, the prefix key, the time-out of
// the display that drew them) and the redraw of the view without them.
//
// Each display takes a new generation in the client's registry entry; the
// time-out and the blocking request's own clearing name the generation they
// belong to, so they never remove a newer display. A display's time-out wait
// ends with the display.
//
// Thread-safety: runs on the server's runtime; takes the attach registry's
// lock and the state's lock one at a time, never across a send, a render of
// a fresh frame or a sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "zenk/async/channel.hpp"
#include "zenk/proto/error.hpp"
#include "clients/attach_control.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// The time-out's timer; when the display's state drops its owner, the wait
// is cancelled on the timer's own executor (the state may be dropped on
// another thread) and the time-out task ends.
struct DisplayPanesTimeoutOwner {
    explicit DisplayPanesTimeoutOwner(std::shared_ptr<boost::asio::steady_timer> wait) : timer(std::move(wait)) {}
    DisplayPanesTimeoutOwner(const DisplayPanesTimeoutOwner&) = delete;
    DisplayPanesTimeoutOwner& operator=(const DisplayPanesTimeoutOwner&) = delete;
    ~DisplayPanesTimeoutOwner();
    std::shared_ptr<boost::asio::steady_timer> timer;
};

}  // namespace zenk::server

namespace zenk::server::display_panes {

// True when the client's entry holds labels (false for a client not registered).
boost::asio::awaitable<bool> display_panes_active(const ServerContext& server, std::uint32_t client);

// Removes the client's labels (only those of `expected_generation` when
// given) and, with `redraw`, draws its view without them. True when labels
// were removed. Fails only when the client's tree chooser could not be put
// back.
boost::asio::awaitable<proto::Result<bool>> clear_display_panes_state(const ServerContext& server,
                                                                      std::uint32_t client,
                                                                      std::optional<std::uint64_t> expected_generation,
                                                                      bool redraw);

// The client's view of its session without labels, for its terminal; none
// when the client or its session is gone.
boost::asio::awaitable<std::optional<std::string>> render_attached_display_panes_clear_frame(
    const ServerContext& server, std::uint32_t client);

// Where the redraw after the labels goes: the client's channel and the
// frame numbers the overlay is sent with.
struct DisplayPanesRedraw {
    std::uint32_t client = 0;
    async::Sender<AttachControl> sender;
    std::uint64_t switch_count = 0;
    std::uint64_t order = 0;
    // The view without labels as it was when they were drawn.
    std::string clear_frame;
};

// Draws the client's view without labels (or puts its tree chooser back
// when one is open). Fails only when the tree chooser could not be put back.
boost::asio::awaitable<proto::Result<void>> redraw_without_display_panes(const ServerContext& server,
                                                                         DisplayPanesRedraw redraw);

// Draws the labels again over a new frame of these clients (those that show
// labels of their session's current window): a frame drawn over them, such
// as a resize or another pane's output, would leave the labels off while they
// still take the keys.
boost::asio::awaitable<void> redraw_display_panes_labels(const ServerContext& server,
                                                         const std::vector<std::uint32_t>& clients);

// The owner a display's state keeps of its time-out's timer: when the state
// goes, the wait is cancelled.
std::shared_ptr<DisplayPanesTimeoutOwner> own_display_panes_timeout(std::shared_ptr<boost::asio::steady_timer> timer);

// The longest wait a display is given (the duration is clamped to it).
inline constexpr std::chrono::milliseconds kLongestDisplayPanesWait{std::chrono::hours(24 * 365 * 100)};

}  // namespace zenk::server::display_panes
