// WindowIdCounter: the window-id counter shared by every session of a store
// and by every copy of a session.
//
// It hands out each id from 0 to 4294967295 once (an atomic increment that
// refuses to pass the limit) and can be raised, never lowered, with a
// compare-and-swap maximum. Safe for concurrent use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace zenk::core {

class WindowIdCounter {
public:
    // One past the last id: the counter is exhausted.
    static constexpr std::uint64_t kExhausted = std::uint64_t{1} << 32;

    explicit WindowIdCounter(std::uint64_t next = 0) : next_(next > kExhausted ? kExhausted : next) {}

    // The next id that `take` would hand out (kExhausted when none is left).
    std::uint64_t peek() const { return next_.load(std::memory_order_acquire); }

    // Hands out the next id, or nothing once 4294967295 has been used.
    std::optional<std::uint32_t> take() {
        std::uint64_t v = next_.load(std::memory_order_acquire);
        do {
            if (v >= kExhausted) return std::nullopt;
        } while (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel));
        return static_cast<std::uint32_t>(v);
    }

    // Raises the counter to at least `floor` (at most kExhausted).
    void raise_to(std::uint64_t floor) {
        if (floor > kExhausted) floor = kExhausted;
        std::uint64_t v = next_.load(std::memory_order_acquire);
        while (v < floor && !next_.compare_exchange_weak(v, floor, std::memory_order_acq_rel)) {
        }
    }

private:
    std::atomic<std::uint64_t> next_;
};

using SharedWindowIdCounter = std::shared_ptr<WindowIdCounter>;

}  // namespace zenk::core
