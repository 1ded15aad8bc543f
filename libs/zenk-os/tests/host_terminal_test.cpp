/*
 * Checks host name cleaning on raw byte strings and window sizes on a pseudo-terminal, so the
 * results depend neither on the machine's name nor on an attached terminal.
 */
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zenk/os/host.hpp"
#include "zenk/os/terminal.hpp"

namespace zenk::os {
namespace {

TEST(Host, CleansTheSystemName) {
    using namespace std::string_literals;
    struct Case {
        std::string raw;
        std::optional<std::string> name;
    };
    // The s suffix keeps the bytes after an embedded NUL; as a plain literal, the first case would
    // reach the string as just "box".
    const Case cases[] = {
        {"box\0garbage"s, "box"},
        {"  box \n\0"s, "box"},
        {"\0box"s, std::nullopt},
        {" \t "s, std::nullopt},
        {"b\xffx"s, "b\xEF\xBF\xBDx"},  // converted leniently
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::clean_hostname(c.raw), c.name);
    }
}

TEST(Terminal, SizeComesFromTheTerminalWhenItHasOne) {
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    EXPECT_EQ(terminal::size_of(slave), (TerminalSize{80, 24}));

    ws.ws_col = 0;  // a zero dimension is no size
    ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &ws), 0);
    EXPECT_EQ(terminal::size_of(slave), std::nullopt);

    // A pipe is an open descriptor but no terminal, so here the ioctl itself fails instead of
    // reporting zeros.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(terminal::size_of(fds[0]), std::nullopt);
    for (int fd : {master, slave, fds[0], fds[1]}) ::close(fd);
}

}  // namespace
}  // namespace zenk::os
