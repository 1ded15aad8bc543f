// detach-client, suspend-client, switch-client, list-clients and
// refresh-client, run against registered clients whose channels the tests
// read.
#include <unistd.h>

#include <gtest/gtest.h>

#include "client_commands_support.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "clients/client_runtime.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_events.hpp"
#include "access/server_access.hpp"
#include "run_command.hpp"
#include "handling/client_switching.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using proto::Response;
using proto::ResponseKind;
using testing::run_async;
using testing::session_named;

// Process ids no real process has (above the largest pid the kernel gives),
// so that no terminal path is found for them.
constexpr std::uint32_t kA = 4190001, kB = 4190002, kC = 4190003, kCtl = 4190009;

// Gives "ok" for a response of any kind but Error, so comparing with "ok" shows only that nothing
// was refused. A test that cares which answer came back asks for that kind with get_if afterwards.
std::string error_of(const Response& response) {
    if (const auto* error = response.get_if<ResponseKind::Error>()) return error->error.message();
    return "ok";
}

// Takes one instruction off the queue without waiting, or gives nullopt when none is there. The
// instruction is consumed, so consecutive calls walk through what was sent, in order, and a check
// placed too early shifts the ones after it.
std::optional<AttachControl::Kind> next_kind(async::Receiver<AttachControl>& rx) {
    auto control = rx.try_recv();
    if (!control) return std::nullopt;
    return control->kind;
}

// Joins the shared client fixture to an event subscription, so that a test can check both sides of
// a command: what the client's channel received and which lifecycle events were raised. The
// helpers run a command to its end before they return, so the channels can be read straight after
// them.
struct ClientCommands : testing::ClientCommandsFixture {
    HookRuntime hooks;
    // Subscribed while the fixture is being built, before a test body attaches its first client,
    // so no event of a test comes too early to be seen. It needs the base class's handler, which
    // is constructed before this member.
    async::BroadcastReceiver<QueuedLifecycleEvent> events = handler.subscribe_lifecycle_events();
    std::uint32_t own_uid = static_cast<std::uint32_t>(::getuid());
    // The test process itself, which no test registers as a client. Used as the requester, it
    // forces a command to find its client through the request's target.
    std::uint32_t self = static_cast<std::uint32_t>(::getpid());

    // "kind session client" of every event raised so far.
    std::vector<std::string> raised() {
        // Empties the subscription as it reads, so a second call lists only events raised after
        // the first. Tests use this to check one step at a time: an empty result means the latest
        // step raised neither of the two kinds below.
        std::vector<std::string> out;
        while (auto queued = events.try_recv()) {
            std::visit(
                [&](const auto& event) {
                    using E = std::decay_t<decltype(event)>;
                    // Only these two kinds produce a line; other events are taken off the queue
                    // and dropped. An event without a client still gives a line, ending in a
                    // space.
                    if constexpr (std::is_same_v<E, core::lifecycle::ClientDetached>) {
                        out.push_back("detached " + event.session_name.str() + " " + event.client.value_or(""));
                    } else if constexpr (std::is_same_v<E, core::lifecycle::ClientSessionChanged>) {
                        out.push_back("changed " + event.session_name.str() + " " + event.client.value_or(""));
                    }
                },
                queued->event.value());
        }
        return out;
    }

    // The requester matters even when it is not the target: it is the client meant when the
    // request names none, and the one spared by all_other_clients.
    Response detach(proto::DetachClientExtRequest request, std::uint32_t requester) {
        return run_async(
            run_command(commands::detach_client_ext, handler, std::move(request), RequestOrigin{requester, 0, hooks}));
    }
    Response switch_client(proto::SwitchClientExt3Request request, std::uint32_t requester) {
        return run_async(
            run_command(commands::switch_client_ext3, handler, std::move(request), RequestOrigin{requester, 0, hooks}));
    }
    std::string session_of(std::uint32_t pid) {
        return with_client(pid, [](ActiveAttach& client) { return client.session_name.str(); });
    }
};

// ---- detach-client and suspend-client ----

TEST_F(ClientCommands, DetachOneClientPlainKillOrExec) {
    // One client is detached three times here. That works because a detach only sends an
    // instruction to the client's task: the entry stays registered while the receiver lives, and
    // each request raises its own event.
    auto a = attach(kA, "work", own_uid);
    ASSERT_EQ(error_of(run_async(run_command(commands::detach_client, handler, {}, RequestOrigin{kA, 0, hooks}))),
              "ok");
    EXPECT_EQ(next_kind(a), AttachControl::Kind::Detach);

    proto::DetachClientExtRequest kill;
    kill.kill_on_detach = true;
    ASSERT_EQ(error_of(detach(kill, kA)), "ok");
    EXPECT_EQ(next_kind(a), AttachControl::Kind::DetachKill);

    // Asked for by another process, so the client comes from target_client, written as a decimal
    // process id. With both a command and the kill flag set, a single DetachExec must arrive that
    // carries the command text.
    proto::DetachClientExtRequest exec;
    exec.target_client = std::to_string(kA);
    exec.exec_command = "echo bye";
    exec.kill_on_detach = true;  // the command wins
    ASSERT_EQ(error_of(detach(exec, self)), "ok");
    auto sent = a.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, AttachControl::Kind::DetachExec);
    EXPECT_EQ(sent->shell.command, "echo bye");
    EXPECT_EQ(raised(), (std::vector<std::string>{"detached work " + std::to_string(kA),
                                                  "detached work " + std::to_string(kA),
                                                  "detached work " + std::to_string(kA)}));
}

// The limit is on running a command as somebody else, not on detaching them. Naming such a client
// directly is an error, while a request for a whole session passes over it and still answers "ok".
TEST_F(ClientCommands, DetachWithACommandIsRefusedForAnotherUsersClient) {
    auto other = attach(kB, "work", own_uid + 1);
    auto own = attach(kA, "work", own_uid);
    proto::DetachClientExtRequest exec;
    // Both clients are on "work" and differ only in user id, so the refusal can come from nothing
    // but the owner. The empty channel shows that the check is made before anything is sent.
    exec.target_client = std::to_string(kB);
    exec.exec_command = "touch /tmp/owned";
    EXPECT_EQ(error_of(detach(exec, self)), "server error: detach-client -E cannot run a command for another user's client");
    EXPECT_FALSE(other.try_recv()) << "the other user's client runs nothing";

    // In a batch the other user's client is skipped, the requester's own is not.
    proto::DetachClientExtRequest batch;
    batch.target_session = session_named("work");
    batch.exec_command = "true";
    EXPECT_EQ(error_of(detach(batch, self)), "ok");
    EXPECT_FALSE(other.try_recv());
    EXPECT_EQ(next_kind(own), AttachControl::Kind::DetachExec);
    // A plain detach of another user's client is not a command: it goes ahead.
    proto::DetachClientExtRequest plain;
    plain.target_client = std::to_string(kB);
    EXPECT_EQ(error_of(detach(plain, self)), "ok");
    EXPECT_EQ(next_kind(other), AttachControl::Kind::Detach);
}

// Goes through the ways to pick several clients. kA and kB share a session and kC is on another
// one, so a selection that is too wide or too narrow shows up in some channel.
TEST_F(ClientCommands, DetachBySessionAndAllOthers) {
    auto a = attach(kA, "work");
    auto b = attach(kB, "work");
    auto c = attach(kC, "play");
    proto::DetachClientExtRequest both;
    both.target_session = session_named("work");
    both.target_client = std::to_string(kA);
    EXPECT_EQ(error_of(detach(both, kA)), "server error: detach-client accepts -t or -s, not both");

    proto::DetachClientExtRequest by_session;
    // The requester kA is itself on "work" and must get Detach as well. If all_other_clients
    // counted here, kA would be spared and only kB told.
    by_session.target_session = session_named("work");
    by_session.all_other_clients = true;  // ignored with -s
    EXPECT_EQ(error_of(detach(by_session, kA)), "ok");
    EXPECT_EQ(next_kind(a), AttachControl::Kind::Detach);
    EXPECT_EQ(next_kind(b), AttachControl::Kind::Detach);
    EXPECT_FALSE(c.try_recv());
    // Exactly two events, in the order the clients were attached. This also shows that the refused
    // request with both targets raised none, since the subscription had not been read before.
    EXPECT_EQ(raised(), (std::vector<std::string>{"detached work " + std::to_string(kA),
                                                  "detached work " + std::to_string(kB)}));

    // A session without clients, even one that does not exist, is an empty selection and not an
    // error: the answer is "ok" and no event follows.
    proto::DetachClientExtRequest nobody;
    nobody.target_session = session_named("nowhere");
    EXPECT_EQ(error_of(detach(nobody, kA)), "ok");
    EXPECT_TRUE(raised().empty());

    // Without a session the selection covers the clients of all sessions, so kC on "play" goes
    // too, and only the requester kB stays.
    proto::DetachClientExtRequest others;
    others.all_other_clients = true;
    EXPECT_EQ(error_of(detach(others, kB)), "ok");
    EXPECT_EQ(next_kind(a), AttachControl::Kind::Detach);
    EXPECT_FALSE(b.try_recv()) << "the client kept";
    EXPECT_EQ(next_kind(c), AttachControl::Kind::Detach);

    proto::DetachClientExtRequest unknown;
    unknown.target_client = "77";
    EXPECT_EQ(error_of(detach(unknown, kA)), "server error: can't find client: 77");
}

// Control clients have a channel of their own with other messages. A detach reaches them as an
// Exit without a reason, and the command in the request has no effect on them.
TEST_F(ClientCommands, DetachAControlClientEndsIt) {
    auto on_session = control(kCtl, "work");
    auto without = control(kCtl + 1, std::nullopt);
    proto::DetachClientExtRequest request;
    request.target_client = std::to_string(kCtl);
    request.exec_command = "ignored";
    EXPECT_EQ(error_of(detach(request, self)), "ok");
    auto told = on_session.try_recv();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, ControlServerEvent::Kind::Exit);
    EXPECT_EQ(told->reason, std::nullopt);
    // The same request is sent again for the client without a session. It succeeds too, but there
    // is no session to name in an event, so the list below has one entry for two detaches.
    request.target_client = std::to_string(kCtl + 1);
    EXPECT_EQ(error_of(detach(request, self)), "ok");
    EXPECT_EQ(raised(), (std::vector<std::string>{"detached work " + std::to_string(kCtl)}))
        << "only a client on a session raises the event";
}

TEST_F(ClientCommands, SuspendAClientAndForgetOneWhoseTaskHasGone) {
    auto a = attach(kA, "work");
    // No target is given, so the requester kA is suspended. The answer names the client that was
    // found, as its process id, and the mark on the registry entry is set along with the
    // instruction.
    Response answer = run_async(run_command(commands::suspend_client, handler, std::nullopt, RequestOrigin{kA, 0, {}}));
    ASSERT_EQ(error_of(answer), "ok");
    EXPECT_EQ(answer.get_if<ResponseKind::SuspendClient>()->target_client, std::to_string(kA));
    EXPECT_EQ(next_kind(a), AttachControl::Kind::Suspend);
    EXPECT_TRUE(with_client(kA, [](ActiveAttach& client) { return client.suspended; }));

    {
        // Closing the block destroys the receiver but leaves the registry entry, as when a
        // client's task ends without signing off. The next instruction sent to kB is what finds
        // out.
        auto gone = attach(kB, "work");
    }  // its task dropped the receiver
    // Gives kB a key table of its own. The table must exist before the suspend, or its absence
    // afterwards would prove nothing about the release.
    ASSERT_TRUE(run_async(set_attached_key_table(handler, kB, std::string("custom"), std::nullopt)));
    ASSERT_TRUE(table_exists("custom"));
    // Suspending a client whose task has gone is no error: the answer still names it, but the
    // entry is removed. The removal has to let go of the key table as well, or "custom" would stay
    // behind with no client using it.
    answer = run_async(run_command(commands::suspend_client, handler, std::to_string(kB), RequestOrigin{kA, 0, {}}));
    EXPECT_EQ(answer.get_if<ResponseKind::SuspendClient>()->target_client, std::to_string(kB));
    EXPECT_FALSE(has_client(kB));
    EXPECT_FALSE(table_exists("custom")) << "the removed client's table reference was released";

    EXPECT_EQ(error_of(run_async(
                  run_command(commands::suspend_client, handler, std::string("99999999"), RequestOrigin{kA, 0, {}}))),
              "server error: can't find client: 99999999");
    // This client is registered and found, so the refusal is about its kind. It differs from the
    // message for an id that matches nobody.
    auto ctl = control(kCtl, "work");
    EXPECT_EQ(error_of(run_async(
                  run_command(commands::suspend_client, handler, std::to_string(kCtl), RequestOrigin{kA, 0, {}}))),
              "server error: suspend-client requires an attached client");
}

// ---- switch-client ----

TEST_F(ClientCommands, SwitchMovesAnAttachedClientWithAFullFrame) {
    add_live_session("a");
    add_live_session("b");
    auto rx = attach(kA, "a");
    // The requester is moved, since the request has no field for another client set. The move
    // shows in four places: the answer, the instruction in the channel, the entry's session, and
    // its last session, which becomes the one just left.
    proto::SwitchClientExt3Request to_b;
    to_b.target = "b";
    Response answer = switch_client(to_b, kA);
    ASSERT_EQ(error_of(answer), "ok");
    EXPECT_EQ(answer.get_if<ResponseKind::SwitchClient>()->session_name, session_named("b"));
    EXPECT_EQ(next_kind(rx), AttachControl::Kind::Switch);
    EXPECT_EQ(session_of(kA), "b");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.last_session; }), session_named("a"));

    // The task takes the waiting view (switches wait merged in its slot).
    EXPECT_TRUE(with_client(kA, [](ActiveAttach& client) { return client.cells.switch_slot->take().has_value(); }));
    // The same session again still redraws and raises the event.
    answer = switch_client(to_b, kA);
    EXPECT_EQ(next_kind(rx), AttachControl::Kind::Switch);
    // Still "a", though the client was on "b" when it switched to "b". Had the repeated switch
    // stored the session it came from, last_session would be "b" and the switch below could not
    // lead back to "a".
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.last_session; }), session_named("a"));

    proto::SwitchClientExt3Request last;
    last.last_session = true;
    EXPECT_EQ(error_of(switch_client(last, kA)), "ok");
    EXPECT_EQ(session_of(kA), "a");
    const std::string id = std::to_string(kA);
    // Three switches give three events, the repeated one included, each naming the session the
    // client ends up on.
    EXPECT_EQ(raised(), (std::vector<std::string>{"changed b " + id, "changed b " + id, "changed a " + id}));
}

// None of these requests may move the client. They share one receiver, which is looked at once at
// the end, so an instruction sent by any of the five would show there.
TEST_F(ClientCommands, SwitchErrorsAndTheRequesterEnvironment) {
    add_live_session("a");
    auto rx = attach(kA, "a");
    proto::SwitchClientExt3Request two;
    two.target = "a";
    two.next_session = true;
    EXPECT_EQ(error_of(switch_client(two, kA)), "server error: switch-client accepts only one of -t, -l, -n, or -p");
    EXPECT_EQ(error_of(switch_client({}, kA)),
              "server error: switch-client requires -t target, -T key-table, -l, -n, -p, or -r");
    proto::SwitchClientExt3Request missing;
    missing.target = "zzz";
    EXPECT_EQ(error_of(switch_client(missing, kA)), "session not found: zzz");
    // The session part "a" exists and window 7 does not, so the error is about the window and
    // quotes the whole target, unlike the plain "session not found" above.
    proto::SwitchClientExt3Request bad_window;
    bad_window.target = "a:7.0";
    EXPECT_EQ(error_of(switch_client(bad_window, kA)),
              proto::ZenkError::invalid_target("a:7.0", "window index does not exist in session").message());
    proto::SwitchClientExt3Request last;
    last.last_session = true;
    Response stays = switch_client(last, kA);
    EXPECT_EQ(stays.get_if<ResponseKind::SwitchClient>()->session_name, session_named("a"))
        << "no last session: the client stays";
    EXPECT_FALSE(rx.try_recv());
}

// The sessions are created as b, a, c so that the order of creation differs from the order by
// name, and a result can tell which of the two was used.
TEST_F(ClientCommands, NextAndPreviousFollowTheSortOrder) {
    add_session("b");
    add_session("a");
    add_session("c");
    // Asks for the neighbour directly, without a client or a switch. "from" is the current session
    // and may be missing; "next" chooses the direction.
    auto adjacent = [&](std::optional<const char*> from, std::optional<std::string> order, bool next) {
        std::optional<proto::SessionName> current;
        if (from) current = session_named(*from);
        return run_async(adjacent_session_name(handler, current, std::move(order), next)).value().value().str();
    };
    // By name the order is a, b, c and both ends wrap: after c comes a, before a comes c.
    EXPECT_EQ(adjacent("c", std::nullopt, true), "a");
    EXPECT_EQ(adjacent("a", std::nullopt, false), "c");
    EXPECT_EQ(adjacent(std::nullopt, std::nullopt, true), "b") << "from position 0";
    // A current session that is not in the list counts as position 0, like having none, so the
    // step back wraps from a to c.
    EXPECT_EQ(adjacent("gone", std::nullopt, false), "c");
    // Index: the order of creation (b, a, c); activity ties fall back to it.
    EXPECT_EQ(adjacent("b", "index", true), "a");
    EXPECT_EQ(adjacent("b", "activity", true), "a");
    {
        // The guard sits in a block of its own, so the state lock is given back before the next
        // look-up.
        auto state = handler.state().try_lock();
        (**state).sessions.session_mut(session_named("b"))->activity = 99;
    }
    EXPECT_EQ(adjacent("b", "activity", true), "a") << "b is last by activity: next wraps to the first";
    // By rising activity the order is now a, c, b, so one step back from b is c.
    EXPECT_EQ(adjacent("b", "activity", false), "c");
    // By name b follows a. The order of creation would have given c, so this value shows which
    // order an unknown word falls back to.
    EXPECT_EQ(adjacent("a", "bogus", true), "b") << "an unknown word sorts by name";
}

TEST_F(ClientCommands, KeyTableReadOnlyAndControlClients) {
    add_live_session("a");
    add_live_session("b");
    // Time moves only when the test calls advance, so the prefix time-out can be checked to the
    // millisecond without sleeping. The clock is in place before the switch that starts the
    // time-out.
    auto clock = std::make_shared<testing::ManualKeyTableClock>();
    handler.set_key_table_clock(clock);
    auto rx = attach(kA, "a");
    auto ctl = control(kCtl, "a");
    {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).options.set_by_name(proto::OptionScopeSelector{proto::OptionScopeSelector::ServerGlobal{}},
                                                  "prefix-timeout", "500", proto::SetOptionMode::Replace, false,
                                                  false, false));
    }
    proto::SwitchClientExt3Request prefix;
    prefix.key_table = "prefix";
    // Looks at both sides of the limit: at 499 ms the table must still be "prefix", and one more
    // millisecond reaches 500. settle() after each advance lets the waiting task run before the
    // check. The coroutine uses the lambda's captures, so the lambda has to outlive it, which it
    // does by being a named local.
    auto enter_and_wait = [&]() -> boost::asio::awaitable<Response> {
        auto running = run_command(commands::switch_client_ext3, handler, prefix, RequestOrigin{kA, 0, hooks});
        Response answer = co_await std::move(running);
        EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.key_table; }), "prefix");
        clock->advance(499ms);
        co_await testing::settle();
        EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.key_table; }), "prefix");
        clock->advance(1ms);
        co_await testing::settle();
        co_return answer;
    };
    ASSERT_EQ(error_of(run_async(enter_and_wait())), "ok");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.key_table; }), std::nullopt)
        << "the 500 ms prefix time-out brought it back";

    proto::SwitchClientExt3Request read_only;
    // The toggle sets two flags, since a read-only client also stops counting for the window size.
    read_only.toggle_read_only = true;
    ASSERT_EQ(error_of(switch_client(read_only, kA)), "ok");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.flags.bits(); }),
              ClientFlags::kReadOnly | ClientFlags::kIgnoreSize);

    EXPECT_EQ(error_of(switch_client(read_only, kCtl)), "server error: switch-client -r is not available for control clients");
    proto::SwitchClientExt3Request move_then_table;
    // The steps run in order, session first and key table second, and the first is not undone when
    // the second fails. The caller therefore gets an error although the client has moved to "b".
    move_then_table.target = "b";
    move_then_table.key_table = "prefix";
    EXPECT_EQ(error_of(switch_client(move_then_table, kCtl)),
              "server error: switch-client -T is not available for control clients");
    auto moved = ctl.try_recv();
    ASSERT_TRUE(moved) << "the control client was moved before the -T error";
    EXPECT_EQ(moved->kind, ControlServerEvent::Kind::SessionChanged);
}

// ---- list-clients and refresh-client ----

TEST_F(ClientCommands, ListClientsRowsFiltersAndOrders) {
    // Gives the printed text together with the match count, so that a filter can be checked by
    // both.
    const auto list = [&](proto::ListClientsRequest request) {
        Response answer =
            run_async(run_command(commands::list_clients, handler, std::move(request), RequestOrigin{self, 0, {}}));
        const auto* listed = answer.get_if<ResponseKind::ListClients>();
        return std::make_pair(std::string(listed->output.stdout.begin(), listed->output.stdout.end()),
                              listed->match_count);
    };
    EXPECT_EQ(list({}), std::make_pair(std::string(), std::uint64_t{0}));

    auto a = attach(kA, "work", own_uid);
    auto b = attach(kB, "play", own_uid + 1, ClientFlags(ClientFlags::kReadOnly | ClientFlags::kIgnoreSize));
    // Gives kB a size unlike the 100x30 the fixture uses, so that sorting by size has three
    // different values to work with.
    with_client(kB, [](ActiveAttach& client) { return client.size = ClientSize{60, 20}; });
    auto ctl = control(kCtl, std::nullopt, own_uid);
    // Asked for at run time, because the name belonging to this id depends on the machine. The
    // user part is printed only for a client of another user, so kA's row has none.
    const std::string other = user_name_for_uid(own_uid + 1);
    // Registration order; the control registry counts apart, so the control
    // client shares the first number and comes after by name.
    EXPECT_EQ(list({}).first, std::to_string(kA) + ": work [100x30 ] (attached,focused)\n" + std::to_string(kCtl) +
                                  ":  [0x0 ] (control-mode)\n" + std::to_string(kB) + ": play [60x20 ] [user " +
                                  other + "] (attached,focused,ignore-size,read-only)\n");

    // By rising size the rows are 0x0 for the control client, 60x20 for kB and 100x30 for kA;
    // reversed turns exactly this round.
    proto::ListClientsRequest by_size;
    by_size.format = "#{client_pid}";
    by_size.sort_order = "size";
    EXPECT_EQ(list(by_size).first, std::to_string(kCtl) + "\n" + std::to_string(kB) + "\n" + std::to_string(kA) + "\n");
    by_size.reversed = true;
    EXPECT_EQ(list(by_size).first, std::to_string(kA) + "\n" + std::to_string(kB) + "\n" + std::to_string(kCtl) + "\n");

    proto::ListClientsRequest filtered;
    filtered.format = "#{client_pid}";
    // The filter is expanded for each client and keeps those where the result is true. Only the
    // control client passes here; the constant "0" below keeps nobody.
    filtered.filter = "#{client_control_mode}";
    EXPECT_EQ(list(filtered), std::make_pair(std::to_string(kCtl) + "\n", std::uint64_t{1}));
    filtered.filter = "0";
    EXPECT_EQ(list(filtered).second, 0u);
    proto::ListClientsRequest play;
    play.format = "#{client_pid}";
    play.target_session = session_named("play");
    EXPECT_EQ(list(play).first, std::to_string(kB) + "\n");

    // Where each client is and which table its keys go to.
    with_client(kA, [](ActiveAttach& client) {
        // Written straight into the entry instead of through switch-client, so that the row below
        // depends on these two values alone.
        client.last_session = session_named("play");
        return client.key_table = "prefix";
    });
    proto::ListClientsRequest where;
    where.format = "#{client_session}|#{client_last_session}|#{client_key_table}|#{client_prefix}|#{client_readonly}";
    where.sort_order = "index";
    // The control client has no session and no key table, so its text fields are empty while the
    // yes-or-no fields still print 0. kB has no table of its own and is listed with "root".
    EXPECT_EQ(list(where).first, "work|play|prefix|1|0\n|||0|0\nplay||root|0|1\n");
}

TEST_F(ClientCommands, RefreshClientFlagsPanAndErrors) {
    auto refresh = [&](proto::RefreshClientRequest request, std::uint32_t requester) {
        return error_of(run_async(
            run_command(commands::refresh_client, handler, std::move(request), RequestOrigin{requester, 0, {}})));
    };
    proto::RefreshClientRequest control_size;
    control_size.control_size = "80x24";
    EXPECT_EQ(refresh(control_size, kA), "server error: refresh-client control-mode flags are not yet available")
        << "before the client is resolved";

    add_live_session("work");
    // The flags are empty but the access mode is read-only. The later attempt to remove the
    // read-only flag depends on this difference.
    auto a = attach(kA, "work", own_uid, {}, AccessMode::ReadOnly);
    proto::RefreshClientRequest two;
    two.pan_left = true;
    two.pan_right = true;
    EXPECT_EQ(refresh(two, kA), "server error: refresh-client accepts only one of -c, -L, -R, -U, or -D");
    proto::RefreshClientRequest bare;
    bare.adjustment = 5;
    EXPECT_EQ(refresh(bare, kA), "server error: refresh-client adjustment requires a pan direction");

    // Starting from 0, 7 to the right and 5 to the left leave 2. Another 5 to the left would go
    // below zero, which an unsigned offset cannot hold, so it has to stop at 0 and not wrap round.
    proto::RefreshClientRequest right;
    right.pan_right = true;
    right.adjustment = 7;
    EXPECT_EQ(refresh(right, kA), "ok");
    proto::RefreshClientRequest left;
    left.pan_left = true;
    left.adjustment = 5;
    EXPECT_EQ(refresh(left, kA), "ok");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.pan_x; }), 2u);
    EXPECT_EQ(refresh(left, kA), "ok");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.pan_x; }), 0u) << "stops at 0";
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.pan_marker; }), 0u);

    proto::RefreshClientRequest flags;
    // The list is accepted as a whole, yet asking to drop read-only has no effect: the flag is put
    // back together with ignore-size, and only active-pane is new.
    flags.flags = "active-pane,!read-only";
    EXPECT_EQ(refresh(flags, kA), "ok");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.flags.bits(); }),
              ClientFlags::kActivePane | ClientFlags::kReadOnly | ClientFlags::kIgnoreSize)
        << "a client admitted read-only stays read-only";
    // The first name is valid and the second is not. The flags must come out unchanged, without
    // no-detach-on-destroy, so a list is applied completely or not at all.
    flags.flags = "no-detach-on-destroy,bogus";
    EXPECT_EQ(refresh(flags, kA), "server error: unknown client flag: bogus");
    EXPECT_EQ(with_client(kA, [](ActiveAttach& client) { return client.flags.bits(); }),
              ClientFlags::kActivePane | ClientFlags::kReadOnly | ClientFlags::kIgnoreSize);

    proto::RefreshClientRequest clipboard;
    clipboard.clipboard_query = true;
    clipboard.status_only = true;
    Response answer = run_async(run_command(commands::refresh_client, handler, clipboard, RequestOrigin{kA, 0, {}}));
    ASSERT_EQ(error_of(answer), "ok");
    EXPECT_EQ(answer.get_if<ResponseKind::RefreshClient>()->target_client, std::to_string(kA));
    std::optional<AttachControl> written;
    // Other instructions may be queued by the refreshes above, so the queue is read to its end and
    // the last Write is kept.
    while (auto control = a.try_recv()) {
        if (control->kind == AttachControl::Kind::Write) written = std::move(*control);
    }
    ASSERT_TRUE(written);
    // The OSC 52 sequence with "?" in place of data, which asks the terminal to report its
    // clipboard; ESC and a backslash end it.
    EXPECT_EQ(written->bytes, "\x1b]52;c;?\x1b\\");
}

}  // namespace
}  // namespace zenk::server
