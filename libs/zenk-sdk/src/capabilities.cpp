// The capability check: negotiated once per connection on demand, then
// answered from the connection's cache.
#include <algorithm>

#include "handshake_errors.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;

namespace detail {

// `reason` ends the hint after the fixed advice, so it should read as a clause of its own.
Error handshake_upgrade_error(std::string_view reason) {
    return Error::unsupported(capabilities::kProtocolCapabilities,
                              "upgrade the zenk daemon to one that advertises `" +
                                  std::string(capabilities::kProtocolCapabilities) +
                                  "` before using SDK capability negotiation; " + std::string(reason));
}

// Recognises the two ways in which a server without the handshake shows itself, a refused command
// or an answer that does not decode, and turns both into the same upgrade hint. Other errors, such
// as a broken connection, come back unchanged.
Error normalize_handshake_error(Error error) {
    if (const auto* unsupported = error.get_if<Error::Unsupported>()) {
        // Both sides must come from the same spelling rule, hence `command_feature_id` and not a
        // literal.
        if (unsupported->feature == command_feature_id(kHandshakeCommand)) {
            return handshake_upgrade_error("daemon did not recognize the handshake request");
        }
    }
    if (const auto* protocol = error.get_if<Error::Protocol>()) {
        if (protocol->source.kind() == proto::ZenkError::Kind::Decode) {
            return handshake_upgrade_error(protocol->source.text());
        }
    }
    return error;
}

}  // namespace detail

namespace {

// Names match exactly, case included. The advertised list travels in the error so that its hint
// can show what the server does offer.
Result<void> ensure_capability(const std::vector<std::string>& advertised, std::string_view name) {
    if (std::find(advertised.begin(), advertised.end(), name) != advertised.end()) return {};
    return std::unexpected(Error::protocol(proto::ZenkError::unsupported_capability(name, advertised)));
}

// The request offers a range, but the answer must name exactly `kWireVersion`.
Result<void> ensure_selected_wire_version(std::uint32_t version) {
    if (version == proto::codec::kWireVersion) return {};
    return std::unexpected(Error::protocol(proto::ZenkError::unsupported_wire_version(
        version, proto::codec::kMinimumWireVersion, proto::codec::kMaximumWireVersion)));
}

proto::Request handshake_request() {
    return proto::Request::from(proto::HandshakeRequest{proto::codec::kMinimumWireVersion,
                                                        proto::codec::kMaximumWireVersion,
                                                        {std::string(capabilities::kProtocolCapabilities)}});
}

}  // namespace

namespace capabilities {

asio::awaitable<Result<Capabilities>> negotiated_capabilities(TransportClient client) {
    // Null means that nothing is negotiated yet, so a cached list answers without any traffic.
    if (auto cached = client.cached_capabilities()) co_return cached;
    // Not under any lock: concurrent first callers may each send a handshake,
    // and the first list stored wins.
    auto answer = co_await client.request(handshake_request());
    if (!answer) co_return std::unexpected(detail::normalize_handshake_error(std::move(answer).error()));
    const auto* handshake = answer->get_if<proto::ResponseKind::Handshake>();
    // A server's `Error` answer has already become a failure in `request`, so what is caught here
    // is a successful response of another kind.
    if (handshake == nullptr) {
        co_return std::unexpected(Error::protocol(proto::ZenkError::server(
            "zenk daemon sent `" + std::string(answer->command_name()) + "` response for `handshake` request")));
    }
    // Version and capability are both checked before anything is stored; a rejected handshake
    // therefore leaves the cache empty and the next caller negotiates again.
    if (auto ok = ensure_selected_wire_version(handshake->wire_version); !ok) co_return std::unexpected(ok.error());
    if (auto ok = ensure_capability(handshake->capabilities, kProtocolCapabilities); !ok) {
        co_return std::unexpected(ok.error());
    }
    // Returns what the cache holds, which is another caller's list if that one was stored first;
    // callers on one connection thus share a single list.
    co_return client.cache_capabilities(handshake->capabilities);
}

asio::awaitable<Result<void>> require(TransportClient client, std::vector<std::string> names) {
    // Negotiates even when `names` is empty, so success also means that the handshake worked. The
    // copied client shares the connection and its cache.
    auto advertised = co_await negotiated_capabilities(client);
    if (!advertised) co_return std::unexpected(std::move(advertised).error());
    for (const auto& name : names) {
        // Stops at the first missing name, so the order of `names` decides which one is reported.
        if (auto ok = ensure_capability(**advertised, name); !ok) co_return ok;
    }
    co_return Result<void>{};
}

}  // namespace capabilities

}  // namespace zenk::sdk
