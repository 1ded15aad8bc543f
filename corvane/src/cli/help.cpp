/*
 * Builds the text shown for a help request or a parse error; it returns strings and prints nothing
 * itself. help_text joins the about text, the usage line and the sections. The rows of a section
 * are first collected as entries and then laid out together, because column width and layout
 * depend on all of them. Widths are counted in bytes of unstyled text, so each row carries a plain
 * form beside the styled one.
 */
#include "help.hpp"

#include <algorithm>
#include <vector>

#include "corvane/output/console.hpp"

namespace corvane::cli::detail {

namespace {

namespace style = output::style;

constexpr std::size_t kWidth = 100;        // help lines are wrapped to this many columns
// Help placed below its entry therefore wraps at 100 - 10 = 90 columns.
constexpr std::size_t kNextLineIndent = 10;

std::string heading(std::string_view text) {
    return std::string(style::bold) + std::string(style::underline) + std::string(text) +
           std::string(style::reset);
}

std::string literal(std::string_view text) { return output::styled(text, style::bold); }

// One row of a section. `plain` and `shown` must spell the same visible text: padding is computed
// from `plain` while `shown` is printed, so a difference between them would push the help column
// out of line.
struct Entry {
    std::string plain;   // for measuring
    std::string shown;   // with styles
    std::string help;    // plain help text
    std::string notes = {};  // "[default: x] [possible values: ...]"

    // Help and notes on one line.
    std::string inline_help() const {
        // With either part empty the sum is just the other part, so no stray space appears.
        if (help.empty() || notes.empty()) return help + notes;
        return help + " " + notes;
    }
};

// Greedy word wrap of `text` into lines of at most `width` columns.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        // The 1 is the joining space: at width 90, a line of 80 takes a word of 9 (80 + 1 + 9 =
        // 90), while a word of 10 starts a new line. A word longer than the width is never split;
        // the empty check keeps a blank line from being pushed ahead of it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is emptied explicitly before
            // reuse.
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        // Skips the space. After the last word this is one past the size, which ends the loop.
        pos = end + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// One section of entries, on one line each when every line fits, otherwise
// with the help below each entry.
void render_section(std::string& out, std::string_view title, const std::vector<Entry>& entries) {
    if (entries.empty()) return;
    out += '\n';
    out += heading(title);
    out += '\n';
    std::size_t spec_width = 0;
    for (const auto& e : entries) spec_width = std::max(spec_width, e.plain.size());
    // One row that is too long switches the whole section. With a widest entry of 24, 2 + 24 + 2 =
    // 28 columns are taken, so help of 72 still fits and help of 73 moves all help below the
    // entries.
    bool next_line = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
        return 2 + spec_width + 2 + e.inline_help().size() > kWidth;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out += "  ";
        out += e.shown;
        if (next_line) {
            out += '\n';
            // The notes start a line of their own below the help text.
            for (const auto& paragraph : {e.help, e.notes}) {
                // Wrapping an empty text gives no lines, so missing help or notes leave no blank
                // line here.
                for (const auto& line : wrap(paragraph, kWidth - kNextLineIndent)) {
                    out += std::string(kNextLineIndent, ' ');
                    out += line;
                    out += '\n';
                }
            }
            // Blank lines only separate entries; the next section brings its own leading one.
            if (i + 1 < entries.size()) out += '\n';
        } else {
            std::string help = e.inline_help();
            if (!help.empty()) {
                // With a widest entry of 20, an entry of 12 gets 20 - 12 + 2 = 10 spaces, so all
                // help starts in the same column. Rows without help get no trailing spaces.
                out += std::string(spec_width - e.plain.size() + 2, ' ');
                out += help;
            }
            out += '\n';
        }
    }
}

std::string joined(std::span<const std::string_view> words) {
    std::string out;
    for (auto w : words) {
        if (!out.empty()) out += ", ";
        out += w;
    }
    return out;
}

std::string notes(const ArgSpec& arg) {
    std::string text;
    auto add = [&](const std::string& note) {
        if (!text.empty()) text += ' ';
        text += note;
    };
    // Only the Option style shows its default; one set on a positional is not displayed.
    if (arg.style == ArgStyle::Option && arg.default_value) add("[default: " + std::string(*arg.default_value) + "]");
    if (arg.kind == ValueKind::Choice && arg.style != ArgStyle::Switch) add("[possible values: " + joined(arg.choices) + "]");
    return text;
}

// Switch and Trailing count as options too, so they are listed under "Options:".
bool is_option(const ArgSpec& arg) { return arg.style != ArgStyle::Positional; }

}  // namespace

std::string arg_display(const ArgSpec& arg) {
    std::string value = "<" + std::string(arg.value_name) + ">";
    switch (arg.style) {
        case ArgStyle::Switch: return "--" + std::string(arg.long_name);
        case ArgStyle::Option: return "--" + std::string(arg.long_name) + " " + value;
        case ArgStyle::Trailing: return "--" + std::string(arg.long_name) + " " + value + "...";
        // Angle brackets mark a required positional, square brackets one that may be left out.
        case ArgStyle::Positional: return arg.required ? value : "[" + std::string(arg.value_name) + "]";
    }
    return value;
}

// The chain must not be empty, since its last element is read at once. The root's own name is
// skipped and `program` stands in its place.
std::string usage_line(CommandChain chain, std::string_view program) {
    const CommandSpec& cmd = *chain.back();
    std::string path(program);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        path += ' ';
        path += chain[i]->name;
    }
    std::string out = heading("Usage:") + " " + literal(path);
    // Only the command's own arguments count here, not the --help and --version rows that
    // help_text adds.
    bool optional_options = std::any_of(cmd.args.begin(), cmd.args.end(), [](const ArgSpec& a) {
        return is_option(a) && !a.hidden && !a.required;
    });
    if (optional_options) out += " [OPTIONS]";
    // Required options are spelled out because [OPTIONS] does not cover them; positionals follow
    // in declaration order.
    for (const auto& a : cmd.args) {
        if (is_option(a) && a.required) out += " " + arg_display(a);
    }
    for (const auto& a : cmd.args) {
        if (!is_option(a)) out += " " + arg_display(a);
    }
    if (!cmd.subcommands.empty()) out += " <COMMAND>";
    return out;
}

std::string help_text(CommandChain chain, std::string_view program) {
    const CommandSpec& cmd = *chain.back();
    std::string out;
    if (!cmd.about.empty()) {
        out += cmd.about;
        out += "\n\n";
    }
    out += usage_line(chain, program);
    out += '\n';

    std::vector<Entry> commands;
    for (const auto& sub : cmd.subcommands) {
        if (sub.hidden) continue;
        commands.push_back({std::string(sub.name), literal(sub.name), std::string(sub.about)});
    }
    if (!cmd.subcommands.empty()) {
        commands.push_back({"help", literal("help"), "Print this message or the help of the given subcommand(s)"});
    }
    render_section(out, "Commands:", commands);

    std::vector<Entry> arguments;
    for (const auto& a : cmd.args) {
        if (is_option(a) || a.hidden) continue;
        std::string display = arg_display(a);
        arguments.push_back({display, display, std::string(a.help), notes(a)});
    }
    render_section(out, "Arguments:", arguments);

    // Long-only options line up after the room of a short flag ("-h, ").
    std::vector<Entry> options;
    for (const auto& a : cmd.args) {
        if (!is_option(a) || a.hidden) continue;
        std::string display = arg_display(a);
        std::string name = "--" + std::string(a.long_name);
        // The display text begins with the name, so cutting it there leaves the value part:
        // "--runner <RUNNER>" gives a bold "--runner" and a plain " <RUNNER>". A switch leaves
        // nothing.
        options.push_back({"    " + display, "    " + literal(name) + display.substr(name.size()), std::string(a.help), notes(a)});
    }
    // Added for every command, so the options section is never empty.
    options.push_back({"-h, --help", literal("-h") + ", " + literal("--help"), "Print help"});
    if (!cmd.version.empty()) {
        options.push_back({"-V, --version", literal("-V") + ", " + literal("--version"), "Print version"});
    }
    render_section(out, "Options:", options);
    return out;
}

std::string error_text(std::string_view message, const std::optional<std::string>& usage) {
    std::string out = output::styled("error:", std::string(style::bold) + std::string(style::red));
    out += ' ';
    out += message;
    out += '\n';
    if (usage) {
        out += '\n';
        out += *usage;
        out += '\n';
    }
    out += "\nFor more information, try '" + literal("--help") + "'.\n";
    return out;
}

}  // namespace corvane::cli::detail
