// The lifecycle records of panes, kept by pane id.
#include "state/server_state.hpp"

namespace zenk::server {

// Files a fresh record for a newly started program. If the pane had one, its counters carry on:
// generation 2 and revision 7 become 3 and 8, and the output sequence is kept. Everything else
// starts anew, so no exit from the earlier program remains.
void ServerState::record_pane_lifecycle_spawn(const PaneLifecycleSpawn& spawn) {
    PaneLifecycleState record;
    // Extracting takes the old record out of the map; the new one is filed under the same id at
    // the end.
    if (auto old = pane_lifecycles.extract(spawn.pane_id); !old.empty()) {
        record.generation = saturating_increment(old.mapped().generation);
        record.revision = saturating_increment(old.mapped().revision);
        record.output_sequence = old.mapped().output_sequence;
    } else {
        record.generation = 1;
        record.revision = 1;
    }
    record.start_command = spawn.command;
    record.start_path = spawn.start_path;
    record.start_environment = spawn.environment.value_or(std::vector<std::string>{});
    record.process = spawn.process;
    record.session_id = spawn.session_id;
    record.window_id = spawn.window_id;
    record.pane_id = spawn.pane_id.value;
    record.cols = spawn.cols;
    record.rows = spawn.rows;
    pane_lifecycles.insert_or_assign(spawn.pane_id, std::move(record));
}

// The revision rises only if the value differs, so repeating a call leaves the record as it is. A
// pane without a record is ignored.
void ServerState::update_pane_lifecycle_output_sequence(proto::PaneId pane, std::uint64_t value) {
    auto it = pane_lifecycles.find(pane);
    if (it == pane_lifecycles.end() || it->second.output_sequence == value) return;
    it->second.output_sequence = value;
    it->second.revision = saturating_increment(it->second.revision);
}

// Copies sizes and ids from the model into the records. For a window shown in several sessions,
// the session synchronised last is the one recorded.
void ServerState::sync_pane_lifecycle_dimensions_for_session(const proto::SessionName& name) {
    const core::Session* session = sessions.session(name);
    if (!session) return;
    for (const auto& [index, window] : session->windows) {
        for (const auto& pane : window.panes) {
            auto it = pane_lifecycles.find(pane.id);
            if (it == pane_lifecycles.end()) continue;
            auto& record = it->second;
            // An unchanged record keeps its revision, so a higher revision means that something
            // really changed.
            if (record.session_id == session->id.value && record.window_id == window.id.value &&
                record.cols == pane.width && record.rows == pane.height) {
                continue;
            }
            record.session_id = session->id.value;
            record.window_id = window.id.value;
            record.cols = pane.width;
            record.rows = pane.height;
            record.revision = saturating_increment(record.revision);
        }
    }
}

// Ids without a record are passed over.
void ServerState::remove_pane_lifecycles(const std::vector<proto::PaneId>& panes) {
    for (auto pane : panes) pane_lifecycles.erase(pane);
}

}  // namespace zenk::server
