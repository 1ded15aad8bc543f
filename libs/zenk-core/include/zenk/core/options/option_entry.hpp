// OptionEntry and OptionNode: what the option store keeps for one option at
// one scope, and the ordered set of entries of one scope.
//
// An entry holds a scalar value or an array of indexed items (indexes need
// not be contiguous), and its rendered text: the value's text, or the items'
// texts in index order joined with the option's separator.
//
// Plain values; external synchronization required for mutation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zenk/core/options/option_value.hpp"

namespace zenk::core::options {

struct ArrayItem {
    std::string rendered;
    StoredOptionValue value;

    friend bool operator==(const ArrayItem&, const ArrayItem&) = default;
};

using ArrayItems = std::map<std::uint32_t, ArrayItem>;

// The items' rendered texts in index order joined with the separator.
std::string render_array(const ArrayItems& items, std::string_view separator);

struct OptionEntry {
    proto::OptionScopeSelector scope;
    std::string name;
    std::string rendered;
    std::variant<StoredOptionValue, ArrayItems> value;
    OptionValueType value_type = OptionValueType::String;
    std::optional<OptionName> option;  // none for a user option

    static OptionEntry new_scalar(const OptionQuery& query, proto::OptionScopeSelector scope, StoredOptionValue value);
    static OptionEntry new_array(const OptionQuery& query, proto::OptionScopeSelector scope, ArrayItems items);

    bool is_array() const { return std::holds_alternative<ArrayItems>(value); }
    // The items of an array entry; none for a scalar.
    const ArrayItems* items() const { return std::get_if<ArrayItems>(&value); }
    ArrayItems* items() { return std::get_if<ArrayItems>(&value); }
    // The item at `index` of an array entry, or none.
    const ArrayItem* item(std::uint32_t index) const;

    // On an array entry: stores the item (replacing one at that index) and
    // re-renders. On a scalar entry: nothing.
    void set_array_item(std::uint32_t index, ArrayItem item, std::string_view separator);
    // Re-renders an array entry after its items changed.
    void rerender(std::string_view separator);

    friend bool operator==(const OptionEntry&, const OptionEntry&) = default;
};

struct OptionNode {
    std::map<std::string, OptionEntry, std::less<>> entries;

    const OptionEntry* find(std::string_view name) const {
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : &it->second;
    }
    bool empty() const { return entries.empty(); }

    // The known options' rendered texts; user options are left out.
    std::map<OptionName, std::string> into_known_values() &&;

    friend bool operator==(const OptionNode&, const OptionNode&) = default;
};

}  // namespace zenk::core::options
