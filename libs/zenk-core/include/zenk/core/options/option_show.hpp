// The lines `show-options` prints and the customize mode lists: one
// "name value" line per option (array options one line per item), values
// quoted when they hold white space, '"', '#' or '\'.
//
// Pure reads of an OptionStore; the caller holds the store's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/core/options/option_store.hpp"

namespace zenk::core::options {

// Lines of one option (by name, indexes and user options allowed) or, with
// no name, of every option settable at the scope in table order followed by
// the visible user options.
proto::Result<std::vector<std::string>> show_options_lines_filtered(const OptionStore& store,
                                                                    const proto::OptionScopeSelector& scope,
                                                                    std::optional<std::string_view> name,
                                                                    bool value_only);

std::vector<std::string> show_options_lines_with_mode(const OptionStore& store,
                                                      const proto::OptionScopeSelector& scope, bool value_only);

// "name value", "name \"quoted value\"", "name" for an empty value, or the
// bare value when value_only.
std::string render_show_line(std::string_view name, std::string_view value, bool value_only);

// The value in double quotes with '"' and '\' escaped.
std::string render_show_value(std::string_view value);

// The user options visible at the scope (the most specific scope wins),
// sorted by name.
std::vector<std::pair<std::string, std::string>> resolved_user_values_for_show_scope(
    const OptionStore& store, const proto::OptionScopeSelector& scope);

}  // namespace zenk::core::options
