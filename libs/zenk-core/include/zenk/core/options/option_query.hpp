// OptionQuery: an option named by text and resolved against the option table.
//
// A text names a known option by its canonical name, its alias or an
// unambiguous prefix, optionally with an array index ("status-format[1]"), or
// names a user option ("@anything", never indexed). Also here: the scope bit
// of an option scope, the conversion of a generic scope into an option scope,
// and whether a change of an option needs a redraw.
//
// Pure functions over constant data; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/options/option_table.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core::options {

struct OptionQuery {
    std::string name;                    // canonical name, or the user option's text
    std::optional<std::uint32_t> index;  // array index, when the text had one
    const OptionMetadata* metadata = nullptr;  // none for a user option

    bool is_user() const { return metadata == nullptr; }
    // What separates the items of an array option's text; empty for a user
    // option.
    std::string_view separator() const;

    // The query of a known option: its canonical name, no index.
    static OptionQuery from_option(OptionName option);
};

// Text → query, or a Server error: "invalid option index syntax: <text>",
// "user option does not support array indexes: <text>", "unknown option:
// <name>", "ambiguous option: <name>".
proto::Result<OptionQuery> resolve_option_name(std::string_view text);

// Server 1, session 2 (also the global session level), window 4 (also the
// global window level), pane 8.
std::uint8_t scope_bit(const proto::OptionScopeSelector& scope);

// The global option scope of a row's global level.
proto::OptionScopeSelector global_scope_selector(GlobalScope scope);

// The global level of the option that `text` names (`set -g mode-keys` is
// the global window level): none for a user option or a name that does not
// resolve.
std::optional<proto::OptionScopeSelector> own_global_scope(std::string_view text);

// Global → the option's own global scope; a session, window or pane keeps
// its name or target. Does not check that the option may be set there.
proto::OptionScopeSelector legacy_scope_for_option(OptionName option, const proto::ScopeSelector& scope);

// True when a change of the option needs attached clients redrawn.
bool option_affects_rendering(OptionName option);

}  // namespace zenk::core::options
