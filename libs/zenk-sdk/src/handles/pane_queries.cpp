/*
 * Asks the server for session, window and pane records and turns the answers into typed values.
 * Each query runs through detail::exchange with the one answer kind it can read. Where a lookup is
 * tied to a pane or session, is_gone_error turns the server's "no such target" into an empty or
 * default result, while other failures go up as errors. pane_info_snapshot chains the lookups from
 * session to window to pane, and current_pane_ref_for_id finds the slot of an id for the lookups
 * that need one.
 */
#include "handles/pane_queries.hpp"

#include "handles/exchange.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/pane.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::sdk::info {

namespace asio = boost::asio;
using proto::RequestKind;
using proto::ResponseKind;

namespace {

// The session's line in the session list, or none. Lines before it must
// parse; lines after it are not read.
Result<std::optional<SessionInfo>> find_session(const proto::CommandOutput& output, const proto::SessionName& name) {
    for (const auto& line : output_lines(output)) {
        auto session = parse_session_line(line);
        if (!session) return std::unexpected(std::move(session).error());
        if (session->name == name.str()) return std::move(*session);
    }
    return std::nullopt;
}

// Fetches the session list and picks the name out of it here. The request names no session, so a
// missing one shows up as an absent line and no gone check is needed.
asio::awaitable<Result<std::optional<SessionInfo>>> listed_session(TransportClient transport, proto::SessionName name) {
    proto::ListSessionsRequest list{std::string(kSessionListFormat), std::nullopt, "name", false};
    auto request = proto::Request::from(std::move(list));
    auto answer = co_await detail::exchange(std::move(transport), std::move(request), ResponseKind::ListSessions,
                                            "list-sessions");
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return find_session(answer->get<ResponseKind::ListSessions>().output, name);
}

// The window at `pane`'s index, or none (also when the session is gone).
asio::awaitable<Result<std::optional<ListedWindow>>> listed_window(TransportClient transport, PaneRef pane) {
    auto request = proto::Request::from(proto::ListWindowsRequest{pane.session_name, std::nullopt});
    auto answer =
        co_await detail::exchange(std::move(transport), std::move(request), ResponseKind::ListWindows, "list-windows");
    if (!answer) {
        if (is_gone_error(answer.error(), pane)) co_return std::nullopt;
        co_return std::unexpected(std::move(answer).error());
    }
    std::vector<ListedWindow> windows;
    // Every window's id is parsed before the index is looked up, so one malformed id fails the
    // query even if it belongs to another window.
    for (const auto& entry : answer->get<ResponseKind::ListWindows>().windows) {
        auto id = parse_window_id(entry.window_id);
        if (!id) co_return std::unexpected(std::move(id).error());
        windows.push_back(ListedWindow{entry.name, entry.target.window_index, *id, entry.size});
    }
    for (auto& window : windows) {
        if (window.index == pane.window_index) co_return std::move(window);
    }
    co_return std::nullopt;
}

// Joins three sources: ids and index from the pane listing, the session and fallback size from the
// window, and the rest from the live details.
PaneInfo pane_record(const PaneEntry& entry, const WindowInfo& window, const LiveDetails& details) {
    PaneInfo pane;
    pane.pane_id = entry.pane_id;
    pane.window_id = window.id;
    pane.session_id = window.session_id;
    pane.pane_index = entry.pane_index;
    // The window's size stands in only when both dimensions are 0; with 80 and 0 the pane's own
    // values are kept.
    pane.size = details.width == 0 && details.height == 0 ? window.size : TerminalSize{details.width, details.height};
    // `dead` is tested first, so a dead pane that still has a pid counts as Exited. Without
    // either, the state is Unreported, and the pid field below holds 0 for "none".
    pane.state = details.dead ? PaneRunState::Exited : details.pid ? PaneRunState::Running : PaneRunState::Unreported;
    pane.pid = details.pid.value_or(0);
    pane.exit = derive_exit_state(details);
    pane.start_command = details.start_command;
    pane.start_path = details.start_path;
    pane.lifecycle_generation = details.lifecycle_generation;
    pane.output_sequence = details.output_sequence;
    // A lifecycle revision of 0 counts as not given, and the revision is then derived from the
    // other details.
    pane.revision = details.lifecycle_revision != 0 ? details.lifecycle_revision : revision_from_details(details);
    return pane;
}

}  // namespace

// Without a window index the request covers the whole session. One line that does not parse fails
// the entire call. A gone target comes back as a plain error, because each caller checks it
// against its own PaneRef.
asio::awaitable<Result<std::vector<PaneEntry>>> list_pane_entries(TransportClient transport, proto::SessionName session,
                                                                  std::optional<std::uint32_t> window_index) {
    auto request =
        proto::Request::from(proto::ListPanesRequest{std::move(session), window_index, std::string(kPaneListFormat)});
    auto answer =
        co_await detail::exchange(std::move(transport), std::move(request), ResponseKind::ListPanes, "list-panes");
    if (!answer) co_return std::unexpected(std::move(answer).error());
    std::vector<PaneEntry> entries;
    for (const auto& line : output_lines(answer->get<ResponseKind::ListPanes>().output)) {
        auto entry = parse_pane_list_line(line);
        if (!entry) co_return std::unexpected(std::move(entry).error());
        entries.push_back(*entry);
    }
    co_return entries;
}

asio::awaitable<Result<std::optional<PaneEntry>>> current_pane_entry(TransportClient transport, PaneRef pane) {
    auto entries = co_await list_pane_entries(std::move(transport), pane.session_name, pane.window_index);
    if (!entries) {
        // A vanished session or window gives the same empty result as a window that no longer has
        // this pane index.
        if (is_gone_error(entries.error(), pane)) co_return std::nullopt;
        co_return std::unexpected(std::move(entries).error());
    }
    for (const auto& entry : *entries) {
        if (entry.window_index == pane.window_index && entry.pane_index == pane.pane_index) co_return entry;
    }
    co_return std::nullopt;
}

asio::awaitable<Result<std::optional<PaneRef>>> current_pane_ref_for_id(TransportClient transport,
                                                                        proto::SessionName session,
                                                                        std::uint32_t pane_id) {
    // Keeps the session name, which the next statement moves away, for the gone check and the
    // result. The zero indexes are fillers, not a real slot.
    const PaneRef whole_session{session, 0, 0};
    auto entries = co_await list_pane_entries(std::move(transport), std::move(session), std::nullopt);
    if (!entries) {
        if (is_gone_error(entries.error(), whole_session)) co_return std::nullopt;
        co_return std::unexpected(std::move(entries).error());
    }
    for (const auto& entry : *entries) {
        // The indexes come from the listing just read, so the result is where the pane is now,
        // whatever slot the caller knew before.
        if (entry.pane_id == pane_id)
            co_return PaneRef{whole_session.session_name, entry.window_index, entry.pane_index};
    }
    co_return std::nullopt;
}

asio::awaitable<Result<LiveDetails>> fetch_live_details_or_default(TransportClient transport, PaneRef pane) {
    proto::DisplayMessageRequest display{proto::Target{to_pane_target(pane)}, true, std::string(kDetailsFormat)};
    auto request = proto::Request::from(std::move(display));
    auto answer = co_await detail::exchange(std::move(transport), std::move(request), ResponseKind::DisplayMessage,
                                            "display-message");
    if (!answer) {
        // A pane that vanished after it was listed yields default details instead of an error, so
        // pane_info_snapshot still adds a record for it from the listed entry.
        if (is_gone_error(answer.error(), pane)) co_return LiveDetails{};
        co_return std::unexpected(std::move(answer).error());
    }
    const auto& output = answer->get<ResponseKind::DisplayMessage>().output;
    std::string text;
    // An answer without output leaves the text empty, and parse_details_line decides what that
    // means.
    if (output) {
        text = text::decode_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(output->stdout.data()), output->stdout.size()));
    }
    co_return parse_details_line(text);
}

// Goes from the outside in and returns early with what it has found: no session gives an empty
// snapshot, no window gives just the session, no pane gives session and window. The records come
// from separate requests, so the server's state may change between them.
asio::awaitable<Result<InfoSnapshot>> pane_info_snapshot(TransportClient transport, PaneRef pane) {
    InfoSnapshot snapshot;
    auto session = co_await listed_session(transport, pane.session_name);
    if (!session) co_return std::unexpected(std::move(session).error());
    if (!*session) co_return snapshot;
    // Copied, not moved, because the window record below still takes its session id from here.
    snapshot.sessions.push_back(**session);
    auto window = co_await listed_window(transport, pane);
    if (!window) co_return std::unexpected(std::move(window).error());
    if (!*window) co_return snapshot;
    snapshot.windows.push_back(
        WindowInfo{(*window)->name, (*window)->id, (*session)->id, (*window)->index, (*window)->size});
    auto entry = co_await current_pane_entry(transport, pane);
    if (!entry) co_return std::unexpected(std::move(entry).error());
    if (!*entry) co_return snapshot;
    auto details = co_await fetch_live_details_or_default(transport, pane);
    if (!details) co_return std::unexpected(std::move(details).error());
    // At this point `windows` holds exactly the one entry added above, so front() is this pane's
    // window.
    snapshot.panes.push_back(pane_record(**entry, snapshot.windows.front(), *details));
    co_return snapshot;
}

}  // namespace zenk::sdk::info
