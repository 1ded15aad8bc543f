#include "zenk/core/grid/cell_tables.hpp"

#include <bit>
#include <cstring>

namespace zenk::core {
namespace {

constexpr std::size_t kInitialSlots = 64;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_pen(const Pen& pen) {
    // Independent products, so they run side by side.
    const std::uint64_t h = std::uint64_t{static_cast<std::uint32_t>(pen.fg)} * 0x9E3779B97F4A7C15ULL ^
                            std::uint64_t{static_cast<std::uint32_t>(pen.bg)} * 0xC2B2AE3D27D4EB4FULL ^
                            std::uint64_t{static_cast<std::uint32_t>(pen.us)} * 0x165667B19E3779F9ULL ^
                            (std::uint64_t{pen.link} * 0x27D4EB2F165667C5ULL + pen.attributes);
    // The low bits of each product depend only on the low bits of its field:
    // mixing spreads the high ones down, so colours that differ in their
    // upper bits (or move together) do not crowd a few slots.
    return mix(h);
}

std::uint64_t hash_text(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return mix(h);
}

// Finds `key` through the open-addressed `index` (number + 1 per slot, 0
// empty) or returns the empty slot where it belongs.
template <typename Equal>
std::uint32_t& probe(std::vector<std::uint32_t>& index, std::uint64_t hash, Equal equal) {
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        std::uint32_t& entry = index[slot];
        if (entry == 0 || equal(entry - 1)) return entry;
    }
}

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

std::size_t slots_for(std::size_t count) { return std::bit_ceil(std::max(kInitialSlots, count * 2)); }

}  // namespace

StyleTable::StyleTable() {
    styles_.push_back(Pen{});
    rebuild_index(kInitialSlots);
}

void StyleTable::rebuild_index(std::size_t slots) {
    index_.assign(slots, 0);
    for (std::uint32_t i = 0; i < styles_.size(); ++i) {
        probe(index_, hash_pen(styles_[i]), [](std::uint32_t) { return false; }) = i + 1;
    }
}

std::uint32_t StyleTable::intern(const Pen& pen) {
    std::uint32_t& entry = probe(index_, hash_pen(pen), [&](std::uint32_t n) { return styles_[n] == pen; });
    if (entry != 0) return entry - 1;
    const auto number = static_cast<std::uint32_t>(styles_.size());
    styles_.push_back(pen);
    entry = number + 1;
    if (styles_.size() * 2 > index_.size()) rebuild_index(index_.size() * 2);
    return number;
}

void StyleTable::compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap) {
    compact_values(styles_, used, remap, 1);
    rebuild_index(slots_for(styles_.size()));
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
    if (index_.empty()) rebuild_index(kInitialSlots);
    std::uint32_t& entry =
        probe(index_, hash_text(text), [&](std::uint32_t n) { return clusters_[n].view() == text; });
    if (entry != 0) return entry - 1;
    const auto number = static_cast<std::uint32_t>(clusters_.size());
    clusters_.push_back(CellText::from(text.substr(0, CellText::capacity)).value());
    entry = number + 1;
    if (clusters_.size() * 2 > index_.size()) rebuild_index(index_.size() * 2);
    return number;
}

void ClusterTable::compact(const std::vector<bool>& used, std::vector<std::uint32_t>& remap) {
    compact_values(clusters_, used, remap, 0);
    rebuild_index(slots_for(clusters_.size()));
}

std::size_t ClusterTable::memory_bytes() const {
    return clusters_.capacity() * sizeof(CellText) + index_.capacity() * sizeof(std::uint32_t);
}

}  // namespace zenk::core
