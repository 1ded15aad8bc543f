/*
 * Tests writing to, reading from and opening pseudo-terminals, largely with real children. The
 * cases for a full terminal start a child that switches to raw mode and never reads, wait for its
 * "ready" so that stty has finished, make the master non-blocking and then write 1 MiB, far more
 * than the terminal holds.
 */
#include "zenk/pty/unix_io.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "pty_test_support.hpp"
#include "zenk/pty/child_command.hpp"

namespace zenk::pty {
namespace {

using namespace testing;

TEST(WriteAllTest, EmptyBufferSucceedsWithoutTouchingTheDescriptor) {
    // Any write to descriptor -1 would fail with EBADF, so success proves that none was made.
    EXPECT_TRUE(write_all(-1, "").has_value());
}

TEST(WriteAllTest, ReachesTheChildWhole) {
    // Echo is off before "ready" appears, so the input does not come back a second time. head
    // exits after two lines, which ends the output for read_to_end.
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("stty -echo; echo ready; head -n 2").spawn();
    ASSERT_TRUE(spawned.has_value());
    std::string output;
    ASSERT_TRUE(read_until(spawned->master.fd(), output, "ready\r\n"));
    ASSERT_TRUE(spawned->master.write_all("ab\ncd\n").has_value());
    EXPECT_EQ(read_to_end(spawned->master.fd()), "ab\r\ncd\r\n");
    end_child(spawned->child);
}

TEST(WriteAllTest, GivesUpAfterTheBoundWhenTheTerminalStaysFull) {
    // Raw mode: the line discipline stops taking input once its buffer is
    // full, instead of discarding it as an unfinished canonical line would.
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("stty raw -echo; echo ready; exec sleep 30").spawn();
    ASSERT_TRUE(spawned.has_value());
    std::string output;
    ASSERT_TRUE(read_until(spawned->master.fd(), output, "ready"));
    // On a blocking master the write itself would hang, and the timed wait would never be reached.
    ASSERT_TRUE(set_nonblocking(spawned->master.fd()).has_value());

    const auto started = Clock::now();
    auto written = write_all(spawned->master.fd(), std::string(1 << 20, 'x'), 200ms);
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().errnum(), ETIMEDOUT);
    EXPECT_EQ(written.error().message(), "pty did not become writable within 200 ms");
    // Only a lower limit can be checked, because the time spent filling the terminal comes on top
    // of the last wait.
    EXPECT_GE(waited, 200ms);
    end_child(spawned->child);
}

TEST(WriteAllTest, BoundIsReportedInTheDefaultText) {
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("stty raw -echo; echo ready; exec sleep 30").spawn();
    ASSERT_TRUE(spawned.has_value());
    std::string output;
    ASSERT_TRUE(read_until(spawned->master.fd(), output, "ready"));
    ASSERT_TRUE(set_nonblocking(spawned->master.fd()).has_value());
    // No bound is passed here, so the 2000 ms in the message is the default.
    auto written = spawned->master.write_all(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "pty did not become writable within 2000 ms");
    end_child(spawned->child);
}

TEST(WriteAllTest, FullTerminalWhoseChildWentFailsAtOnce) {
    auto spawned = ChildCommand("/bin/sh").arg("-c").arg("stty raw -echo; echo ready; exec sleep 30").spawn();
    ASSERT_TRUE(spawned.has_value());
    std::string output;
    ASSERT_TRUE(read_until(spawned->master.fd(), output, "ready"));
    ASSERT_TRUE(set_nonblocking(spawned->master.fd()).has_value());
    const std::string fill(1 << 20, 'x');
    // Running into the short bound leaves the terminal full, which the second write depends on.
    ASSERT_FALSE(write_all(spawned->master.fd(), fill, 100ms).has_value());
    end_child(spawned->child);

    // The terminal is still full and has hung up: the write fails for the
    // hang-up (EPIPE), not for the bound (ETIMEDOUT, "did not become
    // writable") that a wait for writability would reach.
    auto written = write_all(spawned->master.fd(), fill, 5000ms);
    ASSERT_FALSE(written.has_value());
    // poll reports the hang-up without room for writing, and wait_writable turns that into EPIPE.
    EXPECT_EQ(written.error().errnum(), EPIPE);
    EXPECT_EQ(written.error().message(), "pty is no longer writable");
}

TEST(WriteAllTest, OtherWriteErrorsPassThroughWithTheirNumber) {
    // EBADF is neither an interruption nor a full terminal, so it is returned without a retry or a
    // wait.
    auto written = write_all(-1, "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().errnum(), EBADF);
    EXPECT_EQ(written.error().message(), "Bad file descriptor (os error 9)");
}

TEST(PtyIoTest, NonBlockingReadOfAnEmptyTerminalWouldBlock) {
    auto pair = open_pty_pair();
    ASSERT_TRUE(pair.has_value());
    // Only the master moves away. The slave stays open in pair; if it were closed, the read would
    // meet EIO and return 0 instead of failing with EAGAIN.
    PtyIo io(std::move(pair->master));
    ASSERT_TRUE(io.set_nonblocking().has_value());
    char buffer[16];
    auto count = io.read(buffer);
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error().errnum(), EAGAIN);
}

TEST(PtyPairTest, BothSidesAreCloseOnExecAndClonesToo) {
    auto pair = open_pty_pair();
    ASSERT_TRUE(pair.has_value());
    auto clone = pair->master.try_clone();
    ASSERT_TRUE(clone.has_value());
    EXPECT_GE(clone->fd(), 3);
    for (int fd : {pair->master.fd(), pair->slave.fd(), clone->fd()}) {
        // Close-on-exec belongs to the single descriptor and a plain dup would drop it, so the
        // clone is checked as well.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
}

}  // namespace
}  // namespace zenk::pty
