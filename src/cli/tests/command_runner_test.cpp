#include "zenk/cli/command_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "zenk/proto/command_output.hpp"

namespace zenk::cli {
namespace {

// Standard output redirected into a pipe for the life of the object.
class StdoutPipe {
public:
    StdoutPipe() {
        EXPECT_EQ(::pipe(fds_), 0);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds_[1], STDOUT_FILENO);
        ::close(fds_[1]);
    }
    ~StdoutPipe() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    std::string drain() {
        ::dup2(saved_, STDOUT_FILENO);  // the write end closes with it
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void close_reader() {
        ::close(fds_[0]);
        fds_[0] = -1;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(WriteLines, EveryLineEndsWithOneNewline) {
    StdoutPipe out;
    ASSERT_EQ(write_lines_output({"a", "b"}), Outcome(0));
    ASSERT_EQ(write_lines_output({}), Outcome(0));
    EXPECT_EQ(out.drain(), "a\nb\n");
}

TEST(WriteOutput, ClosedReaderIsNoError) {
    // The process entry ignores the signal; so does this test.
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    {
        StdoutPipe out;
        out.close_reader();
        proto::CommandOutput output{std::vector<std::uint8_t>(1 << 20, 'x')};
        EXPECT_EQ(write_command_output(output), Outcome(0));
    }
    ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace zenk::cli
