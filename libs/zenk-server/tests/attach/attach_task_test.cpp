// The attach task over a real socket, as a client sees it: the start, pane
// output drawn as changed rows, acknowledged keystrokes, locks, and every
// way an attachment ends.
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "attach/attach_task.hpp"
#include "attach/attach_schedulers.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/local/connect_pair.hpp>
#include <gtest/gtest.h>

#include "attach_fixture.hpp"
#include "io_runner.hpp"
#include "panes/pane_output_reader.hpp"
#include "views/attach_target_composition.hpp"
#include "zenk/server/shutdown_handle.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::attach::AttachMessage;
using testing::session_named;

constexpr std::uint32_t kClient = 4242;

struct AttachTaskTest : testing::AttachFixture {
    AttachSocket server{io};
    AttachSocket peer{io};
    std::optional<ShutdownNoticeSender> notice{std::in_place, ShutdownSignal{}};

    // The first pane of a session's window: what the output reader would
    // publish to, so a test can feed the attach task chunks of its own.
    struct FollowedPane {
        proto::PaneId pane;
        PaneTranscriptHandle transcript;
        PaneOutputSender output;
    };
    // Feeds `bytes` to the followed pane of `session` as its output reader would.
    void publish(const char* session, FollowedPane& followed, std::string_view bytes) {
        publish_pane_bytes(session_named(session), followed.pane, followed.transcript, followed.output, std::nullopt,
                           nullptr, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    std::optional<FollowedPane> followed_pane(const char* session) {
        auto state = handler.state().try_lock();
        if (!state) return std::nullopt;
        auto found = (*state)->transcript_handle(proto::PaneTarget{session_named(session), 0, 0});
        auto sender = (*state)->pane_output_for_target(session_named(session), 0, 0);
        if (!found || !sender) return std::nullopt;
        return FollowedPane{(*state)->sessions.session(session_named(session))->window().panes[0].id, *found, *sender};
    }
    ShutdownNotice notice_rx = notice->subscribe();
    std::optional<ipc::IoResult<void>> ended;
    std::string start_sequence;
    std::string stop_sequence;
    std::string first_frame;
    proto::attach::AttachFrameDecoder decoder;
    std::vector<AttachMessage> received;

    void SetUp() override {
        AttachFixture::SetUp();
        asio::local::connect_pair(server, peer);
        peer.non_blocking(true);
    }

    void TearDown() override {
        notice.reset();
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             !ended && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(5ms);
        }
        AttachFixture::TearDown();
    }

    static render::OuterTerminalContext xterm() {
        render::OuterTerminalContext context;
        context.term = "xterm-256color";
        context.features = {"sync"};
        return context;
    }

    AttachTarget compose(const char* session) {
        auto state = handler.state().try_lock();
        auto target = attach_target_for_session_with_prompt(**state, session_named(session), 1, std::nullopt, xterm());
        EXPECT_TRUE(target) << target.error().message();
        return std::move(*target);
    }

    // Registers the client and starts its task on `target` (composed for
    // the session when none is given).
    void start(const char* session, std::optional<AttachTarget> given = std::nullopt, proto::Bytes leftover = {}) {
        auto receiver = attach(kClient, session);
        client(kClient)->terminal = xterm();
        // As large as the frame (an 80x24 window and its status line): the
        // client is sent the frames as they are.
        client(kClient)->size = ClientSize{80, 25};
        AttachTarget target = given ? std::move(*given) : compose(session);
        start_sequence = target.outer_terminal.attach_start_sequence();
        stop_sequence = target.outer_terminal.attach_stop_sequence();
        first_frame = target.outer_terminal.wrap_render_frame(target.frame);
        AttachSharedCells cells = client(kClient)->cells;
        auto task = forward_attach(server, std::move(target), std::move(leftover), std::move(receiver),
                                   std::move(cells), notice_rx, handler, kClient);
        async::spawn_logged(io.get_executor(), store(std::move(task), ended), "attach task",
                            [](auto, auto failure) { ADD_FAILURE() << async::describe_failure(failure); });
    }

    void drain_peer() {
        std::array<std::uint8_t, 65536> buffer{};
        for (;;) {
            const ssize_t n = ::recv(peer.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            decoder.push_bytes(proto::ByteView(buffer.data(), static_cast<std::size_t>(n)));
        }
        for (;;) {
            auto next = decoder.next_message();
            ASSERT_TRUE(next) << next.error().message();
            if (!*next) break;
            received.push_back(std::move(**next));
        }
    }

    // Runs the server until `done` holds for what the client received.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return testing::run_io_until(io, [&] {
            drain_peer();
            return done();
        }, limit);
    }

    // Every data message's bytes, joined.
    std::string text() const {
        std::string out;
        for (const AttachMessage& message : received) {
            if (const auto* data = std::get_if<proto::attach::Data>(&message.value)) {
                out.append(data->bytes.begin(), data->bytes.end());
            }
        }
        return out;
    }
    bool text_has(std::string_view needle) const { return text().find(needle) != std::string::npos; }

    void send_to_server(const AttachMessage& message) {
        auto bytes = proto::attach::encode_attach_message(message);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(::send(peer.native_handle(), bytes->data(), bytes->size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes->size()));
    }
    static AttachMessage keystroke(std::string_view keys) {
        return AttachMessage{proto::attach::Keystroke{proto::Bytes(keys.begin(), keys.end())}};
    }

    std::optional<proto::attach::KeyDispatchAck> last_ack() const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (const auto* ack = std::get_if<proto::attach::KeyDispatchAck>(&it->value)) return *ack;
        }
        return std::nullopt;
    }

    void send_control(AttachControl control) {
        auto sent = run(send_attach_control(handler, kClient, std::move(control), std::nullopt, "detach-client"));
        ASSERT_TRUE(sent) << sent.error().message();
    }
};

TEST_F(AttachTaskTest, StartsDrawsTypedOutputAsChangedRowsAndEndsWithTheDetachedMessage) {
    new_session("t");
    {
        // Named by hand: output renames no window, so only rows are redrawn.
        auto state = handler.state().try_lock();
        core::Window* window = (*state)->sessions.session_mut(session_named("t"))->window_at_mut(0);
        window->name = "fixed";
        window->automatic_name = false;
        (*state)->auto_named_windows.clear();
    }
    start("t");
    ASSERT_TRUE(run_until([&] { return text().size() >= start_sequence.size() + first_frame.size(); }));
    ASSERT_FALSE(start_sequence.empty());
    EXPECT_EQ(text(), start_sequence + first_frame) << "the start sequence, then the whole view";

    const std::size_t before = text().size();
    send_to_server(keystroke("hello-there\r"));
    ASSERT_TRUE(run_until([&] { return text().find("hello-there", before) != std::string::npos && last_ack(); }));
    EXPECT_EQ(*last_ack(), (proto::attach::KeyDispatchAck{12, false})) << "handled: the flag is clear";
    const std::string delta = text().substr(before);
    EXPECT_LT(delta.size(), first_frame.size()) << "only the changed rows are drawn";
    // One changed row goes out bare, in one write; several rows come wrapped
    // in a synchronized update. The echo may arrive alone or with the next
    // prompt, so either form is right here.
    if (delta.starts_with("\x1b[?2026h")) {
        EXPECT_NE(delta.find("\x1b[?2026l"), std::string::npos) << "a wrapped frame ends its update";
    } else {
        const std::string bare = delta.substr(0, delta.find("\x1b[?2026h"));
        EXPECT_EQ(bare.find("\x1b[?2026l"), std::string::npos) << "a bare row carries no update mark";
    }

    // Straight on the channel, without the closing flag: the shell may
    // still be answering the typed line, and a task that sees the flag
    // while it draws that output ends with the stop sequence alone.
    ASSERT_TRUE(client(kClient)->control.send(AttachControl::detach()));
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    drain_peer();
    EXPECT_TRUE(*ended) << ended->error().message();
    const std::string ending = stop_sequence + "[detached (from session t)]\r\n";
    ASSERT_GE(text().size(), ending.size());
    EXPECT_EQ(text().substr(text().size() - ending.size()), ending);
    EXPECT_EQ(text().find(ending), text().size() - ending.size());
}

TEST_F(AttachTaskTest, TheEndOfTheSessionEndsWithExited) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    run(exit_attached_session(handler, session_named("t")));
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    drain_peer();
    EXPECT_TRUE(*ended);
    const std::string ending = stop_sequence + "[exited]\r\n";
    EXPECT_EQ(text().substr(text().size() - ending.size()), ending);
}

TEST_F(AttachTaskTest, AClientThatHangsUpEndsItsTaskWithoutAnError) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    peer.close();
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended) << ended->error().message();
}

TEST_F(AttachTaskTest, AClientClosedWhileItsInputIsReadyGetsTheStopSequenceAlone) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    const std::size_t before = text().size();
    // Another connection is detaching the client (its closing flag is set,
    // its detach not yet queued) as the client types.
    client(kClient)->cells.closed->store(true);
    send_to_server(keystroke("x"));
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    drain_peer();
    EXPECT_TRUE(*ended);
    EXPECT_EQ(text().substr(before), stop_sequence);
    EXPECT_FALSE(last_ack()) << "no more input is taken from a closing client";
}

TEST_F(AttachTaskTest, ALockedClientsInputIsDroppedUntilItUnlocks) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    proto::attach::AttachShellCommand command{"lock", "/bin/sh", "/"};
    send_control(AttachControl::lock(command));
    client(kClient)->suspended = true;
    ASSERT_TRUE(run_until([&] {
        return !received.empty() && std::holds_alternative<proto::attach::LockShellCommand>(received.back().value);
    }));
    send_to_server(keystroke("dropped"));
    ASSERT_TRUE(run_until([&] { return last_ack().has_value(); }));
    EXPECT_EQ(*last_ack(), (proto::attach::KeyDispatchAck{7, true})) << "not dispatched";

    const std::size_t before = text().size();
    send_to_server(AttachMessage{proto::attach::Unlock{}});
    ASSERT_TRUE(run_until([&] { return text().size() > before; }));
    EXPECT_FALSE(client(kClient)->suspended);
    EXPECT_EQ(client(kClient)->switch_generation, 1u) << "the unlocked client is drawn whole again";
    EXPECT_FALSE(text_has("dropped"));
}

TEST_F(AttachTaskTest, UnexpectedMessagesEndTheAttachment) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    send_to_server(AttachMessage{proto::attach::Suspend{}});
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error().message(), "received unexpected control action from attach client");
    drain_peer();
    EXPECT_EQ(text().substr(text().size() - stop_sequence.size()), stop_sequence);
}

TEST_F(AttachTaskTest, ResizesResizeTheSessionUnlessZeroOrIgnored) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    auto window_size = [&] {
        auto state = handler.state().try_lock();
        const core::Window& window = (**state).sessions.session(session_named("t"))->window();
        return std::pair<int, int>(window.width, window.height);
    };
    send_to_server(AttachMessage{proto::attach::Resize{{0, 30}}});
    send_to_server(AttachMessage{proto::attach::Resize{{100, 30}}});
    ASSERT_TRUE(run_until([&] { return client(kClient)->size == ClientSize{100, 30}; }));
    EXPECT_EQ(window_size(), (std::pair<int, int>(100, 29)));  // the client's last row is its status line

    client(kClient)->flags.set(ClientFlags::kIgnoreSize, true);
    send_to_server(AttachMessage{proto::attach::Resize{{90, 20}}});
    send_to_server(keystroke("x"));
    ASSERT_TRUE(run_until([&] { return last_ack().has_value(); }));
    EXPECT_EQ(client(kClient)->size, (ClientSize{100, 30}));
    EXPECT_EQ(window_size(), (std::pair<int, int>(100, 29)));
}

// Chunks that pile up while the task is busy are drawn together from the
// pane's screen as it is then, also when the pane's output ends with them.
TEST_F(AttachTaskTest, OutputWaitingTogetherIsDrawnWhetherOrNotItsEndFollows) {
    new_session("t", "sleep 30");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    auto followed = followed_pane("t");
    ASSERT_TRUE(followed);
    const struct {
        std::vector<std::string_view> chunks;
        bool ends;
        const char* why;
    } cases[] = {
        {{"first-line\r\n", "second-line\r\n", "third-line\r\n"}, false, "a burst"},
        {{"fourth-line\r\n", "fifth-line\r\n"}, true, "a burst and the end of the pane's output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = text().size();
        for (std::string_view chunk : c.chunks) publish("t", *followed, chunk);
        if (c.ends) followed->output.send_for_generation(std::nullopt, {});
        const std::string_view last = c.chunks.back().substr(0, c.chunks.back().size() - 2);
        ASSERT_TRUE(run_until([&] { return text().find(last, before) != std::string::npos; }));
        const std::string drawn = text().substr(before);
        for (std::string_view chunk : c.chunks) {
            EXPECT_NE(drawn.find(chunk.substr(0, chunk.size() - 2)), std::string::npos) << chunk;
        }
    }
}

// Output in bulk right after a drawing waits for the drawing's pace: it is
// shown when the pace has passed, with no more output to bring it.
TEST_F(AttachTaskTest, BulkOutputRightAfterADrawingIsShownWithoutMoreOutput) {
    new_session("t", "sleep 30");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    auto followed = followed_pane("t");
    ASSERT_TRUE(followed);
    publish("t", *followed, "typed\r\n");
    ASSERT_TRUE(run_until([&] { return text_has("typed"); }));
    std::string bulk;
    for (int line = 0; bulk.size() < AttachDeltaPacer::kBulkBytes; ++line) bulk += "bulk " + std::to_string(line) + "\r\n";
    bulk += "last-of-the-bulk\r\n";
    publish("t", *followed, bulk);
    EXPECT_TRUE(run_until([&] { return text_has("last-of-the-bulk"); }));
}

// A redraw composed just before the pane printed (a window renamed as a
// command ends, then the shell's prompt) and taken by the task when its
// status line is due as well: what the pane printed in between is drawn
// with it, not when the pane prints again.
TEST_F(AttachTaskTest, OutputBetweenARedrawsCompositionAndTheStatusTickIsDrawn) {
    set_global(proto::OptionName::StatusInterval, "1");
    new_session("t", "sleep 30");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    auto followed = followed_pane("t");
    ASSERT_TRUE(followed);
    AttachTarget redraw = compose("t");
    publish("t", *followed, "printed-after-composing\r\n");
    ASSERT_TRUE(client(kClient)->control.send(AttachControl::switch_to(std::move(redraw))));
    // The task does not run meanwhile: when it wakes, its status line is
    // due before it looks at the control or the output.
    std::this_thread::sleep_for(1100ms);
    EXPECT_TRUE(run_until([&] { return text_has("printed-after-composing"); }, 3s));
}

// A target that cannot be drawn row by row: every output chunk asks for a
// whole redraw of the session.
struct WholeRedraws : AttachTaskTest {
    PaneOutputSender output = pane_output_channel();

    void start_without_rows() {
        AttachTarget target = compose("t");
        target.live_render.reset();
        target.output = output;
        start("t", std::move(target));
        ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    }
    void chunk(const char* bytes) { output.send_for_generation(std::nullopt, std::vector<std::uint8_t>(bytes, bytes + 1)); }
};

TEST_F(WholeRedraws, OutputWithinSixteenMillisecondsGivesOneRedraw) {
    new_session("t", "sleep 30");
    start_without_rows();
    chunk("a");
    chunk("b");
    chunk("c");
    ASSERT_TRUE(run_until([&] { return client(kClient)->switch_generation >= 1; }));
    io.run_for(100ms);
    EXPECT_EQ(client(kClient)->switch_generation, 1u);
}

TEST_F(WholeRedraws, InputWaitsForThePendingRedraw) {
    new_session("t", "sleep 30");
    start_without_rows();
    const std::size_t messages = received.size();
    chunk("a");
    io.poll();  // the task takes the chunk and arms the redraw
    send_to_server(keystroke("k"));
    ASSERT_TRUE(run_until([&] { return last_ack().has_value(); }));
    ASSERT_GT(received.size(), messages + 1);
    EXPECT_TRUE(std::holds_alternative<proto::attach::Data>(received[messages].value))
        << "the redrawn view comes before the keystroke is handled";
    EXPECT_GE(client(kClient)->switch_generation, 1u);
}

// The task holds a lone ESC for escape-time as the option sets it: with 0
// it is Escape before the next input is read, so the x after it is x; with
// a long one the x that comes makes M-x. Nothing is timed: the x is sent
// as soon as the ESC's message has been acknowledged.
TEST_F(AttachTaskTest, ALoneEscapeWaitsAsLongAsEscapeTimeSays) {
    new_session("t");
    const auto bind = [&](const char* key, const char* name) {
        const std::vector<std::string> words{"set-option", "-ga", "@typed", std::string(name) + " "};
        auto commands = core::keys::parse_binding_command_tokens(words);
        auto code = core::keys::key_string_lookup_string(key);
        ASSERT_TRUE(commands && code);
        ASSERT_TRUE((**handler.state().try_lock())
                        .key_bindings.add_binding("root", *code, std::nullopt, false, std::move(*commands)));
    };
    bind("Escape", "escape");
    bind("x", "x");
    bind("M-x", "meta");
    const auto typed = [&] {
        auto state = handler.state().try_lock();
        return state ? (**state).options.resolve_name_for_format(nullptr, "@typed").value_or("") : "";
    };
    const auto acks = [&] {
        return std::count_if(received.begin(), received.end(), [](const AttachMessage& message) {
            return std::holds_alternative<proto::attach::KeyDispatchAck>(message.value);
        });
    };
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    const std::pair<const char*, const char*> cases[] = {{"0", "escape x "}, {"600000", "escape x meta "}};
    for (const auto& [escape_time, seen] : cases) {
        SCOPED_TRACE(escape_time);
        set_global(proto::OptionName::EscapeTime, escape_time);
        const auto before = acks();
        send_to_server(keystroke("\x1b"));
        ASSERT_TRUE(run_until([&] { return acks() == before + 1; }));
        send_to_server(keystroke("x"));
        EXPECT_TRUE(run_until([&] { return acks() == before + 2 && typed() == seen; })) << typed();
    }
}

TEST_F(AttachTaskTest, ShutdownEndsWithTheStopSequence) {
    new_session("t");
    start("t");
    ASSERT_TRUE(run_until([&] { return text_has(first_frame); }));
    const std::size_t before = text().size();
    notice.reset();
    ASSERT_TRUE(run_until([&] { return ended.has_value(); }));
    drain_peer();
    EXPECT_TRUE(*ended);
    EXPECT_EQ(text().substr(before), stop_sequence);
}

}  // namespace
}  // namespace zenk::server
