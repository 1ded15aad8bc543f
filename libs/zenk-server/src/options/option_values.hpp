// Reading option values the way the server's handlers need them, and the
// scope conversions between the option and the legacy scope forms. Plain
// functions over the option store; no lock, no runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/environment/environment_store.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server::options {

// An unsigned decimal number: an optional "+", then one or more digits and
// nothing else, within the type. "5s", "-5", "+", "" and overflows are none.
std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text);
std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text);

// The option resolved for the session (global with none) as a 32-bit
// unsigned number; none when unset or not such a number.
std::optional<std::uint32_t> option_value_u32(const core::options::OptionStore& store,
                                              const proto::SessionName* session, proto::OptionName option);

// ServerGlobal and SessionGlobal are global, WindowGlobal has no legacy
// form, the others are the same object.
std::optional<proto::ScopeSelector> option_scope_to_legacy_scope(const proto::OptionScopeSelector& scope);
// Global becomes SessionGlobal; the others are the same object.
proto::OptionScopeSelector legacy_scope_to_option_scope(const proto::ScopeSelector& scope);

// The session a scope names, if any.
std::optional<proto::SessionName> scope_session(const proto::ScopeSelector& scope);
std::optional<proto::SessionName> scope_session(const proto::OptionScopeSelector& scope);

// A name a shell takes for a variable: a letter or "_", then letters,
// digits or "_".
bool shell_identifier(std::string_view name);

// One show-environment line (without its newline): "NAME=value" or "-NAME";
// in the shell form `NAME="value"; export NAME;` or "unset NAME;", or none
// for a name a shell would not read as one variable.
std::optional<std::string> render_show_environment_entry(const core::ShowEnvironmentEntry& entry, bool shell_form);

}  // namespace zenk::server::options
