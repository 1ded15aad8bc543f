// The pane programs of the floor benchmark besides `cat`, run by the
// benchmark's own executable on the pane's pseudo-terminal, in zenk and in
// the relay alike.
#pragma once

#include <string>

namespace relay_floor {

// The line that ends the n-th chunk. Lines of even and odd n differ in
// every column, so a client that draws only the cells that changed still
// draws this one whole where the last chunk's end stood.
std::string chunk_end_line(int n);

// Prints "ready", then one chunk of 20 lines (the last `chunk_end_line`) in
// one write for every byte read from the FIFO `requests`. Never returns.
[[noreturn]] void run_chunk_printer(const std::string& requests);

// Prints the file `screen`, then for every byte read from the FIFO
// `requests` changes the terminal's foreground program: the first byte
// starts a child named "renamed" in a process group of its own and hands it
// the terminal, the next takes the terminal back and ends the child, and so
// on. After each change it prints a sequence that changes nothing on the
// screen (an SGR reset), the output after which a multiplexer looks at the
// pane's program again. Never returns.
[[noreturn]] void run_renamer(const std::string& screen, const std::string& requests);

}  // namespace relay_floor
