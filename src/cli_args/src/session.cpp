/*
 * Describes the arguments of the session commands, one compile-time table per argument struct. A
 * field ties a letter or a position to a struct member, and a reader, where one is named, converts
 * the text or refuses it while the line is being parsed. Each record() returns a reference to a
 * static record, so callers share one object and must not expect a fresh copy.
 */
#include "zenk/cli_args/session.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<NewSessionArgs>& NewSessionArgs::record() {
    using A = NewSessionArgs;
    // Case separates several pairs here: -d and -D, -f and -F, -x and -X. For example -x 80 sets
    // cols, while -X is a flag without a value. cols and rows are 16-bit, so 65535 is the largest
    // size and 65536 is refused. -t takes a plain session name in this record, not the target spec
    // that the same letter takes in most of the others. -e and -f may be given several times.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::attach_if_exists>('A', "attach_if_exists"),
        arg::option<&A::working_directory>('c', "working_directory").hyphen_values(),
        arg::flag<&A::detach_other_clients>('D', "detach_other_clients"),
        arg::flag<&A::detached>('d', "detached"),
        arg::repeated<&A::environment>('e', "environment"),
        arg::repeated<&A::flags>('f', "flags"),
        arg::option<&A::print_format>('F', "print_format").hyphen_values(),
        arg::option<&A::window_name>('n', "window_name"),
        arg::flag<&A::print_session_info>('P', "print_session_info"),
        arg::option<&A::session_name>('s', "session_name", session_name_reader()),
        arg::option<&A::group_target>('t', "group_target", session_name_reader()),
        arg::flag<&A::kill_other_clients>('X', "kill_other_clients"),
        arg::option<&A::cols>('x', "cols", readers::u16()),
        arg::option<&A::rows>('y', "rows", readers::u16()),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SessionTargetArgs>& SessionTargetArgs::record() {
    using A = SessionTargetArgs;
    // -t may be left out. The table sets no default, so code using the struct has to handle a
    // missing target.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<KillSessionArgs>& KillSessionArgs::record() {
    using A = KillSessionArgs;
    // No group joins -a and -C, so the record accepts them together.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::kill_all_except_target>('a', "kill_all_except_target"),
        arg::flag<&A::clear_alerts>('C', "clear_alerts"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<AttachSessionArgs>& AttachSessionArgs::record() {
    using A = AttachSessionArgs;
    // The letters differ in case from NewSessionArgs: detaching other clients is -d here and -D
    // there, killing them is -x here and -X there.
    static constexpr Field<A> fields[] = {
        arg::option<&A::working_directory>('c', "working_directory").hyphen_values(),
        arg::flag<&A::detach_other_clients>('d', "detach_other_clients"),
        arg::flag<&A::skip_environment_update>('E', "skip_environment_update"),
        arg::repeated<&A::flags>('f', "flags"),
        arg::flag<&A::read_only>('r', "read_only"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::flag<&A::kill_other_clients>('x', "kill_other_clients"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<RenameSessionArgs>& RenameSessionArgs::record() {
    using A = RenameSessionArgs;
    // The new name uses the same reader as -s of NewSessionArgs, so creating and renaming a
    // session follow the same naming rules.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::required_positional<&A::new_name>("new_name", session_name_reader()).hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ListSessionsArgs>& ListSessionsArgs::record() {
    using A = ListSessionsArgs;
    // -F and -f fill different members: "-F a -f b" sets format to a and filter to b.
    static constexpr Field<A> fields[] = {
        arg::option<&A::format>('F', "format"),
        arg::option<&A::filter>('f', "filter"),
        arg::option<&A::sort_order>('O', "sort_order"),
        arg::flag<&A::reversed>('r', "reversed"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ClientTargetArgs>& ClientTargetArgs::record() {
    using A = ClientTargetArgs;
    // A client is not named by a target spec, so no target_spec_reader() is used, and
    // hyphen_values() allows a value such as "-".
    static constexpr Field<A> fields[] = {arg::option<&A::target>('t', "target").hyphen_values()};
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(NewSessionArgs)
ZENK_ARG_RECORD(SessionTargetArgs)
ZENK_ARG_RECORD(KillSessionArgs)
ZENK_ARG_RECORD(AttachSessionArgs)
ZENK_ARG_RECORD(RenameSessionArgs)
ZENK_ARG_RECORD(ListSessionsArgs)
ZENK_ARG_RECORD(ClientTargetArgs)

}  // namespace zenk::cli_args
