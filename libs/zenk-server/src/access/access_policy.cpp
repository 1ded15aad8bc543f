/*
 * Decides what a peer's request becomes before it runs: passed on, rewritten, or answered with an
 * error. apply_access_policy returns read-write requests untouched; otherwise it turns the runtime
 * kind into a template argument through a switch generated from routes.def. read_only_form then
 * selects its branch at compile time from that kind's read_only rule.
 */
#include "access/access_policy.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "requests/request_traits.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

proto::ZenkError read_only_error() { return proto::ZenkError::server("client is read-only"); }

template <RequestKind K>
std::expected<proto::Request, proto::ZenkError> read_only_form(proto::Request request) {
    constexpr ReadOnlyPeer rule = route_traits(K).read_only;
    if constexpr (rule == ReadOnlyPeer::allowed || rule == ReadOnlyPeer::own_clients) {
        return request;
    } else if constexpr (rule == ReadOnlyPeer::refused) {
        return std::unexpected(read_only_error());
    } else if constexpr (rule == ReadOnlyPeer::when_printing) {
        // Printing only shows the pane; storing a buffer writes server state.
        if (request.get<K>().print) return request;
        return std::unexpected(read_only_error());
    } else if constexpr (rule == ReadOnlyPeer::when_listing) {
        if (request.get<K>().list) return request;
        return std::unexpected(read_only_error());
    } else {
        // A new ReadOnlyPeer value without a branch of its own stops the build here instead of
        // being handled as an attach.
        static_assert(rule == ReadOnlyPeer::as_read_only_attach);
        auto& attach = *request.get_if<K>();
        // Payloads with a read_only field are changed in place and keep their kind; the requires
        // test lets the same template compile for the payload that lacks it.
        if constexpr (requires { attach.read_only; }) {
            attach.read_only = true;
            return request;
        } else {
            // The plain attach names only its session.
            proto::AttachSessionExtRequest read_only;
            read_only.target = std::move(attach);
            read_only.read_only = true;
            return proto::Request::make<RequestKind::AttachSessionExt>(std::move(read_only));
        }
    }
}

}  // namespace

std::expected<proto::Request, proto::ZenkError> apply_access_policy(proto::Request request, AccessMode mode) {
    if (mode == AccessMode::ReadWrite) {
        return request;
    }
    switch (request.kind()) {
// Each row becomes one case, which makes the kind a constant that read_only_form can take.
#define ZENK_ANSWERED_BY_DISPATCH(Kind, ...) \
    case RequestKind::Kind: return read_only_form<RequestKind::Kind>(std::move(request));
#define ZENK_ROUTE(Kind, function, ...) ZENK_ANSWERED_BY_DISPATCH(Kind)
#include "requests/routes.def"
    }
    // A kind that got no case from the table ends here and is refused.
    return std::unexpected(read_only_error());
}

}  // namespace zenk::server
