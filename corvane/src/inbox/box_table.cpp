/*
 * Draws rows of text as a table framed with box characters. Both public overloads lead to render,
 * which first measures the widest cell of each column and then draws the top rule, the optional
 * header with its double rule, the rows and the bottom rule. Widths are terminal columns rather
 * than bytes, and measuring and padding must use the same columns function for the borders to line
 * up.
 */
#include "corvane/inbox/box_table.hpp"

#include <algorithm>
#include <string_view>

#include "zenk/core/utf8/text_cell.hpp"

namespace corvane::inbox {
namespace {

// The columns the text takes on a terminal: a wide character (CJK, most
// emoji) takes two, a combining mark none, as zenk itself lays text out.
std::size_t columns(std::string_view text) { return zenk::core::text_width(text, zenk::core::Utf8Config::defaults()); }

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string render(std::size_t column_count, const std::vector<std::string>* header,
                   const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(column_count, 0);
    auto widen = [&](const std::vector<std::string>& row) {
        // Cells past the column count are neither measured nor drawn, and a short row leaves its
        // remaining columns untouched.
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], columns(row[i]));
    };
    if (header) widen(*header);
    for (const auto& row : rows) widen(row);
    auto rule = [&](std::string_view left, std::string_view line, std::string_view middle, std::string_view right) {
        std::string out(left);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0) out += middle;
            // The extra 2 covers the space that cells puts on each side of the text, so a column
            // of width 3 gets five line pieces.
            out += repeat(line, widths[i] + 2);
        }
        return out + std::string(right) + "\n";
    };
    auto cells = [&](const std::vector<std::string>& row) {
        std::string out = "│";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0) out += "┆";
            std::string cell = i < row.size() ? row[i] : "";
            // The subtraction cannot wrap below zero, because widen has already measured this same
            // cell. In a column of width 4, a single wide character takes 2 and gets 2 spaces of
            // padding.
            out += " " + cell + std::string(widths[i] - columns(cell), ' ') + " ";
        }
        return out + "│\n";
    };
    std::string out = rule("┌", "─", "┬", "┐");
    if (header) out += cells(*header) + rule("╞", "═", "╪", "╡");
    for (const auto& row : rows) out += cells(row);
    return out + rule("└", "─", "┴", "┘");
}

}  // namespace

std::string render_box_table(std::size_t column_count, const std::vector<std::vector<std::string>>& rows) {
    return render(column_count, nullptr, rows);
}

std::string render_box_table(const std::vector<std::string>& header,
                             const std::vector<std::vector<std::string>>& rows) {
    return render(header.size(), &header, rows);
}

}  // namespace corvane::inbox
