// Free heap given back to the system once a burst of connections is over.
//
// What a connection held (its coroutine frames, read and answer buffers) is
// freed when it ends, but the C library keeps free heap for reuse, and
// after thousands of connections at once it lies in as many holes between
// blocks still in use (the socket reactor keeps a small record for every
// socket it watched at once, for reuse): without help none of it would go
// back, and a burst would leave the server tens of megabytes larger for
// good. So each ended connection arms a timer, one at a time, and when it
// fires the pages of free heap beyond what is kept for reuse are given
// back, when the heap has freed more, or the server grown larger, than
// that since the last time. A burst costs one trim a second while it lasts
// and one after; a server that only serves the odd command is not trimmed
// at all. What stays is about a page per hole, the page of the reactor's
// record: a burst of 2,000 connections at once leaves some 8 MB, which the
// next burst reuses.
//
// Thread-safety: used on the server's runtime thread, where its timer runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace zenk::server {

// Free heap kept for reuse: up to this much is not given back, at the end
// of the heap (M_TRIM_THRESHOLD) or after a burst. A long answer takes
// about this much and would otherwise come back as page faults.
inline constexpr std::size_t kKeptFreeHeap = 4 << 20;

class FreeHeapRelease {
public:
    explicit FreeHeapRelease(const boost::asio::any_io_executor& executor);
    ~FreeHeapRelease();
    FreeHeapRelease(const FreeHeapRelease&) = delete;
    FreeHeapRelease& operator=(const FreeHeapRelease&) = delete;

    // A connection has ended: what it held is free.
    void connection_ended();

    // How long after a connection ends its memory is looked at: a burst
    // ends connections faster than this, so it is trimmed about once a
    // second while it lasts, not once a connection.
    static constexpr std::chrono::seconds kQuiet{1};

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zenk::server
