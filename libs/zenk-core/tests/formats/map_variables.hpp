// A map-backed variable source for format tests, with optional name tests and loops.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/variables.hpp"

namespace zenk::core::formats::testing {

class MapVariables : public FormatVariables {
public:
    MapVariables() = default;
    MapVariables(std::initializer_list<std::pair<const std::string, std::string>> values) : values(values) {}

    std::map<std::string, std::string> values;
    // When set, `format_name_exists` answers from these (kind 's' and window names).
    std::optional<std::set<std::string>> sessions;
    std::optional<std::set<std::string>> windows;
    // When set, `format_loop` with 'W' renders the template once per item, each item's
    // values layered over this source's, with `loop_last_flag`.
    std::optional<std::vector<std::map<std::string, std::string>>> window_items;

    std::optional<std::string> format_value(FormatVariable variable) const override {
        return format_value_by_name(format_variable_name(variable));
    }

    std::optional<std::string> format_value_by_name(std::string_view name) const override {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }

    std::optional<bool> format_name_exists(std::optional<char> kind, std::string_view name) const override {
        const auto& names = kind == 's' ? sessions : windows;
        if (!names) return std::nullopt;
        return names->contains(std::string(name));
    }

    std::optional<std::string> format_loop(char letter, const FormatLoopBody& body, bool count_only) const override {
        if (letter != 'W' || !window_items) return std::nullopt;
        if (count_only) return std::to_string(window_items->size());
        std::string out;
        for (std::size_t i = 0; i < window_items->size(); ++i) {
            // Items keep the loop so that nested loops run over the same windows.
            MapVariables item = *this;
            for (const auto& [k, v] : (*window_items)[i]) item.values[k] = v;
            item.values["loop_last_flag"] = i + 1 == window_items->size() ? "1" : "0";
            out += body.expand(item);
        }
        return out;
    }
};

}  // namespace zenk::core::formats::testing
