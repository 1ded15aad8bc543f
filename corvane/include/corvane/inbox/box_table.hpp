// Tables drawn with box characters, as the `chat` screens print them: light
// outer lines, "┆" between cells, no lines between rows, every column as wide
// as its widest cell (in terminal columns: a wide character takes two). A row's missing cells are
// blank and cells past the last column are left out.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::inbox {

// `column_count` columns, no header.
std::string render_box_table(std::size_t column_count, const std::vector<std::vector<std::string>>& rows);

// The header's columns, the header above a double line.
std::string render_box_table(const std::vector<std::string>& header,
                             const std::vector<std::vector<std::string>>& rows);

}  // namespace corvane::inbox
