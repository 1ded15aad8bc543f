// StoredOptionValue and the rules that turn an option text into it.
//
// Before a value is stored it is checked against the option's row and put in
// canonical form: numbers become numbers, keys and colours their canonical
// text, flags on or off, command lists parsed. Validation of a whole change
// (scope, append, presence of a value) runs the same rules, so front ends can
// refuse a change before sending it.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/options/option_query.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core::options {

class StoredOptionValue {
public:
    enum class Kind : std::uint8_t { String, Number, Key, Colour, Flag, Choice, CommandList };

    static StoredOptionValue string(std::string text) { return {Kind::String, std::move(text)}; }
    static StoredOptionValue number(std::uint32_t value) { return {Kind::Number, value}; }
    static StoredOptionValue key(std::string text) { return {Kind::Key, std::move(text)}; }
    static StoredOptionValue colour(std::string text) { return {Kind::Colour, std::move(text)}; }
    static StoredOptionValue flag(bool on) { return {Kind::Flag, on}; }
    static StoredOptionValue choice(std::string text) { return {Kind::Choice, std::move(text)}; }
    static StoredOptionValue command_list(command_parser::ParsedCommands commands) {
        return {Kind::CommandList, std::move(commands)};
    }

    Kind kind() const { return kind_; }
    // REQUIRES: String, Key, Colour or Choice.
    const std::string& text() const { return std::get<std::string>(data_); }
    // REQUIRES: Number.
    std::uint32_t number_value() const { return std::get<std::uint32_t>(data_); }
    // REQUIRES: Flag.
    bool flag_value() const { return std::get<bool>(data_); }
    // REQUIRES: CommandList.
    const command_parser::ParsedCommands& commands() const { return std::get<command_parser::ParsedCommands>(data_); }

    // The text listings and lookups show: the text, the decimal number, "on"
    // or "off", or the command list printed back as command text.
    std::string rendered() const;

    friend bool operator==(const StoredOptionValue&, const StoredOptionValue&) = default;

private:
    using Data = std::variant<std::string, std::uint32_t, bool, command_parser::ParsedCommands>;
    StoredOptionValue(Kind kind, Data data) : kind_(kind), data_(std::move(data)) {}
    Kind kind_;
    Data data_;
};

// Normalises one value (or one array item) of the query's option. `current`
// is the option's present text: appended to for strings, toggled or cycled
// from for flags and choices. Errors are InvalidSetOption.
proto::Result<StoredOptionValue> normalize_scalar_value(const OptionQuery& query,
                                                        std::optional<std::string_view> value,
                                                        std::optional<std::string_view> current);

// An assigned text split into array items: one item (the text unchanged) for
// an empty separator; otherwise split at "," (when the separator holds one)
// or at the separator, every piece trimmed and empty pieces dropped.
std::vector<std::string_view> split_array_assignment(std::string_view text, std::string_view separator);

// Checks a change before it is applied: allowed scope, append only for arrays
// and strings, a value where one is required and valid.
proto::Result<void> validate_query_mutation(const OptionQuery& query, const proto::OptionScopeSelector& scope,
                                            bool append, std::optional<std::string_view> value, bool unset);

// Resolves the name, then validates; returns the query.
proto::Result<OptionQuery> validate_option_name_mutation(std::string_view name,
                                                         const proto::OptionScopeSelector& scope,
                                                         proto::SetOptionMode mode,
                                                         std::optional<std::string_view> value, bool unset);

proto::Result<void> validate_option_mutation(OptionName option, const proto::ScopeSelector& scope, bool append,
                                             std::optional<std::string_view> value);

}  // namespace zenk::core::options
