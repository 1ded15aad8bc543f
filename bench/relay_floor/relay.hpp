// The floor of a keystroke and of a pane's output: a minimal relay of
// zenk's own topology. A client process puts its terminal in raw mode and
// passes what is typed to a Unix socket and what comes back to the
// terminal; a server process passes what any client sends to a pane's
// pseudo-terminal and what the pane prints to every client. One poll loop
// per process, one read and one write per hop, the bytes passed straight:
// no emulator, no redraw, nothing zenk does beyond moving the bytes.
#pragma once

#include <string>

namespace relay_floor {

// The server: listens on `socket`, starts `program` (a /bin/sh command) on a
// pseudo-terminal of `columns` x `rows` and relays until the program ends or
// a signal ends the process. The pane is read only once a client has come,
// so the first client sees everything it printed. Returns the exit status.
int run_relay_server(const std::string& socket, const std::string& program, unsigned short columns,
                     unsigned short rows);

// The client: its standard input in raw mode, relayed to and from `socket`
// until either side ends. Returns the exit status.
int run_relay_client(const std::string& socket);

}  // namespace relay_floor
