// SgrCache: what recent SGR sequences do to the pen, by their parameter bytes.
//
// Every SGR sequence changes the pen field by field: each colour is either
// set to one value or kept, and the attributes become (attributes & and) |
// or; the link is never touched. So what a sequence does can be worked out
// once (by running the ordinary SGR dispatch on two probe pens) and replayed
// for every later sequence with the same bytes. Programs repeat a handful of
// SGR sequences over and over.
//
// A skewed four-way table: each way has its own slots, picked by its own
// bits of the hash, so the sequences that compete for one slot of a way
// rarely meet again in another (a program cycling through more sequences
// than a set holds would otherwise miss every time). About 48 KiB: the parser
// allocates it at its first SGR sequence. Not thread-safe: it belongs to one
// parser.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "zenk/core/grid/pen.hpp"

namespace zenk::core::detail {

struct PenTransform {
    // Each colour becomes (colour & keep) | value: keep all ones and value 0
    // leave it, keep 0 sets it to value. No branch when it is replayed.
    Colour fg_keep = -1;
    Colour bg_keep = -1;
    Colour us_keep = -1;
    Colour fg = 0;
    Colour bg = 0;
    Colour us = 0;
    Attributes and_mask = 0xFFFF;
    Attributes or_mask = 0;

    void apply(Pen& pen) const {
        pen.fg = (pen.fg & fg_keep) | fg;
        pen.bg = (pen.bg & bg_keep) | bg;
        pen.us = (pen.us & us_keep) | us;
        pen.attributes = static_cast<Attributes>((pen.attributes & and_mask) | or_mask);
    }

    // What `sgr` (a function applying one SGR sequence to a pen) does, from
    // two probe pens whose fields differ everywhere and that no SGR sequence
    // can produce.
    template <typename Sgr>
    static PenTransform of(Sgr&& sgr) {
        Pen a{0x7FFFFF01, 0x7FFFFF02, 0x7FFFFF03, 0, 0};
        Pen b{0x7FFFFF11, 0x7FFFFF12, 0x7FFFFF13, 0, 0xFFFF};
        sgr(a);
        sgr(b);
        PenTransform t;
        const auto learn = [](Colour after_a, Colour after_b, Colour& keep, Colour& value) {
            if (after_a != after_b) return;
            keep = 0;
            value = after_a;
        };
        learn(a.fg, b.fg, t.fg_keep, t.fg);
        learn(a.bg, b.bg, t.bg_keep, t.bg);
        learn(a.us, b.us, t.us_keep, t.us);
        t.or_mask = a.attributes;
        t.and_mask = b.attributes;
        return t;
    }
};

class SgrCache {
public:
    static constexpr std::size_t kSets = 128;  // slots per way
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kMaxBytes = 55;

    // The transform stored for exactly these bytes, or null.
    const PenTransform* find(std::string_view bytes, std::uint64_t hash) {
        if (bytes.size() > kMaxBytes) return nullptr;
        for (std::size_t way = 0; way < kWays; ++way) {
            Slot& slot = slot_of(way, hash);
            if (slot.hash == hash && slot.length == bytes.size() && same_bytes(slot.bytes, bytes)) {
                return &slot.transform;
            }
        }
        return nullptr;
    }

    // Replaces the oldest of the entries the hash may use, one per way (a
    // lookup stores nothing: a sequence in use that is dropped comes back at
    // its next use).
    void store(std::string_view bytes, std::uint64_t hash, const PenTransform& transform) {
        if (bytes.size() > kMaxBytes) return;
        Slot* oldest = &slot_of(0, hash);
        for (std::size_t way = 1; way < kWays; ++way)
            if (Slot& slot = slot_of(way, hash); slot.stored < oldest->stored) oldest = &slot;
        oldest->hash = hash;
        oldest->stored = ++clock_;
        oldest->length = static_cast<std::uint8_t>(bytes.size());
        std::memcpy(oldest->bytes, bytes.data(), bytes.size());
        oldest->transform = transform;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t stored = 0;    // clock_ when stored
        std::uint8_t length = 0xFF;  // no sequence is this long: an empty slot
        char bytes[kMaxBytes];
        PenTransform transform;
    };

    // Way w takes its slot number from bits 8w and up of the hash.
    Slot& slot_of(std::size_t way, std::uint64_t hash) { return ways_[way][(hash >> (8 * way)) % kSets]; }

    // Sequences are short: eight bytes at a time, without a library call;
    // the last eight bytes of one of eight or more compared at once, over
    // bytes already compared.
    static bool same_bytes(const char* stored, std::string_view bytes) {
        const std::size_t n = bytes.size();
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i)
                if (stored[i] != bytes[i]) return false;
            return true;
        }
        std::uint64_t a;
        std::uint64_t b;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&a, stored + i, 8);
            std::memcpy(&b, bytes.data() + i, 8);
            if (a != b) return false;
        }
        std::memcpy(&a, stored + n - 8, 8);
        std::memcpy(&b, bytes.data() + n - 8, 8);
        return a == b;
    }

    std::array<std::array<Slot, kSets>, kWays> ways_{};
    std::uint64_t clock_ = 0;
};

}  // namespace zenk::core::detail
