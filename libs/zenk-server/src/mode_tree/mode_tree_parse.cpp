/*
 * Turns a queued chooser command or find-window into a ModeTreeLaunch, or into an error meant for
 * the user. The entry point picks a parser by command name and hands it a private deque of the
 * arguments, which the helpers consume from the front: flag clusters first, then whatever remains.
 * For find-window the flags and match string are compiled into a filter format, so the search
 * becomes a chooser launch with a filter.
 */
#include "mode_tree/mode_tree_parse.hpp"

#include <algorithm>
#include <deque>
#include <utility>

namespace zenk::server::mode_tree_parse {

namespace {

using core::command_parser::CommandArgument;
using Failure = std::unexpected<proto::ZenkError>;

proto::ZenkError chooser_parse_error(std::string message) { return proto::ZenkError::server(std::move(message)); }

std::string argument_command_text(const CommandArgument& argument) {
    return argument.is_text() ? argument.text() : argument.to_command_string();
}

// The front argument as text: "missing {label}" when none is left, "invalid
// {label}" (and consumed) for a command list.
proto::Result<std::string> pop_string_argument(std::deque<CommandArgument>& arguments, std::string_view label) {
    if (arguments.empty()) return Failure(chooser_parse_error("missing " + std::string(label)));
    // Moved out before the pop, which destroys the front element.
    CommandArgument argument = std::move(arguments.front());
    arguments.pop_front();
    if (!argument.is_text()) return Failure(chooser_parse_error("invalid " + std::string(label)));
    return argument.text();
}

// Whether the front argument is a flag cluster; "--" is dropped and ends the flags.
bool next_is_flag_cluster(std::deque<CommandArgument>& arguments) {
    if (arguments.empty() || !arguments.front().is_text()) return false;
    // This reference dies with the pop below, so nothing may read it after that.
    const std::string& text = arguments.front().text();
    if (text == "--") {
        arguments.pop_front();
        return false;
    }
    // A lone "-" is too short to be a cluster and stays as an ordinary argument.
    return text.size() >= 2 && text[0] == '-';
}

std::string_view value_label(char letter) {
    switch (letter) {
        case 'F': return "-F value";
        case 'K': return "-K value";
        case 'O': return "-O value";
        case 'f': return "-f value";
        // Stands for -t, the only other letter the chooser parser passes here.
        default: return "-t target";
    }
}

std::optional<ModeTreeSortKey> sort_key_named(std::string_view text) {
    // Lowercased first, so "Name" and "NAME" both match; index/order and name/title are pairs of
    // synonyms.
    const std::string lowered = mode_tree::ascii_lower(text);
    if (lowered == "index" || lowered == "order") return ModeTreeSortKey::Index;
    if (lowered == "name" || lowered == "title") return ModeTreeSortKey::Name;
    if (lowered == "activity") return ModeTreeSortKey::Activity;
    if (lowered == "creation") return ModeTreeSortKey::Creation;
    if (lowered == "size") return ModeTreeSortKey::Size;
    return std::nullopt;
}

// Flags may be bundled or separate, and a value may be attached or follow as the next argument.
// The first unknown letter, missing value or bad sort order ends the parse with an error, and the
// partly filled launch is discarded.
proto::Result<ModeTreeLaunch> parse_chooser(ModeTreeKind kind, std::deque<CommandArgument> arguments) {
    const std::string command(mode_tree::kind_command(kind));
    ModeTreeLaunch launch;
    launch.kind = kind;
    std::size_t previews = 0;
    while (next_is_flag_cluster(arguments)) {
        // Copied because the pop destroys the argument, while the loop below still walks its
        // letters.
        const std::string cluster = arguments.front().text();
        arguments.pop_front();
        for (std::size_t i = 1; i < cluster.size(); ++i) {
            const char letter = cluster[i];
            switch (letter) {
                case 'F':
                case 'K':
                case 'O':
                case 'f':
                case 't': {
                    std::string value;
                    // The rest of the cluster is the value: -ZFabc sets zoom and the row format
                    // "abc". With nothing left, the next argument is taken even if it looks like a
                    // flag, so -F -Z gives the row format "-Z".
                    if (i + 1 < cluster.size()) {
                        value = cluster.substr(i + 1);
                    } else {
                        auto popped = pop_string_argument(arguments, value_label(letter));
                        if (!popped) return Failure(std::move(popped).error());
                        value = std::move(*popped);
                    }
                    // Ends the letter loop, so that the characters of an attached value are not
                    // read as flags.
                    i = cluster.size();
                    if (letter == 'F') launch.row_format = std::move(value);
                    if (letter == 'K') launch.key_format = std::move(value);
                    if (letter == 'f') launch.filter_format = std::move(value);
                    if (letter == 'O') {
                        const auto key = sort_key_named(value);
                        const auto cycle = mode_tree::default_order_seq(kind);
                        // A known name is not enough: the key must also be in this kind's own sort
                        // cycle, so a valid word can be refused by one chooser and accepted by
                        // another.
                        if (!key || std::find(cycle.begin(), cycle.end(), *key) == cycle.end()) {
                            return Failure(chooser_parse_error("invalid sort order: " + value));
                        }
                        launch.sort_key = *key;
                    }
                    break;
                }
                case 'G': launch.show_all_group_members = true; break;
                // Counted across clusters, so -NN and -N -N mean the same; the count is turned
                // into a preview setting after the flags.
                case 'N': ++previews; break;
                case 'Z': launch.zoom = true; break;
                case 'r': launch.reversed = true; break;
                // -s and -w write the same field, so the last one wins: -sw ends at Windows.
                case 's': launch.tree_level = ModeTreeLevel::Sessions; break;
                case 'w': launch.tree_level = ModeTreeLevel::Windows; break;
                case 'y': launch.auto_accept = true; break;
                default:
                    return Failure(
                        chooser_parse_error("unsupported flag '-" + std::string(1, letter) + "' for " + command));
            }
        }
    }
    // One -N turns the preview off and two or more make it big; with none the launch keeps its
    // default.
    if (previews == 1) launch.preview = ModeTreePreview::Off;
    if (previews >= 2) launch.preview = ModeTreePreview::Big;
    // Customize takes no template, so a leftover argument is an error here, where the other kinds
    // collect it below.
    if (kind == ModeTreeKind::Customize) {
        if (!arguments.empty()) {
            return Failure(chooser_parse_error("unexpected argument '" + argument_command_text(arguments.front()) +
                                               "' for customize-mode"));
        }
        return launch;
    }
    if (!arguments.empty()) {
        std::string joined;
        // Leftover arguments become one template, joined by single spaces; command lists are
        // rendered back to command text. With no leftovers template_text is not set.
        for (const CommandArgument& argument : arguments) {
            if (!joined.empty()) joined += ' ';
            joined += argument_command_text(argument);
        }
        launch.template_text = std::move(joined);
    }
    return launch;
}

// Expects flags followed by exactly one match string. The flags are gathered in locals because the
// filter can be built only once the string is known.
proto::Result<ModeTreeLaunch> parse_find_window(std::deque<CommandArgument> arguments) {
    bool content = false, name = false, title = false, zoom = false, ignore_case = false, regex = false;
    while (next_is_flag_cluster(arguments)) {
        const std::string cluster = arguments.front().text();
        arguments.pop_front();
        for (std::size_t i = 1; i < cluster.size(); ++i) {
            switch (cluster[i]) {
                case 'C': content = true; break;
                case 'N': name = true; break;
                case 'T': title = true; break;
                case 'Z': zoom = true; break;
                case 'i': ignore_case = true; break;
                case 'r': regex = true; break;
                case 't': {
                    auto target = pop_string_argument(arguments, "-t target");
                    if (!target) return Failure(std::move(target).error());
                    break;
                }
                default:
                    return Failure(
                        chooser_parse_error("unsupported flag '-" + std::string(1, cluster[i]) + "' for find-window"));
            }
        }
    }
    // A match string starting with "-" needs "--" before it: find-window -- -x searches for "-x",
    // while without it -x is refused as an unsupported flag.
    auto match = pop_string_argument(arguments, "find-window match-string");
    if (!match) return Failure(std::move(match).error());
    if (!arguments.empty()) {
        return Failure(chooser_parse_error("unexpected argument '" + argument_command_text(arguments.front()) +
                                           "' for find-window"));
    }
    ModeTreeLaunch launch;
    launch.zoom = zoom;
    launch.filter_format = find_window_filter(*match, content, name, title, regex, ignore_case);
    return launch;
}

}  // namespace

// Builds one format that is true when any chosen field matches. For "vim" with no flags set it is
// #{||:#{C:vim},#{||:#{m:*vim*,#{window_name}},#{m:*vim*,#{pane_title}}}}.
std::string find_window_filter(std::string_view match, bool content, bool name, bool title, bool regex,
                               bool ignore_case) {
    // Choosing no field means searching all three.
    if (!content && !name && !title) content = name = title = true;
    const std::string modifier = regex && ignore_case ? "/ri" : regex ? "/r" : ignore_case ? "/i" : "";
    // Name and title globs are wrapped in * to match anywhere in the text. A regex gets no
    // wrapping, so "vim" with regex on the name gives #{m/r:vim,#{window_name}}.
    const std::string wild = regex ? "" : "*";
    const std::string m(match);
    const std::string c = "#{C" + modifier + ":" + m + "}";
    const std::string n = "#{m" + modifier + ":" + wild + m + wild + ",#{window_name}}";
    const std::string t = "#{m" + modifier + ":" + wild + m + wild + ",#{pane_title}}";
    // Each || here joins two operands, so three fields need one nested inside the other.
    if (content && name && title) return "#{||:" + c + ",#{||:" + n + "," + t + "}}";
    if (content && name) return "#{||:" + c + "," + n + "}";
    if (content && title) return "#{||:" + c + "," + t + "}";
    if (content) return c;
    if (name && title) return "#{||:" + n + "," + t + "}";
    if (name) return n;
    return t;
}

std::optional<proto::Result<ModeTreeLaunch>> parse_mode_tree_queue_command(
    const core::command_parser::ParsedCommand& command) {
    // Every other queued command passes through here: copy no argument for it.
    const auto arguments = [&] { return std::deque<CommandArgument>(command.args.begin(), command.args.end()); };
    // Three outcomes: nullopt says the command is not one of these, while a present Result holds
    // either the launch or the parse error to report.
    if (command.name == "find-window") return parse_find_window(arguments());
    for (ModeTreeKind kind :
         {ModeTreeKind::Tree, ModeTreeKind::Buffer, ModeTreeKind::Client, ModeTreeKind::Customize}) {
        if (command.name == mode_tree::kind_command(kind)) return parse_chooser(kind, arguments());
    }
    return std::nullopt;
}

}  // namespace zenk::server::mode_tree_parse
