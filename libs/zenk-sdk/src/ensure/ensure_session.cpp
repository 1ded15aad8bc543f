// EnsureSession: the builder, its `new-session` record, and reusing or
// creating the session as the policy says.
#include "handles/exchange.hpp"
#include "server_text_error.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/redaction.hpp"
#include "zenk/sdk/session.hpp"
#include "zenk/sdk/session_name.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;
using std::chrono::nanoseconds;

namespace {

// The builder's name, checked; absent for an unnamed builder.
Result<std::optional<proto::SessionName>> builder_name(const EnsureSession& builder) {
    // An unnamed builder is a success holding no name, so callers must test the Result first and
    // the optional inside it second.
    if (!builder.name()) return std::nullopt;
    auto name = session_name(*builder.name());
    if (!name) return std::unexpected(std::move(name).error());
    return std::move(*name);
}

// Masks the builder's environment entries in an error of the existence check before passing it up.
// A missing session is not an error here but `false`, and the caller decides what that means for
// its policy.
asio::awaitable<Result<bool>> has_session_redacted(const EnsureSession& builder, proto::SessionName name,
                                                   TransportClient transport) {
    auto exists = co_await session::has_session(std::move(name), std::move(transport));
    if (!exists) co_return std::unexpected(redact_builder_environment_error(exists.error(), builder));
    co_return *exists;
}

// What a policy branch hands back to ensure_with: the session's name and the flag that the Session
// handle is told about its origin.
struct Ensured {
    proto::SessionName name;
    bool created = false;
};

// create_session returns just a name, so `created` is inferred from the flag that was sent, not
// read from the answer: attach_if_exists false gives created = true, and true gives created =
// false.
asio::awaitable<Result<Ensured>> create(TransportClient transport, const EnsureSession& builder,
                                        bool attach_if_exists) {
    EnsureSession copy = builder;
    auto name = co_await ensure::create_session(std::move(transport), std::move(copy), attach_if_exists);
    if (!name) co_return std::unexpected(std::move(name).error());
    co_return Ensured{std::move(*name), !attach_if_exists};
}

// With a name, the result of the existence check becomes attach_if_exists. An existing session is
// thus requested with true and reported as not created, and a missing one with false and reported
// as created.
asio::awaitable<Result<Ensured>> create_or_reuse_session(TransportClient transport, const EnsureSession& builder,
                                                         std::optional<proto::SessionName> name) {
    // The server picks a fresh name: the session is always new.
    if (!name) {
        auto created = co_await create(std::move(transport), builder, true);
        // create() was called with attach_if_exists true and so reported false; the flag is
        // corrected here because this session is new.
        if (created) created->created = true;
        co_return created;
    }
    // The name can be moved away because create() takes it from the builder again, while the
    // transport is copied because the request below still needs it.
    auto exists = co_await has_session_redacted(builder, std::move(*name), transport);
    if (!exists) co_return std::unexpected(std::move(exists).error());
    co_return co_await create(std::move(transport), builder, *exists);
}

// This branch sends no `new-session` request. Without a name it fails before anything is sent, and
// a session that does not exist becomes a session_not_found protocol error instead of being
// created.
asio::awaitable<Result<Ensured>> reuse_session(TransportClient transport, const EnsureSession& builder,
                                               std::optional<proto::SessionName> name) {
    if (!name)
        co_return std::unexpected(
            detail::server_text_error("reuse-only ensure-session requires an explicit session name"));
    // The name is copied, since both the error text and the result below still read it.
    auto exists = co_await has_session_redacted(builder, *name, std::move(transport));
    if (!exists) co_return std::unexpected(std::move(exists).error());
    if (!*exists) co_return std::unexpected(Error::protocol(proto::ZenkError::session_not_found(name->str())));
    co_return Ensured{std::move(*name), false};
}

// Create skips the existence check and sends attach_if_exists false, which leaves a name already
// in use to the server's answer. The name passed in here serves the two reusing policies; create()
// derives its own from the builder.
asio::awaitable<Result<Ensured>> ensure_by_policy(TransportClient transport, const EnsureSession& builder,
                                                  std::optional<proto::SessionName> name) {
    switch (builder.policy()) {
        case EnsurePolicy::Create: co_return co_await create(std::move(transport), builder, false);
        case EnsurePolicy::ReuseOnly: co_return co_await reuse_session(std::move(transport), builder, std::move(name));
        case EnsurePolicy::CreateOrReuse: break;
    }
    co_return co_await create_or_reuse_session(std::move(transport), builder, std::move(name));
}

// Takes the builder and the Zenk object by value because an awaitable starts to run only when
// awaited, possibly after the caller's objects are gone. The helpers above take the builder by
// reference, which holds because this frame owns it and awaits each of them.
asio::awaitable<Result<Session>> ensure_with(EnsureSession builder, Zenk zenk) {
    // Checked before connecting, so an invalid name fails without opening a transport.
    auto name = builder_name(builder);
    if (!name) co_return std::unexpected(std::move(name).error());
    // The resolved timeout goes into the connect call. The Session built at the end is given
    // zenk.timeout() instead, so a timeout set on the builder does not become the handle's timeout
    // value.
    const auto timeout = builder.resolved_timeout(zenk);
    auto transport = co_await zenk.connect_resolved_transport_for_operation(timeout);
    if (!transport) co_return std::unexpected(std::move(transport).error());
    // Passes a copy of the transport, because the original moves into the Session afterwards.
    auto ensured = co_await ensure_by_policy(*transport, builder, std::move(*name));
    if (!ensured) co_return std::unexpected(std::move(ensured).error());
    co_return Session(std::move(ensured->name), std::move(*transport), zenk.endpoint(), zenk.timeout(), builder.tags(),
                      ensured->created);
}

}  // namespace

// Accepts any string; the name is checked when the request is built or ensure() runs, so a bad one
// shows up there as an error.
EnsureSession EnsureSession::named(std::string name) {
    EnsureSession builder;
    builder.name_ = std::move(name);
    return builder;
}

// Setting a command also makes create_session demand the process-command capability from the
// server. An empty vector still counts as a command.
EnsureSession& EnsureSession::argv(std::vector<std::string> args) {
    command_ = proto::ProcessCommand{proto::ProcessCommand::Argv{std::move(args)}};
    return *this;
}

EnsureSession& EnsureSession::working_directory(std::string directory) {
    working_directory_ = std::move(directory);
    return *this;
}

// Replaces the whole list instead of adding to it. The same entries are later the ones masked in
// error text.
EnsureSession& EnsureSession::environment(std::vector<std::string> entries) {
    environment_ = std::move(entries);
    return *this;
}

EnsureSession& EnsureSession::tags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
    return *this;
}

EnsureSession& EnsureSession::size(TerminalSize size) {
    size_ = size;
    return *this;
}

EnsureSession& EnsureSession::policy(EnsurePolicy policy) {
    policy_ = policy;
    return *this;
}

EnsureSession& EnsureSession::timeout(nanoseconds timeout) {
    timeout_ = timeout;
    return *this;
}

std::optional<nanoseconds> EnsureSession::resolved_timeout(const Zenk& zenk) const {
    return resolve_timeout(timeout_, zenk.timeout());
}

// Tags, policy and timeout are not part of the record: tags go straight to the Session handle, and
// the policy reaches the server just through the attach_if_exists argument.
Result<proto::NewSessionExtRequest> EnsureSession::to_new_session_request(bool attach_if_exists) const {
    auto name = builder_name(*this);
    if (!name) return std::unexpected(std::move(name).error());
    proto::NewSessionExtRequest request;
    request.session_name = std::move(*name);
    request.working_directory = working_directory_;
    request.detached = detached_;
    request.size = size_;
    request.environment = environment_;
    request.attach_if_exists = attach_if_exists;
    request.process_command = command_;
    return request;
}

asio::awaitable<Result<Session>> EnsureSession::ensure(const Zenk& zenk) const { return ensure_with(*this, zenk); }

asio::awaitable<Result<Session>> Zenk::ensure_session(const EnsureSession& builder) const {
    return builder.ensure(*this);
}

// With no environment set, or an empty one, there is nothing to mask and the error is returned as
// a copy.
Error redact_builder_environment_error(const Error& error, const EnsureSession& builder) {
    if (!builder.environment() || builder.environment()->empty()) return error;
    return redaction::redact_environment_error(error, *builder.environment());
}

namespace ensure {

// Builds the record, checks the capability if a command is set, then sends the request and returns
// the name from the answer. An unnamed builder learns its session's name this way.
asio::awaitable<Result<proto::SessionName>> create_session(TransportClient transport, EnsureSession builder,
                                                           bool attach_if_exists) {
    auto record = builder.to_new_session_request(attach_if_exists);
    if (!record) co_return std::unexpected(std::move(record).error());
    // This check has to come before the request, so that a failed check leaves no `new-session`
    // sent. It also has to come before the record is moved into the request below.
    if (record->process_command) {
        std::vector<std::string> names{std::string(capabilities::kProcessCommand)};
        auto supported = co_await capabilities::require(transport, std::move(names));
        if (!supported) co_return std::unexpected(redact_builder_environment_error(supported.error(), builder));
    }
    auto request = proto::Request::make<proto::RequestKind::NewSessionExt>(std::move(*record));
    auto answer = co_await transport.request(std::move(request));
    if (!answer) co_return std::unexpected(redact_builder_environment_error(answer.error(), builder));
    const auto* created = answer->get_if<proto::ResponseKind::NewSession>();
    if (created == nullptr) co_return std::unexpected(session::unexpected_response("new-session", *answer));
    // `created` points into `answer`, so the name is copied out before the answer is destroyed.
    co_return created->session_name;
}

}  // namespace ensure

}  // namespace zenk::sdk
