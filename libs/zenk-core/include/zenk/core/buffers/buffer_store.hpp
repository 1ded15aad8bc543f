#pragma once

// BufferStore: the server's paste buffers, byte contents under unique names.
//
// A buffer is named (its name came from the command or from a rename) or
// automatic (the store named it "bufferN" when content came without a name).
// Every store stamps the buffer with a fresh order number, so the buffers form
// a recency stack whose head is the one stored most recently; commands without
// a buffer name act on that head. Only automatic buffers count towards the
// limit the caller passes (the buffer-limit option); the oldest of them are
// evicted first. Named buffers are never evicted. Neither counter ever goes
// back, so automatic names and orders are never reused.
//
// Thread-safety: external synchronization required (it lives in the server
// state, under its lock).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/error.hpp"

namespace zenk::core {

struct BufferEntry {
    std::string content;  // the buffer's bytes, never empty
    std::uint64_t order = 0;
    std::int64_t created = 0;  // seconds since the Unix epoch of the last store
    bool automatic = false;
};

// A read view borrowed from the store; valid until the store changes.
struct BufferView {
    std::string_view name;
    std::string_view content;
    std::uint64_t order = 0;
    std::int64_t created = 0;

    // A printable preview of the content (at most 200 bytes, "..." when cut).
    std::string sample() const;
};

struct SetBufferOutcome {
    std::optional<std::string> name;  // absent when nothing was stored
    std::vector<std::string> evicted;  // automatic buffers removed by the limit, oldest first

    friend bool operator==(const SetBufferOutcome&, const SetBufferOutcome&) = default;
};

struct RenameBufferOutcome {
    std::string source;
    std::string target;
    bool replaced = false;  // another buffer held the target name and was dropped
    bool changed = false;   // false when source and target were the same name

    friend bool operator==(const RenameBufferOutcome&, const RenameBufferOutcome&) = default;
};

struct ShownBuffer {
    std::string name;
    std::string content;
    std::uint64_t order = 0;

    friend bool operator==(const ShownBuffer&, const ShownBuffer&) = default;
};

class BufferStore {
public:
    // Seconds since the Unix epoch; the store reads it at each store.
    using Clock = std::function<std::int64_t()>;

    BufferStore();
    explicit BufferStore(Clock clock);

    // Stores content under the name, or under a new automatic name and then
    // applies the limit (0: no limit). Empty content stores nothing.
    proto::Result<SetBufferOutcome> set(const std::optional<std::string>& name, std::string content,
                                        std::size_t limit);
    std::optional<std::string> get(std::string_view name) const;
    // The named buffer, or the stack head without a name.
    proto::Result<ShownBuffer> show(const std::optional<std::string>& name) const;
    // The same; the order lets a caller delete the buffer later only if it was not stored again.
    proto::Result<ShownBuffer> show_with_order(const std::optional<std::string>& name) const { return show(name); }
    std::optional<std::string> stack_head() const;
    // Deletes the named buffer, or the stack head; answers the deleted name.
    proto::Result<std::string> delete_buffer(const std::optional<std::string>& name);
    bool delete_if_order_matches(std::string_view name, std::uint64_t order);
    // Renames the source (without one: the most recent automatic buffer); the
    // buffer keeps its content and order and becomes a named buffer.
    proto::Result<RenameBufferOutcome> rename(const std::optional<std::string>& source, const std::string& target);
    // One view per buffer, in ascending byte order of names.
    std::vector<BufferView> entries() const;

private:
    using Buffers = std::map<std::string, BufferEntry, std::less<>>;

    proto::Result<std::string> allocate_unnamed_name();
    std::vector<std::string> evict_automatic(std::size_t limit);
    Buffers::const_iterator head() const;
    proto::Result<Buffers::const_iterator> find_or_head(const std::optional<std::string>& name) const;

    Buffers buffers_;
    std::uint64_t next_order_ = 0;
    std::uint32_t next_unnamed_index_ = 0;
    Clock clock_;
};

}  // namespace zenk::core
