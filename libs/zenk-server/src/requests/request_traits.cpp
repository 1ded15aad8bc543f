/*
 * Tells whether the answer to one concrete request may never come, by applying the waits rule of
 * its kind to its payload. A switch finds the kind at run time; the template instantiated for that
 * kind has its rule fixed at compile time.
 */
#include "requests/request_traits.hpp"

#include "zenk/proto/request_payload.hpp"

namespace zenk::server {

namespace {

using proto::RequestKind;

template <RequestKind K>
bool waits_for_ever(const proto::RequestPayload<K>& request) {
    // Being a constant of K, the rule discards the other branches, so a payload needs `mode`,
    // `background` or `copy_mode` only when its row names that rule.
    constexpr WaitsForEver rule = route_traits(K).waits;
    if constexpr (rule == WaitsForEver::never || rule == WaitsForEver::in_its_commands) {
        return false;
    } else if constexpr (rule == WaitsForEver::always) {
        return true;
    } else if constexpr (rule == WaitsForEver::while_blocked) {
        return request.mode == proto::WaitForMode::Wait || request.mode == proto::WaitForMode::Lock;
    } else if constexpr (rule == WaitsForEver::in_foreground) {
        return !request.background;
    } else {
        static_assert(rule == WaitsForEver::copy_mode_command);
        return request.copy_mode;
    }
}

}  // namespace

bool may_wait_for_ever(const proto::Request& request) {
    switch (request.kind()) {
#define ZENK_ANSWERED_BY_DISPATCH(Kind, ...) \
    case RequestKind::Kind: return waits_for_ever<RequestKind::Kind>(request.get<RequestKind::Kind>());
#define ZENK_ROUTE(Kind, function, ...) ZENK_ANSWERED_BY_DISPATCH(Kind)
#include "requests/routes.def"
    }
    return false;
}

}  // namespace zenk::server
