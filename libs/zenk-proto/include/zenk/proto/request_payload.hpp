// The payload records of every request kind, and the kind→payload mapping.
//
// Include this where requests are built or read (clients, the server's
// handlers); code that only forwards requests or looks at their kind needs
// request.hpp alone. `visit(request, f)` calls
// `f(std::integral_constant<RequestKind, K>{}, payload)` for the request's
// kind: the dispatch switch generated from the request list. Instantiating
// it compiles one call per kind, so keep it to the few places that route
// every request (the server's handler table).
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/control.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/request_records_client.hpp"
#include "zenk/proto/request_records_keys.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/sdk_ids.hpp"

namespace zenk::proto {

// The payload of show-buffer, delete-buffer (a buffer name) and
// suspend-client (a client name).
using OptionalText = std::optional<std::string>;

#define ZENK_REQUEST(tag, Variant, text, Payload)          \
    template <>                                            \
    struct RequestPayloadOf<RequestKind::Variant> {        \
        using type = Payload;                              \
    };
#include "zenk/proto/request_list.def"

namespace detail {
// The one kind that carries payload type P, or nothing when none or several do.
template <class P>
constexpr std::optional<RequestKind> unique_request_kind() {
    int count = 0;
    RequestKind kind{};
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    if (std::is_same_v<P, Payload>) {             \
        ++count;                                  \
        kind = RequestKind::Variant;              \
    }
#include "zenk/proto/request_list.def"
    if (count != 1) return std::nullopt;
    return kind;
}
}  // namespace detail

template <class P>
Request Request::from(P payload) {
    constexpr auto kind = detail::unique_request_kind<P>();
    static_assert(kind.has_value(), "this payload type is carried by several request kinds (or none): use make<K>");
    return make<*kind>(std::move(payload));
}

template <class F>
decltype(auto) visit(const Request& request, F&& f) {
    switch (request.kind()) {
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    case RequestKind::Variant:                    \
        return f(std::integral_constant<RequestKind, RequestKind::Variant>{}, request.get<RequestKind::Variant>());
#include "zenk/proto/request_list.def"
    }
    detail::throw_wrong_request_kind(RequestKind::DetachClient, request.kind());
}

}  // namespace zenk::proto
