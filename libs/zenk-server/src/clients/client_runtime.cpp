/*
 * Answers questions about clients from the attach and control registries, and applies a client's
 * environment and size to its session. Lookups by process id try the attached clients first and
 * the control clients second, dropping one lock before taking the next, so an answer that draws on
 * both is not a picture of one single moment. What the registries do not hold, such as the
 * environment of a client, is read from the operating system by process id. The two sizing
 * coroutines change a session under the state lock and take its height from
 * window_rows_for_client.
 */
#include "clients/client_runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "zenk/os/identity.hpp"
#include "zenk/os/process.hpp"
#include "context/async_guarded.hpp"
#include "context/lock_if_free.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_targets.hpp"
#include "clients/requester_standing.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace client_runtime_impl {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    // tolower is defined only for unsigned char values and EOF, so each char is cast first; a
    // negative char passed as it is would be undefined behaviour.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    // Lowering keeps the length, so texts of different sizes are told apart without making the two
    // copies.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view trim(std::string_view text) {
    // isspace has the same limit on its argument as tolower, hence the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The terminal behind the client's standard input, when it can be read.
std::optional<std::string> client_terminal_path(std::uint32_t pid) {
    return os::process::fd_path(static_cast<pid_t>(pid), 0);
}

// Whether this process was started as the hidden daemon.
bool server_is_hidden_daemon() {
    // The arguments in this file are separated by NUL bytes, and only a whole argument equal to
    // the flag counts. If the file cannot be read, `bytes` stays empty and the answer is false.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        // A last argument without its NUL runs to the end of the bytes; `start` then passes the
        // size and the loop ends.
        if (end == std::string::npos) end = bytes.size();
        if (std::string_view(bytes).substr(start, end - start) == "--__internal-daemon") return true;
        start = end + 1;
    }
    return false;
}

// A variable set to the empty text counts as not set.
std::optional<std::string> non_empty(const ClientEnvironment& environment, const char* name) {
    auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Who may write: a read-write attached client without the read-only flag;
// a control client that is not read-only.
bool attached_client_can_write(const ActiveAttach& client) {
    // Two separate limits meet here, the user's access mode and this one client's flag; either
    // alone takes writing away.
    return client.access_mode == AccessMode::ReadWrite && !client.flags.contains(ClientFlags::kReadOnly);
}

bool control_client_can_write(const ActiveControl& client) { return client.access_mode != AccessMode::ReadOnly; }

}  // namespace client_runtime_impl

// Empty slots are skipped before a comma is added, so the result has no leading, trailing or
// doubled comma.
std::string format_client_flags(std::span<const std::string_view> slots) {
    std::string joined;
    for (std::string_view slot : slots) {
        if (slot.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += slot;
    }
    return joined;
}

std::string format_attached_client_flags(const ActiveAttach& client) {
    const auto has = [&](std::uint8_t bit) { return client.flags.contains(bit); };
    // The output keeps the order of this array, whichever flags are on. A suspended, read-only
    // client with UTF-8 and no other flag gives "attached,read-only,suspended,UTF-8".
    const std::array<std::string_view, 12> slots{
        "attached",
        client.suspended ? "" : "focused",
        "",
        has(ClientFlags::kIgnoreSize) ? "ignore-size" : "",
        has(ClientFlags::kNoDetachOnDestroy) ? "no-detach-on-destroy" : "",
        "",
        "",
        "",
        has(ClientFlags::kReadOnly) ? "read-only" : "",
        has(ClientFlags::kActivePane) ? "active-pane" : "",
        client.suspended ? "suspended" : "",
        client.terminal.utf8 ? "UTF-8" : "",
    };
    return format_client_flags(slots);
}

std::string format_control_client_flags(const ActiveControl& client) {
    const bool on_session = client.session_name.has_value();
    // Kept in a variable of its own because the array holds only a view of it; the text must live
    // until format_client_flags has joined the slots. 5000 ms gives "pause-after=5".
    std::string pause_after;
    if (client.flags.pause_after_ms) pause_after = "pause-after=" + std::to_string(*client.flags.pause_after_ms / 1000);
    // Without a session "attached", "focused" and "UTF-8" drop out, and the text starts with
    // "control-mode".
    const std::array<std::string_view, 12> slots{
        on_session ? "attached" : "",
        on_session ? "focused" : "",
        "control-mode",
        "",
        "",
        client.flags.no_output ? "no-output" : "",
        client.flags.wait_exit ? "wait-exit" : "",
        pause_after,
        "",
        "",
        "",
        on_session && client.terminal.utf8 ? "UTF-8" : "",
    };
    return format_client_flags(slots);
}

// Attached clients come first, then control clients, each group by ascending process id.
asio::awaitable<std::vector<ListClientSnapshot>> list_clients_snapshot(const ServerContext& handler) {
    std::optional<core::options::OptionStore> options;
    {
        auto state = co_await handler.state().lock();
        // The options are copied so that the state lock can be released before the registry locks
        // are taken; an option changed after this does not show in the rows.
        options.emplace(state->options);
    }
    std::vector<ListClientSnapshot> rows;
    {
        auto attached = co_await handler.attached_clients().lock();
        for (const auto& [pid, client] : attached->clients()) {
            ListClientSnapshot row;
            auto path = client_runtime_impl::client_terminal_path(pid);
            // A path is raw bytes and need not be valid UTF-8. The text also serves as the
            // client's name, with the process id in its place when there is no path.
            if (path) path = text::decode_utf8_lossy(*path);
            row.name = path ? *path : std::to_string(pid);
            row.tty = path.value_or("");
            row.session_name = client.session_name;
            row.last_session = client.last_session;
            if (client.key_table) {
                row.key_table = *client.key_table;
            } else {
                row.key_table = options->resolve(&client.session_name, proto::OptionName::KeyTable).value_or("root");
            }
            row.termname = client.terminal.term.value_or("");
            row.termfeatures = render::OuterTerminal::resolve(*options, client.terminal).features_string();
            row.flags = format_attached_client_flags(client);
            // Each registry counts from 0 on its own, so an attached and a control row can carry
            // the same sequence.
            row.sequence = client.registration;
            row.pid = pid;
            row.uid = client.uid;
            row.width = client.size.columns;
            row.height = client.size.rows;
            row.utf8 = client.terminal.utf8;
            row.read_only = client.flags.contains(ClientFlags::kReadOnly);
            rows.push_back(std::move(row));
        }
    }
    {
        auto control = co_await handler.control_clients().lock();
        for (const auto& [pid, client] : control->clients()) {
            ListClientSnapshot row;
            // A control client goes by its process id; its tty, key table and size stay at the
            // row's defaults.
            row.name = std::to_string(pid);
            row.session_name = client.session_name;
            row.last_session = client.last_session_name;
            row.termname = client.terminal.term.value_or("");
            row.termfeatures = client.terminal.explicit_features_string();
            row.flags = format_control_client_flags(client);
            row.sequence = client.registration;
            row.pid = pid;
            row.uid = client.uid;
            row.control_mode = true;
            row.utf8 = client.terminal.utf8;
            row.read_only = client.access_mode == AccessMode::ReadOnly;
            rows.push_back(std::move(row));
        }
    }
    co_return rows;
}

asio::awaitable<std::uint32_t> requester_uid(const ServerContext& handler, std::uint32_t requester) {
    {
        auto attached = co_await handler.attached_clients().lock();
        if (const ActiveAttach* client = attached->find(requester)) co_return client->uid;
    }
    {
        auto control = co_await handler.control_clients().lock();
        if (const ActiveControl* client = control->find(requester)) co_return client->uid;
    }
    // A requester in neither registry gets the current real user id, where requester_user_id looks
    // up the requester's own process instead.
    co_return os::IdentityResolver::current().real_user_id;
}

asio::awaitable<std::optional<std::uint32_t>> requester_user_id(const ServerContext& handler, std::uint32_t requester) {
    {
        auto attached = co_await handler.attached_clients().lock();
        if (const ActiveAttach* client = attached->find(requester)) co_return client->uid;
    }
    {
        auto control = co_await handler.control_clients().lock();
        if (const ActiveControl* client = control->find(requester)) co_return client->uid;
    }
    // Can be empty, for instance when the process has ended before its status is read.
    co_return process_user_id(requester);
}

asio::awaitable<bool> requester_can_write(const ServerContext& handler, std::uint32_t requester) {
    {
        auto attached = co_await handler.attached_clients().lock();
        if (const ActiveAttach* client = attached->find(requester)) {
            co_return client_runtime_impl::attached_client_can_write(*client);
        }
    }
    auto control = co_await handler.control_clients().lock();
    if (const ActiveControl* client = control->find(requester)) {
        co_return client_runtime_impl::control_client_can_write(*client);
    }
    // A requester with no record has no stored access mode or flag that could limit it.
    co_return true;
}

namespace {

// The attach registry's half of a requester's standing; whether the control
// registry has anything left to tell.
bool requester_standing_from_attached(const ActiveAttachState& attached, std::uint32_t requester,
                                      RequesterStanding& standing, bool& client_found) {
    // This may be the session of the only attached client and not the requester's own, which is
    // why `client_found` is tracked apart from it.
    standing.current_session = attached.current_session_candidate(requester);
    if (const ActiveAttach* client = attached.find(requester)) {
        client_found = true;
        standing.can_write = client_runtime_impl::attached_client_can_write(*client);
    }
    // An attached record always has a session, so in effect the control registry is asked whenever
    // the requester is not attached itself.
    return !standing.current_session || !client_found;
}

void requester_standing_from_control(const ActiveControlState& control, std::uint32_t requester,
                                     RequesterStanding& standing, bool client_found) {
    // A requester found among the attached clients keeps the standing it got there, even if its
    // pid is in the control registry too.
    const ActiveControl* own = client_found ? nullptr : control.find(requester);
    // A control client's own session comes before the session of the only
    // attached client, which is some user's terminal and not its own.
    if (own && own->session_name) {
        // With pid 100 on "work" as the only attached client and requester 200 a control client on
        // "logs", the attach half proposes "work" and this replaces it with "logs".
        standing.current_session = own->session_name;
    } else if (!standing.current_session) {
        // A requester that is no control client can still get the session of the only one
        // registered; one that is registered without a session gets nothing.
        standing.current_session = control.current_session_candidate(requester);
    }
    if (own) standing.can_write = client_runtime_impl::control_client_can_write(*own);
}

}  // namespace

asio::awaitable<RequesterStanding> requester_standing(const ServerContext& handler, std::uint32_t requester) {
    RequesterStanding standing;
    bool client_found = false;
    bool ask_control = false;
    {
        auto attached = co_await handler.attached_clients().lock();
        ask_control = requester_standing_from_attached(*attached, requester, standing, client_found);
    }
    if (!ask_control) co_return standing;
    auto control = co_await handler.control_clients().lock();
    requester_standing_from_control(*control, requester, standing, client_found);
    co_return standing;
}

// Gives the answer of requester_standing without waiting, through the same two helpers. Empty
// means that a lock was busy, not that the requester is unknown, so the caller has to ask again or
// use the coroutine.
std::optional<RequesterStanding> requester_standing_if_free(const ServerContext& handler, std::uint32_t requester) {
    RequesterStanding standing;
    bool client_found = false;
    bool ask_control = false;
    {
        auto attached = lock_if_free(handler.attached_clients());
        if (!attached) return std::nullopt;
        ask_control = requester_standing_from_attached(**attached, requester, standing, client_found);
    }
    // An attached requester is answered here, so a busy control registry does not hold it up.
    if (!ask_control) return standing;
    auto control = lock_if_free(handler.control_clients());
    if (!control) return std::nullopt;
    requester_standing_from_control(**control, requester, standing, client_found);
    return standing;
}

// `command` and `target` are views kept across suspensions, so the caller's text must live until
// the result is there.
asio::awaitable<proto::Result<ManagedClient>> resolve_target_managed_client(const ServerContext& handler,
                                                                            std::string_view command,
                                                                            std::optional<std::string_view> target,
                                                                            std::uint32_t requester) {
    // The lookups get the target as written, colon included; the shortened form serves the "="
    // test and the error text. So "=:" means the same as "=", and an unmatched "foo:" fails with
    // "can't find client: foo".
    const std::optional<std::string_view> written = target;
    if (target && target->ends_with(':')) target->remove_suffix(1);
    if (!target || *target == "=") co_return co_await control::resolve_managed_client(handler, command, requester);
    {
        const ActiveControlState no_control;
        auto attached = co_await handler.attached_clients().lock();
        // Only the attached clients here: a number names an attached client
        // first, and text never names a control client.
        if (auto pid = resolve_target_client(*attached, no_control, written, requester)) {
            co_return ManagedClient{ManagedClient::Kind::Attached, *pid};
        }
    }
    {
        // Reached when no attached client matched. The empty attach registry limits the lookup to
        // control clients, and the attach lock need not be taken again.
        const ActiveAttachState no_attached;
        auto control = co_await handler.control_clients().lock();
        if (auto pid = resolve_target_client(no_attached, *control, written, requester)) {
            co_return ManagedClient{ManagedClient::Kind::Control, *pid};
        }
    }
    co_return std::unexpected(proto::ZenkError::server("can't find client: " + std::string(*target)));
}

asio::awaitable<proto::Result<std::uint32_t>> resolve_target_attach_client_pid(const ServerContext& handler,
                                                                               std::string_view command,
                                                                               std::optional<std::string_view> target,
                                                                               std::uint32_t requester) {
    auto client = co_await resolve_target_managed_client(handler, command, target, requester);
    if (!client) co_return std::unexpected(std::move(client).error());
    // A control client that matches is refused and not skipped: the search does not go on to look
    // for an attached one.
    if (client->kind == ManagedClient::Kind::Control) {
        co_return std::unexpected(proto::ZenkError::server(std::string(command) + " requires an attached client"));
    }
    co_return client->id;
}

std::optional<ClientEnvironment> client_environment_snapshot(std::uint32_t pid) {
    // The command line is read only when `pid` is this very process. Callers get the same empty
    // answer here as for an environment that cannot be read.
    if (static_cast<pid_t>(pid) == ::getpid() && !client_runtime_impl::server_is_hidden_daemon()) return std::nullopt;
    auto environment = os::process::environment(static_cast<pid_t>(pid));
    if (!environment) return std::nullopt;
    return ClientEnvironment(environment->begin(), environment->end());
}

std::optional<std::uint32_t> process_user_id(std::uint32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Uid:")) continue;
        // The line lists the real, effective, saved and file-system ids in that order, so "Uid:
        // 1000 0 0 0" gives 1000. Reading into 64 bits lets a number too big for 32 be refused and
        // not cut down.
        std::istringstream fields(line.substr(4));
        std::uint64_t real = 0;
        if (fields >> real && real <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(real);
        return std::nullopt;
    }
    // Also the way out for a process that does not exist: the file does not open and the first
    // getline fails.
    return std::nullopt;
}

void update_environment_from_client(ServerState& state, const proto::SessionName& session,
                                    const ClientEnvironment& environment) {
    std::vector<std::string> patterns;
    if (auto value = state.options.resolve(&session, proto::OptionName::UpdateEnvironment)) {
        // White space separates the patterns. With the option unset the list stays empty and the
        // update below still runs.
        std::istringstream words{std::string(*value)};
        for (std::string word; words >> word;) patterns.push_back(std::move(word));
    }
    state.environment.update(session, patterns, environment);
}

proto::ClientTerminalContext effective_client_terminal_context(const ClientEnvironment* environment,
                                                               const proto::ClientTerminalContext& reported) {
    // Starts from what the client reported and only adds to it: nothing below turns UTF-8 off or
    // removes a feature.
    proto::ClientTerminalContext context = reported;
    if (environment == nullptr || environment->empty()) return context;
    bool utf8 = false;
    if (client_runtime_impl::non_empty(*environment, "ZENK")) {
        utf8 = true;
    } else {
        // The first non-empty variable decides alone, in the usual order of precedence for
        // locales: LC_ALL=C with LANG=en_US.UTF-8 does not give UTF-8.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            if (auto value = client_runtime_impl::non_empty(*environment, name)) {
                const std::string lower = client_runtime_impl::ascii_lower(*value);
                utf8 = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
                break;
            }
        }
    }
    context.utf8 = context.utf8 || utf8;
    // Turns UTF-8 on whatever the locale said, and adds the three features that the client has not
    // already reported.
    if (client_runtime_impl::non_empty(*environment, "WT_SESSION")) {
        context.utf8 = true;
        for (const char* feature : {"sync", "bpaste", "mouse"}) push_unique_terminal_feature(context.features, feature);
    }
    return context;
}

void push_unique_terminal_feature(std::vector<std::string>& features, std::string_view feature) {
    // The entry already there keeps its spelling: with "Sync" in the list, "sync" is not added.
    const bool present = std::any_of(features.begin(), features.end(), [&](const std::string& existing) {
        return client_runtime_impl::ascii_equal_ignoring_case(existing, feature);
    });
    if (!present) features.emplace_back(feature);
}

SessionSortOrder parse_session_sort_order(std::optional<std::string_view> word) {
    if (!word) return SessionSortOrder::None;
    // " Title " becomes "title" and sorts by name. An unknown word ends in None just as a missing
    // one does, so the caller cannot tell the two apart.
    const std::string lower = client_runtime_impl::ascii_lower(client_runtime_impl::trim(*word));
    if (lower == "index" || lower == "key") return SessionSortOrder::Index;
    if (lower == "name" || lower == "title") return SessionSortOrder::Name;
    if (lower == "activity") return SessionSortOrder::Activity;
    if (lower == "creation") return SessionSortOrder::Creation;
    if (lower == "modifier") return SessionSortOrder::Modifier;
    if (lower == "order") return SessionSortOrder::Order;
    if (lower == "size") return SessionSortOrder::Size;
    return SessionSortOrder::None;
}

asio::awaitable<proto::Result<void>> resize_session_for_attach_client(const ServerContext& handler,
                                                                      const proto::SessionName& session,
                                                                      std::optional<TerminalSize> size) {
    // An unknown size or a zero side is a success that changes nothing, and touch_attached is
    // skipped as well.
    if (!size || size->cols == 0 || size->rows == 0) co_return proto::Result<void>{};
    auto state = co_await handler.state().lock();
    // The rows depend on the session's options, so they are worked out under the same lock as the
    // resize; the columns are used as reported.
    const std::uint16_t rows = window_rows_for_client(state->options, session, size->rows);
    co_return state->mutate_session_and_resize_terminals(session, [&](core::Session& value) -> proto::Result<void> {
        value.touch_attached();
        value.resize_terminal(size->cols, rows);
        return {};
    });
}

asio::awaitable<proto::Result<void>> refit_session_to_clients(const ServerContext& handler,
                                                              const proto::SessionName& session) {
    std::optional<TerminalSize> size;
    {
        auto registry = co_await handler.attached_clients().lock();
        std::uint64_t latest = 0;
        for (const auto& [id, client] : registry->clients()) {
            if (client.session_name != session || client.flags.contains(ClientFlags::kIgnoreSize)) continue;
            if (client.size.columns == 0 || client.size.rows == 0) continue;
            // The map runs by process id and not by age, so the newest client is found by its
            // number: with registrations 3, 7 and 5 met in that order, 7 replaces 3 and 5 is
            // passed over.
            if (size && client.registration < latest) continue;
            latest = client.registration;
            size = TerminalSize{client.size.columns, client.size.rows};
        }
    }
    // With no client whose size counts, the session keeps the size it has.
    if (!size) co_return proto::Result<void>{};
    proto::Result<void> resized;
    {
        auto state = co_await handler.state().lock();
        const core::Session* found = state->sessions.session(session);
        // The session can end between the two locks; there is then nothing to fit, and that is no
        // error.
        if (found == nullptr) co_return proto::Result<void>{};
        const std::uint16_t rows = window_rows_for_client(state->options, session, size->rows);
        // Already at that size: nothing to fit or redraw.
        if (std::all_of(found->windows.begin(), found->windows.end(), [&](const auto& entry) {
                return entry.second.width == size->cols && entry.second.height == rows;
            })) {
            co_return proto::Result<void>{};
        }
        resized = state->mutate_session_and_resize_terminals(session, [&](core::Session& value) -> proto::Result<void> {
            // No touch_attached here, unlike in resize_session_for_attach_client: a refit does not
            // count as an attach.
            value.resize_terminal(size->cols, rows);
            return {};
        });
    }
    if (!resized) co_return resized;
    // Reached only after a resize that succeeded, with both locks released; the earlier returns
    // cause no redraw.
    co_await handler.session_redraw()(handler, session);
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
