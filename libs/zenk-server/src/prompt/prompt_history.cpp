/*
 * Keeps recent prompt answers in one list per kind, oldest first, and renders them as text. The
 * position that up and down move belongs to the caller and counts back from the newest entry, so
 * the store keeps no browsing state.
 */
#include "prompt/prompt_history.hpp"

#include <charconv>
#include <cstdint>

namespace zenk::server {

namespace {

constexpr std::array<PromptKind, 4> kAllPromptKinds = {PromptKind::Command, PromptKind::Search, PromptKind::Target,
                                                       PromptKind::WindowTarget};

// The mask keeps the index inside the four lists whatever value is cast to the enum.
std::size_t prompt_kind_slot(PromptKind kind) { return static_cast<std::size_t>(kind) & 3U; }

}  // namespace

std::string_view prompt_kind_name(PromptKind kind) {
    switch (kind) {
        case PromptKind::Command: return "command";
        case PromptKind::Search: return "search";
        case PromptKind::Target: return "target";
        case PromptKind::WindowTarget: return "window-target";
    }
    return "command";
}

void PromptHistoryStore::push(PromptKind kind, std::string text, std::size_t limit) {
    std::vector<std::string>& list = lists_[prompt_kind_slot(kind)];
    if (!list.empty() && list.back() == text) return;
    if (limit == 0) {
        list.clear();
        return;
    }
    list.push_back(std::move(text));
    // With six entries and a limit of 4, the two oldest go from the front.
    if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
}

std::optional<std::string> PromptHistoryStore::up(PromptKind kind, std::size_t& position) const {
    const std::vector<std::string>& list = lists_[prompt_kind_slot(kind)];
    // A position at or past the oldest entry is left unchanged. With three entries, position 0
    // becomes 1 and yields index 2, the newest.
    if (list.empty() || position >= list.size()) return std::nullopt;
    ++position;
    return list[list.size() - position];
}

std::optional<std::string> PromptHistoryStore::down(PromptKind kind, std::size_t& position) const {
    const std::vector<std::string>& list = lists_[prompt_kind_slot(kind)];
    if (list.empty() || position == 0) return std::nullopt;
    --position;
    if (position == 0) return std::string{};
    // The list may have shrunk since browsing began.
    if (position > list.size()) position = list.size();
    // Position is at least 1 and at most the list size here, so the index is valid. For example, 7
    // over three entries drops to 6, is cut to 3 and yields index 0.
    return list[list.size() - position];
}

void PromptHistoryStore::clear(std::optional<PromptKind> kind) {
    if (kind) {
        lists_[prompt_kind_slot(*kind)].clear();
        return;
    }
    for (auto& list : lists_) list.clear();
}

std::string PromptHistoryStore::render(std::optional<PromptKind> kind) const {
    std::string out;
    for (PromptKind each : kAllPromptKinds) {
        if (kind && *kind != each) continue;
        // The heading is written even for a kind without entries.
        out += "History for ";
        out += prompt_kind_name(each);
        out += ":\n\n";
        const std::vector<std::string>& list = lists_[prompt_kind_slot(each)];
        for (std::size_t i = 0; i < list.size(); ++i) {
            out += std::to_string(i + 1);
            out += ": ";
            out += list[i];
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

const std::vector<std::string>& PromptHistoryStore::entries(PromptKind kind) const {
    return lists_[prompt_kind_slot(kind)];
}

std::size_t prompt_history_limit_from_option(std::string_view value) {
    // Only one plus sign is dropped, and from_chars accepts none itself, so "+5" gives 5 but "++5"
    // gives the default.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::uint64_t parsed = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, parsed);
    // The end check rejects trailing text such as "12x"; a number too large for 64 bits sets ec. A
    // plain "0" passes and makes push keep nothing.
    if (value.empty() || ec != std::errc{} || ptr != end) return PromptHistoryStore::kDefaultLimit;
    return static_cast<std::size_t>(parsed);
}

}  // namespace zenk::server
