/*
 * Sends one request and narrows the answer to the one kind the operation expects, so that handle
 * code deals with a single success case. exchange_ok builds on exchange and drops the answer.
 */
#include "handles/exchange.hpp"

#include "zenk/sdk/session.hpp"

namespace zenk::sdk::detail {

namespace asio = boost::asio;

asio::awaitable<Result<proto::Response>> exchange(TransportClient transport, proto::Request request,
                                                  proto::ResponseKind accepted, std::string_view command) {
    auto answer = co_await transport.request(std::move(request));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    // Callers rely on this test: after a success they read the payload with get<kind>() and do not
    // look at the kind again.
    if (answer->kind() != accepted) co_return std::unexpected(session::unexpected_response(command, *answer));
    co_return std::move(*answer);
}

asio::awaitable<Result<void>> exchange_ok(TransportClient transport, proto::Request request,
                                          proto::ResponseKind accepted, std::string_view command) {
    auto answer = co_await exchange(std::move(transport), std::move(request), accepted, command);
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<void>{};
}

asio::awaitable<Result<void>> require_pane_by_id(TransportClient transport) {
    std::vector<std::string> names{std::string(capabilities::kPaneById)};
    co_return co_await capabilities::require(std::move(transport), std::move(names));
}

}  // namespace zenk::sdk::detail
