// The output registry: each pane's transcript, output channel and generation
// by runtime session, with the reader started at registration.
#include <algorithm>
#include <chrono>

#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "state/server_state.hpp"
#include "host/host_name.hpp"
#include "state/pane_outputs.hpp"
#include "per_session_pane_lookup.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Moves the pane's value out of the map, or gives nothing if it is not filed. The session's inner
// map stays even when this empties it.
template <typename T>
std::optional<T> take_from(PerSessionPaneMap<T>& map, const SessionName& session, PaneId pane) {
    auto it = map.find(session);
    if (it == map.end()) return std::nullopt;
    auto node = it->second.extract(pane);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

std::string pane_in_session(PaneId pane, const SessionName& session) {
    return "pane id " + std::to_string(pane.value) + " in session " + session.str();
}

}  // namespace

// Gives a new transcript the host name as its title by feeding it the escape sequence a program
// would use. Without a host name the title stays empty.
void seed_initial_pane_title(const PaneTranscriptHandle& transcript) {
    auto host = host_name::local_hostname();
    if (!host) return;
    transcript->with([&](PaneTranscript& pane) {
        // A title already set is not overwritten.
        if (!pane.terminal.screen().title().empty()) return 0;
        std::string sequence = "\x1b]0;" + *host + "\x07";
        pane.count_output_chunk();
        pane.terminal.feed(sequence);
        // The sequence ends in a BEL character; taking the count here keeps seeding from being
        // reported as a bell.
        pane.terminal.screen().take_bell_count();
        return 0;
    });
}

std::uint64_t ServerState::history_limit_for_session(const SessionName& session) const {
    return options.history_limit(&session);
}

namespace {

// The history limit and UTF-8 settings are read once, at creation. A later change of the limit
// reaches the transcript through refresh_transcript_limits_for_session.
PaneTranscriptHandle new_transcript(const ServerState& state, const SessionName& session, std::uint16_t cols,
                                    std::uint16_t rows) {
    auto transcript = make_shared_pane_transcript(state.history_limit_for_session(session), cols, rows);
    auto config = core::Utf8Config::from_options(core::options::StoreOptionReader(state.options));
    transcript->with([&](PaneTranscript& pane) {
        pane.set_utf8_config(config);
        return 0;
    });
    return transcript;
}

}  // namespace

// 0 means that no generation is recorded; real ones start at 1.
std::uint64_t ServerState::pane_output_generation(const SessionName& session, PaneId pane) const {
    const auto* generation = find_in(pane_output_generations, session, pane);
    return generation ? *generation : 0;
}

// A pane not yet known gets an entry of 0 from the map, and so returns 1; one at 4 returns 5.
// reset_pane_output relies on this to tell a replaced program's output from the earlier one's.
std::uint64_t ServerState::advance_pane_output_generation(const SessionName& session, PaneId pane) {
    auto& generation = pane_output_generations[session][pane];
    generation = generation == 0 ? 1 : saturating_increment(generation);
    return generation;
}

namespace {

// The steps shared by a new and a replaced program once transcript and
// channel are filed.
void start_generation(ServerState& state, const SessionName& session, PaneId pane, PaneReaderSetup setup,
                      const PaneTranscriptHandle& transcript, const PaneOutputSender& sender, std::uint64_t g) {
    // An exit record left from the earlier program would be returned by observe_runtime_pane_exit,
    // and the new one would look dead.
    if (auto it = state.pane_exit_records.find(session); it != state.pane_exit_records.end()) it->second.erase(pane);
    // The lifecycle record takes the generation as its output sequence; without a record this does
    // nothing.
    state.update_pane_lifecycle_output_sequence(pane, g);
    state.clear_attached_submitted_line(session, pane);
    // The reader starts last, when the pane's earlier exit record and submitted line are gone and
    // the generation is set. It takes over the reader and callbacks from `setup`, which is spent
    // afterwards.
    spawn_pane_output_reader(setup.executor,
                             PaneOutputReaderArgs{session, pane, g, transcript, sender, std::move(setup.reader),
                                                  std::move(setup.on_chunk), std::move(setup.on_exit),
                                                  std::move(setup.on_replies)});
}

}  // namespace

// Registers a pane that has no output yet. Both checks come before the first insertion, so a
// refused call changes nothing in the registry and starts no reader.
Result<void> ServerState::insert_pane_output(const SessionName& session, PaneId pane, PaneReaderSetup setup) {
    auto transcript = new_transcript(*this, session, setup.cols, setup.rows);
    seed_initial_pane_title(transcript);
    auto sender = pane_output_channel();
    if (find_in(pane_transcripts, session, pane)) {
        return std::unexpected(
            ZenkError::server("pane transcript already exists for " + pane_in_session(pane, session)));
    }
    if (find_in(pane_outputs, session, pane)) {
        return std::unexpected(
            ZenkError::server("pane output channel already exists for " + pane_in_session(pane, session)));
    }
    pane_transcripts[session].emplace(pane, transcript);
    pane_outputs[session].emplace(pane, sender);
    std::uint64_t g = advance_pane_output_generation(session, pane);
    // The map already holds a copy of `sender`, so this relies on copies sharing one channel.
    sender.set_generation(g);
    start_generation(*this, session, pane, std::move(setup), transcript, sender, g);
    return {};
}

// Used when the program of a pane is replaced: the transcript is new but the channel stays, so
// those already subscribed go on receiving. Unlike insert_pane_output it accepts a pane that is
// already filed.
void ServerState::reset_pane_output(const SessionName& session, PaneId pane, PaneReaderSetup setup) {
    auto transcript = new_transcript(*this, session, setup.cols, setup.rows);
    transcript->with([](PaneTranscript& fresh) {
        // Set here only; transcripts from insert_pane_output keep the default.
        fresh.clear_on_dead_exit = true;
        return 0;
    });
    seed_initial_pane_title(transcript);
    pane_transcripts[session].insert_or_assign(pane, transcript);
    auto& outputs = pane_outputs[session];
    auto it = outputs.find(pane);
    // A pane without a channel gets a new one, so the call also works if none was filed.
    if (it == outputs.end()) it = outputs.emplace(pane, pane_output_channel()).first;
    PaneOutputSender sender = it->second;
    std::uint64_t g = advance_pane_output_generation(session, pane);
    // The new generation is set and the earlier program's retained output dropped before the new
    // reader can send anything.
    sender.set_generation(g);
    sender.clear_retained();
    start_generation(*this, session, pane, std::move(setup), transcript, sender, g);
}

// Removes everything filed for the pane, whatever is missing. The handles are returned only as a
// pair: with just one of them present, it is released and the result is empty.
std::optional<std::pair<PaneTranscriptHandle, PaneOutputSender>> ServerState::remove_pane_output(
    const SessionName& session, PaneId pane) {
    take_from(pane_exit_records, session, pane);
    clear_attached_submitted_line(session, pane);
    take_from(pane_output_generations, session, pane);
    auto transcript = take_from(pane_transcripts, session, pane);
    auto sender = take_from(pane_outputs, session, pane);
    if (transcript && sender) return std::pair{std::move(*transcript), std::move(*sender)};
    return std::nullopt;
}

// Collects what is found and reports no gaps, so callers that need complete sets compare the
// sizes. The result can be filed again with insert_existing_pane_outputs, under the same or
// another session.
RemovedPaneOutputs ServerState::remove_pane_outputs(const SessionName& session, const std::vector<PaneId>& panes) {
    RemovedPaneOutputs removed;
    for (PaneId pane : panes) {
        if (auto record = take_from(pane_exit_records, session, pane)) removed.exit_records.emplace(pane, *record);
        if (auto line = take_from(attached_submitted_lines, session, pane)) {
            removed.submitted_lines.emplace(pane, std::move(*line));
            // take_from leaves an empty inner map behind; it is erased here to match
            // clear_attached_submitted_line.
            if (auto it = attached_submitted_lines.find(session);
                it != attached_submitted_lines.end() && it->second.empty()) {
                attached_submitted_lines.erase(it);
            }
        }
        if (auto transcript = take_from(pane_transcripts, session, pane)) {
            removed.transcripts.emplace(pane, std::move(*transcript));
        }
        if (auto sender = take_from(pane_outputs, session, pane)) removed.outputs.emplace(pane, std::move(*sender));
        if (auto generation = take_from(pane_output_generations, session, pane)) {
            removed.generations.emplace(pane, *generation);
        }
    }
    return removed;
}

// The counterpart of remove_pane_outputs. Entries already filed for the same panes are replaced
// without notice, so callers check for collisions first where they matter.
void ServerState::insert_existing_pane_outputs(const SessionName& session, RemovedPaneOutputs outputs) {
    for (auto& [pane, line] : outputs.submitted_lines) {
        attached_submitted_lines[session].insert_or_assign(pane, std::move(line));
    }
    for (auto& [pane, record] : outputs.exit_records) pane_exit_records[session].insert_or_assign(pane, record);
    for (auto& [pane, transcript] : outputs.transcripts) {
        pane_transcripts[session].insert_or_assign(pane, std::move(transcript));
    }
    for (auto& [pane, sender] : outputs.outputs) pane_outputs[session].insert_or_assign(pane, std::move(sender));
    for (auto& [pane, generation] : outputs.generations) {
        pane_output_generations[session].insert_or_assign(pane, generation);
    }
}

// Moves the panes' outputs and pipes as one step: on failure, what was taken out goes back to
// `source`. The ids must be distinct, as the sizes are compared with the length of the list.
Result<void> ServerState::move_pane_outputs_between_sessions(const SessionName& source, const SessionName& destination,
                                                             const std::vector<PaneId>& panes) {
    if (panes.empty() || source == destination) return {};
    auto removed = remove_pane_outputs(source, panes);
    // For three panes with only two transcripts found, the sizes are 2 and 3: everything taken so
    // far is put back and the move refused.
    if (removed.transcripts.size() < panes.size() || removed.outputs.size() < panes.size()) {
        insert_existing_pane_outputs(source, std::move(removed));
        return std::unexpected(ZenkError::server("missing pane transcript for transfer from session " + source.str()));
    }
    auto& transcripts = pane_transcripts[destination];
    auto& outputs = pane_outputs[destination];
    for (PaneId pane : panes) {
        // Checked for all panes before any is filed, since the insertion would replace an existing
        // entry.
        if (transcripts.contains(pane) || outputs.contains(pane)) {
            insert_existing_pane_outputs(source, std::move(removed));
            return std::unexpected(ZenkError::server("pane transcript already exists in session " + destination.str()));
        }
    }
    insert_existing_pane_outputs(destination, std::move(removed));
    // The pipes go last. If they cannot move, the outputs are taken out of `destination` again and
    // returned.
    if (auto moved = pane_pipes.move_between_sessions(source, destination, panes); !moved) {
        insert_existing_pane_outputs(source, remove_pane_outputs(destination, panes));
        return moved;
    }
    // The destination may have another history limit than the source.
    refresh_transcript_limits_for_session(destination);
    return {};
}

// Exchanges two sets of panes, which may differ in size. Both are taken out before either is
// filed, so the two sets are not mixed in one session.
Result<void> ServerState::swap_pane_outputs_between_sessions(const SessionName& first,
                                                             const std::vector<PaneId>& first_panes,
                                                             const SessionName& second,
                                                             const std::vector<PaneId>& second_panes) {
    if (first == second) return {};
    auto from_first = remove_pane_outputs(first, first_panes);
    auto from_second = remove_pane_outputs(second, second_panes);
    // A set is complete when each pane brought both a transcript and a channel; other parts, such
    // as exit records, may be absent.
    auto complete = [](const RemovedPaneOutputs& r, std::size_t n) {
        return r.transcripts.size() == n && r.outputs.size() == n;
    };
    if (!complete(from_first, first_panes.size()) || !complete(from_second, second_panes.size())) {
        insert_existing_pane_outputs(first, std::move(from_first));
        insert_existing_pane_outputs(second, std::move(from_second));
        return std::unexpected(ZenkError::server("missing pane transcript for cross-session swap"));
    }
    insert_existing_pane_outputs(first, std::move(from_second));
    insert_existing_pane_outputs(second, std::move(from_first));
    if (auto swapped = pane_pipes.swap_between_sessions(first, first_panes, second, second_panes); !swapped) {
        // The sets have changed places by now, so each is looked up under the other session. If
        // `first` had panes 1 and 2 and `second` had 7, then 7 is taken from `first`, and 1 and 2
        // from `second`.
        auto back_to_second = remove_pane_outputs(first, second_panes);
        auto back_to_first = remove_pane_outputs(second, first_panes);
        insert_existing_pane_outputs(first, std::move(back_to_first));
        insert_existing_pane_outputs(second, std::move(back_to_second));
        return swapped;
    }
    refresh_transcript_limits_for_session(first);
    refresh_transcript_limits_for_session(second);
    return {};
}

// A missing active pane and a pane without a channel give the same error. The channel is searched
// for under the active window's runtime session, so a linked window works too.
Result<PaneOutputSender> ServerState::active_pane_output(const SessionName& session) const {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    std::uint32_t w = found->active_window;
    std::uint32_t p = found->active_pane_index();
    const core::Pane* pane = found->active_pane();
    if (!pane) return std::unexpected(missing_pane_terminal(session, w, p));
    const auto* sender = find_in(pane_outputs, runtime_session_name_for_window(session, w), pane->id);
    if (!sender) return std::unexpected(missing_pane_terminal(session, w, p));
    return *sender;
}

Result<std::vector<std::pair<PaneId, PaneOutputSender>>> ServerState::session_pane_outputs(
    const SessionName& session) const {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    // Window by window: a window linked in from another session has its
    // panes filed under that session, and its output is this session's too.
    std::vector<std::pair<PaneId, PaneOutputSender>> list;
    for (const auto& [index, window] : found->windows) {
        const SessionName runtime = runtime_session_name_for_window(session, index);
        for (const core::Pane& pane : window.panes) {
            // Panes without a channel are left out rather than reported as an error.
            if (const auto* sender = find_in(pane_outputs, runtime, pane.id)) list.emplace_back(pane.id, *sender);
        }
    }
    // std::unique drops only neighbouring duplicates, so sorting must come first. The list is
    // therefore ordered by pane id, not by position in the windows.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first.value < b.first.value; });
    // A window linked twice into the session lists its panes twice.
    auto same_pane = [](const auto& a, const auto& b) { return a.first.value == b.first.value; };
    list.erase(std::unique(list.begin(), list.end(), same_pane), list.end());
    return list;
}

// `session` is the runtime session; unlike active_pane_output, nothing is translated here. Empty
// if the pane has no channel.
std::optional<PaneOutputReceiver> ServerState::subscribe_runtime_pane_output(const SessionName& session,
                                                                             PaneId pane) const {
    const auto* sender = find_in(pane_outputs, session, pane);
    if (!sender) return std::nullopt;
    return sender->subscribe();
}

// Both handles come from one lookup and so belong to the same channel.
std::optional<std::pair<PaneOutputReceiver, PaneOutputSender>> ServerState::runtime_pane_output_drain_handles(
    const SessionName& session, PaneId pane) const {
    const auto* sender = find_in(pane_outputs, session, pane);
    if (!sender) return std::nullopt;
    return std::pair{sender->subscribe(), *sender};
}

// Names the subscriptions a kill will end. It has to be called before the kill, while the window
// still lists the panes.
Result<std::vector<core::events::PaneOutputSubscriptionKey>> ServerState::pane_output_subscription_keys_for_kill(
    const proto::PaneTarget& target, bool all_other_panes) const {
    const core::Session* found = sessions.session(target.session_name);
    if (!found) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    const core::Window* window = found->window_at(target.window_index);
    if (!window) {
        return std::unexpected(
            ZenkError::invalid_target(target.session_name.str() + ":" + std::to_string(target.window_index),
                                      "window index does not exist in session"));
    }
    SessionName runtime = runtime_session_name_for_window(target.session_name, target.window_index);
    std::vector<core::events::PaneOutputSubscriptionKey> keys;
    for (const auto& pane : window->panes) {
        // The comparison covers both cases. With panes 0, 1 and 2 and target 1, it picks 1 if the
        // flag is false, and 0 and 2 if it is true.
        if ((pane.index == target.pane_index) != all_other_panes) keys.push_back({runtime, pane.id.value});
    }
    return keys;
}

// An empty optional means there is no exit to report, because the pane is in no window or its
// terminal has no exit status yet. An error means that the status could not be read.
Result<std::optional<PaneExitMetadata>> ServerState::observe_runtime_pane_exit(const SessionName& session,
                                                                               PaneId pane) {
    auto target = pane_target_for_runtime_pane(session, pane);
    if (!target) return std::optional<PaneExitMetadata>{};
    PaneExitMetadata record;
    // The first observation is kept, so later calls give the same code and time and do not ask the
    // terminal again.
    if (const auto* known = find_in(pane_exit_records, session, pane)) {
        record = *known;
    } else {
        auto status = pane_terminals.pane_exit_status(session, pane, target->window_index, target->pane_index);
        if (!status) return std::unexpected(status.error());
        if (!*status) return std::optional<PaneExitMetadata>{};
        int raw = **status;
        // Decodes a wait status: 0x0300 gives exit code 3, and 9 gives signal 9. The mask leaves
        // out the core dump bit, so 0x8b gives signal 11. Low bits of 0x7f mark a stopped process
        // and set neither field.
        if ((raw & 0x7f) == 0) {
            record.exit_code = (raw >> 8) & 0xff;
        } else if ((raw & 0x7f) != 0x7f) {
            record.signal = raw & 0x7f;
        }
        // The time of this observation, which may be later than the exit itself.
        record.time =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        pane_exit_records[session].insert_or_assign(pane, record);
    }
    // Done for a known exit too, so a lifecycle record created or missed earlier still learns of
    // it.
    if (auto it = pane_lifecycles.find(pane); it != pane_lifecycles.end()) it->second.observe_exit(record);
    return std::optional(record);
}

// Clears all records of the pane whether or not it has a terminal; the result tells only if there
// was one to end.
bool ServerState::remove_pane_terminal_from_runtime(const SessionName& runtime_session, PaneId pane) {
    if (auto pipe = pane_pipes.remove(runtime_session, pane)) ActivePanePipe::stop(std::move(*pipe));
    remove_pane_output(runtime_session, pane);
    if (marked_pane == pane) marked_pane.reset();
    pane_lifecycles.erase(pane);
    // Taken out of the store before it is ended, so the store no longer lists the pane during the
    // grace period.
    auto terminal = pane_terminals.remove_pane(runtime_session, pane);
    if (!terminal) return false;
    terminal->terminate_with_bounded_grace();
    return true;
}

// The limit is read for `session`, but the transcripts are found under its runtime owner and all
// of those filed there receive it.
void ServerState::refresh_transcript_limits_for_session(const SessionName& session) {
    std::uint64_t limit = history_limit_for_session(session);
    auto it = pane_transcripts.find(runtime_owner_or_self(session));
    if (it == pane_transcripts.end()) return;
    for (auto& [pane, transcript] : it->second) {
        transcript->with([&](PaneTranscript& t) {
            t.terminal.screen().set_history_limit(limit);
            return 0;
        });
    }
}

}  // namespace zenk::server
