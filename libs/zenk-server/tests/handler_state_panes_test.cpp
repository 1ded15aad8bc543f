/*
 * Tests the server state's bookkeeping around panes: message log, target lookup, automatic names,
 * lifecycle records and output channels. Most tests work on the state directly. The output tests
 * put a pipe in place of a pane's terminal and run the io_context by hand, so bytes written to the
 * pipe arrive as program output and closing it ends the program. The exit callback stores a notice
 * and stops the loop, which is why a second run needs a restart first.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "session_names.hpp"
#include "panes/pane_runtime.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using core::events::OutputEvent;
using proto::PaneId;

using session_names::name;

// Starts with one session, "work", whose only pane is 0.0.
struct StateFixture : ::testing::Test {
    ServerState state;
    asio::io_context runtime;
    // Filled by the callback from pipe_setup, in the order in which the readers end.
    std::vector<PaneExitNotice> exits;

    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name("work"), {80, 24}, 0));
    }

    PaneId first_pane() { return *state.sessions.session(name("work"))->active_pane_id(); }

    void set_option(proto::OptionName option, const char* value) {
        ASSERT_TRUE(state.options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, option, value,
                                      proto::SetOptionMode::Replace));
    }

    // A reader setup on a pipe: writing to the returned descriptor is the
    // pane program's output, closing it its end.
    std::pair<PaneReaderSetup, int> pipe_setup() {
        int fds[2];
        // EXPECT and not ASSERT, since a fatal check can only be used in a function that returns
        // void.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The setup takes over the read end, while the caller owns the returned write end and must
        // close it. The callback keeps a pointer to the fixture.
        PaneReaderSetup setup{runtime.get_executor(), pty::PtyMaster(pty::UniqueFd(fds[0])), 80, 24, {},
                              [this](const PaneExitNotice& notice) {
                                  exits.push_back(notice);
                                  // Ends run_for as soon as the exit is noted, so the 5 seconds
                                  // are a limit and not a wait.
                                  runtime.stop();
                              },
                              {}};
        return {std::move(setup), fds[1]};
    }
};

// Numbers go on counting through trimming: "first" is 0, "second" is 1 and dropped at once under
// limit 0, then a, b and c get 2, 3 and 4. Limit 2 keeps b and c.
TEST_F(StateFixture, MessageLogNumbersAndTrims) {
    state.add_message("first");
    EXPECT_EQ(state.message_log.front().number, 0u);
    set_option(proto::OptionName::MessageLimit, "0");
    state.add_message("second");
    EXPECT_TRUE(state.message_log.empty());
    set_option(proto::OptionName::MessageLimit, "2");
    for (const char* text : {"a", "b", "c"}) state.add_message(text);
    ASSERT_EQ(state.message_log.size(), 2u);
    EXPECT_EQ(state.message_log.front().text, "b");
    EXPECT_EQ(state.message_log.back().number, 4u);
}

TEST_F(StateFixture, TargetLookupErrorsNameWhatIsMissing) {
    auto missing_window = pane_id_for_target(state.sessions, name("work"), 5, 0);
    EXPECT_EQ(missing_window.error().message(), "invalid target 'work:5': window index does not exist in session");
    auto missing_pane = pane_id_for_target(state.sessions, name("work"), 0, 3);
    EXPECT_EQ(missing_pane.error().message(), "invalid target 'work:0.3': pane index does not exist in session");
    EXPECT_EQ(pane_id_for_target(state.sessions, name("gone"), 0, 0).error().message(), "session not found: gone");
    EXPECT_EQ(pane_id_for_target(state.sessions, name("work"), 0, 0).value(), first_pane());
    // With no output registered, expecting no generation is a match, and expecting generation 1 is
    // not.
    EXPECT_TRUE(state.pane_output_generation_matches(name("nowhere"), PaneId{99}, std::nullopt));
    EXPECT_FALSE(state.pane_output_generation_matches(name("work"), first_pane(), 1));
}

TEST_F(StateFixture, AutomaticNameOnlyForAFreshWindow) {
    // A session that is gone counts as success, so a late rename is not an error.
    EXPECT_TRUE(state.apply_automatic_window_name(name("gone"), 0, std::nullopt));
    ASSERT_TRUE(state.apply_automatic_window_name(name("work"), 0, std::string("sh")));
    EXPECT_EQ(state.sessions.session(name("work"))->window_at(0)->name, "sh");
    EXPECT_EQ(state.auto_named_windows.size(), 1u);
    // Without its entry here the window no longer counts as automatically named. The next call
    // still succeeds but must leave "sh" in place and add no entry.
    state.auto_named_windows.clear();
    ASSERT_TRUE(state.apply_automatic_window_name(name("work"), 0, std::string("other")));
    EXPECT_EQ(state.sessions.session(name("work"))->window_at(0)->name, "sh");
    EXPECT_TRUE(state.auto_named_windows.empty());
}

// Revision is 2 after the start and one output. The first exit counts and the repeated one is
// refused, so the respawn brings it to 4. Generation goes from 1 to 3 over the exit and the
// respawn.
TEST_F(StateFixture, LifecycleCountsStartsOutputAndExits) {
    PaneLifecycleSpawn spawn{std::vector<std::string>{"echo", "a b%c"}, std::nullopt, std::nullopt, {42}, 1, 2,
                             PaneId{3}, 80, 23};
    state.record_pane_lifecycle_spawn(spawn);
    state.update_pane_lifecycle_output_sequence(PaneId{3}, 1);
    auto& record = state.pane_lifecycles.at(PaneId{3});
    EXPECT_EQ(record.generation, 1u);
    EXPECT_EQ(record.revision, 2u);
    // The byte 0x1f separates the arguments. Spaces stay as they are, but "%" becomes "%25"
    // because it introduces the escapes.
    EXPECT_EQ(record.encoded_command(), std::string("echo\x1f" "a b%25c"));
    EXPECT_TRUE(record.observe_exit({std::nullopt, 9, 100}));
    EXPECT_FALSE(record.observe_exit({std::nullopt, 9, 100}));
    state.record_pane_lifecycle_spawn(spawn);
    const auto& renewed = state.pane_lifecycles.at(PaneId{3});
    EXPECT_EQ(renewed.generation, 3u);
    EXPECT_EQ(renewed.revision, 4u);
    // The output sequence carries on over a respawn instead of starting again.
    EXPECT_EQ(renewed.output_sequence, 1u);
    EXPECT_TRUE(std::holds_alternative<PaneRunning>(renewed.process));
    // Encoding works on bytes, so the two bytes of one UTF-8 letter give two escapes.
    EXPECT_EQ(percent_encode("\xc3\xa9\t"), "%C3%A9%09");
}

TEST_F(StateFixture, RegistryGenerationsAndRespawnKeepTheChannel) {
    auto work = name("work");
    PaneId pane = first_pane();
    auto [setup, writer] = pipe_setup();
    ASSERT_TRUE(state.insert_pane_output(work, pane, std::move(setup)));
    EXPECT_EQ(state.pane_output_generation(work, pane), 1u);
    // Subscribed before the respawn on purpose: the end of the test reads the new program's output
    // from this same receiver.
    auto attached = state.pane_output_for_target(work, 0, 0).value().subscribe();

    auto [duplicate, other_writer] = pipe_setup();
    auto refused = state.insert_pane_output(work, pane, std::move(duplicate));
    EXPECT_EQ(refused.error().message(), "server error: pane transcript already exists for pane id " +
                                             std::to_string(pane.value) + " in session work");
    // On a pipe's write end, POLLERR means that no read end is open any more. It is reported
    // without being asked for, and the zero timeout makes this a check and not a wait.
    pollfd peer{other_writer, POLLOUT, 0};
    ASSERT_EQ(::poll(&peer, 1, 0), 1);
    EXPECT_TRUE(peer.revents & POLLERR) << "the refused reader must have been closed";
    ::close(other_writer);

    ASSERT_EQ(::write(writer, "old", 3), 3);
    ::close(writer);
    runtime.run_for(5s);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].generation, 1u);

    auto [respawn, new_writer] = pipe_setup();
    // Unlike a second insert, a reset is allowed for a registered pane; it raises the generation
    // and keeps the channel.
    state.reset_pane_output(work, pane, std::move(respawn));
    EXPECT_EQ(state.pane_output_generation(work, pane), 2u);
    // The mark is used up by the first call, so the second finds nothing to clear.
    EXPECT_TRUE(state.clear_runtime_pane_transcript_for_dead_exit_if_marked(work, pane).value());
    EXPECT_FALSE(state.clear_runtime_pane_transcript_for_dead_exit_if_marked(work, pane).value());
    // The text waits in the pipe until the loop runs again.
    ASSERT_EQ(::write(new_writer, "new", 3), 3);
    ::close(new_writer);
    // A stopped io_context returns from run_for at once until it is restarted.
    runtime.restart();
    runtime.run_for(5s);
    ASSERT_EQ(exits.size(), 2u);

    // The receiver attached before the respawn: a gap for what was cleared,
    // then the new program's output and its end mark.
    auto items = attached.try_recv_batch(10);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(std::holds_alternative<core::events::OutputGap>(items[0]));
    items = attached.try_recv_batch(10);
    // An empty chunk is the end mark, so it has to come after the text.
    ASSERT_EQ(items.size(), 2u);
    auto chunk = std::get<OutputEvent>(items[0]).view();
    EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "new");
    EXPECT_TRUE(std::get<OutputEvent>(items[1]).bytes->empty());
}

// The pane has output but was never given a terminal, so the removal returns false. The mark, the
// lifecycle record and the output must be gone all the same; generation 0 stands for no output.
TEST_F(StateFixture, RemovingARuntimePaneWithoutTerminalDropsEverythingElse) {
    auto work = name("work");
    PaneId pane = first_pane();
    auto [setup, writer] = pipe_setup();
    ASSERT_TRUE(state.insert_pane_output(work, pane, std::move(setup)));
    state.marked_pane = pane;
    state.record_pane_lifecycle_spawn({std::nullopt, std::nullopt, std::nullopt, {1}, 0, 0, pane, 80, 24});
    EXPECT_FALSE(state.remove_pane_terminal_from_runtime(work, pane));
    EXPECT_FALSE(state.marked_pane);
    EXPECT_TRUE(state.pane_lifecycles.empty());
    EXPECT_EQ(state.pane_output_generation(work, pane), 0u);
    EXPECT_FALSE(state.subscribe_runtime_pane_output(work, pane));
    ::close(writer);
    // Lets handlers that are still queued for the removed reader run while the fixture exists. The
    // call returns early once no work is left.
    runtime.run_for(5s);
}

}  // namespace
}  // namespace zenk::server
