// The paste-buffer commands: set, load, save, show, list, paste and delete.
// Each takes the state lock for its store call only; files, pane writes and
// events come after the lock is released. Buffer files are read and written
// off the server's runtime (buffer_file_reads.hpp), so a file that stalls
// holds up only its request.
#include <utility>

#include "buffer_commands.hpp"
#include "buffer_file_reads.hpp"
#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/attach_control.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "hooks/hook_runtime.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "panes/pane_input.hpp"
#include "panes/terminal_reports.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "chooser/chooser_runtime.hpp"
#include "commands/buffers.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::ZenkError;
using road::error_response;

namespace {

// Used when the request brings no format. The names are those render_list_buffer_line fills in: a
// buffer "notes" of 5 bytes with the sample hello gives: notes: 5 bytes: "hello".
constexpr std::string_view kListBuffersTemplate = "#{buffer_name}: #{buffer_size} bytes: \"#{buffer_sample}\"";

// Goes byte by byte over the whole length, so zero bytes and bytes that are not UTF-8 reach the
// client unchanged.
proto::CommandOutput buffer_output(std::string_view text) {
    return proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::string text_of(const proto::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The name is taken by value because callers hand over strings they own or still need; the server
// and the hooks are references and must outlive the await.
asio::awaitable<void> emit_buffer_deleted(const ServerContext& handler, std::string name, const HookRuntime& hooks) {
    core::LifecycleEvent event = core::lifecycle::PasteBufferDeleted{std::move(name)};
    co_await emit(handler, std::move(event), hooks);
}

asio::awaitable<void> emit_buffer_changed(const ServerContext& handler, std::string name, const HookRuntime& hooks) {
    core::LifecycleEvent event = core::lifecycle::PasteBufferChanged{std::move(name)};
    co_await emit(handler, std::move(event), hooks);
}

// One list-buffers line, or nothing when the filter rejects the buffer.
std::optional<std::string> render_list_buffer_line(const ServerState& state, const proto::ListBuffersRequest& request,
                                                   const core::BufferView& view, bool read_only) {
    FormatRequester requester;
    requester.read_only = read_only;
    // What a filter or a format can say about the buffer. The values are all text, so the size and
    // the creation time are written as decimal digits.
    requester.client_values = {
        {"buffer_name", std::string(view.name)},
        {"buffer_size", std::to_string(view.content.size())},
        {"buffer_sample", view.sample()},
        {"buffer_created", std::to_string(view.created)},
    };
    const RuntimeFormatContext context = RuntimeFormatContext::for_state(state, requester);
    // The filter is itself a template, judged by what it renders to: nothing or exactly "0" drops
    // the buffer, while other text, even "00", keeps it.
    if (request.filter) {
        const std::string kept = format_runtime::render_runtime_template(*request.filter, context, false);
        if (kept.empty() || kept == "0") return std::nullopt;
    }
    // A format that is set but empty is used as it stands; only an absent one falls back to the
    // default.
    const std::string_view format = request.format ? std::string_view(*request.format) : kListBuffersTemplate;
    return format_runtime::render_runtime_template(format, context, false);
}

// What paste-buffer found under the lock.
struct PastePlan {
    // Its order number stays with it, so that the later delete can tell this buffer from another
    // stored under the same name.
    core::ShownBuffer buffer;
    // Carries a master of its own and the pane's id, so the write needs nothing from the state
    // once the lock is gone.
    PaneInputWrite write;
    bool bracketed = false;
};

// Must run under the state lock, since the session, window and pane are plain pointers into the
// state. The order of the checks decides the error: a missing session is reported before a missing
// buffer, and that before a missing pane.
proto::Result<PastePlan> plan_paste(ServerState& state, const proto::PasteBufferRequest& request) {
    const proto::PaneTarget& target = request.target;
    const core::Session* session = state.sessions.session(target.session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    auto shown = state.buffers.show_with_order(request.name);
    if (!shown) return std::unexpected(std::move(shown).error());
    const core::Window* window = session->window_at(target.window_index);
    // A missing window leaves the pane null too, so both cases give the same invalid-target error.
    const core::Pane* pane = window ? window->pane(target.pane_index) : nullptr;
    if (!pane) {
        return std::unexpected(core::invalid_pane_target(target.session_name, target.window_index, target.pane_index,
                                                         core::kPaneIndexMissing));
    }
    const proto::PaneId pane_id = pane->id;
    // Markers need both the request's wish and the pane's own mode; a program that has not turned
    // the mode on would take them for typed input.
    const bool bracketed =
        request.bracketed &&
        (state.pane_modes(target.session_name, target.window_index, pane_id) & core::mode::kBracketPaste) != 0;
    // Failure here ends the paste before a byte is written or a buffer deleted.
    auto master = state.clone_pane_master_if_alive(target.session_name, target.window_index, target.pane_index);
    if (!master) return std::unexpected(std::move(master).error());
    return PastePlan{
        std::move(*shown),
        PaneInputWrite{target.session_name, std::move(*master), target.window_index, target.pane_index, pane_id},
        bracketed};
}

}  // namespace

// The shared end of set_buffer and load_buffer. The answer is the name stored under, or an empty
// string when nothing was stored. Neither caller may hold the state lock, which is taken here.
asio::awaitable<proto::Result<std::string>> store_buffer(const ServerContext& server, std::optional<std::string> name,
                                                         std::string content, HookRuntime hooks) {
    proto::Result<core::SetBufferOutcome> stored;
    {
        auto locked = co_await server.state().lock();
        // Read anew under the same hold as the store, so a changed option counts from the next
        // store on.
        const std::size_t limit =
            buffer_commands::parse_buffer_limit(locked->options.resolve(nullptr, proto::OptionName::BufferLimit));
        stored = locked->buffers.set(name, std::move(content), limit);
    }
    if (!stored) co_return std::unexpected(std::move(stored).error());
    // Buffers pushed out by the limit are announced before the new one, and only after the lock is
    // released, since what hooks do may take a while.
    for (std::string& evicted : stored->evicted) co_await emit_buffer_deleted(server, std::move(evicted), hooks);
    // Empty content (an empty file) stores nothing and changes nothing.
    std::string stored_name = stored->name.value_or(std::string());
    if (stored->name) co_await emit_buffer_changed(server, stored_name, hooks);
    // Comes after the events, and also when nothing was stored.
    co_await mode_tree_runtime::refresh_buffer_choosers(server);
    co_return stored_name;
}

asio::awaitable<HandleOutcome> commands::set_buffer(const ServerContext& server, proto::SetBufferRequest request,
                                                    const RequestOrigin& origin) {
    // A new name makes this a rename and nothing else: content, append and the clipboard flag are
    // not looked at.
    if (request.new_name) {
        proto::Result<core::RenameBufferOutcome> renamed;
        {
            auto locked = co_await server.state().lock();
            renamed = locked->buffers.rename(request.name, *request.new_name);
        }
        if (!renamed) co_return error_response(std::move(renamed).error());
        // A rename that changed nothing sends no events but still succeeds with the target's name.
        if (renamed->changed) {
            // Renaming "a" onto an existing "b" announces b deleted, a deleted, then b changed:
            // the old b goes before the new one appears.
            if (renamed->replaced) co_await emit_buffer_deleted(server, renamed->target, origin.hooks);
            co_await emit_buffer_deleted(server, renamed->source, origin.hooks);
            co_await emit_buffer_changed(server, renamed->target, origin.hooks);
            co_await mode_tree_runtime::refresh_buffer_choosers(server);
        }
        co_return Response::from(proto::SetBufferResponse{renamed->target});
    }
    // Answers with an empty name before the lock is taken, so an empty append leaves the buffer
    // and the clipboard as they were.
    if (request.content.empty()) co_return Response::from(proto::SetBufferResponse{std::string()});
    std::string content = text_of(request.content);
    // Append without a name has nothing to add to and is stored like any other content.
    if (request.append && request.name) {
        // Read and store are two holds of the lock: a store in between is
        // overwritten by this one.
        std::optional<std::string> existing;
        {
            auto locked = co_await server.state().lock();
            existing = locked->buffers.get(*request.name);
        }
        // "ab" with "cd" appended is stored as "abcd"; when the name does not exist yet, the
        // content is stored alone.
        if (existing) content = *existing + content;
    }
    // Copied before the content is moved into the store. After an append it holds the joined text,
    // not just the new part.
    std::string clipboard = request.set_clipboard ? content : std::string();
    auto stored = co_await store_buffer(server, request.name, std::move(content), origin.hooks);
    if (!stored) co_return error_response(std::move(stored).error());
    // Reached only once the store has succeeded. The copy reports no failure, so it cannot change
    // the answer.
    if (request.set_clipboard) {
        std::string command = "set-buffer";
        co_await copy_bytes_to_attached_clipboard(server, std::move(command), std::move(clipboard), origin.client_id);
    }
    co_return Response::from(proto::SetBufferResponse{std::move(*stored)});
}

asio::awaitable<HandleOutcome> commands::delete_buffer(const ServerContext& server, std::optional<std::string> name,
                                                       const RequestOrigin& origin) {
    // The store gives back the name it deleted, which the event and the answer need because the
    // request may carry none.
    proto::Result<std::string> deleted;
    {
        auto locked = co_await server.state().lock();
        deleted = locked->buffers.delete_buffer(name);
    }
    if (!deleted) co_return error_response(std::move(deleted).error());
    co_await emit_buffer_deleted(server, *deleted, origin.hooks);
    co_await mode_tree_runtime::refresh_buffer_choosers(server);
    co_return Response::from(proto::DeleteBufferResponse{std::move(*deleted)});
}

asio::awaitable<HandleOutcome> commands::show_buffer(const ServerContext& server, std::optional<std::string> name,
                                                     const RequestOrigin&) {
    auto shown = co_await road::under_state_lock(server, [&](ServerState& state) { return state.buffers.show(name); });
    if (!shown) co_return error_response(std::move(shown).error());
    co_return Response::from(proto::ShowBufferResponse{buffer_output(shown->content)});
}

asio::awaitable<HandleOutcome> commands::list_buffers(const ServerContext& server, proto::ListBuffersRequest request,
                                                      const RequestOrigin& origin) {
    const bool read_only = origin.read_only_user.has_value();
    // Sorting and rendering stay under the lock because the entries are views of the store and the
    // templates read the state.
    auto listed = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<std::string> {
        auto order = buffer_commands::parse_buffer_sort_order(request.sort_order);
        if (!order) return std::unexpected(std::move(order).error());
        std::vector<core::BufferView> entries = state.buffers.entries();
        buffer_commands::sort_buffer_entries(entries, *order, request.reversed);
        std::string text;
        AnswerBudget budget;
        for (const core::BufferView& view : entries) {
            if (auto line = render_list_buffer_line(state, request, view, read_only)) {
                // Going over the budget fails the whole listing instead of cutting it short.
                // Filtered-out buffers do not count.
                if (!budget.add(*line)) return std::unexpected(AnswerBudget::error());
                text += *line;
                // The last line is ended too; with no lines the output is empty.
                text += '\n';
            }
        }
        return text;
    });
    if (!listed) co_return error_response(std::move(listed).error());
    co_return Response::from(proto::ListBuffersResponse{buffer_output(*listed)});
}

// Runs in three steps: plan under the lock, write without it, then lock again for the delete. The
// state may change in between, so the last step checks again.
asio::awaitable<HandleOutcome> commands::paste_buffer(const ServerContext& server, proto::PasteBufferRequest request,
                                                      const RequestOrigin& origin) {
    auto planned =
        co_await road::under_state_lock(server, [&](ServerState& state) { return plan_paste(state, request); });
    if (!planned) co_return error_response(std::move(planned).error());
    PastePlan plan = std::move(*planned);
    std::string bytes = buffer_commands::render_paste_payload(plan.buffer.content, request);
    if (plan.bracketed) {
        // Added after rendering, so that escaping cannot touch the markers. An empty payload still
        // sends the pair.
        bytes = std::string(terminal_reports::kPasteStart) + bytes + std::string(terminal_reports::kPasteEnd);
    }
    // Nothing to write is no error, and a requested delete still follows.
    if (!bytes.empty()) {
        pty::PtyMaster master = std::move(plan.write.master);
        auto written =
            co_await server.pane_input_queues().write(plan.write.pane_id, std::move(master), std::move(bytes));
        // Returns before the delete, so a paste that failed keeps its buffer. The target reads as
        // session:window.pane, such as work:1.0.
        if (!written) {
            const proto::PaneTarget& target = request.target;
            co_return error_response(ZenkError::server("failed to write buffer to pane " + target.session_name.str() +
                                                       ":" + std::to_string(target.window_index) + "." +
                                                       std::to_string(target.pane_index) + ": " +
                                                       written.error().message()));
        }
    }
    if (request.delete_after) {
        bool deleted = false;
        {
            auto locked = co_await server.state().lock();
            // A buffer stored again under the name while the write ran is
            // a new buffer, and stays.
            deleted = locked->buffers.delete_if_order_matches(plan.buffer.name, plan.buffer.order);
        }
        // When the order no longer matches, nothing was removed, so no event is sent and the paste
        // still succeeds.
        if (deleted) {
            co_await emit_buffer_deleted(server, plan.buffer.name, origin.hooks);
            co_await mode_tree_runtime::refresh_buffer_choosers(server);
        }
    }
    co_return Response::from(proto::PasteBufferResponse{std::move(plan.buffer.name)});
}

asio::awaitable<HandleOutcome> commands::load_buffer(const ServerContext& server, proto::LoadBufferRequest request,
                                                     const RequestOrigin& origin) {
    // The read ends before store_buffer takes the lock, so a slow file does not hold up other
    // commands.
    auto content =
        co_await buffer_commands::load_buffer_file(buffer_commands::resolve_buffer_path(request.path, request.cwd));
    if (!content) {
        co_return error_response(
            ZenkError::server("failed to read buffer file '" + request.path + "': " + content.error()));
    }
    // The content is moved away on the next line, so the clipboard's copy has to be made first.
    std::string clipboard = request.set_clipboard ? *content : std::string();
    auto stored = co_await store_buffer(server, request.name, std::move(*content), origin.hooks);
    if (!stored) co_return error_response(std::move(stored).error());
    if (request.set_clipboard) {
        std::string command = "load-buffer";
        co_await copy_bytes_to_attached_clipboard(server, std::move(command), std::move(clipboard), origin.client_id);
    }
    co_return Response::from(proto::LoadBufferResponse{std::move(*stored)});
}

asio::awaitable<HandleOutcome> commands::save_buffer(const ServerContext& server, proto::SaveBufferRequest request,
                                                     const RequestOrigin&) {
    auto shown =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.buffers.show(request.name); });
    if (!shown) co_return error_response(std::move(shown).error());
    // The work owns its path and content: if the request is abandoned, the thread goes on after
    // this coroutine's frame is gone. Only the content is moved out of the result, as the answer
    // needs the name.
    auto writing = [path = buffer_commands::resolve_buffer_path(request.path, request.cwd),
                    content = std::move(shown->content), append = request.append] {
        return append ? buffer_commands::append_buffer_file(path, content)
                      : buffer_commands::save_buffer_atomically(path, content);
    };
    // Takes no place among the kBufferFileThreads readers, so a save can start while stalled loads
    // hold them all.
    auto written = co_await buffer_commands::on_file_thread(std::move(writing));
    // Two results in one: the outer is empty when the thread could not start or its work threw,
    // the inner is the write's own success or error.
    auto saved = written ? std::move(*written) : std::unexpected(std::string(buffer_commands::kFileThreadFailed));
    if (!saved) {
        co_return error_response(
            ZenkError::server("failed to write buffer file '" + request.path + "': " + saved.error()));
    }
    co_return Response::from(proto::SaveBufferResponse{std::move(shown->name)});
}

// Best effort: each step that finds nothing ends the copy quietly. The client and state locks are
// taken one after the other, never together.
asio::awaitable<void> copy_bytes_to_attached_clipboard(const ServerContext& server, std::string command,
                                                       std::string bytes, std::uint32_t requester) {
    auto client = co_await resolve_attached_client_pid(server, requester, command);
    if (!client) co_return;
    std::optional<render::OuterTerminalContext> terminal;
    {
        auto clients = co_await server.attached_clients().lock();
        // The terminal is copied out because the pointer is good only while the clients are
        // locked. It stays empty when the client left after it was resolved.
        if (const ActiveAttach* attached = clients->find(*client)) terminal = attached->terminal;
    }
    if (!terminal) co_return;
    std::optional<std::string> sequence;
    {
        auto locked = co_await server.state().lock();
        // Encoded under the lock because the session options are read here; no sequence means
        // there is nothing to send.
        sequence =
            render::OuterTerminal::resolve_for_session(locked->options, nullptr, *terminal).encode_clipboard_set(bytes);
    }
    if (!sequence) co_return;
    AttachControl control = AttachControl::write(std::move(*sequence));
    // A client that went away meanwhile simply misses the copy.
    auto sent = co_await send_attach_control(server, *client, std::move(control), std::nullopt, command);
    (void)sent;
}

}  // namespace zenk::server
