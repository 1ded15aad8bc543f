// Small pieces the per-command request parsers share: the unexpected-argument
// error and the implicit pane and window of a command given without -t.
//
// Pure functions; callers hold the server-state lock while they read the
// session store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/server/queue/command_tokens.hpp"
#include "zenk/server/queue/queue_targets.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue::parser_words {

inline proto::ZenkError unexpected_argument(std::string_view word, std::string_view command) {
    return proto::ZenkError::server("unexpected argument '" + std::string(word) + "' for " + std::string(command));
}

// A word that is no flag of a parser that looks at every word: an unknown
// flag when it begins with "-", else a stray argument.
inline proto::ZenkError unknown_word(const std::string& word, std::string_view command) {
    if (word.starts_with('-')) return unsupported_flag(command, word);
    return unexpected_argument(word, command);
}

// Takes a value flag's word into a text field; the last one given wins.
inline proto::Result<void> take_text(CommandTokens& tokens, std::string_view label, std::optional<std::string>& field) {
    auto value = tokens.required(label);
    if (!value) return proto::fail(value.error());
    field = std::move(*value);
    return {};
}

inline proto::PaneTarget pane_of_lookup(const proto::Target& target) {
    const auto* pane = std::get_if<proto::PaneTarget>(&target.value);
    if (pane == nullptr) {
        throw BrokenInvariant("internal error: entered unreachable code: pane target lookup must return a pane");
    }
    return *pane;
}

inline proto::WindowTarget window_of_lookup(const proto::Target& target) {
    const auto* window = std::get_if<proto::WindowTarget>(&target.value);
    if (window == nullptr) {
        throw BrokenInvariant("internal error: entered unreachable code: window target lookup must return a window");
    }
    return *window;
}

// The current pane of the queue's context; "<command> requires -t target"
// when there is none.
inline proto::Result<proto::PaneTarget> implicit_pane(const core::SessionStore& sessions,
                                                      const core::target_find::TargetFindContext& context,
                                                      std::string_view command) {
    auto target = implicit_target_for_type(sessions, context, core::target_find::TargetType::Pane, command);
    if (!target) return proto::fail(std::move(target).error());
    return pane_of_lookup(*target);
}

inline proto::Result<proto::WindowTarget> implicit_window(const core::SessionStore& sessions,
                                                          const core::target_find::TargetFindContext& context,
                                                          std::string_view command) {
    auto target = implicit_target_for_type(sessions, context, core::target_find::TargetType::Window, command);
    if (!target) return proto::fail(std::move(target).error());
    return window_of_lookup(*target);
}

}  // namespace zenk::server::queue::parser_words
