/*
 * Builds the texts the argument parser shows: single arguments, usage lines, the full help and the
 * hint after an error. Everything is derived from the CommandSpec, with stylized as the common
 * base for showing an argument. Usage lines start from the ids in required_graph, which may name
 * arguments or groups, so groups are resolved first and their members are then left out as single
 * entries. The help adds two aligned lists, whose column is computed over all entries before the
 * first is written. A separate function measures how alike two texts are.
 */
#include "rendering.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "zenk/text/utf8.hpp"

namespace zenk::cli_args::detail {

namespace {

// A fixed width; the real terminal is not asked.
constexpr std::size_t kTermWidth = 100;
constexpr std::size_t kTabWidth = 2;
constexpr std::size_t kShortSize = 4;  // "-o, "

// Counts Unicode scalar values, not bytes, so that padding is right for non-ASCII names. A
// double-width character still counts as one.
std::size_t width(std::string_view text) { return text::to_scalars(text).size(); }

std::string letter(char32_t c) { return text::encode_utf8(c); }

// An ordered set of texts: insertion order, no duplicates.
void insert_unique(std::vector<std::string>& set, std::string value) {
    if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(std::move(value));
}

bool contains(const std::vector<std::string>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

std::string render_arg_val(const ArgSpec& arg, bool required) {
    // The name is repeated once for each value that must be given, so a minimum of 2 gives "<X>
    // <X>", and at least one copy is shown even for a minimum of 0.
    const std::size_t copies = std::max<std::size_t>(arg.min_values, 1);
    std::string out;
    for (std::size_t n = 0; n < copies; ++n) {
        if (n != 0) out += ' ';
        if (arg.is_positional() && (arg.min_values == 0 || !required))
            out += "[" + arg.value_name + "]";
        else
            out += "<" + arg.value_name + ">";
    }
    // The dots mean that more values are accepted than the copies shown. A positional that appends
    // gets them whatever its maximum, because it can be repeated.
    bool extra = copies < arg.max_values;
    if (arg.is_positional() && arg.action == ArgAction::Append) extra = true;
    if (extra) out += "...";
    return out;
}

std::string suffix(const ArgSpec& arg, std::optional<bool> required) {
    std::string out;
    bool close = false;
    if (arg.takes_value() && !arg.is_positional()) {
        // An option whose value may be missing gets brackets around the value only, as in "-D
        // [<DOWN>]". The flag itself stays outside.
        if (arg.min_values == 0) {
            out += " [";
            close = true;
        } else {
            out += ' ';
        }
    }
    if (arg.takes_value() || arg.is_positional()) {
        // Without an explicit choice the argument's own required setting decides.
        out += render_arg_val(arg, required.value_or(arg.required));
    } else if (arg.action == ArgAction::Count) {
        out += "...";
    }
    if (close) out += ']';
    return out;
}

std::string usage_name(const CommandSpec& spec) { return spec.usage_name.empty() ? spec.name : spec.usage_name; }

std::vector<const ArgSpec*> positionals(const CommandSpec& spec) {
    std::vector<const ArgSpec*> out;
    for (const auto& arg : spec.args)
        if (arg.is_positional()) out.push_back(&arg);
    return out;
}

// Counts from 1 and returns 0 if nothing matches. The comparison is by address, so arg must be the
// element inside spec.args and not a copy of it.
std::size_t positional_index(const CommandSpec& spec, const ArgSpec& arg) {
    std::size_t index = 0;
    for (const auto& a : spec.args) {
        if (!a.is_positional()) continue;
        ++index;
        if (&a == &arg) return index;
    }
    return 0;
}

// Gives the alternatives in one pair of angle brackets, such as "<-a|-t <TARGET>|NAME>".
// Positionals appear by bare name, since the outer brackets already mark them. Ids without an
// argument are skipped.
std::string format_group(const CommandSpec& spec, const GroupSpec& group) {
    std::string out = "<";
    bool first = true;
    for (const auto& id : group.members) {
        const ArgSpec* arg = spec.find(id);
        if (!arg) continue;
        if (!first) out += '|';
        first = false;
        out += arg->is_positional() ? arg->value_name : display(*arg);
    }
    out += '>';
    return out;
}

// [OPTIONS] stands for the flags the usage line does not spell out. Required flags and members of
// a required group are listed there by name, and help and version do not count, so one other flag
// is enough to need the tag.
bool needs_options_tag(const CommandSpec& spec) {
    for (const auto& arg : spec.args) {
        if (arg.is_positional()) continue;
        if (arg.long_flag == "help" || arg.long_flag == "version") continue;
        if (arg.action == ArgAction::Help || arg.action == ArgAction::Version) continue;
        if (arg.required) continue;
        bool in_required_group = false;
        for (const GroupSpec* group : spec.groups_of(arg.id))
            if (group->required) in_required_group = true;
        if (in_required_group) continue;
        return true;
    }
    return false;
}

// The words of the full usage line after the name and [OPTIONS].
std::vector<std::string> usage_args(const CommandSpec& spec) {
    const auto required = required_graph(spec);
    std::vector<std::string> group_members;
    std::vector<std::string> groups;
    // This pass must finish before single arguments are handled, because it collects the members
    // that are already shown inside a group.
    for (const auto& id : required) {
        if (const GroupSpec* group = spec.find_group(id)) {
            insert_unique(groups, format_group(spec, *group));
            for (const auto& m : group->members) insert_unique(group_members, m);
        }
    }
    std::vector<std::string> opts;
    std::map<std::size_t, std::string> pos;
    for (const auto& id : required) {
        const ArgSpec* arg = spec.find(id);
        // Skips ids that name a group, and arguments already shown as part of one.
        if (!arg || contains(group_members, arg->id)) continue;
        std::string shown = stylized(*arg, true);
        if (arg->is_positional())
            pos[positional_index(spec, *arg)] = std::move(shown);
        else
            insert_unique(opts, std::move(shown));
    }
    // Adds the positionals that are not required. Those already entered as required keep their
    // form, as only free indexes are filled.
    for (const ArgSpec* arg : positionals(spec)) {
        if (contains(group_members, arg->id)) continue;
        const std::size_t index = positional_index(spec, *arg);
        if (!pos.contains(index)) pos[index] = stylized(*arg, false);
    }
    // Options come first, then groups, then positionals. The map is ordered by index, which puts
    // the positionals in the order they are typed.
    std::vector<std::string> out = std::move(opts);
    for (auto& g : groups) out.push_back(std::move(g));
    for (auto& [index, shown] : pos) out.push_back(std::move(shown));
    return out;
}

std::string help_usage(const CommandSpec& spec) {
    std::string out = usage_name(spec);
    if (needs_options_tag(spec)) out += " [OPTIONS]";
    for (const auto& word : usage_args(spec)) out += " " + word;
    return out;
}

std::string smart_usage(const CommandSpec& spec, std::span<const std::string> used) {
    std::string out = usage_name(spec);
    // Null matches mean that nothing counts as given, so the used arguments stay in the line.
    for (const auto& word : required_usage_from(spec, used, nullptr)) out += " " + word;
    return out;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Greedy wrapping at blanks; continuation lines start with `indent`.
std::string wrap(std::string_view text, std::size_t avail, std::string_view indent) {
    // With no room at all the text is returned unwrapped.
    if (avail == 0 || width(text) <= avail) return std::string(text);
    std::string out;
    std::size_t line_width = 0;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing blank yields a last empty word; the step
    // past the end then stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(start, end - start);
        const std::size_t w = width(word);
        // The extra 1 is the blank before the word. With 10 columns, "alpha beta" fits exactly and
        // "gamma" moves to the next line. A word wider than the line is never split.
        if (line_width > 0 && line_width + 1 + w > avail) {
            out += "\n";
            out += indent;
            line_width = 0;
        } else if (line_width > 0) {
            out += ' ';
            ++line_width;
        }
        out += word;
        line_width += w;
        start = end + 1;
    }
    return out;
}

// Leaves out flags that have only a letter and take no value. They are short enough not to affect
// the column.
bool longest_filter(const ArgSpec& arg) { return arg.takes_value() || !arg.long_flag.empty() || arg.short_flag == 0; }

bool next_line_help(const ArgSpec& arg, std::size_t longest) {
    const std::size_t help_width = width(arg.help);
    const std::size_t taken = arg.is_positional() ? longest + kTabWidth * 2 : longest + kTabWidth * 2 + kShortSize;
    // Help moves below the argument if the left side takes over 40 of the 100 columns and the text
    // does not fit in the rest. With longest at 33 an option takes 41, so help wider than 59
    // moves. The first test must stay in front, as it keeps the unsigned subtraction from wrapping
    // around.
    return kTermWidth >= taken && static_cast<double>(taken) / static_cast<double>(kTermWidth) > 0.40 &&
           help_width > kTermWidth - taken;
}

void write_arg(std::string& out, const ArgSpec& arg, bool next_line, std::size_t longest) {
    out += "  ";
    if (arg.short_flag != 0) {
        out += "-" + letter(arg.short_flag);
    } else if (!arg.long_flag.empty()) {
        // Fills the place of "-x, " so that long names line up whether or not there is a letter.
        out += "    ";
    }
    if (!arg.long_flag.empty()) {
        if (arg.short_flag != 0) out += ", ";
        out += "--" + arg.long_flag;
    }
    out += suffix(arg, std::nullopt);

    std::size_t padding = 0;
    if (!next_line) {
        if (arg.is_positional()) {
            // Together with the two leading blanks this ends at column longest + 4, the same as
            // the indent used for wrapped lines.
            padding = longest + kTabWidth - width(display(arg));
        } else {
            const std::size_t self_len = width(display(arg)) + kShortSize;
            // A flag without a long name did not write the four columns that self_len includes, so
            // they are added back. With longest at 15, "-t <TARGET>" has a self_len of 15 and gets
            // 6 blanks, and "--help" has 10 and gets 7; both texts then start at column 19.
            const std::size_t pad = arg.long_flag.empty() ? kTabWidth + kShortSize : kTabWidth;
            padding = longest + pad - self_len;
        }
    }
    out += spaces(padding);

    if (next_line) out += "\n" + spaces(kTabWidth) + spaces(8);
    const std::size_t indent = next_line ? kTabWidth + 8 : longest + kTabWidth * 2;
    // Avoids unsigned wrap-around when the argument column is wider than the line; wrap then
    // leaves the text as it is.
    const std::size_t avail = kTermWidth > indent ? kTermWidth - indent : 0;
    out += wrap(arg.help, avail, spaces(indent));
}

void write_args(std::string& out, const std::vector<const ArgSpec*>& args, bool positional) {
    std::size_t longest = 2;
    // The map sorts the entries by key. Keys must differ, because emplace keeps only the first of
    // two entries with the same key.
    std::map<std::pair<std::size_t, std::string>, const ArgSpec*> ordered;
    for (const ArgSpec* arg : args) {
        if (longest_filter(*arg)) {
            const std::size_t w = width(display(*arg));
            longest = std::max(longest, positional ? w : w + kShortSize);
        }
        std::pair<std::size_t, std::string> key;
        if (positional) {
            key = {0, std::string()};
            // The running count as key keeps positionals in declaration order.
            key.first = ordered.size();
        } else if (arg->short_flag != 0) {
            const char32_t c = arg->short_flag;
            const bool lower = c >= U'a' && c <= U'z';
            const char32_t folded = (c >= U'A' && c <= U'Z') ? c + 32 : c;
            // Sorts letters without regard to case, with the lower case first: 'b' becomes "b0"
            // and 'B' becomes "b1", so both come before "c0".
            key = {arg->display_order, letter(folded) + (lower ? "0" : "1")};
        } else {
            key = {arg->display_order, arg->long_flag};
        }
        ordered.emplace(std::move(key), arg);
    }
    bool wraps = false;
    // One entry that needs its help on the next line switches the whole list, so that the layout
    // stays uniform.
    for (const ArgSpec* arg : args) wraps = wraps || next_line_help(*arg, longest);
    bool first = true;
    for (const auto& [key, arg] : ordered) {
        if (!first) out += "\n";
        first = false;
        write_arg(out, *arg, wraps, longest);
    }
}

}  // namespace

std::string stylized(const ArgSpec& arg, std::optional<bool> required) {
    std::string out;
    // The long name wins if both exist. A positional has neither, so its text comes from suffix
    // alone.
    if (!arg.long_flag.empty())
        out = "--" + arg.long_flag;
    else if (arg.short_flag != 0)
        out = "-" + letter(arg.short_flag);
    return out + suffix(arg, required);
}

std::string display(const ArgSpec& arg) { return stylized(arg, std::nullopt); }

std::vector<std::string> required_graph(const CommandSpec& spec) {
    std::vector<std::string> out;
    for (const auto& arg : spec.args)
        if (arg.required) out.push_back(arg.id);
    for (const auto& group : spec.groups)
        if (group.required) out.push_back(group.id);
    return out;
}

std::vector<std::string> required_usage_from(const CommandSpec& spec, std::span<const std::string> incls,
                                             const ArgMatches* matches) {
    std::vector<std::string> wanted = required_graph(spec);
    // An id may now occur twice. insert_unique and the map keyed by index remove the repetition
    // from the result.
    wanted.insert(wanted.end(), incls.begin(), incls.end());

    std::vector<std::string> group_members;
    std::vector<std::string> groups;
    for (const auto& id : wanted) {
        const GroupSpec* group = spec.find_group(id);
        if (!group) continue;
        bool given = false;
        // One member present is enough for the whole group to count as given.
        if (matches)
            for (const auto& m : group->members) given = given || matches->present(m);
        // Skipping before the members are recorded lets a member that is wanted in its own right
        // still be listed below.
        if (given) continue;
        insert_unique(groups, format_group(spec, *group));
        for (const auto& m : group->members) insert_unique(group_members, m);
    }

    std::vector<std::string> opts;
    std::map<std::size_t, std::string> pos;
    for (const auto& id : wanted) {
        const ArgSpec* arg = spec.find(id);
        if (!arg || contains(group_members, arg->id)) continue;
        if (matches && matches->present(id)) continue;
        std::string shown = stylized(*arg, true);
        if (arg->is_positional())
            pos[positional_index(spec, *arg)] = std::move(shown);
        else
            insert_unique(opts, std::move(shown));
    }
    std::vector<std::string> out = std::move(opts);
    for (auto& g : groups) out.push_back(std::move(g));
    for (auto& [index, shown] : pos) out.push_back(std::move(shown));
    return out;
}

std::string usage_with_title(const CommandSpec& spec, std::span<const std::string> used) {
    return "Usage: " + (used.empty() ? help_usage(spec) : smart_usage(spec, used));
}

std::string try_help(const CommandSpec& spec) {
    for (const auto& arg : spec.args) {
        if (arg.action != ArgAction::Help) continue;
        // The first argument with the help action is named, by its long form if it has one.
        const std::string flag = !arg.long_flag.empty() ? "--" + arg.long_flag : "-" + letter(arg.short_flag);
        return "\n\nFor more information, try '" + flag + "'.\n";
    }
    return "\n";
}

std::string help_text(const CommandSpec& spec) {
    std::string out;
    if (!spec.about.empty()) out += spec.about + "\n";
    // The leading newline gives a blank line after the about text. Without one it becomes a blank
    // first line, which is removed further down.
    out += "\nUsage: " + help_usage(spec);

    std::vector<const ArgSpec*> pos;
    std::vector<const ArgSpec*> opts;
    for (const auto& arg : spec.args) (arg.is_positional() ? pos : opts).push_back(&arg);
    if (!pos.empty() || !opts.empty()) {
        out += "\n\n";
        if (!pos.empty()) {
            out += "Arguments:\n";
            write_args(out, pos, true);
        }
        if (!opts.empty()) {
            if (!pos.empty()) out += "\n\n";
            out += "Options:\n";
            write_args(out, opts, false);
        }
    }
    // The hook may be null, and an empty text from it adds no blank lines.
    if (spec.after_help != nullptr && !spec.after_help().empty()) out += "\n\n" + spec.after_help();

    // A blank first line (no about text) is dropped, trailing white space trimmed.
    if (auto nl = out.find('\n'); nl != std::string::npos) {
        if (out.find_first_not_of(" \t\r", 0) >= nl) out.erase(0, nl + 1);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\t' || out.back() == '\r'))
        out.pop_back();
    // After the trimming the text ends in exactly one newline.
    out += "\n";
    return out;
}

double jaro(std::string_view a_text, std::string_view b_text) {
    const std::u32string a = text::to_scalars(a_text);
    const std::u32string b = text::to_scalars(b_text);
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // Equal characters match only within this distance of each other. For lengths 4 and 4 it is 4
    // / 2 - 1 = 1, and for very short texts it stays at 0 instead of wrapping around.
    std::size_t range = std::max(a.size(), b.size()) / 2;
    range = range > 0 ? range - 1 : 0;
    std::vector<bool> a_flags(a.size()), b_flags(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t lo = i > range ? i - range : 0;
        const std::size_t hi = std::min(b.size(), i + range + 1);
        for (std::size_t j = lo; j < hi; ++j) {
            // The flag on b makes sure that each character is used for one match only, which
            // matters for repeated letters.
            if (a[i] == b[j] && !b_flags[j]) {
                a_flags[i] = b_flags[j] = true;
                ++matches;
                break;
            }
        }
    }
    // Also keeps the division by the number of matches below from dividing by zero.
    if (matches == 0) return 0.0;
    std::size_t transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Walks the matched characters of both texts in step. Both have the same number of flags
        // set, so the search for the next one in b cannot run past its end.
        if (!a_flags[i]) continue;
        while (!b_flags[j]) ++j;
        if (a[i] != b[j]) ++transpositions;
        ++j;
    }
    // A swapped pair shows up as two differences. For "kill" and "klil" all 4 characters match
    // with 2 differences, so 1 transposition, and the result is (1 + 1 + 3/4) / 3, about 0.917.
    transpositions /= 2;
    const double m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transpositions)) / m) /
           3.0;
}

}  // namespace zenk::cli_args::detail
