// Queued client commands turned into the requests the command line sends:
// lock-client, list-clients, detach-client, server-access, switch-client,
// refresh-client and suspend-client.
//
// Flags are read as the command line reads them. lock-client and server-access read
// their flags from the front only; the others look at every word and refuse
// an unknown flag ("unsupported <command> flag: <word>") or a stray word
// ("unexpected argument '<word>' for <command>"). Nothing is checked against
// the server here: which clients and sessions exist is the handler's affair.
//
// Pure functions; safe from any thread.
#pragma once

#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "queue/command_tokens.hpp"

namespace zenk::server::queue {

proto::Result<proto::Request> parse_lock_client(CommandTokens tokens);
proto::Result<proto::Request> parse_list_clients(CommandTokens tokens);
proto::Result<proto::Request> parse_detach_client(CommandTokens tokens);
proto::Result<proto::Request> parse_server_access(CommandTokens tokens);
proto::Result<proto::Request> parse_switch_client(CommandTokens tokens);
proto::Result<proto::Request> parse_refresh_client(CommandTokens tokens);
proto::Result<proto::Request> parse_suspend_client(CommandTokens tokens);

}  // namespace zenk::server::queue
