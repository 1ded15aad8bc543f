// Splitting the server's text answers into fields.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zenk::sdk::detail {

// `line` split at every `separator`, at most `limit` fields: the last one
// keeps any further separators. An empty line is one empty field.
inline std::vector<std::string_view> split_fields(std::string_view line, char separator,
                                                  std::size_t limit = static_cast<std::size_t>(-1)) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < limit) {
        auto at = line.find(separator);
        if (at == std::string_view::npos) break;
        fields.push_back(line.substr(0, at));
        line.remove_prefix(at + 1);
    }
    fields.push_back(line);
    return fields;
}

}  // namespace zenk::sdk::detail
