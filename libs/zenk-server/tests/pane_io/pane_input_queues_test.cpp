// The per-pane input queues over a real pseudo-terminal whose program side
// the test reads: what the terminal cannot take at once waits for a worker,
// and what is queued after it (replies included) never overtakes it.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "panes/pane_input.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/pty/pty_pair.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct PaneInputQueuesTest : ::testing::Test {
    asio::io_context io;
    PaneInputQueues queues;
    pty::PtyMaster master;
    std::optional<pty::PtySlave> slave;
    const proto::PaneId pane{1};

    void SetUp() override {
        auto pair = pty::open_pty_pair();
        ASSERT_TRUE(pair);
        master = std::move(pair->master);
        slave.emplace(std::move(pair->slave));
        termios raw{};
        ASSERT_EQ(::tcgetattr(slave->fd(), &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(slave->fd(), TCSANOW, &raw), 0);
        // As the pane's reader leaves it.
        ASSERT_TRUE(pty::set_nonblocking(master.fd()));
        ASSERT_EQ(::fcntl(slave->fd(), F_SETFL, ::fcntl(slave->fd(), F_GETFL) | O_NONBLOCK), 0);
    }

    pty::PtyMaster clone() const { return std::move(*master.try_clone()); }

    void write(std::string bytes, std::optional<std::expected<void, pty::IoError>>& outcome) {
        async::spawn_logged(
            io.get_executor(),
            [](PaneInputQueues& queues, proto::PaneId pane, pty::PtyMaster master, std::string bytes,
               std::optional<std::expected<void, pty::IoError>>& outcome) -> asio::awaitable<void> {
                outcome = co_await queues.write(pane, std::move(master), std::move(bytes));
            }(queues, pane, clone(), std::move(bytes), outcome),
            "pane write", [](auto, auto) { ADD_FAILURE() << "the write failed"; });
        io.poll();
    }

    // Takes the outcome of a write when it comes.
    void take_outcome(PaneInputQueues::Outcome receiver, std::optional<std::expected<void, pty::IoError>>& outcome) {
        async::spawn_logged(
            io.get_executor(),
            [](PaneInputQueues::Outcome receiver,
               std::optional<std::expected<void, pty::IoError>>& outcome) -> asio::awaitable<void> {
                auto got = co_await receiver.async_recv(asio::use_awaitable);
                if (got) outcome = std::move(*got);
            }(std::move(receiver), outcome),
            "pane write outcome", [](auto, auto) { ADD_FAILURE() << "no outcome"; });
    }

    // Runs the queues' work until the outcome came or the deadline passed.
    void run_until_taken(const std::optional<std::expected<void, pty::IoError>>& outcome) {
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             !outcome && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(1ms);
        }
    }

    // What the program reads, until `enough` holds for it or the deadline
    // passed.
    std::string read_program_input_until(const std::function<bool(const std::string&)>& enough) {
        std::string got;
        char buffer[65536];
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !enough(got) && std::chrono::steady_clock::now() < deadline;) {
            const ssize_t n = ::read(slave->fd(), buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            io.run_for(1ms);
        }
        return got;
    }
    // ... until `size` bytes came.
    std::string read_program_input(std::size_t size) {
        return read_program_input_until([size](const std::string& got) { return got.size() >= size; });
    }
};

TEST_F(PaneInputQueuesTest, WhatComesAfterAWriteTheTerminalHasNoRoomForWaitsBehindIt) {
    std::optional<std::expected<void, pty::IoError>> first;
    std::optional<std::expected<void, pty::IoError>> last;
    const std::string big(256 * 1024, 'x');
    write(big, first);
    queues.post(pane, master.fd(), "R");
    write("T", last);
    EXPECT_FALSE(first) << "the terminal cannot hold it all before the program reads";
    EXPECT_EQ(read_program_input(big.size() + 2), big + "RT");
    ASSERT_TRUE(first && last);
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*last);
}

TEST_F(PaneInputQueuesTest, ASmallWriteToAnIdlePaneIsDoneAtOnce) {
    std::optional<std::expected<void, pty::IoError>> typed;
    write("k", typed);
    // Finished within the poll that started it: no worker was waited for.
    ASSERT_TRUE(typed);
    EXPECT_TRUE(*typed);
    EXPECT_EQ(queues.busy_panes(), 0u);
    queues.post(pane, master.fd(), "\x1b[1;1R");
    EXPECT_EQ(read_program_input(7), "k\x1b[1;1R");
}

// A write started through the terminal's own descriptor: what the terminal
// does not take at once keeps its place ahead of what is queued after it,
// and behind what was queued before it.
TEST_F(PaneInputQueuesTest, AWriteStartedAtOnceKeepsItsPlaceInTheQueue) {
    std::optional<std::expected<void, pty::IoError>> outcome;
    auto typed = queues.write_now(pane, master.fd(), "k");
    ASSERT_TRUE(typed);
    EXPECT_FALSE(*typed) << "a key goes at once to an idle terminal";
    EXPECT_EQ(queues.busy_panes(), 0u);

    const std::string big(256 * 1024, 'x');
    auto started = queues.write_now(pane, master.fd(), big);
    ASSERT_TRUE(started && *started) << "the terminal cannot hold it all before the program reads";
    std::optional<std::expected<void, pty::IoError>> last;
    queues.post(pane, master.fd(), "R");
    write("T", last);
    auto behind = queues.write_now(pane, master.fd(), "U");
    ASSERT_TRUE(behind && *behind) << "nothing overtakes what is queued";
    take_outcome(std::move(**started), outcome);
    EXPECT_EQ(read_program_input(big.size() + 4), "k" + big + "RTU");
    run_until_taken(outcome);
    ASSERT_TRUE(outcome && last);
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(*last);
}

// What a client types at a program that does not read waits in one queued
// write without the typist waiting, up to the bound; past it the typist
// waits until the write gives up on the program, and what the terminal did
// not take is dropped. The pane takes typed input again once it reads.
TEST_F(PaneInputQueuesTest, TypingAtAProgramThatDoesNotReadHoldsUpTheTypistOnlyPastTheBound) {
    auto typed = queues.write_typed(pane, master.fd(), std::string(256 * 1024, 'a'));
    ASSERT_TRUE(typed);
    EXPECT_FALSE(*typed) << "nothing to wait for within the bound";
    for (int i = 0; i < 100; ++i) {
        auto key = queues.write_typed(pane, master.fd(), "b");
        ASSERT_TRUE(key && !*key);
    }
    EXPECT_EQ(queues.busy_panes(), 1u);
    auto past = queues.write_typed(pane, master.fd(), std::string(PaneInputQueues::kMaxQueuedTypedBytes, 'c'));
    ASSERT_TRUE(past && *past) << "past the bound the typist waits";
    std::optional<std::expected<void, pty::IoError>> outcome;
    take_outcome(std::move(**past), outcome);
    run_until_taken(outcome);
    ASSERT_TRUE(outcome) << "the write never gave up";
    ASSERT_FALSE(*outcome);
    // The typist's bytes joined the write that gave up, or the one behind
    // it when a worker had taken the first before they came.
    const std::string gave_up = outcome->error().message();
    EXPECT_TRUE(gave_up == "pane is not reading its input" || gave_up == "pty did not become writable within 2000 ms")
        << gave_up;
    ASSERT_TRUE(queues.write_typed(pane, master.fd(), "z"));
    const std::string got = read_program_input_until([](const std::string& got) { return got.ends_with("z"); });
    ASSERT_TRUE(got.ends_with("z"));
    EXPECT_EQ(got.find_first_not_of('a'), got.size() - 1) << "what the terminal took at first, then z";
}

// A program that reads more slowly than the client types loses nothing:
// past the bound the typist waits while the program reads.
TEST_F(PaneInputQueuesTest, TypingFasterThanAProgramReadsLosesNothing) {
    std::string all;
    std::optional<std::expected<void, pty::IoError>> outcome;
    for (char c : {'x', 'y', 'z'}) {
        const std::string piece(PaneInputQueues::kMaxQueuedTypedBytes / 2, c);
        all += piece;
        auto typed = queues.write_typed(pane, master.fd(), piece);
        ASSERT_TRUE(typed);
        if (*typed) take_outcome(std::move(**typed), outcome);
    }
    EXPECT_EQ(read_program_input(all.size()), all);
    run_until_taken(outcome);
    ASSERT_TRUE(outcome) << "the typist was not held up past the bound";
    EXPECT_TRUE(*outcome);
}

TEST_F(PaneInputQueuesTest, RepliesAProgramLeavesUnreadStopPilingUp) {
    std::optional<std::expected<void, pty::IoError>> first;
    const std::string big(256 * 1024, 'x');
    write(big, first);
    const std::string reply(40 * 1024, 'r');
    queues.post(pane, master.fd(), reply);
    queues.post(pane, master.fd(), reply);
    const std::string got = read_program_input(big.size() + 2 * reply.size());
    EXPECT_EQ(got, big + reply) << "the second answer does not fit beside the unread first";
}

}  // namespace
}  // namespace zenk::server
