// EnsureSession and the session handle against the scripted fake server:
// the requests on the wire, what the handle says, and redaction.
#include <gtest/gtest.h>

#include "handle_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/sdk/redaction.hpp"
#include "zenk/sdk/session.hpp"

namespace zenk::sdk {
namespace {

using namespace testing;
using proto::RequestKind;

// The redaction cases below leak this entry in three ways: whole, by its name alone and by its
// value alone. Each must come back as a single marker.
const std::string kSecret = "SECRET_TOKEN=abcd1234";
const std::string kMarked(redaction::kMarker);

// Sets every option the create request test compares. Its argv is what makes ensure do a handshake
// for the command capability before it creates the session.
EnsureSession full_builder(std::string name) {
    auto builder = EnsureSession::named(std::move(name));
    builder.argv({"sh", "-c", "exec cat"})
        .working_directory("/work")
        .environment({kSecret})
        .size({100, 30})
        .tags({"corvane", "persistent-runner"});
    return builder;
}

// What an ensure gave: the handle's fields, or the error's text.
struct Outcome {
    // Stays "" on success. After a failure the other fields keep their defaults, so check this one
    // first.
    std::string error;
    std::string name;
    bool created = false;
    std::optional<std::vector<std::string>> tags;
};

// Runs one ensure and returns the requests the server saw. The outcome is filled through the
// reference while the script runs, so it is complete when this returns.
std::vector<proto::Request> ensure_against(std::vector<proto::Response> answers, const EnsureSession& builder,
                                           Outcome& outcome) {
    return run_scripted(std::move(answers), [&](Zenk zenk) -> asio::awaitable<void> {
        auto session = co_await builder.ensure(zenk);
        if (!session) {
            outcome.error = session.error().message();
            co_return;
        }
        outcome.name = session->name().str();
        outcome.created = session->created();
        outcome.tags = session->tags();
    });
}

// Gives null when the request is of another kind, so callers assert on the pointer before they
// read through it.
const proto::NewSessionExtRequest* new_session_of(const proto::Request& request) {
    return request.get_if<RequestKind::NewSessionExt>();
}

TEST(SdkEnsure, CreateOrReuseAsksFirstAndCreatesWithTheAnswer) {
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "exists" : "missing");
        Outcome outcome;
        // The fake server answers by position and not by kind, so this list must keep the order in
        // which ensure asks: has-session, handshake, new-session.
        auto seen =
            ensure_against({has_session_answer(exists), handshake_answer(1, kAllCapabilities), new_session_answer("w")},
                           full_builder("w"), outcome);
        // Asserted and not just expected, because the lines below index up to seen[2].
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], has_session_request("w"));
        EXPECT_TRUE(is_sdk_handshake(seen[1]));
        const auto* record = new_session_of(seen[2]);
        ASSERT_NE(record, nullptr);
        proto::NewSessionExtRequest want;
        want.session_name = *proto::SessionName::make("w");
        want.working_directory = "/work";
        want.detached = true;
        want.size = TerminalSize{100, 30};
        want.environment = std::vector<std::string>{kSecret};
        // Carries the has-session answer into the create request: an existing session asks to
        // attach, a missing one asks for a plain create.
        want.attach_if_exists = exists;
        want.process_command = proto::ProcessCommand{proto::ProcessCommand::Argv{{"sh", "-c", "exec cat"}}};
        EXPECT_EQ(*record, want);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.name, "w");
        // The same scripted new-session answer is used in both passes, so this flag can only come
        // from the earlier has-session answer.
        EXPECT_EQ(outcome.created, !exists);
        // The tags are absent from the expected request above, yet the handle reports them: they
        // come from the builder and not from the server.
        EXPECT_EQ(outcome.tags, (std::vector<std::string>{"corvane", "persistent-runner"}));
    }
}

TEST(SdkEnsure, RequestsOfEachPolicy) {
    struct Case {
        std::string name;
        EnsureSession builder;
        std::vector<proto::Response> answers;
        std::vector<RequestKind> kinds;
        // Empty when the policy should send no new-session request at all; the loop then skips the
        // checks on the last request.
        std::optional<bool> attach_if_exists;
        bool created;
    };
    const Case cases[] = {
        {"create",
         EnsureSession::named("w").policy(EnsurePolicy::Create),
         {new_session_answer("w")},
         {RequestKind::NewSessionExt},
         false,
         true},
        // The server picks the name, so the session is new.
        {"create or reuse without a name",
         EnsureSession::unnamed(),
         {new_session_answer("0")},
         {RequestKind::NewSessionExt},
         true,
         true},
        {"reuse only, existing",
         EnsureSession::named("w").policy(EnsurePolicy::ReuseOnly),
         {has_session_answer(true)},
         {RequestKind::HasSession},
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        // None of these builders sets argv, so no handshake appears in the expected kinds, unlike
        // in the test above.
        auto seen = ensure_against(c.answers, c.builder, outcome);
        EXPECT_EQ(outcome.error, "") << c.name;
        std::vector<RequestKind> kinds;
        for (const auto& request : seen) kinds.push_back(request.kind());
        EXPECT_EQ(kinds, c.kinds) << c.name;
        if (c.attach_if_exists) {
            ASSERT_NE(new_session_of(seen.back()), nullptr) << c.name;
            EXPECT_EQ(new_session_of(seen.back())->attach_if_exists, *c.attach_if_exists) << c.name;
            // Without argv no capability is checked and no command is sent.
            EXPECT_EQ(new_session_of(seen.back())->process_command, std::nullopt) << c.name;
        }
        EXPECT_EQ(outcome.created, c.created) << c.name;
        // The builders here never call tags, and the handle reports that as no value, which
        // differs from an empty list.
        EXPECT_EQ(outcome.tags, std::nullopt) << c.name;
    }
}

TEST(SdkEnsure, Refusals) {
    const std::string hint = "\nhint: " + std::string(kProtocolHint);
    struct Case {
        std::string name;
        EnsureSession builder;
        std::vector<proto::Response> answers;
        // Zero means the refusal is decided before anything is sent, as for the bad names and for
        // reuse-only without a name.
        std::size_t requests;
        std::string error;
    };
    const Case cases[] = {
        {"reuse only, missing",
         EnsureSession::named("w").policy(EnsurePolicy::ReuseOnly),
         {has_session_answer(false)},
         1,
         "zenk protocol error: session not found: w" + hint},
        {"reuse only without a name",
         EnsureSession::unnamed().policy(EnsurePolicy::ReuseOnly),
         {},
         0,
         "zenk protocol error: server error: reuse-only ensure-session requires an explicit session name" + hint},
        {"colon",
         EnsureSession::named("a:b"),
         {},
         0,
         "zenk protocol error: invalid session name: session names must not contain ':' or '.'" + hint},
        {"full stop",
         EnsureSession::named("a.b"),
         {},
         0,
         "zenk protocol error: invalid session name: session names must not contain ':' or '.'" + hint},
        {"empty",
         EnsureSession::named(""),
         {},
         0,
         "zenk protocol error: invalid session name: session names must be non-empty" + hint},
        {"duplicate on create",
         EnsureSession::named("w").policy(EnsurePolicy::Create),
         {error_answer(proto::ZenkError::duplicate_session("w"))},
         1,
         "zenk protocol error: duplicate session: w" + hint},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        // With no scripted answers the fake server still records one request before it hangs up,
        // so a request sent by mistake shows up as 1 where 0 is expected.
        auto seen = ensure_against(c.answers, c.builder, outcome);
        EXPECT_EQ(seen.size(), c.requests) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

// Errors of the capability check, of has-session and of new-session come
// back with the environment redacted; nothing follows a failed check.
TEST(SdkEnsure, ErrorsAreRedacted) {
    const std::string hint = "\nhint: " + std::string(kProtocolHint);
    struct Case {
        std::string name;
        std::vector<proto::Response> answers;
        std::size_t requests;
        std::string error;
    };
    // The first case hides the secret's value in a capability name, because the hint repeats the
    // list the daemon sent: "leak.abcd1234" must read "leak." and the marker. Two requests there
    // means that new-session was not sent after the failed check.
    const Case cases[] = {
        {"capability missing",
         {has_session_answer(false), handshake_answer(1, {"protocol.capabilities", "leak.abcd1234"})},
         2,
         "unsupported feature `sdk.process.command`\nhint: connect to a zenk daemon that advertises capability "
         "`sdk.process.command`; supported capabilities: protocol.capabilities, leak." +
             kMarked},
        {"has-session failed",
         {error_answer(proto::ZenkError::server("env " + kSecret))},
         1,
         "zenk protocol error: server error: env " + kMarked + hint},
        {"new-session failed",
         {has_session_answer(false), handshake_answer(1, kAllCapabilities),
          error_answer(proto::ZenkError::spawn_failed("SECRET_TOKEN rejected"))},
         3,
         "pane spawn failed: " + kMarked + " rejected"},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        // full_builder supplies the environment entry that tells the redaction what to look for;
        // the answers above only echo parts of it.
        auto seen = ensure_against(c.answers, full_builder("w"), outcome);
        EXPECT_EQ(seen.size(), c.requests) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

TEST(SdkEnsure, KillSendsKillSessionAndPaneSendsNothing) {
    std::string error = "(not run)";
    auto seen = run_scripted({kill_session_answer(), error_answer(proto::ZenkError::session_not_found("w"))},
                             [&](Zenk zenk) -> asio::awaitable<void> {
                                 Session session(*proto::SessionName::make("w"), *zenk.transport());
                                 // Built directly from a name and the transport, without an
                                 // ensure, so the script needs answers for the two kills only.
                                 Pane pane = session.pane(1, 2);
                                 EXPECT_EQ(pane.pane_ref(), (PaneRef{*proto::SessionName::make("w"), 1, 2}));
                                 auto killed = co_await session.kill();
                                 EXPECT_TRUE(killed) << killed.error().message();
                                 // The handle can still send after a kill. The second request gets
                                 // the scripted not-found answer, which reaches the caller as an
                                 // ordinary protocol error.
                                 auto again = co_await session.kill();
                                 error = again ? "(killed)" : again.error().message();
                             });
    // Two requests for two kills shows that making the pane handle sent nothing; a request from it
    // would have been recorded first and taken the first answer.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], proto::Request::from(proto::KillSessionRequest{*proto::SessionName::make("w"), false, false}));
    EXPECT_EQ(error, "zenk protocol error: session not found: w\nhint: " + std::string(kProtocolHint));
}

}  // namespace
}  // namespace zenk::sdk
