// Panes named by id for the client library: the id follows its pane when
// the pane moves, every operation fails once the pane is gone, and
// broadcast input reaches every pane that can take it while listing the
// ones that cannot.
#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;
using proto::PaneTargetRef;

// No lookup happens here: the id goes into the request as given, so a target can also be built for
// a pane that is already gone or that never existed.
PaneTargetRef by_id(const std::string& session, std::uint32_t id) {
    return PaneTargetRef{PaneTargetRef::Value(PaneTargetRef::Id{session_named(session), proto::PaneId{id}})};
}

// Wraps a position in the same type as by_id, so that positions and ids can be mixed in one target
// list, as the broadcast test does.
PaneTargetRef by_slot(const std::string& session, std::uint32_t window, std::uint32_t pane) {
    return PaneTargetRef{PaneTargetRef::Value(pane_at(session, window, pane))};
}

// With literal false, a word that names a key, such as "Enter", is sent as that key; with literal
// true its letters are sent instead.
Request input(PaneTargetRef target, std::vector<std::string> keys, bool literal = false) {
    return Request::from(proto::PaneInputRequest{std::move(target), std::move(keys), literal});
}

// Two recording panes in session "work": index 0 records to `a`, index 1
// to `b`. Gives the id of the pane at index 1.
struct TwoRecorders {
    // Paths of the record files, not their contents; tests pass them to wait_for_file.
    std::string a, b;
    // The bare number, without the percent sign that formats print before it.
    std::uint32_t second_id = 0;
};

struct PaneById : ZenkTest {
    // Gives nullopt as soon as a step fails, so callers must assert on the result before they use
    // it. Both ready files are awaited before returning, so no test types into a pane whose
    // recorder has not started.
    std::optional<TwoRecorders> start_two_recorders(RawClient& client) {
        TwoRecorders panes{dir() + "/a", dir() + "/b"};
        // The order of the chain matters: the split targets pane 0 of "work", which exists only
        // once the first request has been answered.
        if (!answered(client.request(new_session_running("work", recorder(dir() + "/ready-a", panes.a))),
                      ResponseKind::NewSession) ||
            !answered(client.request(split_running(pane_at("work", 0, 0), recorder(dir() + "/ready-b", panes.b))),
                      ResponseKind::SplitWindow) ||
            !wait_for_file(dir() + "/ready-a") || !wait_for_file(dir() + "/ready-b")) {
            return std::nullopt;
        }
        std::string ids = answer_text(client.request(list_panes("work", "#{pane_index} #{pane_id}")));
        // With the answer "0 %0\n1 %1\n" the match is at 5, so the number starts at 8, past the
        // three characters "1 %". stoul stops at the newline after it.
        auto at = ids.find("1 %");
        if (at == std::string::npos) return std::nullopt;
        panes.second_id = static_cast<std::uint32_t>(std::stoul(ids.substr(at + 3)));
        return panes;
    }
};

TEST_F(PaneById, AnIdFollowsItsPaneAndFailsOnceThePaneIsGone) {
    start_server();
    RawClient client = connect(default_socket());
    auto panes = start_two_recorders(client);
    ASSERT_TRUE(panes);
    const std::uint32_t id = panes->second_id;

    // The pane with the id moves to index 0; input by id still reaches it,
    // and a titled select answers its new place without selecting it.
    proto::SwapPaneRequest swap;
    // Only the positions trade places. From here on the pane with the id stands at 0.0, and the
    // answers below must name that place, not the 0.1 where it started.
    swap.source = pane_at("work", 0, 1);
    swap.target = pane_at("work", 0, 0);
    ASSERT_TRUE(answered(client.request(Request::from(swap)), ResponseKind::SwapPane));
    // "hi" is no key name and goes as text, while "Enter" becomes a carriage return. That makes
    // two keys and the three bytes "hi\r".
    auto typed = client.request(input(by_id("work", id), {"hi", "Enter"}));
    ASSERT_TRUE(typed && typed->get_if<ResponseKind::SendKeys>()) << answer_text(typed);
    EXPECT_EQ(typed->get_if<ResponseKind::SendKeys>()->key_count, 2u);
    // The recorder writes its file in a process of its own, so the test waits for the content
    // instead of reading the file once after the answer.
    EXPECT_TRUE(wait_for_file(panes->b, [](const std::string& text) { return text == "hi\r"; }));
    // Literal words are joined with nothing between them and no carriage return. The record keeps
    // growing, so "Enter!" is expected after the earlier "hi\r".
    auto literal = client.request(input(by_id("work", id), {"Enter", "!"}, true));
    ASSERT_TRUE(literal && literal->get_if<ResponseKind::SendKeys>()) << answer_text(literal);
    EXPECT_TRUE(wait_for_file(panes->b, [](const std::string& text) { return text == "hi\rEnter!"; }));

    // Puts a star after the index of the active pane. Comparing this text with the one taken after
    // the select shows whether the active pane changed.
    const std::string active_before = answer_text(client.request(list_panes("work", "#{pane_index}#{?pane_active,*,}")));
    auto titled = client.request(Request::from(proto::PaneSelectRequest{by_id("work", id), "moved"}));
    ASSERT_TRUE(titled && titled->get_if<ResponseKind::SelectPane>()) << answer_text(titled);
    EXPECT_EQ(titled->get_if<ResponseKind::SelectPane>()->target, pane_at("work", 0, 0));
    EXPECT_EQ(answer_text(client.request(display_print(proto::Target{pane_at("work", 0, 0)}, "#{pane_title}"))),
              "moved\n");
    EXPECT_EQ(answer_text(client.request(list_panes("work", "#{pane_index}#{?pane_active,*,}"))), active_before);

    // A resize that changes nothing still has to resolve its target, so the answer shows where the
    // id was found.
    auto noop = client.request(Request::from(
        proto::PaneResizeRequest{by_id("work", id), proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::NoOp{}}}));
    ASSERT_TRUE(noop && noop->get_if<ResponseKind::ResizePane>()) << answer_text(noop);
    EXPECT_EQ(noop->get_if<ResponseKind::ResizePane>()->target, pane_at("work", 0, 0));

    // False kills only the named pane. The answer gives the position the pane held when it was
    // killed.
    auto killed = client.request(Request::from(proto::PaneKillRequest{by_id("work", id), false}));
    ASSERT_TRUE(killed && killed->get_if<ResponseKind::KillPane>()) << answer_text(killed);
    EXPECT_EQ(killed->get_if<ResponseKind::KillPane>()->target, pane_at("work", 0, 0));

    // The message spells the target with a percent sign: id 1 gives 'work:%1'.
    const std::string gone = "error: invalid target 'work:%" + std::to_string(id) + "': pane id does not exist in session";
    // Input, kill, select, snapshot and resize must all fail with the same text, so no kind of
    // request may report a lost id in its own way.
    const std::vector<Request> after = {
        input(by_id("work", id), {"x"}),
        Request::from(proto::PaneKillRequest{by_id("work", id), false}),
        Request::from(proto::PaneSelectRequest{by_id("work", id), std::nullopt}),
        Request::from(proto::PaneSnapshotRefRequest{by_id("work", id)}),
        Request::from(proto::PaneResizeRequest{by_id("work", id),
                                               proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::Zoom{}}}),
    };
    for (const Request& request : after) EXPECT_EQ(answer_text(client.request(request)), gone);
    // The session is resolved before the id: the id is gone as well, yet the answer names the
    // missing session.
    EXPECT_EQ(answer_text(client.request(input(by_id("nosuch", id), {"x"}))), "error: session not found: nosuch");

    // The other pane is untouched and still answers by position.
    auto snapshot = client.request(Request::from(proto::PaneSnapshotRefRequest{by_slot("work", 0, 0)}));
    EXPECT_TRUE(snapshot && snapshot->get_if<ResponseKind::PaneSnapshot>()) << answer_text(snapshot);
}

TEST_F(PaneById, RespawnByIdSetsRemainOnExitBeforeItRefusesARunningPane) {
    start_server();
    RawClient client = connect(default_socket());
    auto panes = start_two_recorders(client);
    ASSERT_TRUE(panes);
    proto::PaneRespawnRequest respawn;
    respawn.target = by_id("work", panes->second_id);
    // Differs from the kill flag, which is left unset: the recorder still runs, so the respawn
    // itself is refused, but the option must already be stored by then.
    respawn.remain_on_exit = false;
    EXPECT_EQ(answer_text(client.request(Request::from(respawn))),
              "error: pane still active; use -k to force respawn");
    // Nothing was swapped in this test, so index 1 is still the pane that the id named.
    EXPECT_EQ(answer_text(client.request(display_print(proto::Target{pane_at("work", 0, 1)}, "#{remain-on-exit}"))),
              "off\n");
}

TEST_F(PaneById, BroadcastWritesEveryPaneItCanAndListsTheRest) {
    start_server();
    RawClient client = connect(default_socket());
    auto panes = start_two_recorders(client);
    ASSERT_TRUE(panes);

    // Pane 0 is named twice (by position, then by id through a lookup), the
    // second pane once, and a pane id nobody has once.
    std::string first = answer_text(client.request(list_panes("work", "#{pane_id}", 0)));
    // The first line is "%0\n" if the id is 0: the newline is at 2, so substr(1, 2) gives "0\n",
    // and stoul stops at the newline.
    const std::uint32_t first_id = static_cast<std::uint32_t>(std::stoul(first.substr(1, first.find('\n'))));
    // A target's place in this list, 0 to 3, is what target_index reports below.
    proto::PaneBroadcastInputRequest request{
        {by_slot("work", 0, 0), by_slot("work", 0, 1), by_id("work", 999), by_id("work", first_id)}, {"go", "Enter"}, false};
    auto answer = client.request(Request::from(request));
    ASSERT_TRUE(answer && answer->get_if<ResponseKind::PaneBroadcastInput>()) << answer_text(answer);
    const auto& broadcast = *answer->get_if<ResponseKind::PaneBroadcastInput>();
    // Counts the keys in the request, "go" and "Enter", not the keys times the panes reached.
    EXPECT_EQ(broadcast.key_count, 2u);
    // Four targets less the unknown id. The pane named twice counts twice, since duplicates are
    // not merged.
    ASSERT_EQ(broadcast.successes.size(), 3u);
    EXPECT_EQ(broadcast.successes[0].target_index, 0u);
    EXPECT_EQ(broadcast.successes[1].target_index, 1u);
    EXPECT_EQ(broadcast.successes[1].pane_id, std::optional(proto::PaneId{panes->second_id}));
    // The third success has index 3, not 2: the failed target keeps its number, so an answer can
    // be matched to the request.
    EXPECT_EQ(broadcast.successes[2].target_index, 3u);
    // Named by id in the request, but answered by position.
    EXPECT_EQ(broadcast.successes[2].target, pane_at("work", 0, 0));
    ASSERT_EQ(broadcast.failures.size(), 1u);
    EXPECT_EQ(broadcast.failures[0].target_index, 2u);
    // An id that was not found has no position to report, so the target comes back as it was sent.
    EXPECT_EQ(broadcast.failures[0].target, by_id("work", 999));
    EXPECT_EQ(broadcast.failures[0].error.message(), "invalid target 'work:%999': pane id does not exist in session");
    // Pane 0 reads the whole input once for each time it was named.
    EXPECT_TRUE(wait_for_file(panes->a, [](const std::string& text) { return text == "go\rgo\r"; }));
    EXPECT_TRUE(wait_for_file(panes->b, [](const std::string& text) { return text == "go\r"; }));

    // Literal texts are joined as they stand; no targets still answers.
    proto::PaneBroadcastInputRequest literal{{by_slot("work", 0, 1)}, {"Enter", "x"}, true};
    ASSERT_TRUE(answered(client.request(Request::from(literal)), ResponseKind::PaneBroadcastInput));
    EXPECT_TRUE(wait_for_file(panes->b, [](const std::string& text) { return text == "go\rEnterx"; }));
    // With no pane to write to, the key count is still the 3 keys of the request, and both lists
    // stay empty.
    proto::PaneBroadcastInputRequest nobody{{}, {"a", "b", "c"}, false};
    auto empty = client.request(Request::from(nobody));
    ASSERT_TRUE(empty && empty->get_if<ResponseKind::PaneBroadcastInput>());
    EXPECT_EQ(empty->get_if<ResponseKind::PaneBroadcastInput>()->key_count, 3u);
    EXPECT_TRUE(empty->get_if<ResponseKind::PaneBroadcastInput>()->successes.empty());
    EXPECT_TRUE(empty->get_if<ResponseKind::PaneBroadcastInput>()->failures.empty());
}

}  // namespace
}  // namespace zenk::e2e
