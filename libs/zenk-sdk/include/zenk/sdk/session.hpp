// Sessions: `EnsureSession`, the builder through which a program gets a
// named session it can rely on (reused when the server has it, otherwise
// created detached, running a given argument vector in a given directory
// with given environment entries and size), and `Session`, the handle it
// returns, which kills its session and hands out pane handles.
//
// An existing session is never killed or restarted: `CreateOrReuse` asks
// `has-session` and then sends `new-session` with attach-if-exists set to
// the answer, so a session that appeared or vanished in between is still
// handled right. The handle says whether this ensure created the session.
// Tags stay on the handle; the server never sees them. Every error that
// ensuring returns from the capability check, `has-session` or
// `new-session` has the environment entries redacted (redaction.hpp).
//
// Thread-safety: the builder is a plain value. A `Session` is a cheap value
// owning nothing on the server (dropping it leaves the session running);
// copies may be used from several threads at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/sdk/error.hpp"
#include "zenk/sdk/pane.hpp"
#include "zenk/sdk/transport.hpp"
#include "zenk/sdk/zenk.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::sdk {

enum class EnsurePolicy : std::uint8_t {
    Create,         // always ask the server to create it
    CreateOrReuse,  // reuse the named session when it exists, else create it
    ReuseOnly,      // only reuse; never create
};

class Session {
public:
    // A handle on the session `name` over `transport` (sends nothing).
    Session(proto::SessionName name, TransportClient transport, std::optional<ZenkEndpoint> endpoint = std::nullopt,
            std::optional<std::chrono::nanoseconds> timeout = std::nullopt,
            std::optional<std::vector<std::string>> tags = std::nullopt, bool created = false);

    const proto::SessionName& name() const { return name_; }
    // The tags given to `EnsureSession::tags` (absent when none were).
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    // True when the ensure that made this handle created the session.
    bool created() const { return created_; }
    const TransportClient& transport() const { return transport_; }
    const std::optional<ZenkEndpoint>& endpoint() const { return endpoint_; }
    const std::optional<std::chrono::nanoseconds>& timeout() const { return timeout_; }

    // Kills the session; the handle stays usable (later requests for the
    // session fail on the server).
    boost::asio::awaitable<Result<void>> kill() const;

    // The pane in a slot of this session, addressed by slot (sends nothing).
    Pane pane(std::uint32_t window_index, std::uint32_t pane_index) const;

private:
    proto::SessionName name_;
    TransportClient transport_;
    std::optional<ZenkEndpoint> endpoint_;
    std::optional<std::chrono::nanoseconds> timeout_;
    std::optional<std::vector<std::string>> tags_;
    bool created_ = false;
};

class EnsureSession {
public:
    // A builder for the session `name` (checked when it is used: not empty,
    // no ':' or '.'), detached, policy `CreateOrReuse`, nothing else set.
    static EnsureSession named(std::string name);
    // The same without a name: the server picks one, so it is always created.
    static EnsureSession unnamed() { return EnsureSession(); }

    // Each setter replaces the previous value wholly.
    EnsureSession& argv(std::vector<std::string> args);
    EnsureSession& working_directory(std::string directory);
    // Entries NAME=VALUE added to the process's environment.
    EnsureSession& environment(std::vector<std::string> entries);
    EnsureSession& tags(std::vector<std::string> tags);
    EnsureSession& size(TerminalSize size);
    EnsureSession& policy(EnsurePolicy policy);
    // The time-out of a connection made for this operation (a handle that has
    // one uses its own).
    EnsureSession& timeout(std::chrono::nanoseconds timeout);

    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::vector<std::string>>& environment() const { return environment_; }
    const std::optional<std::vector<std::string>>& tags() const { return tags_; }
    EnsurePolicy policy() const { return policy_; }

    // `resolve_timeout` of the builder's time-out, then the handle's.
    std::optional<std::chrono::nanoseconds> resolved_timeout(const Zenk& zenk) const;

    // The `new-session` record; fails only for a bad name.
    Result<proto::NewSessionExtRequest> to_new_session_request(bool attach_if_exists) const;

    // Reuses or creates the session as the policy says and returns its handle
    // on the connection of `zenk` (a new one when it has none).
    boost::asio::awaitable<Result<Session>> ensure(const Zenk& zenk) const;

private:
    std::optional<std::string> name_;
    std::optional<std::string> working_directory_;
    std::optional<proto::ProcessCommand> command_;
    std::optional<std::vector<std::string>> environment_;
    std::optional<std::vector<std::string>> tags_;
    std::optional<std::chrono::nanoseconds> timeout_;
    std::optional<TerminalSize> size_;
    bool detached_ = true;
    EnsurePolicy policy_ = EnsurePolicy::CreateOrReuse;
};

// `error` with the builder's environment entries redacted (unchanged when
// it has none).
Error redact_builder_environment_error(const Error& error, const EnsureSession& builder);

namespace ensure {

// Sends the builder's `new-session` (requiring "sdk.process.command" first
// when it carries an argument vector) and returns the name the server
// answered with. Errors of the check and the exchange are redacted.
boost::asio::awaitable<Result<proto::SessionName>> create_session(TransportClient transport, EnsureSession builder,
                                                                  bool attach_if_exists);

}  // namespace ensure

namespace session {

// Whether the server has the session `name`.
boost::asio::awaitable<Result<bool>> has_session(proto::SessionName name, TransportClient transport);

// The `Protocol` error "zenk daemon sent `{answer}` response for `{request}`
// request", for an answer of an unexpected variant.
Error unexpected_response(std::string_view request_command, const proto::Response& response);

}  // namespace session

}  // namespace zenk::sdk
