// The rows of a chooser, built from the live server: sessions with their
// windows and panes (ordered and filtered), paste buffers, attached clients;
// the row a chooser selects when its selection is gone; and the whole
// rebuild of a chooser state against the server (build, empty-match retry,
// selection, list height and scroll).
//
// Thread-safety: call with the server state locked (the client snapshot is
// taken beforehand from the attach registry).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "mode_tree/mode_tree_state.hpp"
#include "format_runtime/runtime_format_context.hpp"

namespace zenk::core {
struct Session;
}

namespace zenk::server {

class ServerState;

// One attached client as the client chooser lists it.
struct ClientSnapshot {
    std::string name;
    std::optional<proto::SessionName> session;
    std::uint64_t attach_order = 0;
    // When the snapshot was taken (Unix seconds); the same for every client.
    std::int64_t activity = 0;
    std::uint32_t client_id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

namespace mode_tree_build {

// The default row format of the tree kind.
extern const std::string_view kDefaultTreeRowFormat;

// Which rows of a tree build get their texts at once. Only the text filter
// and searching read the texts of every row (the format filter is expanded
// for every row either way); a build that is only drawn needs the texts of
// the rows drawn, given afterwards by complete_texts.
enum class RowTexts : std::uint8_t { All, Later };

// The window indexes of a session in the chooser's order.
std::vector<std::uint32_t> ordered_window_indexes(const ModeTreeClientState& chooser, const core::Session& session);

ModeTreeBuild build_tree_items(const ModeTreeClientState& chooser, const ServerState& state,
                               const SessionAttachedCounts& counts, RowTexts texts = RowTexts::All);
// Works out the texts a build left for later of the rows `keys`; call with
// the state still locked since the build.
void complete_texts(ModeTreeBuild& build, const ModeTreeClientState& chooser, const ServerState& state,
                    const SessionAttachedCounts& counts, const std::vector<std::string>& keys);
ModeTreeBuild build_buffer_items(const ModeTreeClientState& chooser, const ServerState& state);
// `now`: the local clock, for the ages of the clients' activity times.
ModeTreeBuild build_client_items(const ModeTreeClientState& chooser, const ServerState& state,
                                 const std::vector<ClientSnapshot>& clients, std::time_t now);

// The row a chooser selects when its selection is not in the build.
std::optional<std::string> default_selection(const ModeTreeClientState& chooser, const ModeTreeBuild& build,
                                             std::uint32_t client, const ServerState& state);

// "HH:MM" within a day, else the weekday and day, the day and month, or
// the month and year, by the age of `activity` at `now`.
std::string client_activity_text(std::time_t activity, std::time_t now);

// The path of the client's terminal (its standard input), else its id.
std::string attached_client_label(std::uint32_t client);

// Rebuilds the chooser: the build by kind (again without the text filter
// when that matched nothing), then the state's selection, list height and
// scroll settled. A customize chooser whose session has gone has no rows.
ModeTreeBuild rebuild(ModeTreeClientState& chooser, const ServerState& state, const SessionAttachedCounts& counts,
                      const std::vector<ClientSnapshot>& clients, std::uint32_t client, std::time_t now,
                      RowTexts texts = RowTexts::All);

}  // namespace mode_tree_build
}  // namespace zenk::server
