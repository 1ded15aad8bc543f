// Hyperlinks: the table of hyperlinks that cells refer to by number, one per
// screen. The same non-empty id and URI give the same number while the entry
// lives; numbers and internal ids are never reused. The table is bounded: at
// most max_entries links and max_bytes bytes of text are kept, the oldest
// links evicted first (cells that still carry an evicted number refer to
// nothing), and a link whose URI or id is too long is refused. Ids and URIs
// are stored in visible encoding so control characters never reach a
// renderer raw.
//
// External synchronization required.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zenk::core {

struct HyperlinkEntry {
    std::string id;           // as given by the program (encoded); may be empty
    std::string internal_id;  // "zenk" and a hexadecimal counter
    std::string uri;          // encoded

    friend bool operator==(const HyperlinkEntry&, const HyperlinkEntry&) = default;
};

class Hyperlinks {
public:
    static constexpr std::size_t max_entries = 5000;
    // The most bytes of ids, internal ids and URIs held (stored forms).
    static constexpr std::size_t max_bytes = 4 << 20;
    // The longest URI and id accepted (stored forms).
    static constexpr std::size_t max_uri_bytes = 64 << 10;
    static constexpr std::size_t max_id_bytes = 1024;

    // The link number for a URI and optional id (absent counts as empty); 0
    // (no link) when the URI or the id is too long.
    std::uint32_t put(std::string_view uri, std::optional<std::string_view> id);

    const HyperlinkEntry* find(std::uint32_t number) const;
    // The stored (encoded) URI of a live link.
    std::optional<std::string_view> uri(std::uint32_t number) const;

    std::size_t size() const { return by_number_.size(); }
    // Bytes of text held (see max_bytes).
    std::size_t bytes() const { return bytes_; }
    // A table holding only the live links among `numbers` (under the same
    // numbers), with this table's counters.
    Hyperlinks subset(std::span<const std::uint32_t> numbers) const;
    // Empties the table; the counters keep their values.
    void clear();

private:
    void evict_oldest();

    std::deque<std::uint32_t> order_;
    std::uint64_t internal_counter_ = 1;
    std::unordered_map<std::uint32_t, HyperlinkEntry> by_number_;
    std::map<std::pair<std::string, std::string>, std::uint32_t, std::less<>> by_id_uri_;
    std::uint32_t next_number_ = 1;
    std::size_t bytes_ = 0;
};

}  // namespace zenk::core
