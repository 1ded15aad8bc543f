#include "daemon/free_heap.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>

#include <boost/asio/steady_timer.hpp>

namespace zenk::server {

namespace {

// The process's resident memory in bytes (0 when it cannot be read).
std::size_t resident_bytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t read = ::read(fd, text, sizeof text);
    ::close(fd);
    if (read <= 0) return 0;
    // Pages of the whole program, then resident pages.
    const char* at = text;
    const char* const end = text + read;
    while (at < end && *at != ' ') ++at;
    std::size_t pages = 0;
    if (at == end || std::from_chars(at + 1, end, pages).ec != std::errc{}) return 0;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

struct FreeHeapRelease::State {
    explicit State(const boost::asio::any_io_executor& executor) : timer(executor) {}

    // Gives back the free heap's pages, unless the heap has freed no more,
    // and the server grown no larger, than what is kept since the last
    // time: pages already given back still count as free heap, and
    // trimming them again would give nothing.
    void release() {
        const std::size_t free = ::mallinfo2().fordblks;
        if (free <= kKeptFreeHeap) return;
        const std::size_t resident = resident_bytes();
        if (free <= free_after + kKeptFreeHeap && resident <= resident_after + kKeptFreeHeap) return;
        ::malloc_trim(0);
        free_after = ::mallinfo2().fordblks;
        resident_after = resident_bytes();
    }

    boost::asio::steady_timer timer;
    bool armed = false;
    bool stopped = false;
    // Right after the last trim.
    std::size_t free_after = 0;
    std::size_t resident_after = 0;
};

FreeHeapRelease::FreeHeapRelease(const boost::asio::any_io_executor& executor)
    : state_(std::make_shared<State>(executor)) {}

FreeHeapRelease::~FreeHeapRelease() {
    state_->stopped = true;
    state_->timer.cancel();
}

void FreeHeapRelease::connection_ended() {
    if (state_->armed) return;
    state_->armed = true;
    state_->timer.expires_after(kQuiet);
    state_->timer.async_wait([state = state_](const boost::system::error_code& error) {
        state->armed = false;
        if (error || state->stopped) return;
        state->release();
    });
}

}  // namespace zenk::server
