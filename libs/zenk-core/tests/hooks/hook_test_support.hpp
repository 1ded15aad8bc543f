/*
 * Short builders for the session, window and pane targets and for the four kinds of scope the hook
 * tests pass around; the window and pane ones are built on `session`, so names go through
 * `SessionName::make`.
 */
#pragma once

#include "zenk/proto/identity.hpp"

namespace zenk::core::testing {

inline proto::SessionName session(const char* name) { return proto::SessionName::make(name).value(); }
inline proto::WindowTarget window(const char* s, std::uint32_t w) { return {session(s), w}; }
inline proto::PaneTarget pane(const char* s, std::uint32_t w, std::uint32_t p) { return {session(s), w, p}; }

inline proto::ScopeSelector global_scope() { return {proto::ScopeSelector::Global{}}; }
inline proto::ScopeSelector session_scope(const char* s) { return {session(s)}; }
inline proto::ScopeSelector window_scope(const char* s, std::uint32_t w) { return {window(s, w)}; }
inline proto::ScopeSelector pane_scope(const char* s, std::uint32_t w, std::uint32_t p) { return {pane(s, w, p)}; }

}  // namespace zenk::core::testing
