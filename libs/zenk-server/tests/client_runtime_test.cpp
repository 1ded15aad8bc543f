/*
 * Checks the helpers that describe and find running clients: flag texts, target resolution, a
 * requester's user and write permission, terminal and environment data taken from a client, sort
 * order words, and the resize on attach. Several tests fill one handler with attached and control
 * clients under chosen pids, while two call plain functions that need no handler. The receivers
 * returned by attach and control are held in locals to the end of the test, so the clients'
 * channels stay open. Guards on the state or a registry are dropped before an async helper runs on
 * the same handler.
 */
#include "clients/client_runtime.hpp"

#include <gtest/gtest.h>

#include "client_commands_support.hpp"
#include "zenk/os/identity.hpp"

namespace zenk::server {
namespace {

using testing::run_async;
using testing::session_named;

struct ClientRuntime : testing::ClientCommandsFixture {};

TEST_F(ClientRuntime, FlagTextsInTheirFixedOrder) {
    auto rx = attach(10, "work", 1000, ClientFlags(ClientFlags::kReadOnly | ClientFlags::kIgnoreSize));
    auto control_rx = control(20, std::nullopt);
    auto paused_rx = control(30, "work");
    std::string read_only, suspended, bare_control, paused;
    with_client(10, [&](ActiveAttach& client) {
        read_only = format_attached_client_flags(client);
        client.terminal.utf8 = true;
        read_only += " " + format_attached_client_flags(client);
        client.suspended = true;
        // Assigning a new set drops read-only and ignore-size. The expected text also loses
        // "focused" once the client is suspended, while UTF-8 stays from the step above.
        client.flags = ClientFlags(ClientFlags::kActivePane | ClientFlags::kNoDetachOnDestroy);
        suspended = format_attached_client_flags(client);
        return true;
    });
    {
        auto registry = handler.control_clients().try_lock();
        // Client 20 has no session. Its text lacks "attached", "focused" and, although utf8 is set
        // here, "UTF-8"; client 30, which is on "work", shows all three.
        ActiveControl& without = *(**registry).find_mut(20);
        without.terminal.utf8 = true;
        without.flags.no_output = true;
        bare_control = format_control_client_flags(without);
        ActiveControl& with = *(**registry).find_mut(30);
        with.terminal.utf8 = true;
        // Shown in whole seconds, rounded down: 1500 ms gives pause-after=1.
        with.flags.pause_after_ms = 1500;
        with.flags.wait_exit = true;
        paused = format_control_client_flags(with);
    }
    EXPECT_EQ(read_only, "attached,focused,ignore-size,read-only attached,focused,ignore-size,read-only,UTF-8");
    EXPECT_EQ(suspended, "attached,no-detach-on-destroy,active-pane,suspended,UTF-8");
    EXPECT_EQ(bare_control, "control-mode,no-output");
    EXPECT_EQ(paused, "attached,focused,control-mode,wait-exit,pause-after=1,UTF-8");
}

TEST_F(ClientRuntime, TargetClientResolution) {
    auto a = attach(10, "work");
    auto b = attach(11, "work");
    auto c = control(12, "work");
    struct Case {
        std::optional<std::string> target;
        std::uint32_t requester;
        std::optional<ManagedClient> expected;
        // Compared only when expected is empty, and then against the whole message.
        const char* error;
    };
    const ManagedClient first{ManagedClient::Kind::Attached, 10};
    const ManagedClient ctl{ManagedClient::Kind::Control, 12};
    // Both "=" forms give requester 10, and no target gives a registered requester itself. "+10:"
    // shows that a leading plus and a trailing colon are dropped before the pid is read; ":" is
    // left with an empty name, so its message ends after the colon. Requester 99 is not
    // registered, and with 10 and 11 both attached there is no single client to fall back on.
    const Case cases[] = {
        {"=", 10, first, ""},
        {"=:", 10, first, ""},
        {std::nullopt, 12, ctl, ""},
        {"10", 99, first, ""},
        {"+10:", 99, first, ""},
        {"12", 99, ctl, ""},
        {std::nullopt, 99, std::nullopt, "server error: switch-client requires an unambiguous attached client"},
        {":", 10, std::nullopt, "server error: can't find client: "},
        {"13", 10, std::nullopt, "server error: can't find client: 13"},
        {"/dev/pts/nothing", 10, std::nullopt, "server error: can't find client: /dev/pts/nothing"},
    };
    for (const Case& k : cases) {
        std::optional<std::string_view> target;
        // The view borrows from the string in the case, which outlives the call.
        if (k.target) target = *k.target;
        auto got = run_async(resolve_target_managed_client(handler, "switch-client", target, k.requester));
        if (k.expected) {
            ASSERT_TRUE(got) << k.target.value_or("(none)") << ": " << got.error().message();
            EXPECT_EQ(*got, *k.expected) << k.target.value_or("(none)");
        } else {
            ASSERT_FALSE(got) << k.target.value_or("(none)");
            EXPECT_EQ(got.error().message(), k.error);
        }
    }
    // Client 12 exists but is a control client, so this resolver refuses it rather than return its
    // pid. Without a target, as below, it settles on requester 11 even though 10 is attached too.
    auto refused = run_async(resolve_target_attach_client_pid(handler, "refresh-client", std::string_view("12"), 10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "server error: refresh-client requires an attached client");
    EXPECT_EQ(run_async(resolve_target_attach_client_pid(handler, "refresh-client", std::nullopt, 11)).value(), 11u);
}

TEST_F(ClientRuntime, RequesterUserAndWritePermission) {
    // Client 10 is held back by its flag and client 11 by its access mode; either is enough to
    // deny writing.
    auto own = attach(10, "work", 2000, ClientFlags(ClientFlags::kReadOnly));
    auto viewer = attach(11, "work", 2001, {}, AccessMode::ReadOnly);
    auto ctl = control(12, "work", 2002);
    EXPECT_EQ(run_async(requester_uid(handler, 10)), 2000u);
    EXPECT_EQ(run_async(requester_uid(handler, 12)), 2002u);
    // Pid 99 is in neither registry, so the answer falls back to the real user of the running
    // process.
    EXPECT_EQ(run_async(requester_uid(handler, 99)), os::IdentityResolver::current().real_user_id);
    EXPECT_FALSE(run_async(requester_can_write(handler, 10))) << "read-only flag";
    EXPECT_FALSE(run_async(requester_can_write(handler, 11))) << "read-only access";
    EXPECT_TRUE(run_async(requester_can_write(handler, 12)));
    EXPECT_TRUE(run_async(requester_can_write(handler, 99))) << "a plain command-line client";
}

TEST(ClientTerminalContext, TheEnvironmentRefinesWhatTheClientReported) {
    struct Case {
        const char* what;
        ClientEnvironment environment;
        proto::ClientTerminalContext reported;
        proto::ClientTerminalContext expected;
    };
    // An empty LC_ALL counts as unset and lets LANG decide; a filled one overrides it. ZENK in the
    // environment turns UTF-8 on even with LC_ALL=C, and a reported UTF-8 is not taken back.
    // WT_SESSION adds its features after the reported ones and turns UTF-8 on.
    const Case cases[] = {
        {"LANG with LC_ALL empty", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, {}, {{}, true}},
        {"LC_ALL wins", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}}, {}, {{}, false}},
        {"utf8 spelling", {{"LC_CTYPE", "de_DE.utf8"}}, {}, {{}, true}},
        {"inside a pane", {{"ZENK", "/tmp/s,1,0"}, {"LC_ALL", "C"}}, {}, {{}, true}},
        {"reported stays", {{"LC_ALL", "C"}}, {{"RGB"}, true}, {{"RGB"}, true}},
        {"windows terminal", {{"WT_SESSION", "x"}}, {{"Mouse"}, false}, {{"Mouse", "sync", "bpaste"}, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effective_client_terminal_context(&c.environment, c.reported), c.expected) << c.what;
    }
    const proto::ClientTerminalContext reported{{"sync"}, false};
    EXPECT_EQ(effective_client_terminal_context(nullptr, reported), reported);
}

// "key" and "title" are second words for Index and Name. Blank, unknown and absent input all give
// None, so a caller cannot tell a misspelt word from no word.
TEST(SessionSortOrderWords, TrimmedAndLowerCased) {
    EXPECT_EQ(parse_session_sort_order(" Activity "), SessionSortOrder::Activity);
    EXPECT_EQ(parse_session_sort_order("KEY"), SessionSortOrder::Index);
    EXPECT_EQ(parse_session_sort_order("title"), SessionSortOrder::Name);
    EXPECT_EQ(parse_session_sort_order("size"), SessionSortOrder::Size);
    EXPECT_EQ(parse_session_sort_order("  "), SessionSortOrder::None);
    EXPECT_EQ(parse_session_sort_order("bogus"), SessionSortOrder::None);
    EXPECT_EQ(parse_session_sort_order(std::nullopt), SessionSortOrder::None);
}

TEST_F(ClientRuntime, ClientEnvironmentReachesTheSessionThroughUpdateEnvironment) {
    add_session("work");
    auto state = handler.state().try_lock();
    ServerState& locked = **state;
    // Planted beforehand so that the last check proves a removal; without it, an empty result
    // could mean that the variable was never set.
    locked.environment.set(proto::ScopeSelector{session_named("work")}, "SSH_AUTH_SOCK", "/old");
    // Takes the locked state rather than the handler, so the caller holds the lock throughout the
    // update.
    update_environment_from_client(locked, session_named("work"), {{"DISPLAY", ":7"}, {"HOME", "/h"}});
    EXPECT_EQ(locked.environment.resolve(session_named("work"), "DISPLAY"), ":7");
    EXPECT_EQ(locked.environment.resolve(session_named("work"), "HOME"), std::nullopt) << "not in the list";
    EXPECT_EQ(locked.environment.resolve(session_named("work"), "SSH_AUTH_SOCK"), std::nullopt)
        << "a listed variable the client lacks is cleared";
}

TEST_F(ClientRuntime, ASessionFitsTheAttachingClient) {
    add_live_session("work", 80, 24);
    // A zero width, like no size at all, counts as success but changes nothing: the width stays 80
    // and last_attached stays unset.
    EXPECT_TRUE(run_async(resize_session_for_attach_client(handler, session_named("work"), TerminalSize{0, 50})));
    EXPECT_TRUE(run_async(resize_session_for_attach_client(handler, session_named("work"), std::nullopt)));
    {
        auto state = handler.state().try_lock();
        EXPECT_EQ((**state).sessions.session(session_named("work"))->window().width, 80);
        EXPECT_EQ((**state).sessions.session(session_named("work"))->last_attached, std::nullopt);
    }
    EXPECT_TRUE(run_async(resize_session_for_attach_client(handler, session_named("work"), TerminalSize{120, 40})));
    {
        auto state = handler.state().try_lock();
        const core::Session* session = (**state).sessions.session(session_named("work"));
        EXPECT_EQ(session->window().width, 120);
        EXPECT_NE(session->last_attached, std::nullopt);
    }
    // An unusable size is passed over in silence, but an unknown session is reported as an error.
    auto missing = run_async(resize_session_for_attach_client(handler, session_named("gone"), TerminalSize{120, 40}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), proto::ZenkError::session_not_found("gone"));
}

}  // namespace
}  // namespace zenk::server
