// The request runners: connect without starting a server, optionally
// resolve targets on that connection, send one request, check the reply
// against the command, print what it carries, close the connection.
//
// Each command contributes only its operation: given the open connection,
// it sends the request (plain) or resolves its targets first and then sends
// it (resolving). Blocking; the client's one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/client/connection.hpp"

namespace zenk::cli {

using ResolvedReply = std::expected<proto::Response, ExitFailure>;

// Checks the reply for success and prints the output it carries.
Outcome finish_command_success(proto::Response reply, std::string_view command);
// Writes the bytes to standard output; a closed pipe is no error.
Outcome write_command_output(const proto::CommandOutput& output);
Outcome write_output_bytes(proto::ByteView bytes);
// Every line followed by one newline; nothing for no lines.
Outcome write_lines_output(const std::vector<std::string>& lines);
// The reply's output (any kind, when `command` is read for its output),
// printed.
Outcome finish_payload_command(const proto::Response& reply, std::string_view command);

// The command text, sent as the standard input of `source-file -`.
Outcome run_queued_server_command(const std::string& socket_path, std::string_view command, std::string text);

template <class PlainOp>
Outcome run_command(const std::string& socket_path, std::string_view command, PlainOp op) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto reply = op(*connection);
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_command_success(std::move(*reply), command);
}

template <class ResolvingOp>
Outcome run_command_resolved(const std::string& socket_path, std::string_view command, ResolvingOp op) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    ResolvedReply reply = op(*connection);
    if (!reply) return std::unexpected(std::move(reply).error());
    return finish_command_success(std::move(*reply), command);
}

template <class PlainOp>
Outcome run_payload_command(const std::string& socket_path, std::string_view command, PlainOp op) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto reply = op(*connection);
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_payload_command(*reply, command);
}

template <class ResolvingOp>
Outcome run_payload_command_resolved(const std::string& socket_path, std::string_view command, ResolvingOp op) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    ResolvedReply reply = op(*connection);
    if (!reply) return std::unexpected(std::move(reply).error());
    return finish_payload_command(*reply, command);
}

// Sends a request built from `record` once resolution succeeded: a
// ClientError becomes ExitFailure::from_client.
template <class T>
ResolvedReply sent(client::ClientResult<T> reply) {
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return std::move(*reply);
}

// A list the request carries only when it has entries.
template <class T>
std::optional<T> unless_empty(T values) {
    if (values.empty()) return std::nullopt;
    return values;
}

}  // namespace zenk::cli
