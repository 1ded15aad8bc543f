/*
 * Compares the message of each kind of PtyError with its exact wording. The Spawn rows cover both
 * sources of the inner text: the system's, which ends in the error number, and a custom one, which
 * shows no number.
 */
#include "zenk/pty/pty_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace zenk::pty {
namespace {

TEST(PtyErrorTest, DisplayTexts) {
    struct Case {
        PtyError error;
        const char* text;
    };
    // In the NUL row only the position reaches the message; the text passed with it does not.
    const Case cases[] = {
        {PtyError::os(EIO), "pty syscall failed: Input/output error (os error 5)"},
        {PtyError::spawn(IoError::os(ENOENT)), "child process operation failed: No such file or directory (os error 2)"},
        {PtyError::spawn(IoError::custom(ETIMEDOUT, "pty did not become writable within 2000 ms")),
         "child process operation failed: pty did not become writable within 2000 ms"},
        {PtyError::invalid_pid(-4), "child process returned an invalid pid: -4"},
        {PtyError::unsupported("resize"), "pty operation is unsupported on this platform: resize"},
        {PtyError::nul("a\0b", 1),
         "interior NUL byte in process configuration: nul byte found in provided data at position: 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace zenk::pty
