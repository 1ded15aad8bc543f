/*
 * Two endless programs for a pane's terminal, each driven by single bytes from a FIFO. Both switch
 * the terminal to raw mode, print something that shows they are up, then block in read, so between
 * requests they neither print nor use CPU. One answers a byte with a block of text, the other by
 * changing the terminal's foreground process group. A failed open, read or write ends the process
 * with status 1.
 */
#include "pane_programs.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace relay_floor {

namespace {

constexpr int kChunkLines = 20;

// The terminal on standard output passes bytes as they are (no CR added).
void raw_output() {
    termios mode{};
    if (tcgetattr(1, &mode) != 0) return;
    cfmakeraw(&mode);
    tcsetattr(1, TCSANOW, &mode);
}

void write_text(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(1, text.data() + done, text.size() - done);
        if (n <= 0) std::_Exit(1);
        done += static_cast<std::size_t>(n);
    }
}

// Opened for reading and writing, so the FIFO never reads as ended when a
// writer closes it.
int open_requests(const std::string& requests) {
    const int fd = open(requests.c_str(), O_RDWR);
    if (fd < 0) std::_Exit(1);
    return fd;
}

}  // namespace

std::string chunk_end_line(int n) {
    std::string line = n % 2 == 0 ? "L" : "M";
    // Even n keeps its digits and odd n maps them to letters from 'a': 12 gives "L12E", 13 gives
    // "MbdF".
    for (const char digit : std::to_string(n)) line += n % 2 == 0 ? digit : static_cast<char>('a' + (digit - '0'));
    line += n % 2 == 0 ? "E" : "F";
    return line;
}

void run_chunk_printer(const std::string& requests) {
    raw_output();
    const int fd = open_requests(requests);
    write_text("ready\r\n");
    static const char* const words[] = {"alpha", "bravo", "delta", "gamma", "kappa", "omega", "sigma", "theta"};
    for (int n = 0;; ++n) {
        char byte = 0;
        if (read(fd, &byte, 1) != 1) std::_Exit(1);
        std::string chunk;
        for (int line = 0; line < kChunkLines - 1; ++line) {
            std::string text = "chunk " + std::to_string(n) + " line " + std::to_string(line) + ":";
            // Words are five letters, so lines end at 70 to 75 characters and never wrap at 80
            // columns. The start word shifts with n and line.
            for (int w = 0; text.size() < 70; ++w) text += std::string(" ") + words[(n + line + w) % 8];
            chunk += text + "\r\n";
        }
        chunk += chunk_end_line(n) + "\r\n";
        write_text(chunk);
    }
}

void run_renamer(const std::string& screen, const std::string& requests) {
    raw_output();
    // While the child holds the terminal this process is in the background, where tcsetpgrp would
    // otherwise stop it with SIGTTOU.
    std::signal(SIGTTOU, SIG_IGN);
    std::ifstream file(screen, std::ios::binary);
    write_text(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    const int fd = open_requests(requests);
    pid_t child = 0;
    for (;;) {
        char byte = 0;
        if (read(fd, &byte, 1) != 1) std::_Exit(1);
        if (child == 0) {
            int named[2];
            if (pipe(named) != 0) std::_Exit(1);
            child = fork();
            if (child == 0) {
                setpgid(0, 0);
                prctl(PR_SET_NAME, "renamed");
                (void)write(named[1], "n", 1);
                for (;;) pause();
            }
            // Set on both sides of the fork, so the group exists whichever process runs first.
            setpgid(child, child);
            // Blocks until the child has set its name, so the terminal is never handed to a
            // process still under the old one.
            char ready = 0;
            (void)read(named[0], &ready, 1);
            close(named[0]);
            close(named[1]);
            tcsetpgrp(0, child);
        } else {
            // Taken back before the kill, so the foreground group is never that of a dead child.
            tcsetpgrp(0, getpgrp());
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = 0;
        }
        write_text("\033[m");
    }
}

}  // namespace relay_floor
