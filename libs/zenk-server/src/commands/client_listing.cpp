// list-clients and refresh-client.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "access/server_access.hpp"
#include "views/attach_sending.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace client_listing_impl {

// Answers list-clients with one line of text for each client that passes the filters, and
// refresh-client by changing one client's flags or pan and drawing it again. The listing works on
// a snapshot: it is narrowed to a session, sorted, and rendered row by row through a format
// context. The refresh checks its options first, resolves the client to an id, changes the
// registry entry under the attach registry's lock, and draws only after that lock is released. The
// id is looked up again under the lock, because the client may have left since it was resolved.
constexpr std::string_view kDefaultListClientsTemplate =
    "#{client_name}: #{session_name} [#{client_width}x#{client_height} #{client_termname}]"
    "#{?#{==:#{client_uid},#{uid}},, [user #{?client_user,#{client_user},#{client_uid}}]}"
    "#{?client_flags, (#{client_flags}),}";

// An OSC 52 query of the client terminal's clipboard.
constexpr std::string_view kClipboardQuery = "\x1b]52;c;?\x1b\\";

// A client that shows no session gives empty text here, so templates and comparisons need no
// separate case for it.
std::string session_text(const ListClientSnapshot& row) { return row.session_name ? row.session_name->str() : ""; }
std::string last_session_text(const ListClientSnapshot& row) { return row.last_session ? row.last_session->str() : ""; }

// Negative, zero or positive as `a` sorts before, with or after `b` by the
// order's key.
int compare_rows(SessionSortOrder order, const ListClientSnapshot& a, const ListClientSnapshot& b) {
    // Reduces a three-way result to -1, 0 or 1, so the caller can reverse an order by negating it.
    const auto sign = [](auto ordering) { return ordering < 0 ? -1 : (ordering > 0 ? 1 : 0); };
    switch (order) {
        case SessionSortOrder::Name:
        case SessionSortOrder::Modifier:
        // These three orders share the client's name as their key. compare returns an int of no
        // fixed size, and the comparison with 0 turns it into an ordering that sign accepts.
        case SessionSortOrder::Order: return sign(a.name.compare(b.name) <=> 0);
        case SessionSortOrder::Activity: {
            // A client without a session sorts before one that has a session. Two clients without
            // one compare as equal empty texts, which leaves the tie to the caller.
            if (a.session_name.has_value() != b.session_name.has_value()) return a.session_name ? 1 : -1;
            return sign(session_text(a).compare(session_text(b)) <=> 0);
        }
        case SessionSortOrder::Size:
            // Width decides first and height only breaks a tie: 80x50 comes before 120x20, and
            // 80x24 before 80x50.
            if (a.width != b.width) return a.width < b.width ? -1 : 1;
            return sign(a.height <=> b.height);
        case SessionSortOrder::Index:
        case SessionSortOrder::Creation:
        // Index, creation and no order at all go by the snapshot's sequence number.
        case SessionSortOrder::None: return sign(a.sequence <=> b.sequence);
    }
    // Reached only by a value outside the enumerators above; it counts as a tie, so the caller's
    // order by name applies.
    return 0;
}

// Builds the names a filter or format can read for one row. Numbers become decimal text and
// yes-or-no values become "1" or "0". "uid" is the requester's user and "client_uid" the row's, so
// a template can tell the requester's own clients from others.
core::FormatContext row_values(const ListClientSnapshot& row, std::uint32_t requester_uid) {
    core::FormatContext values;
    values.add_named_value("client_name", row.name);
    values.add_named_value("client_pid", std::to_string(row.pid));
    values.add_named_value("client_tty", row.tty);
    values.add_named_value("session_name", session_text(row));
    // The client's own names for where it is, as other commands give them.
    values.add_named_value("client_session", session_text(row));
    values.add_named_value("client_last_session", last_session_text(row));
    values.add_named_value("client_key_table", row.key_table);
    // Derived from the key table's name and not stored in the row: "1" only while the table is
    // exactly "prefix".
    values.add_named_value("client_prefix", row.key_table == "prefix" ? "1" : "0");
    values.add_named_value("client_readonly", row.read_only ? "1" : "0");
    values.add_named_value("client_width", std::to_string(row.width));
    values.add_named_value("client_height", std::to_string(row.height));
    values.add_named_value("client_termfeatures", row.termfeatures);
    values.add_named_value("client_termname", row.termname);
    values.add_named_value("client_termtype", row.termtype);
    values.add_named_value("client_uid", std::to_string(row.uid));
    // The default template tests this name and shows client_uid in its place when it is empty.
    values.add_named_value("client_user", user_name_for_uid(row.uid));
    values.add_named_value("client_utf8", row.utf8 ? "1" : "0");
    values.add_named_value("client_control_mode", row.control_mode ? "1" : "0");
    values.add_named_value("client_flags", row.flags);
    values.add_named_value("uid", std::to_string(requester_uid));
    return values;
}

// Stops at 0 where an unsigned subtraction would wrap: 3 lowered by 5 is 0, and 5 lowered by 3 is
// 2.
std::uint32_t lowered(std::uint32_t value, std::uint32_t by) { return value > by ? value - by : 0; }
std::uint32_t raised(std::uint32_t value, std::uint32_t by) {
    // Compares with the room that is left before adding, since the sum itself could wrap. For
    // 4294967290 raised by 10 the room is 5, so the result is the maximum, 4294967295.
    return by > std::numeric_limits<std::uint32_t>::max() - value ? std::numeric_limits<std::uint32_t>::max()
                                                                  : value + by;
}

}  // namespace client_listing_impl

asio::awaitable<HandleOutcome> commands::list_clients(const ServerContext& server, proto::ListClientsRequest request,
                                                      const RequestOrigin& origin) {
    using namespace client_listing_impl;
    // Fetched once for the whole listing; each row compares its own client_uid with it when the
    // default template is used.
    const std::uint32_t uid = co_await requester_uid(server, origin.client_id);
    std::vector<ListClientSnapshot> rows = co_await list_clients_snapshot(server);
    if (request.target_session) {
        // Both sides are optional, so a client that shows no session differs from the wanted one
        // and is dropped too.
        std::erase_if(rows, [&](const ListClientSnapshot& row) { return row.session_name != request.target_session; });
    }
    const SessionSortOrder order = parse_session_sort_order(request.sort_order);
    // Reversing negates only the key's result. Rows with equal keys are still listed by ascending
    // name, so two 80x24 clients "a" and "b" come out as a, b in either direction. The comparison
    // must stay strict (by < 0), as the sort requires.
    std::stable_sort(rows.begin(), rows.end(), [&](const ListClientSnapshot& a, const ListClientSnapshot& b) {
        int by = compare_rows(order, a, b);
        if (request.reversed) by = -by;
        if (by != 0) return by < 0;
        return a.name < b.name;
    });
    // With the default, client "c1" on session "main" at 80x24 with terminal "xterm" gives "c1:
    // main [80x24 xterm]". If its uid is 1001 and the requester's is 1000, " [user 1001]" follows
    // when no user name is known, and flags that are not empty follow in parentheses.
    const std::string_view format = request.format ? std::string_view(*request.format) : kDefaultListClientsTemplate;
    std::string output;
    std::uint64_t lines = 0;
    // One budget covers the whole answer, so many short lines can exhaust it as well as one long
    // line.
    AnswerBudget budget;
    for (const ListClientSnapshot& row : rows) {
        RuntimeFormatContext context;
        context.base = row_values(row, uid);
        if (request.filter) {
            // The filter is judged by its rendered text: empty or exactly "0" drops the row, and
            // other text keeps it, "00" included. Dropped rows use no budget and are not counted.
            const std::string kept = format_runtime::render_runtime_template(*request.filter, context, false);
            if (kept.empty() || kept == "0") continue;
        }
        const std::string line = format_runtime::render_runtime_template(format, context, false);
        // Charged before the line is appended. When the budget refuses it, the lines gathered so
        // far are discarded and the requester gets an error, not a shortened list.
        if (!budget.add(line)) co_return road::error_response(AnswerBudget::error());
        output += line;
        output += '\n';
        ++lines;
    }
    proto::ListClientsResponse response;
    response.output = proto::CommandOutput{std::vector<std::uint8_t>(output.begin(), output.end())};
    // The number of rows printed, after the session and filter tests.
    response.match_count = lines;
    co_return proto::Response::from(std::move(response));
}

asio::awaitable<HandleOutcome> commands::refresh_client(const ServerContext& server,
                                                        proto::RefreshClientRequest request,
                                                        const RequestOrigin& origin) {
    using road::error_response;
    using namespace client_listing_impl;
    // Refused before the client is looked up, so a request with these options changes nothing even
    // if it also carries valid ones.
    if (!request.subscriptions.empty() || !request.subscriptions_format.empty() || request.control_size ||
        request.colour_report) {
        co_return error_response(proto::ZenkError::server("refresh-client control-mode flags are not yet available"));
    }
    // A view into the request's own string. The request is held by value in the coroutine, so the
    // view stays valid across the awaits below.
    std::optional<std::string_view> target;
    if (request.target_client) target = *request.target_client;
    auto client = co_await resolve_target_attach_client_pid(server, "refresh-client", target, origin.client_id);
    if (!client) co_return error_response(std::move(client).error());

    // Each bool counts as 0 or 1, so the sum tells none (0), one (1) and conflicting (more than 1)
    // apart. Both checks run before the registry is locked.
    const int pans = static_cast<int>(request.clear_pan) + static_cast<int>(request.pan_left) +
                     static_cast<int>(request.pan_right) + static_cast<int>(request.pan_up) +
                     static_cast<int>(request.pan_down);
    if (pans > 1) {
        co_return error_response(proto::ZenkError::server("refresh-client accepts only one of -c, -L, -R, -U, or -D"));
    }
    if (pans == 0 && request.adjustment) {
        co_return error_response(proto::ZenkError::server("refresh-client adjustment requires a pan direction"));
    }

    // Copied out of the entry below, because the entry pointer must not be used once the block
    // ends and the lock is released, while the drawing calls still need the session.
    proto::SessionName session;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* entry = registry->find_mut(*client);
        if (entry == nullptr) {
            co_return error_response(proto::ZenkError::server("refresh-client requires an attached client"));
        }
        if (request.flags || request.flags_alias) {
            const std::string& names = request.flags ? *request.flags : *request.flags_alias;
            // Names are applied to a copy that is stored only at the end. An unknown name late in
            // the list therefore leaves the client's flags as they were.
            ClientFlags flags = entry->flags;
            std::size_t start = 0;
            // The bound includes names.size(), where substr still gives an empty piece. For "a,,b"
            // the pieces are "a", "" and "b"; empty ones are skipped, so doubled or trailing
            // commas do no harm, and start = end + 1 ends the loop after the last piece.
            while (start <= names.size()) {
                std::size_t end = names.find(',', start);
                if (end == std::string::npos) end = names.size();
                const std::string_view piece = std::string_view(names).substr(start, end - start);
                if (!piece.empty()) {
                    if (auto applied = flags.apply_named(piece); !applied) {
                        co_return error_response(std::move(applied).error());
                    }
                }
                start = end + 1;
            }
            // Runs after the names are applied, so a client with read-only access can't drop
            // either flag by naming it in the list.
            if (entry->access_mode == AccessMode::ReadOnly) {
                flags.set(ClientFlags::kReadOnly, true);
                flags.set(ClientFlags::kIgnoreSize, true);
            }
            entry->flags = flags;
        }
        if (request.clear_pan) {
            entry->pan_marker.reset();
            entry->pan_x = 0;
            entry->pan_y = 0;
        } else if (pans == 1) {
            // An engaged marker means the client is panned; without it the offsets are not
            // published. The first pan engages it and moves from the stored offsets, and clearing
            // resets all three.
            if (!entry->pan_marker) entry->pan_marker = 0;
            // Without an adjustment a pan moves by one. Offsets stop at 0 and at the 32-bit
            // maximum.
            const std::uint32_t step = request.adjustment.value_or(1);
            if (request.pan_left) entry->pan_x = lowered(entry->pan_x, step);
            if (request.pan_right) entry->pan_x = raised(entry->pan_x, step);
            if (request.pan_up) entry->pan_y = lowered(entry->pan_y, step);
            if (request.pan_down) entry->pan_y = raised(entry->pan_y, step);
        }
        // Publishes marker and offsets as one packed value, so a reader of the cell never sees a
        // new x with an old y. It runs on each refresh, also when no pan option was given, and
        // then stores the entry's present state again.
        entry->cells.pan->store(pack_attach_pan(entry->pan_marker ? std::optional(AttachPan{entry->pan_x, entry->pan_y})
                                                                  : std::nullopt),
                                std::memory_order_release);
        session = entry->session_name;
    }

    // A failed status drawing ends the command here, before a clipboard query would be sent.
    if (request.status_only) {
        if (auto drawn = co_await refresh_attached_client_status(server, session, *client); !drawn) {
            co_return error_response(std::move(drawn).error());
        }
    }
    if (request.clipboard_query) {
        // The query is only written to the client's terminal. The result of sending is ignored,
        // and the answer below does not carry the clipboard's content.
        AttachControl query = AttachControl::write(std::string(kClipboardQuery));
        (void)co_await send_attach_control(server, *client, std::move(query), std::nullopt, "refresh-client");
    }
    if (!request.status_only) co_await refresh_attached_client(server, session, *client, true);
    co_return proto::Response::from(proto::RefreshClientResponse{std::to_string(*client)});
}

}  // namespace zenk::server
