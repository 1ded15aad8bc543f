/*
 * Keeps a bounded table that gives each link a number and finds the link again by it. A put
 * encodes the texts, reuses the number of an entry with the same id and URI or adds a new one,
 * then evicts the oldest entries until the limits on count and bytes hold. The order queue, the
 * two maps and the byte total describe the same entries, so a change to one must reach the others.
 */
#include "zenk/core/grid/hyperlinks.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "zenk/core/vis/vis.hpp"

namespace zenk::core {
namespace {

std::string internal_id_text(std::uint64_t counter) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The loop runs at least once, so 0 gives "zenk0"; 26 gives "zenk1A".
    do {
        hex.insert(hex.begin(), digits[counter & 0xF]);
        counter >>= 4;
    } while (counter != 0);
    return "zenk" + hex;
}

std::size_t entry_bytes(const HyperlinkEntry& entry) {
    return entry.id.size() + entry.internal_id.size() + entry.uri.size();
}

}  // namespace

std::uint32_t Hyperlinks::put(std::string_view uri, std::optional<std::string_view> id) {
    // Encoding never shortens a text, so what is too long already is refused
    // before it is encoded.
    if (uri.size() > max_uri_bytes || id.value_or("").size() > max_id_bytes) return 0;
    std::string encoded_uri = vis::encode_bytes(uri, vis::VisFlags::hyperlink());
    std::string encoded_id = vis::encode_bytes(id.value_or(""), vis::VisFlags::hyperlink());
    // Encoding can lengthen a text, so the limits are tested again on what would be stored.
    if (encoded_uri.size() > max_uri_bytes || encoded_id.size() > max_id_bytes) return 0;
    // Only links with an id are shared: putting one URI twice without an id makes two entries. A
    // reused entry keeps its place in the eviction order.
    if (!encoded_id.empty()) {
        const auto it = by_id_uri_.find(std::pair(encoded_id, encoded_uri));
        if (it != by_id_uri_.end()) return it->second;
    }

    const std::uint32_t number = next_number_;
    // The counter stops at its maximum instead of wrapping round to low numbers.
    if (next_number_ != std::numeric_limits<std::uint32_t>::max()) ++next_number_;
    std::string internal_id = internal_id_text(internal_counter_);
    if (internal_counter_ != std::numeric_limits<std::uint64_t>::max()) ++internal_counter_;

    // Only reachable once the numbers are exhausted: the last number is reused,
    // so forget what it stood for before.
    if (const auto old = by_number_.find(number); old != by_number_.end()) {
        if (!old->second.id.empty()) by_id_uri_.erase(std::pair(old->second.id, old->second.uri));
        bytes_ -= entry_bytes(old->second);
        by_number_.erase(old);
        std::erase(order_, number);
    }

    if (!encoded_id.empty()) by_id_uri_.emplace(std::pair(encoded_id, encoded_uri), number);
    order_.push_back(number);
    HyperlinkEntry entry{std::move(encoded_id), std::move(internal_id), std::move(encoded_uri)};
    // Counted before the entry is moved into the map, while its strings still have their sizes.
    bytes_ += entry_bytes(entry);
    by_number_.emplace(number, std::move(entry));
    // The new entry alone is far below max_bytes, so it is never evicted here.
    while (order_.size() > max_entries || bytes_ > max_bytes) evict_oldest();
    return number;
}

void Hyperlinks::evict_oldest() {
    const std::uint32_t number = order_.front();
    order_.pop_front();
    const auto it = by_number_.find(number);
    if (it == by_number_.end()) return;
    // The key is built from the entry's own texts, so this comes before the entry is erased.
    if (!it->second.id.empty()) by_id_uri_.erase(std::pair(it->second.id, it->second.uri));
    bytes_ -= entry_bytes(it->second);
    by_number_.erase(it);
}

const HyperlinkEntry* Hyperlinks::find(std::uint32_t number) const {
    const auto it = by_number_.find(number);
    return it == by_number_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> Hyperlinks::uri(std::uint32_t number) const {
    const auto* entry = find(number);
    if (!entry) return std::nullopt;
    return std::string_view(entry->uri);
}

Hyperlinks Hyperlinks::subset(std::span<const std::uint32_t> numbers) const {
    Hyperlinks out;
    out.internal_counter_ = internal_counter_;
    out.next_number_ = next_number_;
    std::vector<std::uint32_t> wanted(numbers.begin(), numbers.end());
    std::sort(wanted.begin(), wanted.end());
    // Walking order_ keeps the age order and makes repeated or unknown numbers in the request
    // harmless.
    for (const std::uint32_t number : order_) {
        if (!std::binary_search(wanted.begin(), wanted.end(), number)) continue;
        const auto it = by_number_.find(number);
        if (it == by_number_.end()) continue;
        const HyperlinkEntry& entry = it->second;
        out.order_.push_back(number);
        out.by_number_.emplace(number, entry);
        out.bytes_ += entry_bytes(entry);
        if (!entry.id.empty()) out.by_id_uri_.emplace(std::pair(entry.id, entry.uri), number);
    }
    return out;
}

// The counters are left alone, so new links do not take the numbers of cleared ones while unused
// numbers remain.
void Hyperlinks::clear() {
    order_.clear();
    by_number_.clear();
    by_id_uri_.clear();
    bytes_ = 0;
}

}  // namespace zenk::core
