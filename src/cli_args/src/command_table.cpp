/*
 * Lists the command parser's table as the supported commands and formats it as help text.
 */
#include "zenk/cli_args/command_table.hpp"

#include "zenk/text/whitespace.hpp"

namespace zenk::cli_args {

std::span<const core::command_parser::CommandEntry> implemented_command_surface() {
    return core::command_parser::command_table();
}

const std::string& implemented_command_help() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::string help = [] {
        std::string text = "Commands:\n";
        for (const auto& entry : implemented_command_surface()) {
            text += "  ";
            text += entry.name;
            if (!entry.alias.empty()) {
                text += " (";
                text += entry.alias;
                text += ")";
            }
            text += "\n";
        }
        // These two lines are written by hand and must agree with rewrite_builtin_aliases().
        text += "\nBuilt-in command aliases:\n";
        text += "  choose-session => choose-tree -s\n";
        text += "  choose-window => choose-tree -w\n";
        // Drops the line break that the last entry leaves.
        return std::string(text::trim_end(text));
    }();
    return help;
}

}  // namespace zenk::cli_args
