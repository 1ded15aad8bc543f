/*
 * Checks how session names, scopes and whole requests are turned into one concrete pane, and which
 * error comes back when a part of the target does not exist. The tests that need sessions fill a
 * local ServerState through add_session and compare with targets built by pane(). The last test
 * runs the resolve-target command through a ServerContext instead, where the state sits behind an
 * asynchronous lock. Several sessions start at a window index other than 0, so an expected result
 * shows that the real active window was found and not a default.
 */
#include "state/target_support.hpp"

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "session_names.hpp"
#include "run_command.hpp"

namespace zenk::server {
namespace {

using namespace target_support;
using namespace handler_support;

using session_names::sname;
// Only builds the value and looks nothing up, so it can also name panes that do not exist, as "x"
// and "z" do below.
proto::Target pane(const char* session, std::uint32_t window, std::uint32_t index) {
    return proto::Target{proto::PaneTarget{sname(session), window, index}};
}

// `base_index` becomes the index of the session's first window: with 1, the only pane is window 1,
// pane 0.
void add_session(ServerState& state, const char* name, std::uint32_t base_index = 0) {
    ASSERT_TRUE(state.sessions.create_session_with_base_index(sname(name), TerminalSize{80, 24}, base_index));
}

TEST(TargetSupport, WhichTextsNeedTheCurrentSession) {
    // None of these has a session part: "1.2" is read as window and pane, and ":2" leaves the
    // place before the colon empty.
    for (const char* text : {"", ".", ":", ":2", ":+", "+", "-1", "1.2", ".0"}) {
        EXPECT_TRUE(unresolved_target_needs_current_session(text)) << text;
    }
    // A session name, an id starting with `$`, `@` or `%`, a braced word and the `=` form all
    // stand without a current session.
    for (const char* text : {"work", "work:2", "work:2.1", "$3", "@7", "%12", "{current}", "=work"}) {
        EXPECT_FALSE(unresolved_target_needs_current_session(text)) << text;
    }
}

TEST(TargetSupport, TargetsOfSessionsWindowsAndScopes) {
    ServerState state;
    add_session(state, "work", 1);
    EXPECT_EQ(active_session_target(state.sessions, sname("work")), pane("work", 1, 0));
    EXPECT_EQ(active_session_target(state.sessions, sname("gone")), std::nullopt);
    EXPECT_EQ(active_window_target(state.sessions, {sname("work"), 1}), pane("work", 1, 0));
    EXPECT_EQ(active_window_target(state.sessions, {sname("work"), 9}), std::nullopt);

    // A global scope points at no session, so there is no pane to give, even though "work" exists.
    EXPECT_EQ(target_for_scope_selector(state, {proto::ScopeSelector::Global{}}), std::nullopt);
    EXPECT_EQ(target_for_scope_selector(state, {sname("work")}), pane("work", 1, 0));
    // A pane scope is taken as it is, not looked up.
    EXPECT_EQ(target_for_scope_selector(state, {proto::PaneTarget{sname("x"), 4, 4}}), pane("x", 4, 4));
    EXPECT_EQ(target_for_option_scope(state, {proto::OptionScopeSelector::WindowGlobal{}}), std::nullopt);
    EXPECT_EQ(target_for_option_scope(state, {proto::WindowTarget{sname("work"), 1}}), pane("work", 1, 0));

    // The scope is as narrow as the target: a pane stays a pane, and a bare session is not widened
    // to its active pane.
    EXPECT_EQ(target_to_scope(pane("work", 1, 0)), (proto::ScopeSelector{proto::PaneTarget{sname("work"), 1, 0}}));
    EXPECT_EQ(target_to_scope(proto::Target{sname("work")}), (proto::ScopeSelector{sname("work")}));
}

TEST(TargetSupport, FallbackIsTheGivenSessionElseTheFirstByName) {
    ServerState state;
    EXPECT_EQ(fallback_current_target(state, std::nullopt), std::nullopt);
    // "beta" is created before "alpha", so a fallback by order of creation would give a different
    // answer from one by name.
    add_session(state, "beta");
    add_session(state, "alpha");
    EXPECT_EQ(fallback_current_target(state, std::nullopt), pane("alpha", 0, 0));
    EXPECT_EQ(fallback_current_target(state, sname("beta")), pane("beta", 0, 0));
    // A given session that does not exist is no error; the choice falls through to the first by
    // name.
    EXPECT_EQ(fallback_current_target(state, sname("gone")), pane("alpha", 0, 0));
    // Only the first session is tried.
    state.sessions.session_mut(sname("alpha"))->windows.clear();
    EXPECT_EQ(fallback_current_target(state, std::nullopt), std::nullopt);
}

TEST(TargetSupport, SessionLookups) {
    ServerState state;
    add_session(state, "work");
    auto found = resolve_session_lookup(state.sessions, "has-session", sname("work"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, sname("work"));
    // The result has two levels: the outer one holds a value because the lookup itself worked, and
    // the inner one is empty because no such session exists. resolve_existing_session_target turns
    // that same absence into an error.
    auto absent = resolve_session_lookup(state.sessions, "has-session", sname("play"));
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);
    auto missing = resolve_existing_session_target(state.sessions, "kill-session", sname("play"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "session not found: play");
}

TEST(TargetSupport, ScopeChecksReportTheOutermostMissingPart) {
    ServerState state;
    add_session(state, "work", 1);
    auto failure = [&](proto::ScopeSelector scope) {
        auto checked = ensure_scope_session_exists(state, scope);
        return checked ? std::string("ok") : checked.error().message();
    };
    EXPECT_EQ(failure({proto::ScopeSelector::Global{}}), "ok");
    EXPECT_EQ(failure({sname("work")}), "ok");
    EXPECT_EQ(failure({sname("gone")}), "session not found: gone");
    // Session, window and pane are all missing here, and only the session is reported. With an
    // existing session, the next check reports window 9 and leaves pane 5 out of the message.
    EXPECT_EQ(failure({proto::PaneTarget{sname("gone"), 9, 5}}), "session not found: gone");
    EXPECT_EQ(failure({proto::PaneTarget{sname("work"), 9, 5}}),
              "invalid target 'work:9': window index does not exist in session");
    EXPECT_EQ(failure({proto::PaneTarget{sname("work"), 1, 5}}),
              "invalid target 'work:1.5': pane index does not exist in session");
    EXPECT_EQ(failure({proto::PaneTarget{sname("work"), 1, 0}}), "ok");

    // The server-wide scope names neither a session nor a window, so there is nothing that could
    // be missing.
    EXPECT_TRUE(ensure_option_scope_exists(state, {proto::OptionScopeSelector::ServerGlobal{}}).has_value());
    EXPECT_EQ(ensure_option_scope_exists(state, {proto::WindowTarget{sname("work"), 2}}).error().message(),
              "invalid target 'work:2': window index does not exist in session");
    EXPECT_EQ(attached_client_required("refresh-client").message(),
              "server error: refresh-client requires an attached client");
}

// The two base indexes tell the sessions apart in the results: "a" resolves to window 1 and "b" to
// window 2. The error answer carries no target, so it lets the request or the fallback decide.
TEST(TargetSupport, RequestHookTargetComesFromTheAnswerThenTheRequestThenTheFallback) {
    ServerState state;
    add_session(state, "a", 1);
    add_session(state, "b", 2);
    const auto error = proto::Response::from(proto::ErrorResponse{proto::ZenkError::server("no")});

    proto::KillSessionRequest kill;
    kill.target = sname("b");
    const auto kill_b = proto::Request::make<proto::RequestKind::KillSession>(kill);
    EXPECT_EQ(target_for_request_response(state, kill_b, error, std::nullopt), pane("b", 2, 0));
    kill.target = sname("gone");
    // The request names a session that is gone and no fallback is given, so the first session by
    // name is taken, which is "a".
    EXPECT_EQ(target_for_request_response(state, proto::Request::make<proto::RequestKind::KillSession>(kill), error,
                                          std::nullopt),
              pane("a", 1, 0));

    // A rename targets the new name, whether it succeeded or failed.
    proto::RenameSessionRequest rename;
    rename.target = sname("a");
    rename.new_name = sname("b");
    const auto rename_request = proto::Request::make<proto::RequestKind::RenameSession>(rename);
    // Both the old name and the fallback are "a", so only the new name can lead to "b". Nothing is
    // renamed here; "b" resolves because it already exists.
    EXPECT_EQ(target_for_request_response(state, rename_request, error, sname("a")), pane("b", 2, 0));
    const auto renamed = proto::Response::from(proto::RenameSessionResponse{sname("a")});
    // The answer says "a" while the request still asks for "b", which shows that the answer comes
    // first.
    EXPECT_EQ(target_for_request_response(state, rename_request, renamed, std::nullopt), pane("a", 1, 0));

    // A pane in the answer is taken as it is.
    const auto split = proto::Response::from(proto::SplitWindowResponse{proto::PaneTarget{sname("z"), 7, 3}});
    EXPECT_EQ(target_for_request_response(state, kill_b, split, std::nullopt), pane("z", 7, 3));

    // Requests naming nothing fall back to the client's session.
    const auto list = proto::Request::make<proto::RequestKind::ListSessions>({});
    EXPECT_EQ(target_for_request_response(state, list, error, sname("b")), pane("b", 2, 0));
    EXPECT_EQ(target_for_request_response(state, list, error, std::nullopt), pane("a", 1, 0));
}

// Runs the command to its end and folds both outcomes into one string: the error message, or the
// resolved target as text.
std::string resolve(const ServerContext& handler, std::optional<std::string> text, proto::ResolveTargetType type) {
    proto::ResolveTargetRequest request;
    request.target = std::move(text);
    request.target_type = type;
    auto response = testing::run_async(run_command(commands::resolve_target, handler, std::move(request)));
    if (const auto* error = response.get_if<proto::ResponseKind::Error>()) return error->error.message();
    return proto::to_string(response.get<proto::ResponseKind::ResolveTarget>().target);
}

TEST(ResolveTarget, ResolvesAgainstTheDefaultSessionAndAnswersResolutionErrors) {
    auto handler = ServerContext::with_owner_uid_and_environment(1000, std::nullopt, SubscriptionLimits{});
    // `rfind` from position 0 returns 0 only when the text starts with the prefix, so the rest of
    // the message is left open.
    EXPECT_EQ(resolve(handler, "work", proto::ResolveTargetType::Session).rfind("invalid target", 0), 0u);
    // The handler is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would stay in the lambda object. The copy leads to the same state, as
    // the lookups after it find the new session.
    testing::run_async([](ServerContext h) -> boost::asio::awaitable<bool> {
        auto state = co_await h.state().lock();
        co_return state->sessions.create_session_with_base_index(*proto::SessionName::make("work"),
                                                                 TerminalSize{80, 24}, 1)
            .has_value();
    }(handler));
    EXPECT_EQ(resolve(handler, "work", proto::ResolveTargetType::Session), "work");
    // Without a text, the only session is the default, and its first window has index 1. With ".0"
    // the session and window are filled in the same way.
    EXPECT_EQ(resolve(handler, std::nullopt, proto::ResolveTargetType::Pane), "work:1.0");
    EXPECT_EQ(resolve(handler, ".0", proto::ResolveTargetType::Pane), "work:1.0");
    EXPECT_EQ(resolve(handler, "work:1", proto::ResolveTargetType::Window), "work:1");
}

}  // namespace
}  // namespace zenk::server
