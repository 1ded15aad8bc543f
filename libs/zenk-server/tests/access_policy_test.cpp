/*
 * Checks how apply_access_policy decides about a client's request before it is carried out, given
 * the client's access mode. A request either comes back as a value, possibly rewritten, or as an
 * error whose text the client would see. Tests that only care about that verdict go through the
 * refusal helper, while tests that care about the resulting request call the policy directly and
 * inspect what it returned. The cases run from plain pass-through, over kinds allowed or refused
 * outright, to kinds judged by their contents and attaches that pass only in a changed form.
 */
#include "access/access_policy.hpp"

#include <gtest/gtest.h>

#include "server_access_request.hpp"
#include "session_names.hpp"

#include "zenk/proto/request_payload.hpp"

namespace zenk::server {
namespace {

using proto::Request;
using proto::RequestKind;

using session_names::sname;

// Folds both outcomes into one string, so a single comparison covers verdict and message. A
// request the policy rewrote also reads "allowed" here, so rewrites need a direct call.
std::string refusal(Request request, AccessMode mode = AccessMode::ReadOnly) {
    auto result = apply_access_policy(std::move(request), mode);
    return result ? std::string("allowed") : result.error().message();
}

TEST(AccessPolicy, ReadWritePassesEverythingUnchanged) {
    auto request = Request::make<RequestKind::KillSession>({});
    auto result = apply_access_policy(request, AccessMode::ReadWrite);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, request);
}

TEST(AccessPolicy, ReadOnlyPassesTheWhitelistAndRefusesTheRest) {
    EXPECT_EQ(refusal(Request::make<RequestKind::ListSessions>({})), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::HasSession>(sname("a"))), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::Handshake>({})), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::CancelSdkWait>({})), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::PaneSnapshotRef>({})), "allowed");
    // Resolving a target only reads; attach -t needs it.
    EXPECT_EQ(refusal(Request::make<RequestKind::ResolveTarget>({})), "allowed");
    // PaneSnapshot is refused although PaneSnapshotRef passes above, and ShowEnvironment is
    // refused although its name suggests a read: a new kind must be placed deliberately, not by
    // its name.
    const Request refused[] = {
        Request::make<RequestKind::NewSession>({}),      Request::make<RequestKind::KillSession>({}),
        Request::make<RequestKind::SendKeys>({}),
        Request::make<RequestKind::PaneSnapshot>({}),    Request::make<RequestKind::KillServer>({}),
        Request::make<RequestKind::PaneInput>({}),       Request::make<RequestKind::CreateSessionLease>({}),
        Request::make<RequestKind::ShowEnvironment>({}), Request::make<RequestKind::SetOption>({}),
    };
    for (const auto& request : refused) {
        EXPECT_EQ(refusal(request), "server error: client is read-only") << request.command_name();
    }
    // Denied gives the same read-only text as ReadOnly for this request, with no message of its
    // own.
    EXPECT_EQ(refusal(Request::make<RequestKind::KillServer>({}), AccessMode::Denied),
              "server error: client is read-only");
}

// The kind alone does not settle it: the two requests differ only in print, and that field flips
// the verdict.
TEST(AccessPolicy, ReadOnlyCaptureMayPrintButNotFillABuffer) {
    proto::CapturePaneRequest printing;
    printing.print = true;
    EXPECT_EQ(refusal(Request::make<RequestKind::CapturePane>(printing)), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::CapturePane>({})), "server error: client is read-only");
}

TEST(AccessPolicy, ReadOnlyServerAccessMayOnlyList) {
    EXPECT_EQ(refusal(Request::make<RequestKind::ServerAccess>(testing::access_request("l"))), "allowed");
    EXPECT_EQ(refusal(Request::make<RequestKind::ServerAccess>(testing::access_request("a", "x"))),
              "server error: client is read-only");
}

TEST(AccessPolicy, ReadOnlyAttachesBecomeReadOnlyAttaches) {
    auto plain = apply_access_policy(Request::make<RequestKind::AttachSession>(sname("work")), AccessMode::ReadOnly);
    ASSERT_TRUE(plain.has_value());
    // A plain attach has no field to carry the restriction, so the policy turns it into the
    // extended kind. get_if yields null for another kind, hence the assertion before the pointer
    // is used.
    const auto* ext = plain->get_if<RequestKind::AttachSessionExt>();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->target, sname("work"));
    EXPECT_TRUE(ext->read_only);
    // The conversion adds nothing but the restriction: the options a plain attach never had stay
    // off or unset.
    EXPECT_FALSE(ext->detach_other_clients);
    EXPECT_FALSE(ext->kill_other_clients);
    EXPECT_FALSE(ext->flags.has_value());

    // A request that is already extended keeps its kind and its other fields; only read_only is
    // switched on.
    proto::AttachSessionExtRequest extended;
    extended.detach_other_clients = true;
    auto kept = apply_access_policy(Request::make<RequestKind::AttachSessionExt>(extended), AccessMode::ReadOnly);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->get<RequestKind::AttachSessionExt>().read_only);
    EXPECT_TRUE(kept->get<RequestKind::AttachSessionExt>().detach_other_clients);

    // The second extended form has to be handled separately, and it must not be reduced to the
    // first, which would lose fields such as the working directory.
    proto::AttachSessionExt2Request second;
    second.working_directory = "/tmp";
    auto kept2 = apply_access_policy(Request::make<RequestKind::AttachSessionExt2>(second), AccessMode::ReadOnly);
    ASSERT_TRUE(kept2.has_value());
    EXPECT_TRUE(kept2->get<RequestKind::AttachSessionExt2>().read_only);
    EXPECT_EQ(kept2->get<RequestKind::AttachSessionExt2>().working_directory, "/tmp");
}

}  // namespace
}  // namespace zenk::server
