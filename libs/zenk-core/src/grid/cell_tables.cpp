/*
 * Keeps each distinct pen and cluster text in a vector and hands out its position as a small
 * number. Interning hashes the value, probes an open-addressed index for it, and on a miss appends
 * it and doubles the index once it is too full. Compacting drops unused values and renumbers the
 * rest, so numbers handed out earlier must then be translated through the remap it fills.
 */
#include "zenk/core/grid/cell_tables.hpp"

#include <bit>
#include <cstring>

namespace zenk::core {
namespace {

constexpr std::size_t kInitialSlots = 64;

// Folds the high bits into the low ones, since probe masks a cluster's hash down to its low bits.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_text(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return mix(h);
}

// Finds `key` through the open-addressed `index` (number + 1 per slot, 0
// empty) from slot `first` on, or returns the empty slot where it belongs.
template <typename Equal>
std::uint32_t& probe(std::vector<std::uint32_t>& index, std::size_t first, Equal equal) {
    // The mask works only for a power-of-two size, and the loop ends on a miss only because the
    // spread factors keep some slots empty.
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = first & mask;; slot = (slot + 1) & mask) {
        std::uint32_t& entry = index[slot];
        if (entry == 0 || equal(entry - 1)) return entry;
    }
}

// Slides kept values down in order and records their new numbers. Values past the end of `used`
// count as unused. With A B C D, `used` {0, 0, 1} and always_keep 1, A and C stay and remap is {0,
// 0, 1, 0}; a dropped value's 0 is no valid translation.
template <typename Values>
void compact_values(Values& values, const std::vector<bool>& used, std::vector<std::uint32_t>& remap,
                    std::size_t always_keep) {
    remap.assign(values.size(), 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i >= always_keep && (i >= used.size() || !used[i])) continue;
        remap[i] = static_cast<std::uint32_t>(kept);
        values[kept++] = values[i];
    }
    values.resize(kept);
    values.shrink_to_fit();
}

// Index slots per entry: at most half of a cluster index is filled. A style
// is looked up for every cell whose pen changed, so at most a quarter of a
// style index is, and most styles sit in the first slot they hash to (what
// find_first looks at).
constexpr std::size_t kClusterSpread = 2;
constexpr std::size_t kStyleSpread = 4;

std::size_t slots_for(std::size_t count, std::size_t spread) {
    return std::bit_ceil(std::max(kInitialSlots, count * spread));
}

}  // namespace

// The default pen takes number 0, and compact keeps it there by passing always_keep as 1.
StyleTable::StyleTable() {
    styles_.push_back(Pen{});
    rebuild_index(kInitialSlots);
}

void StyleTable::rebuild_index(std::size_t slots) {
    index_.assign(slots, 0);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (std::uint32_t i = 0; i < styles_.size(); ++i) {
        // Stored values are already distinct, so nothing is compared and the probe just runs to
        // the first empty slot.
        probe(index_, slot(styles_[i]), [](std::uint32_t) { return false; }) = i + 1;
    }
}

std::uint32_t StyleTable::intern(const Pen& pen) {
    std::uint32_t& entry = probe(index_, slot(pen), [&](std::uint32_t n) { return styles_[n] == pen; });
    if (entry != 0) return entry - 1;
    const auto number = static_cast<std::uint32_t>(styles_.size());
    styles_.push_back(pen);
    // Must be written before any rebuild, which refills index_ and leaves this reference dangling.
    // From 64 slots, the 17th style (17 * 4 = 68) triggers the doubling.
    entry = number + 1;
    if (styles_.size() * kStyleSpread > index_.size()) rebuild_index(index_.size() * 2);
    return number;
}

void StyleTable::compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap) {
    compact_values(styles_, used, remap, 1);
    rebuild_index(slots_for(styles_.size(), kStyleSpread));
}

std::size_t StyleTable::memory_bytes() const {
    return styles_.capacity() * sizeof(Pen) + index_.capacity() * sizeof(std::uint32_t);
}

void ClusterTable::rebuild_index(std::size_t slots) {
    index_.assign(slots, 0);
    for (std::uint32_t i = 0; i < clusters_.size(); ++i) {
        probe(index_, hash_text(clusters_[i].view()), [](std::uint32_t) { return false; }) = i + 1;
    }
}

std::uint32_t ClusterTable::intern(std::string_view text) {
    // The index is built on first use; probing an empty one would wrap the mask and read out of
    // range.
    if (index_.empty()) rebuild_index(kInitialSlots);
    std::uint32_t& entry =
        probe(index_, hash_text(text), [&](std::uint32_t n) { return clusters_[n].view() == text; });
    if (entry != 0) return entry - 1;
    const auto number = static_cast<std::uint32_t>(clusters_.size());
    clusters_.push_back(CellText::from(text.substr(0, CellText::capacity)).value());
    entry = number + 1;
    if (clusters_.size() * kClusterSpread > index_.size()) rebuild_index(index_.size() * 2);
    return number;
}

void ClusterTable::compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap) {
    compact_values(clusters_, used, remap, 0);
    rebuild_index(slots_for(clusters_.size(), kClusterSpread));
}

std::size_t ClusterTable::memory_bytes() const {
    return clusters_.capacity() * sizeof(CellText) + index_.capacity() * sizeof(std::uint32_t);
}

}  // namespace zenk::core
