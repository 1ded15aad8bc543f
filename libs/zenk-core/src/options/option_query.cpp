/*
 * Turns option text into a query: a name, an optional array index and a table row, which is null
 * for a user option starting with @. The row then decides which scopes the option may live in and
 * which global scope stands behind it. Code that gets a query has to test metadata before using
 * it, since a valid user option has none.
 */
#include "zenk/core/options/option_query.hpp"

#include <variant>

#include "zenk/text/number.hpp"

namespace zenk::core::options {
namespace {

proto::ZenkError index_syntax_error(std::string_view text) {
    return proto::ZenkError::server(std::string("invalid option index syntax: ").append(text));
}

}  // namespace

OptionQuery OptionQuery::from_option(OptionName option) {
    const auto& row = option_metadata(option);
    return OptionQuery{std::string(row.name), std::nullopt, &row};
}

std::string_view OptionQuery::separator() const {
    return metadata != nullptr ? metadata->separator : std::string_view();
}

// Tries whole names, then whole aliases, then prefixes that fit a single row, so a name that is
// also the start of a longer one still resolves to itself.
proto::Result<OptionQuery> resolve_option_name(std::string_view text) {
    std::string_view name = text;
    std::optional<std::uint32_t> index;
    if (auto open = text.rfind('['); open != std::string_view::npos) {
        std::string_view digits;
        // For foo[3], open is 3 and the size is 6, so digits takes 6 - 3 - 2 = 1 character. The
        // closing bracket must end the text and a name must come before the opening one.
        bool ok = text.ends_with(']') && open > 0 && open + 1 < text.size();
        if (ok) {
            digits = text.substr(open + 1, text.size() - open - 2);
            ok = !digits.empty() && digits != "+" && digits != "-";
        }
        if (ok) {
            auto parsed = text::parse_int<std::uint32_t>(digits);
            ok = parsed.has_value();
            if (ok) index = *parsed;
        }
        if (!ok) return proto::fail(index_syntax_error(text));
        name = text.substr(0, open);
        // Tested after the syntax, so @a[1 reports bad syntax while @a[1] reports that indexes are
        // not supported.
        if (name.starts_with('@')) {
            return proto::fail(proto::ZenkError::server(
                std::string("user option does not support array indexes: ").append(text)));
        }
    } else if (text.find(']') != std::string_view::npos) {
        return proto::fail(index_syntax_error(text));
    } else if (text.starts_with('@')) {
        // The table is not consulted: a bracket-free name starting with @ resolves whether or not
        // it was ever set.
        return OptionQuery{std::string(text), std::nullopt, nullptr};
    }

    const auto rows = option_table();
    for (const auto& row : rows) {
        if (row.name == name) return OptionQuery{std::string(row.name), index, &row};
    }
    // A second pass rather than a test in the first, so an alias cannot win over another row's
    // real name.
    for (const auto& row : rows) {
        if (!row.alias.empty() && row.alias == name) return OptionQuery{std::string(row.name), index, &row};
    }
    const OptionMetadata* found = nullptr;
    // A row that matches by name and by alias is visited once, so it cannot make itself ambiguous.
    for (const auto& row : rows) {
        if (!row.name.starts_with(name) && !(row.alias.starts_with(name) && !row.alias.empty())) continue;
        if (found != nullptr) {
            return proto::fail(proto::ZenkError::server(std::string("ambiguous option: ").append(name)));
        }
        found = &row;
    }
    if (found == nullptr) return proto::fail(proto::ZenkError::server(std::string("unknown option: ").append(name)));
    return OptionQuery{std::string(found->name), index, found};
}

// A global scope shares its bit with the local one of the same class, so the bit tells the class
// of a scope, not where a value is stored.
std::uint8_t scope_bit(const proto::OptionScopeSelector& scope) {
    using K = proto::OptionScopeSelector::Kind;
    switch (scope.kind()) {
    case K::ServerGlobal: return kScopeServer;
    case K::SessionGlobal:
    case K::Session: return kScopeSession;
    case K::WindowGlobal:
    case K::Window: return kScopeWindow;
    case K::Pane: return kScopePane;
    }
    return 0;
}

proto::OptionScopeSelector global_scope_selector(GlobalScope scope) {
    switch (scope) {
    case GlobalScope::Server: return {proto::OptionScopeSelector::ServerGlobal{}};
    case GlobalScope::Session: return {proto::OptionScopeSelector::SessionGlobal{}};
    case GlobalScope::Window: return {proto::OptionScopeSelector::WindowGlobal{}};
    }
    return {proto::OptionScopeSelector::ServerGlobal{}};
}

std::optional<proto::OptionScopeSelector> own_global_scope(std::string_view text) {
    const auto query = resolve_option_name(text);
    // Guards the metadata access below. Unknown and ambiguous names end here too.
    if (!query || query->is_user()) return std::nullopt;
    return global_scope_selector(query->metadata->global_scope());
}

proto::OptionScopeSelector legacy_scope_for_option(OptionName option, const proto::ScopeSelector& scope) {
    return std::visit(
        [&](const auto& value) -> proto::OptionScopeSelector {
            using T = std::decay_t<decltype(value)>;
            // This older selector has one Global for all options, so the option's row picks which
            // of the three global scopes is meant; the other alternatives pass through unchanged.
            if constexpr (std::is_same_v<T, proto::ScopeSelector::Global>) {
                return global_scope_selector(option_metadata(option).global_scope());
            } else {
                return {value};
            }
        },
        scope.value);
}

bool option_affects_rendering(OptionName option) {
    return (option_metadata(option).flags & 0xFFFFu & change::kRenderingMask) != 0;
}

}  // namespace zenk::core::options
