// What load-buffer reads, and how much all loads may hold while they read.
//
// A load holds what it has read until it becomes a buffer. Every load in
// flight draws on one budget of kMaxBufferFileBytes, the most one load may
// read, so that however many run at once they hold no more than one could: a
// regular file takes its size from the budget before it is read, a stream
// (a FIFO, a socket, a device) takes each piece as it comes and is refused
// when the budget has no more.
//
// Files are opened without blocking and looked at before anything is read: a
// stream that can be waited on (a FIFO, a socket, a terminal) is handed back
// to be read as it becomes ready, so that one nobody writes holds no thread;
// everything else (regular files, devices that cannot be waited on such as
// /dev/zero) never waits for a writer and is read here whole.
//
// Thread-safety: the budget is safe for concurrent use; a `BufferLoad`
// belongs to one thread at a time; the functions touch the file system only.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zenk/pty/unique_fd.hpp"

namespace zenk::server::buffer_commands {

// No paste buffer a person loads comes near this; a file without an end
// (/dev/zero, a pipe whose writer never closes it) would otherwise grow the
// server until the system kills it.
inline constexpr std::size_t kMaxBufferFileBytes = 1073741824;

class BufferLoadBudget {
public:
    explicit BufferLoadBudget(std::size_t limit = kMaxBufferFileBytes) : limit_(limit) {}
    BufferLoadBudget(const BufferLoadBudget&) = delete;
    BufferLoadBudget& operator=(const BufferLoadBudget&) = delete;

    // The most one load may read, and all of them together hold.
    std::size_t limit() const { return limit_; }
    // Takes `bytes` when they fit beside what the loads in flight hold.
    bool take(std::size_t bytes);
    // Takes as much of `bytes` as fits; how much that was.
    std::size_t take_up_to(std::size_t bytes);
    void give_back(std::size_t bytes);
    std::size_t held() const { return held_.load(); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

// The server's one budget, which every load draws on.
BufferLoadBudget& buffer_load_budget();

// The bytes of one load as they are read, counted against the budget.
// They are read into memory of their own that grows without copying (a
// mapping the kernel moves), so that what a load holds is what it has read,
// and they become one string in pieces, each given back as it is copied.
class BufferLoad {
public:
    explicit BufferLoad(BufferLoadBudget& budget) : budget_(budget) {}
    BufferLoad(const BufferLoad&) = delete;
    BufferLoad& operator=(const BufferLoad&) = delete;
    ~BufferLoad();

    // Room for `total` bytes in all, taken at once (a regular file's size).
    // The error says why not: "larger than {limit} bytes", or "would take
    // the loads in flight past {limit} bytes".
    std::expected<void, std::string> expect(std::size_t total);
    // Room for up to `bytes` more at the end, as much as the budget has;
    // empty when nothing more fits (`refusal` says why). What is written
    // there counts from `commit`.
    std::expected<std::span<char>, std::string> room(std::size_t bytes);
    void commit(std::size_t bytes);
    std::size_t size() const { return size_; }
    // Why nothing more fits: "larger than {limit} bytes" once the load holds
    // the limit, else "would take the loads in flight past {limit} bytes".
    std::string refusal() const;
    // The bytes read, as one string; what they held goes back to the budget.
    std::string take();

private:
    std::expected<void, std::string> reserve(std::size_t capacity);
    void count_down_to(std::size_t bytes);

    BufferLoadBudget& budget_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t counted_ = 0;   // taken from the budget
    std::size_t expected_ = 0;  // kept counted until read
};

enum class PieceRead { More, Ended, NotReady };

// Reads what `fd` has, one piece, into the load's room. When nothing more
// fits, one byte more is asked for, to tell an end there from a file that
// goes on (which fails with the load's refusal).
std::expected<PieceRead, std::string> read_buffer_piece(int fd, BufferLoad& load);

// A stream to be read as it becomes ready: what it sends may take for ever.
struct BufferStream {
    pty::UniqueFd fd;
};

// Opens `path` without blocking and reads it whole unless it is a stream to
// wait on. The error is the operating system's text or the budget's.
// `abandoned`, when given and set, stops the read (the request has gone).
std::expected<std::variant<std::string, BufferStream>, std::string> read_buffer_file(
    const std::filesystem::path& path, BufferLoadBudget& budget, const std::atomic<bool>* abandoned = nullptr);

}  // namespace zenk::server::buffer_commands
