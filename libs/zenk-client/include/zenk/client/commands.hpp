// The request calls of the command line: one function per request it sends.
//
// Each wraps its record into one Request, performs one round trip and hands
// back the Response unchecked (an Error response is a response, not a
// failure); the caller decides whether the kind fits. Requests whose answer
// may take unbounded time (wait-for, run-shell, if-shell, source-file,
// a blocking display-panes) suspend the read time-out for that round trip.
//
// Same thread-safety as Connection. Includes every request record: include
// it only where requests are built.
#pragma once

#include <variant>

#include "zenk/client/auto_start.hpp"
#include "zenk/client/connection.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::client::commands {

template <proto::RequestKind K>
using Record = proto::RequestPayload<K>;

#define ZENK_CLIENT_CALL(name, Kind, unbounded) \
    ClientResult<proto::Response> name(Connection& connection, Record<proto::RequestKind::Kind> record);
#include "zenk/client/commands.def"
#undef ZENK_CLIENT_CALL

// The request kinds without a record.
ClientResult<proto::Response> kill_server(Connection& connection);
ClientResult<proto::Response> lock_server(Connection& connection);

// Swaps `pane` with its next (previous) pane: source and target both `pane`.
ClientResult<proto::Response> swap_pane_with_next(Connection& connection, proto::PaneTarget pane, bool detached,
                                                  bool preserve_zoom);
ClientResult<proto::Response> swap_pane_with_previous(Connection& connection, proto::PaneTarget pane, bool detached,
                                                      bool preserve_zoom);

// Splits the pane `target` names. A plain split (no command, no
// environment) is a SplitWindow request; one that carries a command or an
// environment is a SplitWindowExt with its further fields absent.
ClientResult<proto::Response> split_window_with_options(Connection& connection, proto::SplitWindowTarget target,
                                                        std::optional<proto::TextList> command,
                                                        std::optional<proto::TextList> environment,
                                                        proto::SplitDirection direction, bool before);

// The panes of a whole session (no window index).
ClientResult<proto::Response> list_panes(Connection& connection, proto::SessionName session,
                                         std::optional<std::string> format);

// Checks the mutation locally first (unknown name, scope, value): a failure
// is Protocol and nothing is sent.
ClientResult<proto::Response> set_option_by_name(Connection& connection,
                                                 Record<proto::RequestKind::SetOptionByName> record);

// Waits without a read time-out unless the record asks not to block.
ClientResult<proto::Response> display_panes(Connection& connection, Record<proto::RequestKind::DisplayPanes> record);

// The client's current directory goes into the record (absent when it
// cannot be determined); no read time-out.
ClientResult<proto::Response> source_file(Connection& connection, Record<proto::RequestKind::SourceFile> record);
ClientResult<proto::Response> if_shell(Connection& connection, Record<proto::RequestKind::IfShell> record);

// A relative path carries the current directory (failing with Io before
// anything is sent when it cannot be determined); an absolute one none.
ClientResult<proto::Response> load_buffer(Connection& connection, Record<proto::RequestKind::LoadBuffer> record);
ClientResult<proto::Response> save_buffer(Connection& connection, Record<proto::RequestKind::SaveBuffer> record);

// Opens a connection: only connects with `no_start`, else starts the server
// when none answers.
using StartError = std::variant<ClientError, auto_start::AutoStartError>;
std::expected<Connection, StartError> start_server(const std::string& socket_path, bool no_start,
                                                   auto_start::AutoStartConfig config);

// Consumes the connection: an AttachSession answer upgrades it to the attach
// stream; any other answer (an Error above all) comes back as a response and
// the socket is closed.
using AttachOutcome = std::variant<AttachSessionUpgrade, proto::Response>;
ClientResult<AttachOutcome> begin_attach_with_target_spec(Connection connection,
                                                          Record<proto::RequestKind::AttachSessionExt2> record);

}  // namespace zenk::client::commands
