/*
 * Reads options by name at their global scope: a stored entry wins, and the default from the
 * option's metadata is used when there is none. Unknown names and options without metadata give
 * nothing.
 */
#include "zenk/core/options/store_option_reader.hpp"

namespace zenk::core::options {

std::optional<std::string> StoreOptionReader::resolve(std::string_view name) const {
    auto query = resolve_option_name(name);
    if (!query || query->metadata == nullptr) return std::nullopt;
    const auto& row = *query->metadata;
    const auto scope = global_scope_selector(row.global_scope());
    if (const OptionEntry* entry = store_.resolve_query(scope, *query)) return entry->rendered;
    // A list default has no single text, so it is left to resolve_array_values.
    if (row.default_value.is_list) return std::nullopt;
    return std::string(row.default_value.text_value);
}

std::vector<std::string> StoreOptionReader::resolve_array_values(std::string_view name) const {
    auto query = resolve_option_name(name);
    if (!query || query->metadata == nullptr) return {};
    const auto& row = *query->metadata;
    std::vector<std::string> values;
    if (!row.array) return values;
    // A stored entry replaces the default list completely, so an entry without items gives an
    // empty result and not the defaults.
    if (const OptionEntry* entry = store_.resolve_query(global_scope_selector(row.global_scope()), *query)) {
        if (const auto* items = entry->items()) {
            for (const auto& [index, item] : *items) values.push_back(item.rendered);
        }
        return values;
    }
    if (row.default_value.is_list) return {row.default_value.list_value.begin(), row.default_value.list_value.end()};
    for (auto item : split_array_assignment(row.default_value.text_value, row.separator)) values.emplace_back(item);
    return values;
}

}  // namespace zenk::core::options
