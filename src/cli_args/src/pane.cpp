/*
 * Describes the arguments of the pane commands as constant tables, and adds two parse functions
 * for rules the tables do not express. For most commands record() is all there is. Resizing first
 * rewrites its words, so that an amount typed apart from its direction is joined to it, and then
 * runs the common parser. Selecting runs the common parser first and then checks combinations that
 * span two exclusive groups. Both report failure as an ArgError in the returned expected.
 */
#include "zenk/cli_args/pane.hpp"

#include <algorithm>
#include <string_view>

#include "zenk/cli_args/record.hpp"
#include "zenk/text/number.hpp"

namespace zenk::cli_args {

const ArgRecord<JoinPaneArgs>& JoinPaneArgs::record() {
    using A = JoinPaneArgs;
    // The source is the one required option; the target may be left out. The percentage goes
    // through a u8 reader, so 256 is refused while reading, whereas size has no reader.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::before>('b', "before"),
        arg::flag<&A::detached>('d', "detached"),
        arg::flag<&A::full_size>('f', "full_size"),
        arg::flag<&A::horizontal>('h', "horizontal"),
        arg::option<&A::size>('l', "size").hyphen_values(),
        arg::option<&A::percentage>('p', "percentage", readers::u8()),
        arg::flag<&A::vertical>('v', "vertical"),
        arg::required_option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    // Each group allows at most one of its members, so `-l 10 -p 50` conflicts, but `-h -l 10`
    // takes one from each and is accepted.
    static constexpr GroupDecl groups[] = {
        arg::exclusive_group("direction", {"horizontal", "vertical"}),
        arg::exclusive_group("size_spec", {"size", "percentage"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<ListPanesArgs>& ListPanesArgs::record() {
    using A = ListPanesArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::all_sessions>('a', "all_sessions"),
        arg::flag<&A::short_format>('s', "short_format"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::format>('F', "format"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<CopyModeArgs>& CopyModeArgs::record() {
    using A = CopyModeArgs;
    // No group is declared, so the record itself lets flags such as -u and -d appear together.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::page_down>('d', "page_down"),
        arg::flag<&A::exit_on_scroll>('e', "exit_on_scroll"),
        arg::flag<&A::hide_position>('H', "hide_position"),
        arg::flag<&A::mouse_drag_start>('M', "mouse_drag_start"),
        arg::flag<&A::cancel_mode>('q', "cancel_mode"),
        arg::flag<&A::scrollbar_scroll>('S', "scrollbar_scroll"),
        arg::option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::flag<&A::page_up>('u', "page_up"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<PipePaneArgs>& PipePaneArgs::record() {
    using A = PipePaneArgs;
    // Case separates two flags here: -O is stdout and -o is once.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::stdin>('I', "stdin"),    arg::flag<&A::stdout>('O', "stdout"),
        arg::flag<&A::once>('o', "once"),      arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SwapPaneArgs>& SwapPaneArgs::record() {
    using A = SwapPaneArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::detached>('d', "detached"),
        arg::flag<&A::down>('D', "down"),
        arg::flag<&A::up>('U', "up"),
        arg::option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::flag<&A::preserve_zoom>('Z', "preserve_zoom"),
    };
    // Only the two directions exclude each other. The source is not in the group, so `-s` may
    // accompany -U or -D.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("relative", {"down", "up"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<BreakPaneArgs>& BreakPaneArgs::record() {
    using A = BreakPaneArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::after>('a', "after"),
        arg::flag<&A::before>('b', "before"),
        arg::flag<&A::detached>('d', "detached"),
        arg::option<&A::format>('F', "format"),
        arg::flag<&A::print_target>('P', "print_target"),
        arg::option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::name>('n', "name"),
    };
    static constexpr GroupDecl groups[] = {arg::exclusive_group("placement", {"after", "before"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<ClockModeArgs>& ClockModeArgs::record() {
    using A = ClockModeArgs;
    static constexpr Field<A> fields[] = {arg::option<&A::target>('t', "target", target_spec_reader())};
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<PaneTargetArgs>& PaneTargetArgs::record() {
    using A = PaneTargetArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::kill_all_except>('a', "kill_all_except"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ResizePaneArgs>& ResizePaneArgs::record() {
    using A = ResizePaneArgs;
    // The four directions take an optional amount, while -x and -y must be given one. The amounts
    // are read as u16, so 65535 is the largest. parse_resize_pane_args() prepares the words for
    // the directions, turning `-D 5` into `-D=5`.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::optional_value<&A::down>('D', "down", "1", readers::u16()),
        arg::optional_value<&A::up>('U', "up", "1", readers::u16()),
        arg::optional_value<&A::left>('L', "left", "1", readers::u16()),
        arg::optional_value<&A::right>('R', "right", "1", readers::u16()),
        arg::option<&A::columns>('x', "columns", readers::u16()),
        arg::option<&A::rows>('y', "rows", readers::u16()),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::flag<&A::mouse>('M', "mouse"),
    };
    // All the ways to change a size sit in one group, so even `-x 80 -y 24` is a conflict. Only
    // the target may accompany any of them.
    static constexpr GroupDecl groups[] = {
        arg::exclusive_group("adjustment", {"down", "up", "left", "right", "columns", "rows", "zoom", "mouse"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<SelectPaneArgs>& SelectPaneArgs::record() {
    using A = SelectPaneArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::mark>('m', "mark"),     arg::flag<&A::clear_marked>('M', "clear_marked"),
        arg::flag<&A::up>('U', "up"),         arg::flag<&A::down>('D', "down"),
        arg::flag<&A::left>('L', "left"),     arg::flag<&A::right>('R', "right"),
        arg::option<&A::title>('T', "title"), arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    // These groups catch `-m -M` and `-U -D`, but not a mix of the two such as `-U -m`.
    // parse_select_pane_args() refuses that mix after parsing.
    static constexpr GroupDecl groups[] = {
        arg::exclusive_group("marking", {"mark", "clear_marked"}),
        arg::exclusive_group("direction", {"up", "down", "left", "right"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<RespawnPaneArgs>& RespawnPaneArgs::record() {
    using A = RespawnPaneArgs;
    // The directory may begin with a hyphen and is read with os_text(), while -e can be repeated
    // and has no hyphen allowance.
    static constexpr Field<A> fields[] = {
        arg::option<&A::start_directory>('c', "start_directory", readers::os_text()).hyphen_values(),
        arg::repeated<&A::environment>('e', "environment"),
        arg::flag<&A::kill>('k', "kill"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SplitWindowArgs>& SplitWindowArgs::record() {
    using A = SplitWindowArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::detached>('d', "detached"),
        arg::repeated<&A::environment>('e', "environment"),
        arg::flag<&A::horizontal>('h', "horizontal"),
        arg::flag<&A::vertical>('v', "vertical"),
        arg::option<&A::size>('l', "size").hyphen_values(),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        // Letters that split-window does not know are refused rather than
        // taken for the program's name; after the first word every word is
        // the program's.
        arg::trailing<&A::command>("command").hyphen_values(false),
    };
    static constexpr GroupDecl groups[] = {arg::exclusive_group("direction", {"horizontal", "vertical"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<DisplayPanesArgs>& DisplayPanesArgs::record() {
    using A = DisplayPanesArgs;
    // The duration is read as u64, so a negative or non-numeric value fails during parsing. As in
    // the choosers, "template" is stored in template_words because the shorter name is a C++
    // keyword.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::non_blocking>('b', "non_blocking"),
        arg::option<&A::duration_ms>('d', "duration_ms", readers::u64()),
        arg::flag<&A::no_command>('N', "no_command"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::template_words>("template"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SelectLayoutArgs>& SelectLayoutArgs::record() {
    using A = SelectLayoutArgs;
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::positional<&A::layout>("layout"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(JoinPaneArgs)
ZENK_ARG_RECORD(ListPanesArgs)
ZENK_ARG_RECORD(CopyModeArgs)
ZENK_ARG_RECORD(PipePaneArgs)
ZENK_ARG_RECORD(SwapPaneArgs)
ZENK_ARG_RECORD(BreakPaneArgs)
ZENK_ARG_RECORD(ClockModeArgs)
ZENK_ARG_RECORD(PaneTargetArgs)
ZENK_ARG_RECORD(ResizePaneArgs)
ZENK_ARG_RECORD(SelectPaneArgs)
ZENK_ARG_RECORD(RespawnPaneArgs)
ZENK_ARG_RECORD(SplitWindowArgs)
ZENK_ARG_RECORD(DisplayPanesArgs)
ZENK_ARG_RECORD(SelectLayoutArgs)

namespace {

bool is_direction_word(std::string_view word) { return word == "-D" || word == "-U" || word == "-L" || word == "-R"; }

// An optional "+" and decimal digits worth at most 65535.
bool is_number_word(std::string_view word) { return text::parse_int<std::uint16_t>(word).has_value(); }

// The length test comes first so that word[2] exists. Three characters are enough, so `-D=` counts
// as joined even with nothing after the sign.
bool is_joined_direction(std::string_view word) {
    return word.size() >= 3 && is_direction_word(word.substr(0, 2)) && word[2] == '=';
}

ArgError unexpected_word(const std::string& word) {
    return ArgError::message(ErrorKind::UnknownArgument, "unexpected argument '" + word + "'");
}

}  // namespace

// Moves a separate amount onto its direction and then runs the common parser. {"-t", "a", "-D",
// "5"} becomes {"-t", "a", "-D=5"}, and {"-D", "-t", "a", "5"} becomes {"-D=5", "-t", "a"}. The
// vector is taken by value, so the rewriting does not touch the caller's words.
std::expected<ResizePaneArgs, ArgError> parse_resize_pane_args(std::vector<std::string> words) {
    // A number apart from its direction must be the last word, and the joined
    // form is ours alone: a user who types it gets the same refusal.
    for (std::size_t i = 0; i < words.size(); ++i) {
        // i + 2 < size means that something follows the number, and it also keeps words[i + 1] in
        // range. {"-D", "5"} passes, since 2 < 2 is false, while {"-D", "5", "-Z"} is refused with
        // "5" named in the error.
        if (is_direction_word(words[i]) && i + 2 < words.size() && is_number_word(words[i + 1]))
            return std::unexpected(unexpected_word(words[i + 1]));
        // This has to run before the rewriting below, which creates the same joined form; run
        // afterwards, it would refuse the function's own result.
        if (is_joined_direction(words[i])) return std::unexpected(unexpected_word(words[i]));
    }

    const auto direction = std::find_if(words.begin(), words.end(), is_direction_word);
    // An amount is joined only when there is exactly one direction word. With two, as in {"-D",
    // "-U", "5"}, it would be unclear which one owns the 5, so the words go to the parser
    // unchanged.
    if (direction != words.end() && std::none_of(direction + 1, words.end(), is_direction_word)) {
        const auto d = static_cast<std::size_t>(direction - words.begin());
        // The size of the list stands for "no amount found", as it is never a valid index.
        std::size_t number = words.size();
        // The word right after the direction is tried first, then the last word. The list holds at
        // least the direction here, so size() - 1 cannot wrap around, and comparing it with d
        // makes sure the last word lies after the direction.
        if (d + 1 < words.size() && is_number_word(words[d + 1]))
            number = d + 1;
        else if (words.size() - 1 > d && is_number_word(words.back()))
            number = words.size() - 1;
        if (number != words.size()) {
            // The amount is copied before its word is erased. It lies after d in both cases, so
            // the erase does not shift the direction. Without an amount the bare direction stays
            // as typed.
            words[d] += "=" + words[number];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(number));
        }
    }
    return parse_command_args<ResizePaneArgs>("resize-pane", std::move(words));
}

// Parses by the record first, so conflicts inside a group are already refused, and then checks
// directions against the other actions. `-U -T x` fails here, while `-m -T x` passes this check
// because no direction is present.
std::expected<SelectPaneArgs, ArgError> parse_select_pane_args(std::vector<std::string> words) {
    auto args = parse_command_args<SelectPaneArgs>("select-pane", std::move(words));
    // A parse error is returned as it stands. This must come before the member accesses below,
    // because using -> on an expected that holds an error is undefined behaviour.
    if (!args) return args;
    const bool direction = args->up || args->down || args->left || args->right;
    if (direction && (args->mark || args->clear_marked || args->title))
        return std::unexpected(ArgError::message(ErrorKind::ArgumentConflict,
                                                 "select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"));
    return args;
}

}  // namespace zenk::cli_args
