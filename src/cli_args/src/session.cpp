#include "zenk/cli_args/session.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<NewSessionArgs>& NewSessionArgs::record() {
    using A = NewSessionArgs;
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
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(NewSessionArgs)
ZENK_ARG_RECORD(SessionTargetArgs)

}  // namespace zenk::cli_args
