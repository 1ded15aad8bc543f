#include "transport/transport_state.hpp"

#include <unistd.h>

#include <chrono>
#include <random>

namespace zenk::sdk::detail {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

std::uint64_t splitmix64(std::uint64_t x) {
    x += kGolden;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Made once per process: the time and the process id, mixed under a random
// key, so that ids of two processes (which the server may see at once) do
// not follow the same sequence.
std::uint64_t process_seed() {
    static const std::uint64_t seed = [] {
        std::random_device random;
        std::uint64_t key = (static_cast<std::uint64_t>(random()) << 32) ^ random();
        auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        return splitmix64(key ^ splitmix64(now ^ (static_cast<std::uint64_t>(::getpid()) << 32)));
    }();
    return seed;
}

}  // namespace

std::uint64_t make_wait_owner_id() {
    static std::atomic<std::uint64_t> counter{1};
    std::uint64_t value = counter.load();
    while (!counter.compare_exchange_weak(value, value + 1)) {
    }
    std::uint64_t id = splitmix64(process_seed() ^ (value * kGolden));
    return id == 0 ? 1 : id;
}

std::optional<TransportFailure> TransportState::terminal_failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void TransportState::set_terminal_failure(TransportFailure failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
}

Capabilities TransportState::cached_capabilities() const {
    std::lock_guard lock(mutex_);
    return capabilities_;
}

Capabilities TransportState::cache_capabilities(std::vector<std::string> capabilities) {
    std::lock_guard lock(mutex_);
    if (!capabilities_) capabilities_ = std::make_shared<const std::vector<std::string>>(std::move(capabilities));
    return capabilities_;
}

}  // namespace zenk::sdk::detail
