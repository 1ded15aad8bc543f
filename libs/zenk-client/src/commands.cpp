/*
 * Builds request records, sends them over a Connection and returns the server's response or a
 * local failure. Most functions go through call(), which chooses between the connection's usual
 * read time-out and none at all. Some first add what the server needs from this process, such as
 * its working directory, or check the input before sending. The last two functions manage the
 * connection itself: one obtains it, the other gives it up to an attached session.
 */
#include "zenk/client/commands.hpp"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "zenk/core/options/option_value.hpp"

namespace zenk::client::commands {

namespace {

// Set unbounded for requests whose answer may rightly take longer than the read time-out. The
// limit is lifted for this one exchange only.
template <proto::RequestKind K>
ClientResult<proto::Response> call(Connection& connection, Record<K> record, bool unbounded) {
    auto request = proto::Request::make<K>(std::move(record));
    return unbounded ? connection.roundtrip_without_read_timeout(request) : connection.roundtrip(request);
}

ipc::IoResult<std::filesystem::path> current_directory() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return ipc::io_fail(ipc::IoError::last_os_error());
    return std::filesystem::path(buf);
}

// Drops the reason for a failure, so source_file and if_shell still send their request when the
// directory cannot be determined. with_relative_cwd uses current_directory() instead, because it
// cannot do without the result.
std::optional<std::filesystem::path> current_directory_or_none() {
    auto cwd = current_directory();
    if (!cwd) return std::nullopt;
    return *cwd;
}

}  // namespace

// Each entry of commands.def supplies a function name, a request kind and the unbounded flag, and
// expands to one wrapper around call(). The include stays inside this namespace so that the
// wrappers are defined in it.
#define ZENK_CLIENT_CALL(name, Kind, unbounded)                                                                  \
    ClientResult<proto::Response> name(Connection& connection, Record<proto::RequestKind::Kind> record) {       \
        return call<proto::RequestKind::Kind>(connection, std::move(record), unbounded);                      \
    }
#include "zenk/client/commands.def"
#undef ZENK_CLIENT_CALL

ClientResult<proto::Response> kill_server(Connection& connection) {
    return call<proto::RequestKind::KillServer>(connection, {}, false);
}

ClientResult<proto::Response> lock_server(Connection& connection) {
    return call<proto::RequestKind::LockServer>(connection, {}, false);
}

namespace {
ClientResult<proto::Response> swap_with_neighbour(Connection& connection, proto::PaneTarget pane,
                                                  proto::SwapPaneDirection direction, bool detached,
                                                  bool preserve_zoom) {
    Record<proto::RequestKind::SwapPane> record;
    // Source and target name the same pane, and the direction tells the server which neighbour is
    // meant. The copy has to come before the move on the next line.
    record.source = pane;
    record.target = std::move(pane);
    record.direction = direction;
    record.detached = detached;
    record.preserve_zoom = preserve_zoom;
    return call<proto::RequestKind::SwapPane>(connection, std::move(record), false);
}
}  // namespace

ClientResult<proto::Response> swap_pane_with_next(Connection& connection, proto::PaneTarget pane, bool detached,
                                                  bool preserve_zoom) {
    return swap_with_neighbour(connection, std::move(pane), proto::SwapPaneDirection::Down, detached, preserve_zoom);
}

ClientResult<proto::Response> swap_pane_with_previous(Connection& connection, proto::PaneTarget pane, bool detached,
                                                      bool preserve_zoom) {
    return swap_with_neighbour(connection, std::move(pane), proto::SwapPaneDirection::Up, detached, preserve_zoom);
}

// Uses the plain SplitWindow request when neither a command nor an environment is given, and
// SplitWindowExt as soon as one of them is. An environment without a command therefore goes out in
// the extended form with the command unset. A list that is present but empty counts as given.
ClientResult<proto::Response> split_window_with_options(Connection& connection, proto::SplitWindowTarget target,
                                                        std::optional<proto::TextList> command,
                                                        std::optional<proto::TextList> environment,
                                                        proto::SplitDirection direction, bool before) {
    if (!command && !environment) {
        Record<proto::RequestKind::SplitWindow> record{std::move(target), direction, before, std::nullopt};
        return connection.roundtrip(proto::Request::make<proto::RequestKind::SplitWindow>(std::move(record)));
    }
    Record<proto::RequestKind::SplitWindowExt> record;
    record.target = std::move(target);
    record.direction = direction;
    record.before = before;
    record.environment = std::move(environment);
    record.command = std::move(command);
    return connection.roundtrip(proto::Request::make<proto::RequestKind::SplitWindowExt>(std::move(record)));
}

ClientResult<proto::Response> list_panes(Connection& connection, proto::SessionName session,
                                         std::optional<std::string> format) {
    Record<proto::RequestKind::ListPanes> record{std::move(session), std::nullopt, std::move(format)};
    return call<proto::RequestKind::ListPanes>(connection, std::move(record), false);
}

ClientResult<proto::Response> set_option_by_name(Connection& connection,
                                                 Record<proto::RequestKind::SetOptionByName> record) {
    // This view points into record.value, so the check has to finish before the record is moved
    // into the request. A change that fails it is returned as a protocol error without contacting
    // the server.
    std::optional<std::string_view> value;
    if (record.value) value = *record.value;
    auto checked = core::options::validate_option_name_mutation(record.name, record.scope, record.mode, value,
                                                                record.unset);
    if (!checked) return std::unexpected(ClientError::protocol(std::move(checked).error()));
    return call<proto::RequestKind::SetOptionByName>(connection, std::move(record), false);
}

ClientResult<proto::Response> display_panes(Connection& connection, Record<proto::RequestKind::DisplayPanes> record) {
    // Read before the call, since moving the record in the same argument list could otherwise come
    // first. A blocking display may keep its answer back for long, so it waits without a read
    // time-out.
    bool unbounded = !record.non_blocking;
    return call<proto::RequestKind::DisplayPanes>(connection, std::move(record), unbounded);
}

ClientResult<proto::Response> source_file(Connection& connection, Record<proto::RequestKind::SourceFile> record) {
    // Replaces whatever the caller put there, with nothing if the directory is unknown.
    record.caller_cwd = current_directory_or_none();
    return call<proto::RequestKind::SourceFile>(connection, std::move(record), true);
}

ClientResult<proto::Response> if_shell(Connection& connection, Record<proto::RequestKind::IfShell> record) {
    record.caller_cwd = current_directory_or_none();
    return call<proto::RequestKind::IfShell>(connection, std::move(record), true);
}

namespace {
// Sends the working directory only when the path needs it: "/tmp/a" goes out without one, "a" with
// the current directory. A cwd set by the caller is discarded in both cases. An empty path counts
// as relative. If the directory cannot be read, the request is not sent, as the server would have
// nothing to resolve the path against.
template <proto::RequestKind K>
ClientResult<proto::Response> with_relative_cwd(Connection& connection, Record<K> record) {
    record.cwd.reset();
    if (!record.path.starts_with('/')) {
        auto cwd = current_directory();
        if (!cwd) return std::unexpected(ClientError::io(cwd.error()));
        record.cwd = std::move(*cwd);
    }
    return call<K>(connection, std::move(record), false);
}
}  // namespace

ClientResult<proto::Response> load_buffer(Connection& connection, Record<proto::RequestKind::LoadBuffer> record) {
    return with_relative_cwd<proto::RequestKind::LoadBuffer>(connection, std::move(record));
}

ClientResult<proto::Response> save_buffer(Connection& connection, Record<proto::RequestKind::SaveBuffer> record) {
    return with_relative_cwd<proto::RequestKind::SaveBuffer>(connection, std::move(record));
}

// With no_start set this only connects, and config goes unused. Either way the failure is wrapped
// in a StartError, from a ClientError in the first case and an AutoStartError in the second.
std::expected<Connection, StartError> start_server(const std::string& socket_path, bool no_start,
                                                   auto_start::AutoStartConfig config) {
    if (no_start) {
        auto connection = connect(socket_path);
        if (!connection) return std::unexpected(StartError(std::move(connection).error()));
        return std::move(*connection);
    }
    auto connection = auto_start::ensure_server_running_with_config(socket_path, std::move(config));
    if (!connection) return std::unexpected(StartError(std::move(connection).error()));
    return std::move(*connection);
}

// Takes the connection by value, so it is used up whatever the result. On an AttachSession
// response its socket passes into the upgrade. With another response the caller gets just that
// response, and the connection ends with this function.
ClientResult<AttachOutcome> begin_attach_with_target_spec(Connection connection,
                                                          Record<proto::RequestKind::AttachSessionExt2> record) {
    auto response = call<proto::RequestKind::AttachSessionExt2>(connection, std::move(record), false);
    if (!response) return std::unexpected(std::move(response).error());
    if (response->kind() != proto::ResponseKind::AttachSession) return AttachOutcome(std::move(*response));
    auto upgrade = Connection::into_attach_upgrade(std::move(connection), std::move(*response));
    if (!upgrade) return std::unexpected(std::move(upgrade).error());
    return AttachOutcome(std::move(*upgrade));
}

}  // namespace zenk::client::commands
