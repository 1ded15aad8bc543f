// attach-session: the session chosen and prepared, the upgrade of a new
// client, and the move of a requester that is already a client.
#include <gtest/gtest.h>

#include "client_commands_support.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "handling/commands.hpp"
#include "handling/dispatch.hpp"
#include "hooks/hook_runtime.hpp"
#include "handling/client_attach.hpp"

namespace zenk::server {
namespace {

using proto::ResponseKind;
using testing::run_async;
using testing::session_named;

// The kill test also uses kAttachOther + 1, which is 4190103, so that value must stay free here.
constexpr std::uint32_t kAttachClient = 4190101, kAttachOther = 4190102, kAttachCtl = 4190109;

// Gives "ok" for every response that is not an error, so a test that cares about the kind of
// answer has to check it separately.
std::string attach_error_text(const HandleOutcome& outcome) {
    if (const auto* error = outcome.response.get_if<ResponseKind::Error>()) return error->error.message();
    return "ok";
}

struct AttachSession : testing::ClientCommandsFixture {
    HookRuntime hooks;

    // The default requester is a new client unless the test attached kAttachClient first; that
    // decides between an upgrade and a move.
    HandleOutcome attach_request(proto::AttachSessionExt2Request request, std::uint32_t requester = kAttachClient) {
        const RequestOrigin origin{requester, 0, hooks};
        return run_async(commands::attach_session_ext2(handler, std::move(request), origin));
    }
    // Name and error text come back as one string, so both outcomes compare the same way.
    std::string preferred() {
        auto chosen = run_async(preferred_session_name(handler));
        return chosen ? chosen->str() : chosen.error().message();
    }
    // The lock is tried once and let go on return, so call this only between requests and for a
    // session that exists.
    core::Session& session(const char* name) {
        return *(**handler.state().try_lock()).sessions.session_mut(session_named(name));
    }
};

// Each step changes one fact and shows which rule outranks which: a running pane program, then
// having no active client, then the later activity.
TEST_F(AttachSession, ThePreferredSession) {
    EXPECT_EQ(preferred(), "server error: no sessions");
    add_session("busy");
    add_session("idle");
    session("busy").activity = 50;
    session("idle").activity = 10;
    EXPECT_EQ(preferred(), "busy") << "never attached: the later activity";
    // Busy still has the later activity, 50 against 10, yet loses because it now has a client.
    auto rx = attach(kAttachOther, "busy");
    EXPECT_EQ(preferred(), "idle") << "an unattached session first";
    with_client(kAttachOther, [](ActiveAttach& client) { return client.suspended = true; });
    EXPECT_EQ(preferred(), "busy") << "a suspended client does not count";

    add_live_session("running");
    EXPECT_EQ(preferred(), "running") << "a pane program that runs wins";

    // Busy and idle are made equal in activity and creation time, and running gets an attach time.
    // Running must still come first.
    session("busy").activity = 10;
    session("busy").created = session("idle").created;
    session("busy").last_attached.reset();
    session("running").last_attached = 5;
    EXPECT_EQ(preferred(), "running");
}

// The read_only field brings two bits, read-only and ignore-size, and the flag text brings the
// third. The bits are compared whole, so an extra flag would fail too.
TEST_F(AttachSession, ANewClientGetsTheUpgradeWithItsFlags) {
    add_live_session("work");
    proto::AttachSessionExt2Request request;
    request.target = session_named("work");
    request.read_only = true;
    request.flags = proto::TextList{"active-pane"};
    request.client_size = TerminalSize{100, 40};
    HandleOutcome outcome = attach_request(request);
    ASSERT_EQ(attach_error_text(outcome), "ok");
    EXPECT_EQ(outcome.response.get_if<ResponseKind::AttachSession>()->session_name, session_named("work"));
    ASSERT_TRUE(outcome.attach);
    EXPECT_EQ(outcome.attach->flags.bits(),
              ClientFlags::kReadOnly | ClientFlags::kIgnoreSize | ClientFlags::kActivePane);
    EXPECT_EQ(session("work").window().width, 100) << "the session fits the client";
}

// The list starts with a valid flag, so the error comes from its second word. The working
// directory would be stored as cwd if the session were changed before the flags were parsed.
TEST_F(AttachSession, AnUnknownFlagFailsBeforeTheSessionIsTouched) {
    add_live_session("work");
    proto::AttachSessionExt2Request request;
    request.target = session_named("work");
    request.flags = proto::TextList{"read-only,bogus"};
    request.working_directory = "/nowhere";
    HandleOutcome outcome = attach_request(request);
    EXPECT_EQ(attach_error_text(outcome), "server error: unknown client flag: bogus");
    EXPECT_FALSE(outcome.attach);
    EXPECT_EQ(session("work").cwd, std::nullopt);
}

// The template is expanded for the session it is stored in, so #{session_name} gives "work". An
// empty template clears the directory instead of storing an empty one.
TEST_F(AttachSession, TheWorkingDirectoryIsAFormat) {
    add_session("work");
    ASSERT_TRUE(run_async(update_session_cwd_from_template(handler, session_named("work"), "/srv/#{session_name}")));
    EXPECT_EQ(session("work").cwd, "/srv/work");
    ASSERT_TRUE(run_async(update_session_cwd_from_template(handler, session_named("work"), "")));
    EXPECT_EQ(session("work").cwd, std::nullopt);
    auto missing = run_async(update_session_cwd_from_template(handler, session_named("gone"), "/x"));
    EXPECT_EQ(missing.error().message(), "session not found: gone");
}

// Three kinds of client start on session a: one with a flag of its own, one admitted read-only and
// one control client. The same request to b is then sent for each.
TEST_F(AttachSession, ARequesterThatIsAClientIsMoved) {
    add_live_session("a");
    add_live_session("b");
    auto rx = attach(kAttachClient, "a", 1000, ClientFlags(ClientFlags::kActivePane));
    auto viewer = attach(kAttachOther, "a", 1000, {}, AccessMode::ReadOnly);
    auto ctl = control(kAttachCtl, "a");

    proto::AttachSessionExt2Request to_b;
    to_b.target = session_named("b");
    HandleOutcome moved = attach_request(to_b, kAttachClient);
    ASSERT_EQ(attach_error_text(moved), "ok");
    // No upgrade is handed out, since the requester already has its attach; the answer is a
    // SwitchClient response.
    EXPECT_FALSE(moved.attach);
    EXPECT_EQ(moved.response.get_if<ResponseKind::SwitchClient>()->session_name, session_named("b"));
    EXPECT_EQ(with_client(kAttachClient, [](ActiveAttach& client) { return client.flags.bits(); }), 0)
        << "the flags become exactly the request's";
    // The request asks for no flags, as before, but here the result is not 0: the access mode
    // given at attach adds its two bits again.
    ASSERT_EQ(attach_error_text(attach_request(to_b, kAttachOther)), "ok");
    EXPECT_EQ(with_client(kAttachOther, [](ActiveAttach& client) { return client.flags.bits(); }),
              ClientFlags::kReadOnly | ClientFlags::kIgnoreSize)
        << "a client admitted read-only stays read-only";

    // A control client is refused only for the flags; the plain request after it succeeds.
    proto::AttachSessionExt2Request read_only = to_b;
    read_only.read_only = true;
    EXPECT_EQ(attach_error_text(attach_request(read_only, kAttachCtl)),
              "server error: attach-session client flags are not available for control clients");
    ASSERT_EQ(attach_error_text(attach_request(to_b, kAttachCtl)), "ok");
    auto changed = ctl.try_recv();
    // Session a, left by the other clients, was fitted to the viewer on it
    // meanwhile, which the control client there was told of.
    while (changed && changed->kind == ControlServerEvent::Kind::Refresh) changed = ctl.try_recv();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, ControlServerEvent::Kind::SessionChanged);
}

TEST_F(AttachSession, DetachingAndKillingTheOtherClients) {
    add_live_session("work");
    auto a = attach(kAttachOther, "work");
    auto b = attach(kAttachOther + 1, "work");
    proto::AttachSessionExt2Request request;
    request.target = session_named("work");
    // The requester is not attached itself, so both clients on the session count as others.
    // DetachKill has to be the first message waiting for each when the request returns.
    request.kill_other_clients = true;  // -x alone also detaches
    ASSERT_EQ(attach_error_text(attach_request(request)), "ok");
    EXPECT_EQ(a.try_recv()->kind, AttachControl::Kind::DetachKill);
    EXPECT_EQ(b.try_recv()->kind, AttachControl::Kind::DetachKill);
}

}  // namespace
}  // namespace zenk::server
