/*
 * Turns what an attached client sends into a write to the pane it types at. The four write
 * functions differ only in the kind of bytes and in whether a failed write is an error; one shared
 * coroutine checks access, finds the target, starts the write under the state lock and waits for
 * its end with the lock released. Recording a submitted line finds its target the same way but has
 * no access check of its own, so that decision stays with the caller.
 */
#include "attach/input_services.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "clients/attached_client_queries.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "panes/pane_input.hpp"
#include "panes/terminal_reports.hpp"
#include "state/pane_input_targets.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// Only the message survives: each error becomes kind `Other`, so callers cannot tell the causes
// apart by kind.
ipc::IoError input_io_error(const proto::ZenkError& error) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, error.message());
}

// Two separate marks can forbid writing, and either is enough: a client with a writable access
// mode but the `kReadOnly` flag still may not write.
bool client_may_write(const ActiveAttach& client) {
    return client.access_mode != AccessMode::ReadOnly && !client.flags.contains(ClientFlags::kReadOnly);
}

// What the bytes for the pane are.
enum class InputKind : std::uint8_t {
    Typed,   // as they are
    Pasted,  // text, between the paste markers when the program asked for them
    Focus,   // a focus report, for a program that asked for them only
};

// Writes `bytes` to the client's input target as their kind asks. Nothing
// is written for a client that may not write or a pane whose program has
// exited. With `drop_failed_write`, a write the pane's terminal refused (or
// gave up on while the program stopped reading) is dropped with a
// diagnostic instead of being an error.
asio::awaitable<ipc::IoResult<void>> write_to_client_input_target(const ServerContext& server, std::uint32_t client,
                                                                  std::string bytes, bool drop_failed_write,
                                                                  InputKind kind = InputKind::Typed) {
    {
        // The block ends the registry lock before the target is looked up, which keeps to one lock
        // at a time. A client missing from the registry is not stopped here; the target lookup
        // answers for it.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found != nullptr && !client_may_write(*found)) co_return ipc::IoResult<void>{};
    }
    auto target = co_await attached_input_target(server, client);
    if (!target) co_return ipc::io_fail(input_io_error(target.error()));
    // Declared outside the block so that a write started under the lock can be finished after it.
    std::optional<PaneInputStarted> started;
    {
        auto state = co_await server.state().lock();
        const core::Session* session = state->sessions.session(target->session_name);
        auto pane = session ? session->pane_id_in_window(target->window_index, target->pane_index) : std::nullopt;
        // Comes before the terminal lookup, so input for an exited program is dropped quietly
        // whatever that lookup would answer.
        if (pane && state->pane_exit_metadata(target->session_name, *pane)) co_return ipc::IoResult<void>{};
        auto master = pane_input_master(*state, *target);
        if (!master) co_return ipc::io_fail(input_io_error(master.error()));
        if (kind != InputKind::Typed) {
            // Read under the same lock that starts the write, so the modes are those in force at
            // that moment. Without a pane id they count as 0: a focus report is dropped and a
            // paste goes unwrapped.
            const std::uint32_t modes =
                pane ? state->pane_modes(target->session_name, target->window_index, *pane) : 0;
            if (kind == InputKind::Focus && (modes & core::mode::kFocusEvents) == 0) co_return ipc::IoResult<void>{};
            if (kind == InputKind::Pasted && (modes & core::mode::kBracketPaste) != 0) {
                bytes = std::string(terminal_reports::kPasteStart) + bytes + std::string(terminal_reports::kPasteEnd);
            }
        }
        // Finding the terminal and starting the write happen under one hold of the state lock, so
        // no other holder can change the pane in between.
        started = start_pane_input_write(server.pane_input_queues(), *master, std::move(bytes));
    }
    // Waiting with the lock released keeps a program that is slow to read from blocking everyone
    // who needs the state.
    auto written = co_await finish_pane_input_write(std::move(*started));
    if (!written) {
        if (!drop_failed_write) co_return ipc::io_fail(input_io_error(written.error()));
        diag_warn("attached input dropped: " + written.error().message());
    }
    co_return ipc::IoResult<void>{};
}

}  // namespace

namespace attached_input {

asio::awaitable<ipc::IoResult<void>> write_attached_bytes(const ServerContext& server, std::uint32_t client,
                                                          std::string bytes) {
    co_return co_await write_to_client_input_target(server, client, std::move(bytes), false);
}

asio::awaitable<ipc::IoResult<void>> write_typed_bytes(const ServerContext& server, std::uint32_t client,
                                                       std::string bytes) {
    // Only the failed write is forgiven; a target or terminal that cannot be found is still
    // returned as an error.
    co_return co_await write_to_client_input_target(server, client, std::move(bytes), true);
}

asio::awaitable<ipc::IoResult<void>> write_pasted_text(const ServerContext& server, std::uint32_t client,
                                                       std::string text) {
    co_return co_await write_to_client_input_target(server, client, std::move(text), true, InputKind::Pasted);
}

asio::awaitable<ipc::IoResult<void>> write_focus_report(const ServerContext& server, std::uint32_t client,
                                                        std::string report) {
    co_return co_await write_to_client_input_target(server, client, std::move(report), true, InputKind::Focus);
}

asio::awaitable<ipc::IoResult<void>> record_attached_submitted_text(const ServerContext& server, std::uint32_t client,
                                                                    std::string bytes) {
    // Leaving before the lookup means an empty line succeeds even when the client has no target.
    if (bytes.empty()) co_return ipc::IoResult<void>{};
    auto target = co_await attached_input_target(server, client);
    if (!target) co_return ipc::io_fail(input_io_error(target.error()));
    auto state = co_await server.state().lock();
    auto recorded = state->record_attached_submitted_text(*target, bytes);
    if (!recorded) co_return ipc::io_fail(input_io_error(recorded.error()));
    co_return ipc::IoResult<void>{};
}

}  // namespace attached_input

}  // namespace zenk::server
