// The pseudo-terminal side of the harness: what it does when the program on
// the terminal ends while keys are still being typed.
#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using PtyHarness = ZenkTest;

// The harness keeps the terminal's other end open, so keys that a program
// which left its terminal raw never reads fill the terminal: typing gives
// them up instead of waiting for room that never comes.
TEST_F(PtyHarness, TypingIntoAnEndedProgramGivesUp) {
    PtyClient& client = start_pty_program({"/bin/sh", "-c", "stty raw -echo; exit 3"});
    ASSERT_TRUE(exited_with(client.wait_exit(), 3));
    const std::string keys(1 << 20, 'k');
    client.type(keys);
    EXPECT_FALSE(client.type_within(keys));
}

}  // namespace
}  // namespace zenk::e2e
