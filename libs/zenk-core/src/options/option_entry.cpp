/*
 * Builds option entries and keeps their text in step with their value: the rendered text of an
 * array is a stored join of its items, so a change to the items has to be followed by a new join.
 * An entry starts as a plain string type and takes its real type and option from the table row
 * when the query has one.
 */
#include "zenk/core/options/option_entry.hpp"

namespace zenk::core::options {

std::string render_array(const ArrayItems& items, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto& [index, item] : items) {
        if (!first) out += separator;
        first = false;
        out += item.rendered;
    }
    return out;
}

OptionEntry OptionEntry::new_scalar(const OptionQuery& query, proto::OptionScopeSelector scope,
                                    StoredOptionValue value) {
    // Taken first, because the value is moved into the entry below.
    auto rendered = value.rendered();
    OptionEntry entry{std::move(scope), query.name, std::move(rendered), std::move(value), OptionValueType::String, std::nullopt};
    if (query.metadata != nullptr) {
        entry.value_type = query.metadata->value_type;
        entry.option = query.metadata->option;
    }
    return entry;
}

OptionEntry OptionEntry::new_array(const OptionQuery& query, proto::OptionScopeSelector scope, ArrayItems items) {
    auto rendered = render_array(items, query.separator());
    OptionEntry entry{std::move(scope), query.name, std::move(rendered), std::move(items), OptionValueType::String, std::nullopt};
    if (query.metadata != nullptr) {
        entry.value_type = query.metadata->value_type;
        entry.option = query.metadata->option;
    }
    return entry;
}

// Null both for a scalar entry and for an array that lacks the index.
const ArrayItem* OptionEntry::item(std::uint32_t index) const {
    const auto* all = items();
    if (all == nullptr) return nullptr;
    auto it = all->find(index);
    return it == all->end() ? nullptr : &it->second;
}

// Replaces or adds the item, then joins all texts again; a scalar entry is left as it is.
void OptionEntry::set_array_item(std::uint32_t index, ArrayItem item, std::string_view separator) {
    auto* all = items();
    if (all == nullptr) return;
    (*all).insert_or_assign(index, std::move(item));
    rendered = render_array(*all, separator);
}

void OptionEntry::rerender(std::string_view separator) {
    if (const auto* all = items()) rendered = render_array(*all, separator);
}

// Callable only on an expiring node, as the texts are moved out of it. Entries without a known
// option are left out of the result.
std::map<OptionName, std::string> OptionNode::into_known_values() && {
    std::map<OptionName, std::string> values;
    for (auto& [name, entry] : entries) {
        if (entry.option) values.emplace(*entry.option, std::move(entry.rendered));
    }
    return values;
}

}  // namespace zenk::core::options
