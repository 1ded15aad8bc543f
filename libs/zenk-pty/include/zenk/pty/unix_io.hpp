// Whole-buffer writes to a terminal that may be full, and non-blocking mode.
//
// `write_all` writes every byte or fails. On a non-blocking descriptor whose
// terminal is full (`EAGAIN`) it waits for writability with `poll`, giving up
// when none comes within the bound (2000 ms by default): "pty did not become
// writable within 2000 ms". Each new `EAGAIN` after progress starts a fresh
// bound. A terminal that reports an error or hang-up without writability
// fails at once: "pty is no longer writable". Bytes already written stay
// written.
//
// Blocking: the calling thread waits up to the bound per full-terminal
// episode, so runtime tasks call it from a blocking worker; they may try
// `write_without_waiting` first.
//
// Thread-safety: no shared state; safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "zenk/pty/pty_error.hpp"

namespace zenk::pty {

inline constexpr std::chrono::milliseconds kWritableTimeout{2000};

std::expected<void, IoError> write_all(int fd, std::string_view bytes,
                                       std::chrono::milliseconds writable_timeout = kWritableTimeout);

// Writes what the terminal takes at once, never waiting: the count written
// (0 when it is full, or when the descriptor is in blocking mode, where a
// write could wait) or the error of the first write that failed.
std::expected<std::size_t, IoError> write_without_waiting(int fd, std::string_view bytes);

// The same for a descriptor known to be in non-blocking mode, without
// asking: a descriptor in blocking mode would make it wait.
std::expected<std::size_t, IoError> write_nonblocking(int fd, std::string_view bytes);

// Adds O_NONBLOCK to the descriptor's open file description. Every
// duplicate of the descriptor shares that description, so every writer of a
// pane's terminal must be ready for `EAGAIN` once its reader called this.
std::expected<void, IoError> set_nonblocking(int fd);

}  // namespace zenk::pty
