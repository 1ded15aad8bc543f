/*
 * Moves bytes unchanged between terminals and one shared pane, through a Unix stream socket. The
 * server owns the pane's pseudo-terminal and the list of clients, and rebuilds its poll set from
 * that list on every pass. The client joins its own standard input and output to one connection.
 * Both use blocking descriptors and treat a read of zero or less as the end of that side.
 */
#include "relay.hpp"

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace relay_floor {

namespace {

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// Writes all of `size` bytes (a blocking descriptor takes them in one write
// but for a full buffer); false when the other side is gone.
bool write_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, static_cast<std::size_t>(size));
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

int run_relay_server(const std::string& socket, const std::string& program, unsigned short columns,
                     unsigned short rows) {
    // Makes a write to a departed client return an error instead of killing the server.
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socket_address(socket);
    // A socket file left by an earlier run would make bind fail.
    unlink(socket.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0) {
        std::perror("relay server");
        return 1;
    }
    int pane = -1;
    // The struct takes rows first, the reverse of this function's parameters.
    winsize size{rows, columns, 0, 0};
    const pid_t child = forkpty(&pane, nullptr, nullptr, &size);
    if (child < 0) return 1;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<int> clients;
    std::vector<pollfd> fds;
    char buffer[65536];
    for (bool pane_open = true; pane_open;) {
        fds.clear();
        fds.push_back({listener, POLLIN, 0});
        // The pane waits for its first client.
        fds.push_back({clients.empty() ? -1 : pane, POLLIN, 0});
        for (const int client : clients) fds.push_back({client, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            // A client accepted here already gets the pane output read below, but its own input is
            // polled from the next pass on.
            if (const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) {
                clients.push_back(client);
            }
        }
        // Tests for any event, not just POLLIN, because the program's end can show as a hangup
        // alone; the read then fails and ends the loop.
        if (fds[1].revents != 0) {
            const ssize_t n = read(pane, buffer, sizeof buffer);
            if (n <= 0) break;
            // A failed write is ignored here; the client is dropped below once its own read
            // reports the end.
            for (const int client : clients) (void)write_all(client, buffer, n);
        }
        // Walks the poll set, not `clients`, since erasing shifts the positions in `clients`.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                continue;
            }
            pane_open = write_all(pane, buffer, n);
        }
    }
    unlink(socket.c_str());
    return 0;
}

int run_relay_client(const std::string& socket) {
    // The server may still be starting: ten seconds to find it listening.
    const sockaddr_un address = socket_address(socket);
    int server = -1;
    for (int tries = 0; server < 0; ++tries) {
        // Each try takes a new socket, as one whose connect failed is not reliably reusable.
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        close(server);
        server = -1;
        // 2000 waits of 5 ms make up the ten seconds.
        if (tries == 2000) {
            std::perror("relay client");
            return 1;
        }
        poll(nullptr, 0, 5);
    }
    termios saved{};
    // False when standard input is not a terminal; the mode is then neither changed nor restored.
    const bool terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    char buffer[65536];
    for (bool open = true; open;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) {
            const ssize_t n = read(0, buffer, sizeof buffer);
            open = n > 0 && write_all(server, buffer, n);
        }
        // Once the input side has ended, `open` is false and pending server output is not read.
        if (open && fds[1].revents != 0) {
            const ssize_t n = read(server, buffer, sizeof buffer);
            open = n > 0 && write_all(1, buffer, n);
        }
    }
    if (terminal) tcsetattr(0, TCSANOW, &saved);
    return 0;
}

}  // namespace relay_floor
