// The built-in copy-mode keys of an attached client, the search prompt of
// the vi keys "/" and "?" (against a prompt that the test answers), and the
// refusal of copies for a client that may only read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../attach/attach_fixture.hpp"
#include "keys/copy_mode_requests.hpp"
#include "copy_mode/copy_mode_support.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::server::testing {
namespace {

using copy_mode_support::input::attached_copy_mode_input_action;
using copy_mode_support::input::CopyModeInputAction;
using Kind = PromptInputEvent::Kind;

// The callers pass string literals, so the view stays valid for as long as the action is used.
CopyModeInputAction key_runs(std::string_view command) {
    return CopyModeInputAction{CopyModeInputAction::Kind::RunCommand, command, true};
}
// No command goes with a search: the action carries the direction, and the text comes later from
// the prompt.
CopyModeInputAction key_searches(bool forward) {
    return CopyModeInputAction{CopyModeInputAction::Kind::StartSearch, {}, forward};
}
// A default action stands for a key that the mapping does not take, which is then left to the key
// tables.
const CopyModeInputAction kKeyUnhandled{};

// The mapping depends only on the mode and the key, so it is tested here without a pane or a
// client.
TEST(CopyModeKeys, EachModeKeysMapsTheBuiltInKeys) {
    // One key with the action expected under each of the two mode-keys settings.
    struct Case {
        PromptInputEvent key;
        CopyModeInputAction emacs;
        CopyModeInputAction vi;
    };
    // Enter copies in both modes, but vi also leaves. Escape always leaves in emacs, while vi
    // first clears a selection. The search keys exist in vi alone. A named key must match as a
    // whole, so "qq" is not "q", and the space bar is accepted in each of its three spellings.
    const std::vector<Case> cases = {
        {PromptInputEvent::of(Kind::Enter), key_runs("copy-selection-no-clear"), key_runs("copy-selection-and-cancel")},
        {PromptInputEvent::of(Kind::Escape), key_runs("cancel"), key_runs("cancel-or-clear-selection")},
        {PromptInputEvent::character_key(U' '), key_runs("begin-selection"), key_runs("begin-selection")},
        {PromptInputEvent::named(" "), key_runs("begin-selection"), key_runs("begin-selection")},
        {PromptInputEvent::named("Space"), key_runs("begin-selection"), key_runs("begin-selection")},
        {PromptInputEvent::character_key(U'q'), key_runs("cancel"), key_runs("cancel")},
        // Meta-q and C-q reach the mapping as the key without its modifier.
        {PromptInputEvent::named("q"), key_runs("cancel"), key_runs("cancel")},
        {PromptInputEvent::of(Kind::Left), key_runs("cursor-left"), key_runs("cursor-left")},
        {PromptInputEvent::of(Kind::Right), key_runs("cursor-right"), key_runs("cursor-right")},
        {PromptInputEvent::of(Kind::Up), key_runs("cursor-up"), key_runs("cursor-up")},
        {PromptInputEvent::of(Kind::Down), key_runs("cursor-down"), key_runs("cursor-down")},
        {PromptInputEvent::character_key(U'/'), kKeyUnhandled, key_searches(true)},
        {PromptInputEvent::character_key(U'?'), kKeyUnhandled, key_searches(false)},
        {PromptInputEvent::character_key(U'n'), kKeyUnhandled, key_runs("search-again")},
        {PromptInputEvent::named("N"), kKeyUnhandled, key_runs("search-reverse")},
        {PromptInputEvent::of(Kind::Tab), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::of(Kind::BSpace), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::of(Kind::DC), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::of(Kind::Home), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::of(Kind::End), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::ctrl('q'), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::character_key(U'x'), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::named("F1"), kKeyUnhandled, kKeyUnhandled},
        {PromptInputEvent::named("qq"), kKeyUnhandled, kKeyUnhandled},
    };
    // Looping by index lets a failure give the position of its case in the table, counted from 0.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(attached_copy_mode_input_action(false, cases[i].key), cases[i].emacs) << "case " << i << " emacs";
        EXPECT_EQ(attached_copy_mode_input_action(true, cases[i].key), cases[i].vi) << "case " << i << " vi";
    }
}

// A prompt the test opens and answers: it records what was asked and hands
// back the receiver of the answers.
struct ScriptedPrompt {
    // Requests are kept in the order they were made, so back() is the latest prompt.
    std::vector<copy_mode_requests::CommandPromptRequest> asked;
    // The sender for the newest prompt. Sending consumes it, hence the std::move at the call
    // sites, and destroying it unsent plays the part of a cancelled prompt.
    std::optional<async::OneShotSender<copy_mode_requests::PromptQueueResult>> answer;

    copy_mode_requests::CommandPromptStarter starter() {
        // The closure points back to this object, so the object must stay where it is while a
        // starter is in use. The closure itself has to live until its coroutine has finished;
        // key() ensures that by running the event while the temporary starter still exists.
        return [this](const ServerContext&, copy_mode_requests::CommandPromptRequest request)
                   -> boost::asio::awaitable<proto::Result<
                       std::optional<async::OneShotReceiver<copy_mode_requests::PromptQueueResult>>>> {
            asked.push_back(std::move(request));
            auto [sender, receiver] = async::oneshot<copy_mode_requests::PromptQueueResult>();
            // A later prompt replaces the sender of the one before, so a test answers each prompt
            // before it opens the next.
            answer.emplace(std::move(sender));
            co_return std::optional(std::move(receiver));
        };
    }
};

// A starter for the keys that open no prompt: it refuses.
copy_mode_requests::CommandPromptStarter refusing_prompt() {
    // The refusal is a failed result and not an empty receiver, so a key that does ask for a
    // prompt passes the error on to its caller.
    return [](const ServerContext&, copy_mode_requests::CommandPromptRequest)
               -> boost::asio::awaitable<
                   proto::Result<std::optional<async::OneShotReceiver<copy_mode_requests::PromptQueueResult>>>> {
        co_return std::unexpected(proto::ZenkError::server("no prompt in this test"));
    };
}

// Runs a real pane with a client attached to it, so keys take the same route as those of a live
// client.
struct CopyModeKeyFixture : AttachFixture {
    static constexpr std::uint32_t kClient = 4242;
    const proto::PaneTarget pane{session_named("w"), 0, 0};

    void SetUp() override {
        AttachFixture::SetUp();
        // The thirty numbers fill the pane past its height, and cat then keeps it alive for the
        // rest of the test.
        new_session("w", "seq 1 30; exec cat");
        // Waiting here guarantees that the output has arrived before any test enters copy mode.
        wait_for_history();
        receiver.emplace(attach(kClient, "w"));
    }

    void wait_for_history() {
        // The pane's output is handled while io runs, so the loop alternates short runs of 10 ms
        // with a look at the transcript, for at most five seconds.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < deadline;) {
            io.run_for(std::chrono::milliseconds(10));
            // The lock is released at the end of each pass, before io runs again, so that the
            // handlers can take it.
            auto state = handler.state().try_lock();
            auto handle = (*state)->transcript_handle(pane);
            // History holds the lines that have scrolled off the top, so a size above zero proves
            // that there is more output than the screen shows.
            if (handle && (*handle)->with([](PaneTranscript& t) { return t.terminal.screen().history_bytes(); }) > 0) {
                return;
            }
        }
        FAIL() << "the pane printed nothing";
    }

    // Enters through the ordinary command handler, so the pane gets the same state as with a
    // client's request.
    void enter() {
        proto::CopyModeRequest request;
        request.target = pane;
        auto response = run(run_command(commands::copy_mode, handler, request));
        ASSERT_EQ(response.kind(), proto::ResponseKind::CopyMode);
    }

    // Three results are possible: an error, true when copy mode took the key, and false when the
    // key should go on to the key tables. A bare ASSERT_TRUE on the result therefore checks only
    // that there was no error.
    proto::Result<bool> key(PromptInputEvent event, const copy_mode_requests::CommandPromptStarter& prompts =
                                                        refusing_prompt()) {
        return run(copy_mode_requests::handle_attached_copy_mode_key_event(handler, kClient, pane, std::move(event),
                                                                           std::nullopt, prompts));
    }

    // Empty when the pane is not in copy mode, which is how the tests tell whether a key has left
    // it.
    std::optional<CopyModeSummary> summary() {
        auto state = handler.state().try_lock();
        const core::Session* session = (*state)->sessions.session(pane.session_name);
        // The summary is looked up by pane id, so the id is first fetched from window 0, pane 0 of
        // the session.
        return (*state)->pane_copy_mode_summary(pane.session_name, session->window_at(0)->pane(0)->id);
    }
    std::size_t buffer_count() {
        auto state = handler.state().try_lock();
        return (*state)->buffers.entries().size();
    }

    // Held for the whole test so that the control messages sent to the client can be inspected.
    std::optional<async::Receiver<AttachControl>> receiver;
};

TEST_F(CopyModeKeyFixture, KeysRunTheirCommandsOnlyInCopyMode) {
    // q is a mapped key, so a false here can only be due to the pane's mode.
    auto not_in_mode = key(PromptInputEvent::character_key(U'q'));
    ASSERT_TRUE(not_in_mode);
    EXPECT_FALSE(*not_in_mode) << "a pane not in copy mode takes no key";

    enter();
    auto up = key(PromptInputEvent::of(Kind::Up));
    ASSERT_TRUE(up);
    EXPECT_TRUE(*up);
    // The cursor moved up within the visible rows, so the view did not have to scroll.
    EXPECT_EQ(summary()->scroll_position, 0u);
    auto other = key(PromptInputEvent::character_key(U'x'));
    ASSERT_TRUE(other);
    EXPECT_FALSE(*other) << "an unmapped key goes on to the key tables";

    // Emacs Enter copies and stays; q leaves.
    ASSERT_TRUE(key(PromptInputEvent::named("Space")));
    // Moving after Space gives the selection some extent, so that Enter has text to copy.
    ASSERT_TRUE(key(PromptInputEvent::of(Kind::Left)));
    ASSERT_TRUE(key(PromptInputEvent::of(Kind::Enter)));
    EXPECT_EQ(buffer_count(), 1u);
    ASSERT_TRUE(summary());
    // The named form of q is used here, the one that modified keys arrive as.
    auto left = key(PromptInputEvent::named("q"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(*left);
    EXPECT_FALSE(summary()) << "q leaves copy mode";
}

TEST_F(CopyModeKeyFixture, EnteringReplacesClockModeAndACountOfZeroRunsNothing) {
    {
        // The braces release the state lock before enter(), whose handler needs it too.
        auto state = handler.state().try_lock();
        auto handle = (*state)->transcript_handle(pane);
        ASSERT_TRUE(handle);
        (*handle)->with([](PaneTranscript& t) { t.enter_clock_mode(); });
    }
    enter();
    ASSERT_TRUE(summary()) << "copy mode took the slot from clock mode";
    (void)queued(*receiver, kClient);
    // The client's queue was emptied just before, so whatever it holds afterwards comes from this
    // call. The 0 after the empty word list is the count; run even once, "cancel" would have
    // removed the summary.
    auto none = run(copy_mode_requests::execute_copy_mode_command(handler, kClient, pane, "cancel", {}, 0,
                                                                  HookRuntime{}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(summary()) << "a count of 0 runs nothing";
    EXPECT_FALSE(queued(*receiver, kClient).empty()) << "and still redraws the session's clients";
}

TEST_F(CopyModeKeyFixture, AReadOnlyClientMovesAndLeavesButCopiesNothing) {
    // Either restriction is enough by itself, so each round sets one and lifts the other.
    for (const bool by_flag : {true, false}) {
        SCOPED_TRACE(by_flag ? "read-only flag" : "read-only access");
        {
            // The record is used only inside these braces, so the pointer is not carried over the
            // calls that run io.
            ActiveAttach* record = client(kClient);
            record->flags = ClientFlags{by_flag ? ClientFlags::kReadOnly : std::uint8_t{0}};
            record->access_mode = by_flag ? AccessMode::ReadWrite : AccessMode::ReadOnly;
        }
        // Needed in both rounds, because the first one ends by leaving copy mode.
        enter();
        ASSERT_TRUE(key(PromptInputEvent::character_key(U' ')));
        ASSERT_TRUE(key(PromptInputEvent::of(Kind::Up)));
        // Taken once a selection exists, so that a refused copy which still cleared it would be
        // noticed.
        const CopyModeSummary before = *summary();
        // One command for each way of handing text out: copying, piping with and without a copy,
        // and appending to a buffer.
        for (const std::string_view command : {"copy-selection", "copy-pipe-and-cancel", "pipe", "append-selection"}) {
            auto refused = run(copy_mode_requests::execute_copy_mode_command(handler, kClient, pane,
                                                                             std::string(command), {}, 1, HookRuntime{}));
            ASSERT_FALSE(refused) << command;
            EXPECT_EQ(refused.error().message(), "server error: client is read-only") << command;
        }
        // The key route must refuse as well. In emacs mode Enter runs "copy-selection-no-clear",
        // and the refusal comes back as an error and not as an unhandled key.
        auto enter_key = key(PromptInputEvent::of(Kind::Enter));
        ASSERT_FALSE(enter_key);
        EXPECT_EQ(enter_key.error().message(), "server error: client is read-only");
        ASSERT_TRUE(summary());
        EXPECT_EQ(summary()->selection_present, before.selection_present);
        EXPECT_EQ(summary()->cursor_line, before.cursor_line);
        // Still zero in the second round, so neither kind of restriction let a copy through.
        EXPECT_EQ(buffer_count(), 0u);
        auto leave = key(PromptInputEvent::of(Kind::Escape));
        ASSERT_TRUE(leave);
        EXPECT_FALSE(summary()) << "leaving stays allowed";
    }
}

TEST_F(CopyModeKeyFixture, ViSearchPromptSearchesTheAnswerAsTyped) {
    // Has to come before the key, since the emacs mapping does not handle "?" at all.
    set_global(proto::OptionName::ModeKeys, "vi");
    enter();
    ScriptedPrompt prompt;
    // Returns true as soon as the prompt is open and does not wait for the answer; the search
    // itself follows later on io.
    auto opened = key(PromptInputEvent::character_key(U'?'), prompt.starter());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].client, kClient);
    // The direction of the key shows in the prompt: "?" searches up and "/" searches down.
    EXPECT_EQ(prompt.asked[0].prompt, "(search up) ");
    EXPECT_EQ(prompt.asked[0].initial_text, "");
    EXPECT_EQ(prompt.asked[0].template_text, "display-message -p -- '%%'");
    // A quote that would break the template is searched for as it is.
    ASSERT_TRUE(std::move(*prompt.answer).send({std::vector<std::string>{"1'0"}}));
    // Polls for up to one second, 100 runs of 10 ms, and stops as soon as the search has been
    // recorded.
    for (int i = 0; i < 100 && !summary()->search_present; ++i) io.run_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(summary()->search_present);
    EXPECT_EQ(summary()->search_pattern, "1'0");

    // An empty answer and a cancelled prompt search nothing.
    ASSERT_TRUE(key(PromptInputEvent::character_key(U'/'), prompt.starter()));
    EXPECT_EQ(prompt.asked.back().prompt, "(search down) ");
    // The answer is one empty string, which is different from no answer at all; both must leave
    // the earlier search alone.
    ASSERT_TRUE(std::move(*prompt.answer).send({std::vector<std::string>{""}}));
    ASSERT_TRUE(key(PromptInputEvent::character_key(U'/'), prompt.starter()));
    // Drops the sender without sending, so the waiting side learns that no answer will come.
    prompt.answer.reset();
    // There is no change to poll for when nothing should happen, so the test gives io a fixed time
    // in which a wrong search could show itself.
    io.run_for(std::chrono::milliseconds(50));
    // One check covers both prompts, since either of them could have replaced the pattern.
    EXPECT_EQ(summary()->search_pattern, "1'0");

    // Without a prompt service the key fails and the state stays.
    auto unavailable = key(PromptInputEvent::character_key(U'/'));
    // key() falls back to the refusing starter here, and its error reaches the caller while the
    // pane stays in copy mode.
    EXPECT_FALSE(unavailable);
    EXPECT_TRUE(summary());
}

}  // namespace
}  // namespace zenk::server::testing
