// Reading a fuzz input as a sequence of choices: small numbers taken from the
// front, text up to a separator, and the rest. Every reader answers something
// (zero, empty) once the input is used up, so targets need no length checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zenk::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }
    std::size_t size() const { return rest_.size(); }

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }

    // A number in [lo, hi] from one byte.
    unsigned in_range(unsigned lo, unsigned hi) { return lo + byte() % (hi - lo + 1); }

    // The text up to the next `separator` (which is dropped), or all the rest.
    std::string_view until(char separator) {
        const auto at = rest_.find(separator);
        const std::string_view part = rest_.substr(0, at);
        rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
        return part;
    }

    std::string_view take(std::size_t n) {
        const std::string_view part = rest_.substr(0, n);
        rest_.remove_prefix(part.size());
        return part;
    }

    std::string_view rest() {
        const std::string_view part = rest_;
        rest_ = {};
        return part;
    }

private:
    std::string_view rest_;
};

// A broken invariant: report it and abort, which the fuzzer records as a
// crash with this input and the corpus runner reports as a failed test.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

inline void require(bool condition, const char* what) {
    if (!condition) broken(what);
}

}  // namespace zenk::fuzz
