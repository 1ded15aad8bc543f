// The session handle: killing its session, handing out pane handles, and
// the existence check.
#include "zenk/sdk/session.hpp"

#include "handles/exchange.hpp"
#include "server_text_error.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;

Session::Session(proto::SessionName name, TransportClient transport, std::optional<ZenkEndpoint> endpoint,
                 std::optional<std::chrono::nanoseconds> timeout, std::optional<std::vector<std::string>> tags,
                 bool created)
    : name_(std::move(name)),
      transport_(std::move(transport)),
      endpoint_(std::move(endpoint)),
      timeout_(timeout),
      tags_(std::move(tags)),
      created_(created) {}

asio::awaitable<Result<void>> Session::kill() const {
    // The request is built as soon as `kill` is called, with its own copy of the name. Sending
    // waits until the returned awaitable is awaited, so dropping that awaitable leaves the session
    // running.
    auto request = proto::Request::from(proto::KillSessionRequest{name_, false, false});
    return detail::exchange_ok(transport_, std::move(request), proto::ResponseKind::KillSession, "kill-session");
}

// Sends nothing, so the slot need not exist: a missing pane shows only when the handle is used.
// The pane takes over this session's transport, endpoint and timeout.
Pane Session::pane(std::uint32_t window_index, std::uint32_t pane_index) const {
    return Pane(PaneRef{name_, window_index, pane_index}, transport_, endpoint_, timeout_);
}

namespace session {

// A `kill-session` answer to `has-session` reads "zenk daemon sent `kill-session` response for
// `has-session` request".
Error unexpected_response(std::string_view request_command, const proto::Response& response) {
    return detail::server_text_error("zenk daemon sent `" + std::string(response.command_name()) + "` response for `" +
                                     std::string(request_command) + "` request");
}

// Both parameters are taken by value because the coroutine starts only when awaited, when a
// caller's temporaries may be gone.
asio::awaitable<Result<bool>> has_session(proto::SessionName name, TransportClient transport) {
    auto request = proto::Request::make<proto::RequestKind::HasSession>(std::move(name));
    auto answer = co_await detail::exchange(std::move(transport), std::move(request), proto::ResponseKind::HasSession,
                                            "has-session");
    if (!answer) co_return std::unexpected(std::move(answer).error());
    // A session the server reports as absent is a successful `false`; an error means the question
    // itself went unanswered.
    co_return answer->get<proto::ResponseKind::HasSession>().exists;
}

}  // namespace session

}  // namespace zenk::sdk
