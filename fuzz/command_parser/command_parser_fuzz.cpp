// Fuzzes the command lexer and grammar: any text either parses or fails with
// a line inside the text; a parsed list prints as command text that parses
// back to the same list whenever its words survive printing unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zenk/core/command_parser/command_parser.hpp"

namespace {

using namespace zenk::core::command_parser;

// Printing leaves "$", "~", backslashes and unresolved command names unquoted and reading drops the
// indentation of continued quoted lines; lists holding such words are not
// expected to read back identically.
bool prints_faithfully(const ParsedCommands& list) {
    for (const auto& command : list.commands) {
        // Names in blocks appended to an alias expansion stay as typed and
        // print unquoted.
        auto entry = lookup_command(command.name);
        if (!entry || (*entry)->name != command.name) return false;
        for (const auto& arg : command.args) {
            if (arg.is_block()) {
                if (!prints_faithfully(arg.block())) return false;
                continue;
            }
            for (char c : arg.text()) {
                if (c == '$' || c == '~' || c == '\\' || c == '\n' || c == '\r') return false;
            }
        }
    }
    return true;
}

std::size_t count_lines(std::string_view text) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = CommandParser().with_format_value("x", "1").parse(text);
    if (!parsed) {
        if (parsed.error().message.empty() || parsed.error().line == 0 ||
            parsed.error().line > count_lines(text) + 1) {
            std::abort();
        }
        return 0;
    }
    const std::string printed = parsed->to_command_string();
    auto reparsed = parse_command_string(printed);
    if (prints_faithfully(*parsed)) {
        if (!reparsed) std::abort();
        // Lines differ after printing on one line; compare the text forms.
        if (reparsed->to_command_string() != printed) std::abort();
    }
    return 0;
}
