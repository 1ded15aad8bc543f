// The per-client state of the client's modes. The attach registry's record
// of a client keeps one slot per mode that ever opened on it; each mode
// reaches its own slot by its state type (a struct in the mode's folder),
// and no other code knows what a slot holds.
//
// Thread-safety: external synchronization (the attach registry's lock).
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace zenk::server {

class ClientModeSlots {
public:
    ClientModeSlots() = default;
    ClientModeSlots(ClientModeSlots&&) noexcept = default;
    ClientModeSlots& operator=(ClientModeSlots&&) noexcept = default;
    ClientModeSlots(const ClientModeSlots& other) { copy_from(other); }
    ClientModeSlots& operator=(const ClientModeSlots& other) {
        if (this != &other) {
            slots_.clear();
            copy_from(other);
        }
        return *this;
    }

    // The mode's state, made (value-initialized) on first use.
    template <typename State>
    State& get() {
        for (Slot& slot : slots_) {
            if (slot.key == &kKey<State>) return *static_cast<State*>(slot.state.get());
        }
        slots_.push_back(Slot{&kKey<State>, Owned(new State{}, &destroy<State>), &clone<State>});
        return *static_cast<State*>(slots_.back().state.get());
    }

    // The mode's state; a value-initialized one when the mode never opened.
    template <typename State>
    const State& get() const {
        for (const Slot& slot : slots_) {
            if (slot.key == &kKey<State>) return *static_cast<const State*>(slot.state.get());
        }
        static const State none{};
        return none;
    }

private:
    using Owned = std::unique_ptr<void, void (*)(void*)>;
    struct Slot {
        const void* key;
        Owned state;
        Owned (*clone)(const void*);
    };

    template <typename State>
    static inline const char kKey = 0;
    template <typename State>
    static void destroy(void* state) {
        delete static_cast<State*>(state);
    }
    template <typename State>
    static Owned clone(const void* state) {
        return Owned(new State(*static_cast<const State*>(state)), &destroy<State>);
    }

    void copy_from(const ClientModeSlots& other) {
        slots_.reserve(other.slots_.size());
        for (const Slot& slot : other.slots_)
            slots_.push_back(Slot{slot.key, slot.clone(slot.state.get()), slot.clone});
    }

    std::vector<Slot> slots_;
};

}  // namespace zenk::server
