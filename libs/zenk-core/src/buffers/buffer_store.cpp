/*
 * Keeps paste buffers by name and ranks them by an order number taken from a counter on each
 * store. A read or delete without a name takes the buffer with the highest order, while a rename
 * without one takes the newest automatic buffer. Buffers stored without a name get a generated one
 * and count as automatic; only those are evicted when a limit is passed. Failures come back as
 * server errors, not exceptions thrown here.
 */
#include "zenk/core/buffers/buffer_store.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "zenk/core/vis/vis.hpp"

namespace zenk::core {

namespace {

std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

proto::ZenkError no_buffer(std::string_view name) { return proto::ZenkError::server("no buffer " + std::string(name)); }

}  // namespace

std::string BufferView::sample() const { return vis::encode_buffer_sample(content); }

BufferStore::BufferStore() : BufferStore(system_seconds) {}

// The clock only supplies the creation time; ranking uses the order counter, so a clock that jumps
// back does not reorder buffers.
BufferStore::BufferStore(Clock clock) : clock_(std::move(clock)) {}

proto::Result<SetBufferOutcome> BufferStore::set(const std::optional<std::string>& name, std::string content,
                                                 std::size_t limit) {
    if (name && name->empty()) return proto::fail(proto::ZenkError::server("buffer name must not be empty"));
    // Empty content succeeds without storing anything: an existing buffer of that name stays, and
    // no order number is used.
    if (content.empty()) return SetBufferOutcome{};
    const std::uint64_t order = next_order_++;
    const std::int64_t created = clock_();
    if (name) {
        // Storing under an explicit name replaces the old entry with a new order, which makes it
        // the head, and clears the automatic mark, so eviction passes it over.
        buffers_.insert_or_assign(*name, BufferEntry{std::move(content), order, created, false});
        return SetBufferOutcome{*name, {}};
    }
    auto allocated = allocate_unnamed_name();
    if (!allocated) return proto::fail(allocated.error());
    buffers_.insert_or_assign(*allocated, BufferEntry{std::move(content), order, created, true});
    SetBufferOutcome outcome{std::move(*allocated), {}};
    // A limit of 0 turns eviction off. With any other limit the new buffer survives, as it has the
    // highest order.
    if (limit != 0) outcome.evicted = evict_automatic(limit);
    return outcome;
}

proto::Result<std::string> BufferStore::allocate_unnamed_name() {
    for (;;) {
        const std::uint32_t index = next_unnamed_index_;
        if (index == std::numeric_limits<std::uint32_t>::max()) {
            return proto::fail(proto::ZenkError::server("unnamed buffer sequence exhausted"));
        }
        // The counter advances even when the name is taken, so generated numbers are not reused
        // after a delete. If a user has named a buffer "buffer3", index 3 is skipped and "buffer4"
        // is tried.
        next_unnamed_index_ = index + 1;
        std::string name = "buffer" + std::to_string(index);
        if (!buffers_.contains(name)) return name;
    }
}

std::vector<std::string> BufferStore::evict_automatic(std::size_t limit) {
    std::vector<Buffers::iterator> automatic;
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        if (it->second.automatic) automatic.push_back(it);
    }
    std::vector<std::string> evicted;
    if (automatic.size() <= limit) return evicted;
    std::sort(automatic.begin(), automatic.end(),
              [](const auto& a, const auto& b) { return a->second.order < b->second.order; });
    // Evicts the lowest orders first: with 52 automatic buffers and a limit of 50, the two oldest
    // go.
    const std::size_t excess = automatic.size() - limit;
    evicted.reserve(excess);
    for (std::size_t i = 0; i < excess; ++i) {
        evicted.push_back(automatic[i]->first);
        buffers_.erase(automatic[i]);
    }
    return evicted;
}

std::optional<std::string> BufferStore::get(std::string_view name) const {
    const auto it = buffers_.find(name);
    if (it == buffers_.end()) return std::nullopt;
    return it->second.content;
}

// Returns the end iterator when the store is empty, so callers check for that before
// dereferencing.
BufferStore::Buffers::const_iterator BufferStore::head() const {
    return std::max_element(buffers_.begin(), buffers_.end(),
                            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
}

proto::Result<BufferStore::Buffers::const_iterator> BufferStore::find_or_head(
    const std::optional<std::string>& name) const {
    if (name) {
        const auto it = buffers_.find(*name);
        if (it == buffers_.end()) return proto::fail(no_buffer(*name));
        return it;
    }
    if (buffers_.empty()) return proto::fail(proto::ZenkError::server("no buffers"));
    return head();
}

proto::Result<ShownBuffer> BufferStore::show(const std::optional<std::string>& name) const {
    auto it = find_or_head(name);
    if (!it) return proto::fail(it.error());
    return ShownBuffer{(*it)->first, (*it)->second.content, (*it)->second.order};
}

std::optional<std::string> BufferStore::stack_head() const {
    if (buffers_.empty()) return std::nullopt;
    return head()->first;
}

proto::Result<std::string> BufferStore::delete_buffer(const std::optional<std::string>& name) {
    auto it = find_or_head(name);
    if (!it) return proto::fail(it.error());
    std::string deleted = (*it)->first;
    buffers_.erase(*it);
    return deleted;
}

// Every store gives a new order, so a buffer replaced since the caller read its order is kept and
// the result is false.
bool BufferStore::delete_if_order_matches(std::string_view name, std::uint64_t order) {
    const auto it = buffers_.find(name);
    if (it == buffers_.end() || it->second.order != order) return false;
    buffers_.erase(it);
    return true;
}

proto::Result<RenameBufferOutcome> BufferStore::rename(const std::optional<std::string>& source,
                                                       const std::string& target) {
    if (target.empty()) return proto::fail(proto::ZenkError::server("buffer name must not be empty"));
    Buffers::iterator from = buffers_.end();
    if (source) {
        from = buffers_.find(*source);
        if (from == buffers_.end()) return proto::fail(no_buffer(*source));
    } else {
        for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
            if (it->second.automatic && (from == buffers_.end() || it->second.order > from->second.order)) from = it;
        }
        if (from == buffers_.end()) return proto::fail(proto::ZenkError::server("no buffer"));
    }
    RenameBufferOutcome outcome{from->first, target, false, false};
    // This must come before the erase below, which would otherwise remove the source itself. The
    // buffer also stays automatic in this case.
    if (from->first == target) return outcome;
    outcome.replaced = buffers_.erase(target) > 0;
    // Moving the node changes the key without copying the content and keeps order and creation
    // time, so a rename does not alter the buffer's rank. The target name was freed above, so the
    // insert cannot collide.
    auto node = buffers_.extract(from);
    node.key() = target;
    node.mapped().automatic = false;
    buffers_.insert(std::move(node));
    outcome.changed = true;
    return outcome;
}

std::vector<BufferView> BufferStore::entries() const {
    std::vector<BufferView> views;
    views.reserve(buffers_.size());
    for (const auto& [name, entry] : buffers_) views.push_back({name, entry.content, entry.order, entry.created});
    return views;
}

}  // namespace zenk::core
