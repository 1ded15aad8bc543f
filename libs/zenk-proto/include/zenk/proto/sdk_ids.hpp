// Ids of the client library's pane-output subscriptions and output waits.
//
// `PaneOutputSubscriptionId` names one subscription that the server handed
// out; `SdkWaitId` names one output wait within the client-library instance
// that owns it. Each is an unsigned 64-bit number on the wire, wrapped in its
// own type so that the two are never mixed up. Plain values; safe to copy and
// share between threads.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>

#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {

struct PaneOutputSubscriptionId {
    std::uint64_t value = 0;
    ZENK_WIRE_FIELDS(value)
    friend constexpr auto operator<=>(const PaneOutputSubscriptionId&, const PaneOutputSubscriptionId&) = default;
};

struct SdkWaitId {
    std::uint64_t value = 0;
    ZENK_WIRE_FIELDS(value)
    friend constexpr auto operator<=>(const SdkWaitId&, const SdkWaitId&) = default;
};

}  // namespace zenk::proto

template <>
struct std::hash<zenk::proto::PaneOutputSubscriptionId> {
    std::size_t operator()(zenk::proto::PaneOutputSubscriptionId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
template <>
struct std::hash<zenk::proto::SdkWaitId> {
    std::size_t operator()(zenk::proto::SdkWaitId id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
