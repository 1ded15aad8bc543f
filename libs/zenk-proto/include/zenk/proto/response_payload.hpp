// The payload records of every response kind, and the kind→payload mapping.
//
// Include this where responses are built or read; code that only forwards
// responses or checks their kind needs response.hpp alone. `visit(response,
// f)` calls `f(std::integral_constant<ResponseKind, K>{}, payload)` for the
// response's kind; it compiles one call per kind, so keep it to the few
// places that handle every response.
#pragma once

#include <optional>
#include <type_traits>

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/proto/response_records.hpp"
#include "zenk/proto/response_records_sdk.hpp"

namespace zenk::proto {

#define ZENK_RESPONSE(tag, Variant, text, Payload)        \
    template <>                                           \
    struct ResponsePayloadOf<ResponseKind::Variant> {     \
        using type = Payload;                             \
    };
#include "zenk/proto/response_list.def"

namespace detail {
template <class P>
constexpr std::optional<ResponseKind> unique_response_kind() {
    int count = 0;
    ResponseKind kind{};
#define ZENK_RESPONSE(tag, Variant, text, Payload) \
    if (std::is_same_v<P, Payload>) {              \
        ++count;                                   \
        kind = ResponseKind::Variant;              \
    }
#include "zenk/proto/response_list.def"
    if (count != 1) return std::nullopt;
    return kind;
}
}  // namespace detail

template <class P>
Response Response::from(P payload) {
    constexpr auto kind = detail::unique_response_kind<P>();
    static_assert(kind.has_value(), "not a response record");
    return make<*kind>(std::move(payload));
}

template <class F>
decltype(auto) visit(const Response& response, F&& f) {
    switch (response.kind()) {
#define ZENK_RESPONSE(tag, Variant, text, Payload) \
    case ResponseKind::Variant:                    \
        return f(std::integral_constant<ResponseKind, ResponseKind::Variant>{}, response.get<ResponseKind::Variant>());
#include "zenk/proto/response_list.def"
    }
    detail::throw_wrong_response_kind(ResponseKind::DetachClient, response.kind());
}

}  // namespace zenk::proto
