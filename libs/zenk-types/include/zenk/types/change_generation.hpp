// ChangeGeneration: a number that changes with every change of what holds
// it, so that what was worked out from a store can be kept until the store
// changes (compare the number read then with the number now).
//
// Numbers come from one counter for the whole process: a copy, or a store
// put in place of another, never takes up the number of the one it
// replaced, and a value kept for one store is never taken as current for
// another. Two generations compare equal whatever their numbers, so a
// holder's defaulted comparison stays a comparison of its contents.
//
// Thread-safety: `bump` and copies may run on any thread (the counter is
// atomic); a holder's own number is guarded as the holder is.
#pragma once

#include <atomic>
#include <cstdint>

namespace zenk {

class ChangeGeneration {
public:
    ChangeGeneration() : value_(next()) {}
    ChangeGeneration(const ChangeGeneration&) : value_(next()) {}
    ChangeGeneration& operator=(const ChangeGeneration&) {
        value_ = next();
        return *this;
    }

    // Marks a change (or a change about to be made through a reference
    // handed out).
    void bump() { value_ = next(); }
    std::uint64_t value() const { return value_; }

    friend bool operator==(const ChangeGeneration&, const ChangeGeneration&) { return true; }

private:
    static std::uint64_t next() {
        static std::atomic<std::uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::uint64_t value_;
};

}  // namespace zenk
