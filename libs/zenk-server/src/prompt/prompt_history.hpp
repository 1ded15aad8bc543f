// The answers given at prompts, one list per prompt kind, shared by every
// client and lost when the server exits. Up and Down at a later prompt of the
// same kind walk back through them.
//
// Thread-safety: external synchronization (behind the server's prompt
// history lock).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue/prompt_parsers.hpp"

namespace zenk::server {

using PromptKind = queue::PromptType;

// "command", "search", "target", "window-target".
std::string_view prompt_kind_name(PromptKind kind);

class PromptHistoryStore {
public:
    static constexpr std::size_t kDefaultLimit = 100;

    // Appends `text` unless it equals the newest entry; then drops the
    // oldest entries beyond `limit`. A limit of 0 empties the list (the text
    // is not kept).
    void push(PromptKind kind, std::string text, std::size_t limit);

    // One entry older than `position` (how many entries back the prompt is;
    // 0 when not browsing): the entry, with `position` moved; nothing at the
    // oldest entry or on an empty list.
    std::optional<std::string> up(PromptKind kind, std::size_t& position) const;
    // One entry newer: the entry, or the empty text on reaching position 0;
    // nothing when not browsing.
    std::optional<std::string> down(PromptKind kind, std::size_t& position) const;

    // One kind, or every kind without one.
    void clear(std::optional<PromptKind> kind);
    // "History for <kind>:", an empty line, the numbered entries oldest
    // first and an empty line, for one kind or for all four in order.
    std::string render(std::optional<PromptKind> kind) const;

    const std::vector<std::string>& entries(PromptKind kind) const;

private:
    std::array<std::vector<std::string>, 4> lists_;
};

// The prompt-history-limit option's value as a limit: a whole number with
// an optional "+"; anything else counts as the default.
std::size_t prompt_history_limit_from_option(std::string_view value);

}  // namespace zenk::server
