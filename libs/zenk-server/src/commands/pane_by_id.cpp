// Requests of the client library that name a pane by position or by id:
// input to one pane, input broadcast to several, and a pane's snapshot.
// (Kill, resize, select and respawn by reference share the roads of their
// text commands, next to them.)
#include <algorithm>
#include <limits>

#include "handling/road.hpp"
#include "panes/pane_input_encoding.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_records_sdk.hpp"
#include "state/pane_by_id.hpp"
#include "state/server_state.hpp"
#include "panes/pane_input.hpp"
#include "state/pane_input_targets.hpp"
#include "context/server_context.hpp"
#include "commands/send_keys.hpp"
#include "commands/pane_snapshot.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneTarget;
using proto::PaneTargetRef;
using proto::Response;
using proto::Result;
using road::error_response;

namespace {

// Literal texts are joined as they stand; otherwise key names become the
// pane's encoding of the key.
Result<std::string> pane_input_bytes(const ServerState& state, const PaneTarget& target,
                                     const std::vector<std::string>& texts, bool literal) {
    // Only this branch can fail, since it depends on the target and the key names. The literal
    // branch below puts no separator between texts: "ab" and "c" are sent as "abc".
    if (!literal) return pane_io_encoding::encode_tokens_for_target(state, target, texts);
    std::string bytes;
    for (const std::string& text : texts) bytes += text;
    return bytes;
}

// The answer carries indexes in 32 bits. A plain cast would wrap 4294967296 to 0 and point at the
// first target; here it stops at 4294967295.
std::uint32_t saturated_index(std::size_t i) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(i, std::numeric_limits<std::uint32_t>::max()));
}

// Holds by value what the write and the answer need once the state lock is given back. Target and
// pane id are those found during preparation, even if the pane has moved by the time its bytes are
// written.
struct PreparedBroadcastWrite {
    PaneTarget target;
    PaneInputWrite write;
    std::string bytes;
    std::optional<proto::PaneId> pane_id;
    // The place in the request's target list, not in writes: when the second of three targets
    // fails, the two writes carry 0 and 2.
    std::uint32_t target_index = 0;
};

// Preparation puts each target into exactly one of the two lists, so together they are as long as
// the request's target list.
struct PreparedBroadcast {
    std::vector<PreparedBroadcastWrite> writes;
    std::vector<proto::PaneBroadcastInputFailure> failures;
};

// Walks from session to window to pane, and a missing step yields no id. The caller does not count
// that as a failure; a success is then reported without an id.
std::optional<proto::PaneId> pane_id_at(const ServerState& state, const PaneTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
    const core::Pane* pane = window ? window->pane(target.pane_index) : nullptr;
    if (!pane) return std::nullopt;
    return pane->id;
}

// Every target against one state: each is resolved, encoded for its own
// pane's modes and prepared, or recorded as a failure.
PreparedBroadcast prepare_broadcast_writes(const ServerState& state, const proto::PaneBroadcastInputRequest& request) {
    PreparedBroadcast prepared;
    // A failed target is recorded and passed over, so it does not stop the ones after it. A pane
    // listed twice is prepared twice and gets the input twice.
    for (std::size_t i = 0; i < request.targets.size(); ++i) {
        const PaneTargetRef& ref = request.targets[i];
        const std::uint32_t index = saturated_index(i);
        // Captures index and ref by reference, so it is valid only within this turn of the loop.
        auto fail = [&](proto::ZenkError error) { prepared.failures.push_back({index, ref, std::move(error)}); };
        auto target = pane_by_id::resolve_pane_target_ref(state, ref);
        if (!target) {
            fail(target.error());
            continue;
        }
        auto bytes = pane_input_bytes(state, *target, request.keys, request.literal);
        if (!bytes) {
            fail(bytes.error());
            continue;
        }
        auto pane_id = pane_id_at(state, *target);
        // The last step that can refuse: a write is prepared only once the bytes for the pane are
        // ready.
        auto write = prepare_pane_input_write(state, *target);
        if (!write) {
            fail(write.error());
            continue;
        }
        prepared.writes.push_back({*target, std::move(*write), std::move(*bytes), pane_id, index});
    }
    return prepared;
}

}  // namespace

asio::awaitable<HandleOutcome> commands::pane_input_ref(const ServerContext& server, proto::PaneInputRequest request,
                                                        const RequestOrigin&) {
    // Counts the entries of the request, not the bytes sent: "ab" and "c" count as 2.
    const std::uint64_t key_count = request.keys.size();
    struct Prepared {
        PaneInputWrite write;
        std::string bytes;
    };
    // Resolving, encoding and preparing share one lock hold, so the three see the same pane. The
    // write itself follows after the lock, because a pane that does not read its input could
    // otherwise hold up every user of the state.
    auto prepared = co_await road::under_state_lock(server, [&](ServerState& state) -> Result<Prepared> {
        auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
        if (!target) return std::unexpected(target.error());
        auto bytes = pane_input_bytes(state, *target, request.keys, request.literal);
        if (!bytes) return std::unexpected(bytes.error());
        auto write = prepare_pane_input_write(state, *target);
        if (!write) return std::unexpected(write.error());
        return Prepared{std::move(*write), std::move(*bytes)};
    });
    if (!prepared) co_return error_response(prepared.error());
    auto response =
        co_await write_bytes_to_target(server, std::move(prepared->write), std::move(prepared->bytes), key_count);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::pane_snapshot_ref(const ServerContext& server,
                                                           proto::PaneSnapshotRefRequest request,
                                                           const RequestOrigin&) {
    auto outcome = co_await road::under_state_lock(server, [&](ServerState& state) {
        auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
        // Wrapped by hand because both returns of the lambda must have the same type for its
        // return type to be deduced.
        if (!target) return HandleOutcome(error_response(target.error()));
        return handle_resolved_pane_snapshot(server, state, *target);
    });
    co_return outcome;
}

asio::awaitable<HandleOutcome> commands::pane_broadcast_input(const ServerContext& server,
                                                              proto::PaneBroadcastInputRequest request,
                                                              const RequestOrigin&) {
    auto prepared = co_await road::under_state_lock(
        server, [&](ServerState& state) { return prepare_broadcast_writes(state, request); });
    proto::PaneBroadcastInputResponse answer;
    // The count for one pane; it is not multiplied by the number of targets.
    answer.key_count = request.keys.size();
    // Failures of preparation come first and failures of writing are appended below, so the list
    // need not follow the order of the targets. The index in each entry tells them apart.
    answer.failures = std::move(prepared.failures);
    // One pane after another: a pane that stops reading delays the ones
    // after it, but the bytes of each pane keep their queue order.
    for (PreparedBroadcastWrite& prepared_write : prepared.writes) {
        const PaneTarget target = prepared_write.target;
        // Moves write and bytes out of the entry; only its target, id and index may be used
        // afterwards.
        auto written = co_await write_bytes_to_target_io(server.pane_input_queues(), std::move(prepared_write.write),
                                                         std::move(prepared_write.bytes));
        if (written) {
            answer.successes.push_back({prepared_write.target_index, target, prepared_write.pane_id});
        } else {
            answer.failures.push_back(
                {prepared_write.target_index, PaneTargetRef{PaneTargetRef::Value(target)}, written.error()});
        }
    }
    // An ordinary response even when every target failed; the caller has to read the failures
    // list.
    co_return Response::from(std::move(answer));
}

}  // namespace zenk::server
