// Ids of the client library's pane-output subscriptions and output waits.
//
// `PaneOutputSubscriptionId` names one subscription that the server handed
// out; `SdkWaitId` names one output wait within the client-library instance
// that owns it. Each is an unsigned 64-bit number on the wire, a
// zenk::StrongId of its own so that the two are never mixed up. Plain
// values; safe to copy and share between threads.
#pragma once

#include <cstdint>

#include "zenk/types/strong_id.hpp"

namespace zenk::proto {

struct PaneOutputSubscriptionIdTag;
struct SdkWaitIdTag;

using PaneOutputSubscriptionId = StrongId<PaneOutputSubscriptionIdTag, std::uint64_t>;
using SdkWaitId = StrongId<SdkWaitIdTag, std::uint64_t>;

}  // namespace zenk::proto
