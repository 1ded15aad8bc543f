#include "panes/pane_output_reader.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/pty/child_command.hpp"
#include "session_names.hpp"
#include "panes/pane_output_wait.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using core::events::OutputEvent;
using core::events::OutputGap;
using namespace std::chrono_literals;

using session_names::sname;

// A shell command on its own pseudo-terminal whose output goes through one
// pane output reader on a private runtime.
struct ReaderFixture : ::testing::Test {
    asio::io_context runtime;
    PaneTranscriptHandle transcript = make_shared_pane_transcript(2000, 80, 24);
    PaneOutputSender sender = pane_output_channel();
    std::vector<PaneOutputNotice> notices;
    // The chunks fed to the transcript when each notice came.
    std::vector<std::uint64_t> fed_at_notice;
    std::vector<PaneExitNotice> exits;
    std::optional<pty::PtyChild> child;

    ~ReaderFixture() override {
        if (child && !child->exit_status()) {
            (void)child->kill(pty::PtySignal::Kill);
            for (int i = 0; i < 200 && child->try_wait().value_or(std::nullopt) == std::nullopt; ++i) {
                std::this_thread::sleep_for(5ms);
            }
        }
    }

    void start(const std::string& script, std::uint64_t generation = 1) {
        sender.set_generation(generation);
        auto spawned = pty::ChildCommand("/bin/sh").arg("-c").arg(script).size({80, 24}).spawn();
        ASSERT_TRUE(spawned) << spawned.error().message();
        auto reader = spawned->master.try_clone();
        ASSERT_TRUE(reader);
        child.emplace(std::move(spawned->child));
        master.emplace(std::move(spawned->master));
        spawn_pane_output_reader(
            runtime.get_executor(),
            PaneOutputReaderArgs{sname("work"), proto::PaneId{7}, generation, transcript, sender, std::move(*reader),
                                 [this](const PaneOutputNotice& n) {
                                     notices.push_back(n);
                                     fed_at_notice.push_back(fed());
                                 },
                                 [this](const PaneExitNotice& n) {
                                     exits.push_back(n);
                                     runtime.stop();
                                 },
                                 {}});
    }

    std::uint64_t fed() const {
        return transcript->with([](PaneTranscript& pane) { return pane.output_sequence; });
    }

    void run() {
        // Ends as soon as the reader reports the exit; a sanitized build on
        // a busy machine needs a while for the 12 MB case.
        runtime.run_for(120s);
        ASSERT_EQ(exits.size(), 1u) << "the reader did not reach the end of the output";
    }

    std::optional<pty::PtyMaster> master;
};

// Everything a receiver reads until the first end mark: the bytes, and
// whether a gap came first.
struct Drained {
    std::string bytes;
    std::size_t gaps = 0;
    bool ended = false;
};

asio::awaitable<void> drain(PaneOutputReceiver receiver, Drained& out) {
    for (;;) {
        auto item = co_await recv_pane_output(receiver);
        if (std::holds_alternative<OutputGap>(item)) {
            ++out.gaps;
            continue;
        }
        auto chunk = std::get<OutputEvent>(item).view();
        if (chunk.empty()) {
            out.ended = true;
            co_return;
        }
        out.bytes.append(chunk.begin(), chunk.end());
    }
}

TEST_F(ReaderFixture, SeveralReadersGetTheOutputInOrderThenTheEnd) {
    std::vector<Drained> readers(3);
    for (auto& reader : readers) asio::co_spawn(runtime, drain(sender.subscribe(), reader), asio::detached);
    start("seq 1 20000");
    run();
    runtime.restart();
    runtime.run_for(2s);

    std::string expected;
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\r\n";
    for (const auto& reader : readers) {
        EXPECT_TRUE(reader.ended);
        EXPECT_EQ(reader.gaps, 0u);
        EXPECT_EQ(reader.bytes, expected);
    }
    // One transcript count and one sequence per chunk, one more sequence for
    // the end mark; a notice tells of the chunks before it, and the last
    // one of every chunk.
    EXPECT_EQ(sender.next_sequence(), fed() + 1);
    ASSERT_FALSE(notices.empty());
    EXPECT_LE(notices.size(), fed());
    EXPECT_EQ(fed_at_notice.back(), fed());
    EXPECT_EQ(exits[0].generation, 1u);
    EXPECT_EQ(exits[0].pane_id, 7u);
    EXPECT_EQ(exits[0].session_name.str(), "work");
}

// A receiver that keeps every chunk it is given (and copies none) finds
// them all as they were when the output has ended, past the point where the
// reader reads into buffers given back by its channel.
TEST_F(ReaderFixture, ChunksAReceiverKeepsAreNeverReadIntoAgain) {
    std::vector<core::events::OutputBytes> kept;
    std::size_t gaps = 0;
    auto keep = [&](PaneOutputReceiver receiver) -> asio::awaitable<void> {
        for (;;) {
            auto item = co_await recv_pane_output(receiver);
            if (std::holds_alternative<OutputGap>(item)) {
                ++gaps;
                continue;
            }
            auto& chunk = std::get<OutputEvent>(item).bytes;
            if (chunk->empty()) co_return;
            kept.push_back(chunk);
        }
    };
    asio::co_spawn(runtime, keep(sender.subscribe()), asio::detached);
    start("seq 1 1000000");
    run();
    runtime.restart();
    runtime.run_for(2s);

    ASSERT_EQ(gaps, 0u);
    EXPECT_GT(kept.size(), core::events::OutputRing::kPaneCapacity * 3 / 2);
    std::string expected;
    for (int i = 1; i <= 1000000; ++i) expected += std::to_string(i) + "\r\n";
    std::string got;
    for (const auto& chunk : kept) got.append(chunk->begin(), chunk->end());
    EXPECT_TRUE(got == expected) << "the kept chunks differ from the output";
    // However much one read takes, a chunk is at most one read buffer: what
    // the ring's thousand chunks hold stays bounded.
    std::size_t largest = 0;
    for (const auto& chunk : kept) largest = std::max(largest, chunk->size());
    EXPECT_LE(largest, 4096u);
}

// Output that stops while the program goes on reaches the receivers whole,
// however many reads it takes, without waiting for more output or the end.
TEST_F(ReaderFixture, OutputFollowedBySilenceIsDeliveredWhole) {
    const struct {
        std::size_t bytes;
        const char* why;
    } cases[] = {
        {5, "one short read"},
        {4096, "one whole read"},
        {300000, "several turns of reading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Drained drained;
        PaneOutputReceiver receiver = sender.subscribe();
        const std::size_t notices_before = notices.size();
        start("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' y; exec sleep 60");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (drained.bytes.size() < c.bytes && std::chrono::steady_clock::now() < deadline) {
            runtime.run_for(10ms);
            while (auto item = receiver.try_recv()) {
                if (auto* chunk = std::get_if<OutputEvent>(&*item)) {
                    drained.bytes.append(chunk->view().begin(), chunk->view().end());
                } else {
                    ++drained.gaps;
                }
            }
        }
        EXPECT_EQ(drained.gaps, 0u);
        EXPECT_EQ(drained.bytes, std::string(c.bytes, 'y'));
        EXPECT_TRUE(exits.empty()) << "the program is still running";
        EXPECT_GT(notices.size(), notices_before) << "the output was told";
        EXPECT_EQ(fed_at_notice.back(), fed()) << "after its last chunk";
        (void)child->kill(pty::PtySignal::Kill);
        run();
        for (int i = 0; i < 200 && child->try_wait().value_or(std::nullopt) == std::nullopt; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        exits.clear();
        runtime.restart();
    }
}

TEST_F(ReaderFixture, BellsAreToldWithTheirOutputAndTheScreenIsFed) {
    start("printf 'ab\\a\\acd'; sleep 0.2; printf 'ef'");
    run();
    ASSERT_GE(notices.size(), 2u);
    std::uint64_t bells = 0;
    for (const auto& notice : notices) bells += notice.bell_count;
    EXPECT_EQ(bells, 2u);
    EXPECT_EQ(notices.back().bell_count, 0u);
    auto first_row = transcript->with([](PaneTranscript& pane) {
        return pane.terminal.screen().capture_transcript({0, 0, false, false}, {});
    });
    EXPECT_NE(first_row.find("abcdef"), std::string::npos);
}

TEST_F(ReaderFixture, SlowReaderGetsOneGapAndTheProducerGoesOn) {
    auto slow = sender.subscribe();
    start("head -c 12000000 /dev/zero | tr '\\0' x");
    run();
    auto items = slow.try_recv_batch(1);
    ASSERT_EQ(items.size(), 1u);
    const auto& gap = std::get<OutputGap>(items[0]);
    EXPECT_EQ(gap.expected_sequence, 0u);
    EXPECT_GT(gap.missed_events, 0u);
    EXPECT_FALSE(gap.recent.bytes.empty());
    // The rest is the retained tail, ending with the end mark.
    std::size_t chunks = 0;
    bool ended = false;
    while (auto item = slow.try_recv()) {
        auto& chunk = std::get<OutputEvent>(*item);
        ++chunks;
        ended = chunk.bytes->empty();
    }
    EXPECT_EQ(chunks, core::events::OutputRing::kPaneCapacity);
    EXPECT_TRUE(ended);
}

TEST_F(ReaderFixture, ChunksOfAReplacedProgramAreDroppedBeforeTheEmulator) {
    std::vector<PaneOutputNotice> seen;
    auto reader = sender.subscribe();
    sender.set_generation(2);
    publish_pane_bytes(sname("work"), proto::PaneId{7}, transcript, sender, 1,
                       [&](const PaneOutputNotice& n) { seen.push_back(n); }, {'o', 'l', 'd'});
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(reader.try_recv());
    EXPECT_EQ(transcript->with([](PaneTranscript& pane) { return pane.output_sequence; }), 0u);
}

// What the program asks its terminal in a chunk is answered, in the order
// it asked; nothing is answered for a replaced program's chunk.
TEST_F(ReaderFixture, AChunksQueriesAreAnsweredInOrder) {
    sender.set_generation(1);
    const std::string asked = "ab\x1b[6n\x1b[5n\x1b[c\x1b[>c";
    EXPECT_EQ(publish_pane_bytes(sname("work"), proto::PaneId{7}, transcript, sender, 1, nullptr,
                                 std::vector<std::uint8_t>(asked.begin(), asked.end())),
              "\x1b[1;3R\x1b[0n\x1b[?1;2c\x1b[>84;0;0c");
    EXPECT_EQ(publish_pane_bytes(sname("work"), proto::PaneId{7}, transcript, sender, 2, nullptr,
                                 std::vector<std::uint8_t>(asked.begin(), asked.end())),
              "");
}

}  // namespace
}  // namespace zenk::server
