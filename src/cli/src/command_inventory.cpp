#include "zenk/cli/command_inventory.hpp"

#include <vector>

#include "zenk/cli/command_runner.hpp"
#include "zenk/cli_args/command_table.hpp"
#include "zenk/proto/command_names.hpp"

namespace zenk::cli {
namespace {

// The built-in aliases that list-commands names, with the text they stand for.
struct BuiltinAliasUsage {
    std::string_view name;
    std::string_view text;
};
constexpr BuiltinAliasUsage kBuiltinAliases[] = {
    {"choose-session", "choose-tree -s"},
    {"choose-window", "choose-tree -w"},
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::string render_list_commands_line(const std::optional<std::string>& format, std::string_view name,
                                      std::string_view alias) {
    const auto id = proto::find_command(name);
    const std::string_view usage = id ? proto::command_usage(*id) : std::string_view();
    if (!format) return std::string(name) + " " + std::string(usage);
    std::string line = *format;
    replace_all(line, "#{command_name}", name);
    replace_all(line, "#{command_alias}", alias);
    replace_all(line, "#{command_list_name}", name);
    replace_all(line, "#{command_list_alias}", alias);
    replace_all(line, "#{command_list_usage}", usage);
    return line;
}

Outcome run_list_commands(const cli_args::ListCommandsArgs& args) {
    std::optional<std::string> filter;
    if (args.command) {
        for (const auto& row : kBuiltinAliases) {
            if (row.name == *args.command) filter = std::string(row.text.substr(0, row.text.find(' ')));
        }
        if (!filter) {
            auto entry = core::command_parser::lookup_command(*args.command);
            if (!entry) return fail(entry.error().message);
            filter = std::string((*entry)->name);
        }
    }
    std::vector<std::string> lines;
    for (const auto& entry : cli_args::implemented_command_surface()) {
        if (filter && entry.name != *filter) continue;
        lines.push_back(render_list_commands_line(args.format, entry.name, entry.alias));
    }
    return write_lines_output(lines);
}

}  // namespace zenk::cli
