#include "buffer_loads.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zenk/text/os_error.hpp"

namespace zenk::server::buffer_commands {

namespace {

// A read's size, and how much of a load becomes its string between two
// givings back.
constexpr std::size_t kLoadPiece = 65536;
// The first mapping of a load; later ones double. Only what is read into
// it is memory: the rest is address space.
constexpr std::size_t kFirstMapping = 1048576;

std::string larger_than(std::size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

std::string past_the_budget(std::size_t limit) {
    return "would take the loads in flight past " + std::to_string(limit) + " bytes";
}

// Whether the runtime can wait for the descriptor to become readable: what
// epoll takes (FIFOs, sockets, terminals) may wait for ever and is read on
// readiness; what it refuses (regular files, /dev/zero) never waits.
bool can_wait_on(int fd) {
    pty::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll) return false;
    epoll_event event{};
    event.events = EPOLLIN;
    return ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

bool BufferLoadBudget::take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        if (bytes > limit_ - std::min(held, limit_)) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

std::size_t BufferLoadBudget::take_up_to(std::size_t bytes) {
    std::size_t held = held_.load();
    std::size_t taken = 0;
    do {
        taken = std::min(bytes, limit_ - std::min(held, limit_));
    } while (taken > 0 && !held_.compare_exchange_weak(held, held + taken));
    return taken;
}

void BufferLoadBudget::give_back(std::size_t bytes) { held_.fetch_sub(bytes); }

BufferLoadBudget& buffer_load_budget() {
    static BufferLoadBudget budget;
    return budget;
}

BufferLoad::~BufferLoad() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    budget_.give_back(counted_);
}

std::expected<void, std::string> BufferLoad::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return {};
    const std::size_t page = page_size();
    capacity = (capacity + page - 1) / page * page;
    void* mapped = data_ == nullptr
                       ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                       : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) return std::unexpected(text::os_error_message(errno));
    data_ = static_cast<char*>(mapped);
    capacity_ = capacity;
    return {};
}

void BufferLoad::count_down_to(std::size_t bytes) {
    if (counted_ <= bytes) return;
    budget_.give_back(counted_ - bytes);
    counted_ = bytes;
}

std::expected<void, std::string> BufferLoad::expect(std::size_t total) {
    if (total > budget_.limit()) return std::unexpected(larger_than(budget_.limit()));
    if (total > counted_) {
        if (!budget_.take(total - counted_)) return std::unexpected(past_the_budget(budget_.limit()));
        counted_ = total;
    }
    expected_ = std::max(expected_, total);
    return reserve(total);
}

std::expected<std::span<char>, std::string> BufferLoad::room(std::size_t bytes) {
    bytes = std::min(bytes, budget_.limit() - size_);
    // A regular file is read to its size before anything is asked beyond.
    if (size_ < expected_) bytes = std::min(bytes, expected_ - size_);
    // What is counted beyond the bytes read already: the rest of what was
    // expected, or what the budget has now.
    if (size_ + bytes > counted_) {
        counted_ += budget_.take_up_to(size_ + bytes - counted_);
        bytes = counted_ - size_;
    }
    if (bytes == 0) return std::span<char>();
    const std::size_t needed = size_ + bytes;
    if (needed > capacity_) {
        const std::size_t grown = std::max({kFirstMapping, std::bit_ceil(needed), 2 * capacity_});
        if (auto reserved = reserve(std::min(grown, budget_.limit())); !reserved) {
            return std::unexpected(std::move(reserved).error());
        }
    }
    return std::span<char>(data_ + size_, bytes);
}

std::string BufferLoad::refusal() const {
    return size_ >= budget_.limit() ? larger_than(budget_.limit()) : past_the_budget(budget_.limit());
}

void BufferLoad::commit(std::size_t bytes) {
    size_ += bytes;
    count_down_to(std::max(size_, expected_));
}

std::string BufferLoad::take() {
    std::string content;
    content.reserve(size_);
    // Each page copied is given back before the next piece, so the load and
    // its string hold the bytes once, not twice.
    const std::size_t page = page_size();
    std::size_t released = 0;
    for (std::size_t at = 0; at < size_; at += kLoadPiece) {
        content.append(data_ + at, std::min(kLoadPiece, size_ - at));
        const std::size_t copied = std::min(at + kLoadPiece, size_) / page * page;
        if (copied > released) {
            ::madvise(data_ + released, copied - released, MADV_DONTNEED);
            released = copied;
        }
    }
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = expected_ = 0;
    count_down_to(0);
    return content;
}

std::expected<PieceRead, std::string> read_buffer_piece(int fd, BufferLoad& load) {
    auto room = load.room(kLoadPiece);
    if (!room) return std::unexpected(std::move(room).error());
    char probe = 0;
    const std::span<char> into = room->empty() ? std::span<char>(&probe, 1) : *room;
    const ssize_t got = ::read(fd, into.data(), into.size());
    // What the room took is held only for what came: a stream that waits
    // holds nothing it has not read.
    if (got <= 0) load.commit(0);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return PieceRead::NotReady;
        return std::unexpected(text::os_error_message(errno));
    }
    if (got == 0) return PieceRead::Ended;
    if (room->empty()) return std::unexpected(load.refusal());
    load.commit(static_cast<std::size_t>(got));
    return PieceRead::More;
}

std::expected<std::variant<std::string, BufferStream>, std::string> read_buffer_file(
    const std::filesystem::path& path, BufferLoadBudget& budget, const std::atomic<bool>* abandoned) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, which may never
    // come.
    pty::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::unexpected(text::os_error_message(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(text::os_error_message(errno));
    BufferLoad load(budget);
    if (S_ISREG(info.st_mode)) {
        // A regular file may still grow, and some (in /proc) say they hold
        // nothing: what follows its size is read as from a stream.
        if (auto room = load.expect(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0))); !room) {
            return std::unexpected(std::move(room).error());
        }
    } else if (can_wait_on(fd.get())) {
        return BufferStream{std::move(fd)};
    }
    // Read here, each read waits for what it asks for.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(text::os_error_message(errno));
    }
    for (;;) {
        if (abandoned != nullptr && abandoned->load()) return std::unexpected(std::string("abandoned"));
        auto read = read_buffer_piece(fd.get(), load);
        if (!read) return std::unexpected(std::move(read).error());
        if (*read == PieceRead::Ended) break;
    }
    return load.take();
}

}  // namespace zenk::server::buffer_commands
