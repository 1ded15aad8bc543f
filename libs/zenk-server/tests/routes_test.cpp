// Every request a client can send reaches a command, but for the two the
// dispatch answers itself: routed there, a kind would only ever be answered
// "not supported by this server yet". (A kind without any row in routes.def
// fails the build.)
#include <set>

#include <gtest/gtest.h>

#include "zenk/proto/request.hpp"

namespace zenk::server {
namespace {

using proto::RequestKind;

TEST(ServerRoutes, EveryRequestKindHasACommand) {
    const std::set<RequestKind> routed = {
#define ZENK_ROUTE(Kind, function, ...) RequestKind::Kind,
#include "requests/routes.def"
    };
    // Answered by the dispatch itself, before any command.
    const std::set<RequestKind> dispatched = {RequestKind::Handshake, RequestKind::ControlMode};
    for (std::uint32_t tag = 0; tag < proto::kRequestKindCount; ++tag) {
        const auto kind = static_cast<RequestKind>(tag);
        EXPECT_NE(routed.contains(kind), dispatched.contains(kind)) << proto::variant_name(kind);
    }
}

}  // namespace
}  // namespace zenk::server
