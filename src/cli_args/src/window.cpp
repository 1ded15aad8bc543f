/*
 * Describes the arguments of the window commands as compile-time tables, one for each argument
 * struct. A field ties a letter or a position to a struct member, and may add a reader for the
 * value or a rule on its use. Rules between fields come in two forms, an exclusive group over
 * several ids or conflicts_with() on a single field, and both refer to fields by id string. Each
 * record() returns a reference to its static record, which lives as long as the program.
 */
#include "zenk/cli_args/window.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<NewWindowArgs>& NewWindowArgs::record() {
    using A = NewWindowArgs;
    // hyphen_values() on -c lets a directory start with a dash, so "-c -x" takes -x as the value.
    // -e may be repeated, one entry for each use. The trailing command takes the words left after
    // the options.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::after>('a', "after"),
        arg::flag<&A::before>('b', "before"),
        arg::option<&A::start_directory>('c', "start_directory", readers::os_text()).hyphen_values(),
        arg::repeated<&A::environment>('e', "environment"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::name>('n', "name"),
        arg::flag<&A::detached>('d', "detached"),
        arg::trailing<&A::command>("command"),
    };
    // -a and -b exclude each other. The strings must match the ids in the table above, so renaming
    // one means changing both.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("placement", {"after", "before"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<RespawnWindowArgs>& RespawnWindowArgs::record() {
    using A = RespawnWindowArgs;
    // -c, -e, -t and the trailing command are declared just as in NewWindowArgs, so both commands
    // read these words alike. Change them together to keep that.
    static constexpr Field<A> fields[] = {
        arg::option<&A::start_directory>('c', "start_directory", readers::os_text()).hyphen_values(),
        arg::flag<&A::kill>('k', "kill"),
        arg::repeated<&A::environment>('e', "environment"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<FindWindowArgs>& FindWindowArgs::record() {
    using A = FindWindowArgs;
    // The search flags -C, -N and -T are in no group, so they can be combined, as in "-CN foo". -t
    // has no target_spec_reader(), unlike the -t of the other records in this file. match_string
    // may start with a dash: "-x" is a pattern, because x is no letter of this command.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::case_insensitive>('i', "case_insensitive"),
        arg::flag<&A::search_content>('C', "search_content"),
        arg::flag<&A::search_name>('N', "search_name"),
        arg::flag<&A::regex>('r', "regex"),
        arg::flag<&A::search_title>('T', "search_title"),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::option<&A::target_pane>('t', "target_pane").hyphen_values(),
        arg::required_positional<&A::match_string>("match_string").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<KillWindowArgs>& KillWindowArgs::record() {
    using A = KillWindowArgs;
    // Without -t the target stays unset, with or without -a. Choosing a window is then up to the
    // code that uses the struct.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::flag<&A::kill_others>('a', "kill_others"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<LinkWindowArgs>& LinkWindowArgs::record() {
    using A = LinkWindowArgs;
    // -s must be given, while -t may be left out. Both go through the same reader, so a source and
    // a target accept the same spellings.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::after>('a', "after"),
        arg::flag<&A::before>('b', "before"),
        arg::flag<&A::detached>('d', "detached"),
        arg::flag<&A::kill_target>('k', "kill_target"),
        arg::required_option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    // Holds the same pair as in NewWindowArgs, but under the group name "position" rather than
    // "placement".
    static constexpr GroupDecl groups[] = {arg::exclusive_group("position", {"after", "before"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<MoveWindowArgs>& MoveWindowArgs::record() {
    using A = MoveWindowArgs;
    // -r excludes -k and -s but still goes with -d and -t: "-r -t work" is accepted and "-r -s
    // work:1" is refused. The rule sits on the two fields rather than in an exclusive group,
    // because a group of all three would also forbid -k together with -s, which is a valid pair.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::reindex>('r', "reindex"),
        arg::flag<&A::kill_target>('k', "kill_target").conflicts_with({"reindex"}),
        arg::flag<&A::detached>('d', "detached"),
        arg::option<&A::source>('s', "source", target_spec_reader()).conflicts_with({"reindex"}),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SwapWindowArgs>& SwapWindowArgs::record() {
    using A = SwapWindowArgs;
    // -s is required as in LinkWindowArgs, whereas MoveWindowArgs lets it be left out.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::detached>('d', "detached"),
        arg::required_option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ListWindowsArgs>& ListWindowsArgs::record() {
    using A = ListWindowsArgs;
    // -a and -t may be given together, since no rule here ties them. The code using the struct
    // decides what that means.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::all_sessions>('a', "all_sessions"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::format>('F', "format"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<RenameWindowArgs>& RenameWindowArgs::record() {
    using A = RenameWindowArgs;
    // A window name is not passed through session_name_reader(), so the naming rules for sessions
    // do not apply to it.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::required_positional<&A::new_name>("new_name").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ResizeWindowArgs>& ResizeWindowArgs::record() {
    using A = ResizeWindowArgs;
    // The direction letters are flags without a value, and the amount is a separate positional:
    // "-L 5" sets left and puts 5 in adjustment. Sizes and amount are 16-bit, so 65536 is refused.
    // The default of 1 is only mentioned in the help text; this table does not set it.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::down>('D', "down"),
        arg::flag<&A::up>('U', "up"),
        arg::flag<&A::left>('L', "left"),
        arg::flag<&A::right>('R', "right"),
        arg::option<&A::width>('x', "width", readers::u16()),
        arg::option<&A::height>('y', "height", readers::u16()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::positional<&A::adjustment>("adjustment", readers::u16()).help("Adjustment amount (default 1)"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<RotateWindowArgs>& RotateWindowArgs::record() {
    using A = RotateWindowArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::down>('D', "down"),
        arg::flag<&A::up>('U', "up"),
        arg::flag<&A::restore_zoom>('Z', "restore_zoom"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    // Only one direction may be given, a rule that ResizeWindowArgs does not have. -Z stays
    // outside the group, so it can go with either one.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("direction", {"down", "up"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<UnlinkWindowArgs>& UnlinkWindowArgs::record() {
    using A = UnlinkWindowArgs;
    // -k is independent of -t, so each may be given with or without the other.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::kill_if_last>('k', "kill_if_last"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<WindowTargetArgs>& WindowTargetArgs::record() {
    using A = WindowTargetArgs;
    // Serves commands whose one argument is a window target. Leaving out -t is accepted.
    static constexpr Field<A> fields[] = {arg::option<&A::target>('t', "target", target_spec_reader())};
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(NewWindowArgs)
ZENK_ARG_RECORD(RespawnWindowArgs)
ZENK_ARG_RECORD(FindWindowArgs)
ZENK_ARG_RECORD(KillWindowArgs)
ZENK_ARG_RECORD(LinkWindowArgs)
ZENK_ARG_RECORD(MoveWindowArgs)
ZENK_ARG_RECORD(SwapWindowArgs)
ZENK_ARG_RECORD(ListWindowsArgs)
ZENK_ARG_RECORD(RenameWindowArgs)
ZENK_ARG_RECORD(ResizeWindowArgs)
ZENK_ARG_RECORD(RotateWindowArgs)
ZENK_ARG_RECORD(UnlinkWindowArgs)
ZENK_ARG_RECORD(WindowTargetArgs)

}  // namespace zenk::cli_args
