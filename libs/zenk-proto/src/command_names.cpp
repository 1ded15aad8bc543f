/*
 * Builds the usage text of the listed commands once, on first use, and hands out views into that
 * static table.
 */
#include "zenk/proto/command_names.hpp"

#include <string>

namespace zenk::proto {

std::string_view command_usage(CommandId id) {
    static const auto usages = [] {
        std::array<std::string, kCommandCount> texts;
        std::size_t index = 0;
#define ZENK_COMMAND(Id, name, alias, synopsis) \
    texts[index++] = std::string_view(alias).empty() ? std::string(synopsis) : "(" alias ") " synopsis;
#include "zenk/proto/command_list.def"
        return texts;
    }();
    // The index is unchecked: id must equal its entry's position in command_list.def.
    return usages[static_cast<std::size_t>(id)];
}

}  // namespace zenk::proto
