/*
 * Works out which key table a pane's keys start in and finds bindings there, reading pane mode,
 * options and bindings from a ServerState that the caller keeps locked. The rebound check chains
 * the other two functions: it picks the table, looks the key up in it, then compares the result
 * with the defaults.
 */
#include "keys/key_tables.hpp"

#include <variant>

#include "zenk/core/keys/key_table.hpp"
#include "state/server_state.hpp"

namespace zenk::server::key_tables {

std::string default_key_table_name(const ServerState& state, const proto::PaneTarget& target) {
    bool in_copy_mode = false;
    if (auto transcript = state.transcript_handle(target)) {
        in_copy_mode = (*transcript)->with([](PaneTranscript& t) {
            // A pane can be in a mode other than copy mode, so having a mode is not enough; only
            // PaneCopyMode counts.
            return t.mode.has_value() && std::holds_alternative<PaneCopyMode>(*t.mode);
        });
    }
    auto option = [&](proto::OptionName name) {
        return state.options.resolve_for_pane(target.session_name, target.window_index, target.pane_index, name);
    };
    return core::key_table::default_key_table_name(in_copy_mode, option(proto::OptionName::ModeKeys),
                                                   option(proto::OptionName::KeyTable));
}

std::optional<core::keys::KeyBinding> lookup_key_table_binding(const ServerState& state, std::string_view table,
                                                               core::keys::KeyCode key) {
    return core::key_table::lookup_raw_key_table_binding(state.key_bindings, table, key);
}

bool copy_mode_key_rebound(const ServerState& state, const proto::PaneTarget& target, core::keys::KeyCode key) {
    const std::string table = default_key_table_name(state, target);
    // Outside the two copy-mode tables the answer is no, whatever the key is bound to.
    if (table != "copy-mode" && table != "copy-mode-vi") return false;
    const auto binding = lookup_key_table_binding(state, table, key);
    return binding && !core::key_table::is_default_binding(state.key_bindings, table, *binding);
}

}  // namespace zenk::server::key_tables
