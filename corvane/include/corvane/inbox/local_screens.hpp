// What the local `chat` screens share beyond their handlers (handlers.hpp).
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace corvane::inbox {

// A table drawn with box characters: the header, a double line under it,
// the rows without lines between them, "┆" between cells.
std::string render_runner_table(const std::vector<std::string>& header,
                                const std::vector<std::vector<std::string>>& rows);

}  // namespace corvane::inbox
