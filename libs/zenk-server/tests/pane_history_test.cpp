// capture-pane and clear-history through their commands: where the text
// goes (printed with one final line feed, or stored unchanged with its
// buffer events), the spaces each flag keeps, and the refusals that store
// and change nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include "paste_buffer_events.hpp"
#include "run_async.hpp"
#include "run_command.hpp"
#include "session_names.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "hooks/lifecycle_events.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using proto::ResponseKind;
using session_names::name;
using testing::run_async;

// One session, "work", with a single pane of 10 columns by 3 rows, in a handler of its own. The
// pane's transcript is one the test made, so text can be fed to it with no program running, while
// the commands find the same transcript through the server state. Lifecycle events are subscribed
// to before any command runs, so none is missed.
struct PaneHistoryCommands : ::testing::Test {
    ServerContext handler = ServerContext::with_owner_uid_and_environment(::getuid(), ServerContext::Environment{},
                                                                          core::events::SubscriptionLimits{});
    async::BroadcastReceiver<QueuedLifecycleEvent> events = handler.subscribe_lifecycle_events();
    PaneTranscriptHandle transcript;
    proto::PaneTarget target{name("work"), 0, 0};

    void SetUp() override {
        ServerState& s = state();
        ASSERT_TRUE(s.sessions.create_session_with_base_index(name("work"), {10, 3}, 0));
        const proto::PaneId pane = *s.sessions.session(name("work"))->active_pane_id();
        transcript = make_shared_pane_transcript(100, 10, 3);
        // Puts the test's transcript under the pane's id, where the commands look it up.
        s.pane_transcripts[name("work")][pane] = transcript;
    }

    ServerState& state() { return **handler.state().try_lock(); }

    void feed(std::string_view bytes) {
        transcript->with([&](PaneTranscript& t) {
            t.terminal.feed(bytes);
            return 0;
        });
    }
    std::size_t history_size() {
        return transcript->with([](PaneTranscript& t) { return t.terminal.screen().grid().history_size(); });
    }

    // "printed: …", "stored in NAME", or "error: …".
    std::string capture(proto::CapturePaneRequest request, std::optional<proto::PaneTarget> where = std::nullopt) {
        request.target = where ? *where : target;
        auto answer = run_async(run_command(commands::capture_pane, handler, std::move(request)));
        if (const auto* error = answer.get_if<ResponseKind::Error>()) return "error: " + error->error.message();
        const auto* captured = answer.get_if<ResponseKind::CapturePane>();
        if (!captured) return "unexpected answer";
        // Output is present only for a printed capture; a stored one answers with the name of its
        // buffer instead.
        if (captured->output) {
            return "printed: " + std::string(captured->output->stdout.begin(), captured->output->stdout.end());
        }
        return "stored in " + captured->buffer_name.value_or("(none)");
    }
    std::string clear(proto::PaneTarget where, bool links = false) {
        auto answer = run_async(run_command(commands::clear_history, handler, proto::ClearHistoryRequest{where, links}));
        if (const auto* error = answer.get_if<ResponseKind::Error>()) return "error: " + error->error.message();
        return answer.kind() == ResponseKind::ClearHistory ? "cleared" : "unexpected answer";
    }

    // "+name" for a stored buffer, "-name" for an evicted one.
    std::vector<std::string> raised() { return paste_buffer_events(events); }
    using Seen = std::vector<std::string>;
};

proto::CapturePaneRequest printed() {
    proto::CapturePaneRequest request;
    request.print = true;
    return request;
}

// The pane is 10 columns wide, so "0123456789xy" wraps after the 9 and the text fills all three
// rows. The first row was written as "ab" and two spaces, which tells written spaces apart from
// padding up to the width.
TEST_F(PaneHistoryCommands, TrailingSpacesFollowTheFlags) {
    feed("ab  \r\n0123456789xy");
    struct Case {
        const char* flags;
        bool join, no_trim, preserve;
        std::string expected;
    };
    // For the first row, trimming leaves "ab", written spaces only gives "ab" and 2 spaces, and
    // the full width gives "ab" and 8. Only -J drops the line feed at the wrap, giving two lines
    // instead of three.
    const Case cases[] = {
        {"(none): trimmed", false, false, false, "ab\n0123456789\nxy\n"},
        {"-N: spaces up to the width", false, true, false, "ab        \n0123456789\nxy        \n"},
        {"-N -T: written spaces only", false, true, true, "ab  \n0123456789\nxy\n"},
        {"-T alone: trimmed", false, false, true, "ab\n0123456789\nxy\n"},
        {"-J: joined, written spaces only", true, false, false, "ab  \n0123456789xy\n"},
    };
    for (const Case& c : cases) {
        proto::CapturePaneRequest request = printed();
        request.join_wrapped = c.join;
        request.do_not_trim_spaces = c.no_trim;
        request.preserve_trailing_spaces = c.preserve;
        EXPECT_EQ(capture(request), "printed: " + c.expected) << c.flags;
    }
}

TEST_F(PaneHistoryCommands, PrintedTextEndsInExactlyOneLineFeed) {
    feed("x\x1b[");  // an unfinished sequence stays pending
    proto::CapturePaneRequest pending = printed();
    pending.pending_input = true;
    // The pending bytes hold no line feed, so printing adds one.
    EXPECT_EQ(capture(pending), "printed: \x1b[\n");
    pending.escape_sequences = true;
    // With escape_sequences the escape byte comes out as the four characters \033.
    EXPECT_EQ(capture(pending), "printed: \\033[\n");
    proto::CapturePaneRequest quiet = printed();
    quiet.alternate = true;
    quiet.quiet = true;
    // Quiet turns the missing alternate screen into an empty text, which still gets its line feed.
    EXPECT_EQ(capture(quiet), "printed: \n");
    quiet.quiet = false;
    EXPECT_EQ(capture(quiet), "error: server error: no alternate screen");
    // One line feed for each of the three rows, two of them blank. The stored text of the same
    // screen is identical, so printing added nothing to a text that already ended in one.
    EXPECT_EQ(capture(printed()), "printed: x\n\n\n");
    EXPECT_EQ(raised(), Seen{});
}

TEST_F(PaneHistoryCommands, StoredTextIsUnchangedAndRaisesTheBufferEvents) {
    feed("x\x1b[");
    proto::CapturePaneRequest pending;
    pending.pending_input = true;
    EXPECT_EQ(capture(pending), "stored in buffer0");
    // No line feed is added here, unlike in the printed form of the same bytes.
    EXPECT_EQ(state().buffers.get("buffer0"), "\x1b[");
    proto::CapturePaneRequest named;
    named.buffer_name = "shot";
    EXPECT_EQ(capture(named), "stored in shot");
    EXPECT_EQ(state().buffers.get("shot"), "x\n\n\n");
    EXPECT_EQ(raised(), (Seen{"+buffer0", "+shot"}));

    // With a limit of 1, the next automatically named buffer pushes out buffer0, and the eviction
    // is raised before the new buffer. The buffer named "shot" stays, and the freed name is not
    // used again: the next one is buffer1.
    ASSERT_TRUE(state().options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}},
                                    proto::OptionName::BufferLimit, "1", proto::SetOptionMode::Replace));
    EXPECT_EQ(capture(proto::CapturePaneRequest{}), "stored in buffer1");
    EXPECT_EQ(raised(), (Seen{"-buffer0", "+buffer1"}));

    // A name that is given but empty is refused; it does not fall back to an automatic name as an
    // absent one does.
    named.buffer_name = "";
    EXPECT_EQ(capture(named), "error: server error: buffer name must not be empty");
    EXPECT_EQ(raised(), Seen{});
    // What is left is "shot" and buffer1.
    EXPECT_EQ(state().buffers.entries().size(), 2u);
}

TEST_F(PaneHistoryCommands, MissingPanesAreRefusedAndNothingChanges) {
    // Four lines and the empty row the cursor ends on make five rows; three fit on the screen, so
    // two go to the history.
    feed("1\r\n2\r\n3\r\n4\r\n");
    ASSERT_EQ(history_size(), 2u);
    proto::CapturePaneRequest request;
    request.buffer_name = "never";
    // The first target fails on its session, the second on a pane index that the existing session
    // lacks; each has its own message, the same for both commands.
    const std::pair<proto::PaneTarget, std::string> missing[] = {
        {{name("gone"), 0, 0}, "session not found: gone"},
        {{name("work"), 0, 4}, "invalid target 'work:0.4': pane index does not exist in session"},
    };
    for (const auto& [where, error] : missing) {
        EXPECT_EQ(capture(request, where), "error: " + error);
        EXPECT_EQ(clear(where), "error: " + error);
    }
    EXPECT_EQ(history_size(), 2u);

    // The session and its pane still exist, so the commands get past the target and fail on the
    // terminal. The fixture's handle keeps the transcript alive, so its history can still be
    // counted below.
    state().pane_transcripts.clear();
    EXPECT_EQ(capture(request), "error: server error: missing pane terminal for work:0.0");
    EXPECT_EQ(clear(target), "error: server error: missing pane terminal for work:0.0");
    EXPECT_TRUE(state().buffers.entries().empty());
    EXPECT_EQ(raised(), Seen{});
    EXPECT_EQ(history_size(), 2u);
}

TEST_F(PaneHistoryCommands, ClearHistoryDropsTheHistoryAndWithHTheLinks) {
    // The linked row comes first of five, so it scrolls off the three-row screen into the history.
    feed("\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\r\n2\r\n3\r\n4\r\n");
    proto::CapturePaneRequest escaped = printed();
    escaped.escape_ansi = true;
    // Makes the capture reach back into the history, where the link now is.
    escaped.start_is_absolute = true;
    ASSERT_NE(capture(escaped).find("]8;;http://x"), std::string::npos);
    ASSERT_GT(history_size(), 0u);

    EXPECT_EQ(clear(target), "cleared");
    EXPECT_EQ(history_size(), 0u);
    // The first link went with the history, so a new one is written at the top left of the screen.
    // Nothing scrolls, so the next clear has to remove it from a visible row.
    feed("\x1b[H\x1b]8;;http://y\x1b\\y\x1b]8;;\x1b\\");
    EXPECT_NE(capture(escaped).find("]8;;http://y"), std::string::npos) << "links stay without -H";
    EXPECT_EQ(clear(target, true), "cleared");
    EXPECT_EQ(capture(escaped).find("]8;"), std::string::npos) << capture(escaped);
}

}  // namespace
}  // namespace zenk::server
