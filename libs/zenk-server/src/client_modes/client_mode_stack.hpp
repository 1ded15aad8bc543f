// The walks over a client's modes that the drawing code and the input
// routing make, in the registered order (client_mode.hpp); none of them
// names a mode.
//
// Thread-safety: as for ClientMode; the synchronous walks need the attach
// registry's lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client_modes/client_mode.hpp"

namespace zenk::server::client_modes {

// The prompt the client's status line shows (the first mode that has one).
// REQUIRES: the attach registry's lock held.
std::optional<render::RenderedPrompt> status_prompt_of(const ActiveAttach& client);

// The overlay generation a frame queued now keeps drawn (the first mode
// that keeps one over frames).
// REQUIRES: the attach registry's lock held.
std::optional<std::uint64_t> kept_over_frame_of(const ActiveAttach& client);

// Whether an open mode covers the client's view, or keeps an overlay drawn
// over every frame.
// REQUIRES: the attach registry's lock held.
bool covers_view_of(const ActiveAttach& client);
bool persistent_overlay_of(const ActiveAttach& client);
// The same for a client by its id (false for a client that is gone).
boost::asio::awaitable<bool> persistent_overlay_open(const ServerContext& server, std::uint32_t client);

// Every mode draws itself again over the frames that went out.
boost::asio::awaitable<void> draw_modes_over(const ServerContext& server, FrameSent sent);

// The client leaves, locks or suspends: what its modes leave to be done.
// REQUIRES: the attach registry's lock held, or the entry taken out of the
// registry and the caller's alone.
std::vector<ClientMode::Ending> end_modes_for_departure(ActiveAttach& client, ClientMode::Departure departure);
boost::asio::awaitable<void> run_endings(const ServerContext& server, std::vector<ClientMode::Ending> endings);

// The session is being removed: every mode lets go of its clients.
boost::asio::awaitable<void> end_modes_for_session(const ServerContext& server, const proto::SessionName& session);

// A prompt's command is about to kill a pane: the client's modes opened
// from a pane close first.
boost::asio::awaitable<void> close_modes_before_pane_kill(const ServerContext& server, std::uint32_t client);

// Which registered modes are open on the client, by their record (one hold
// of the attach registry's lock); none for a client that is gone.
std::vector<bool> open_modes_of(const ActiveAttach* client);
// Whether any registered mode is open on the client, by its record.
bool any_mode_open_on(const ActiveAttach& client);
boost::asio::awaitable<std::vector<bool>> open_modes(const ServerContext& server, std::uint32_t client);

// Whether a mode held by the client (not by its pane) is open on it.
boost::asio::awaitable<bool> any_mode_open(const ServerContext& server, std::uint32_t client);

// The mode on top of the client's stack that owns its input; null for none.
boost::asio::awaitable<proto::Result<const ClientMode*>> input_owner(const ServerContext& server, InputQuery& query);

}  // namespace zenk::server::client_modes
