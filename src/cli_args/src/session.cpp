#include "zenk/cli_args/session.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<NewSessionArgs>& NewSessionArgs::record() {
    using A = NewSessionArgs;
    static const ArgRecord<A> record({
        arg::flag('A', "attach_if_exists", &A::attach_if_exists),
        arg::option('c', "working_directory", &A::working_directory).hyphen_values(),
        arg::flag('D', "detach_other_clients", &A::detach_other_clients),
        arg::flag('d', "detached", &A::detached),
        arg::repeated('e', "environment", &A::environment),
        arg::repeated('f', "flags", &A::flags),
        arg::option('F', "print_format", &A::print_format).hyphen_values(),
        arg::option('n', "window_name", &A::window_name),
        arg::flag('P', "print_session_info", &A::print_session_info),
        arg::option('s', "session_name", &A::session_name, session_name_reader()),
        arg::option('t', "group_target", &A::group_target, session_name_reader()),
        arg::flag('X', "kill_other_clients", &A::kill_other_clients),
        arg::option('x', "cols", &A::cols, readers::u16()),
        arg::option('y', "rows", &A::rows, readers::u16()),
        arg::trailing("command", &A::command),
    });
    return record;
}

const ArgRecord<SessionTargetArgs>& SessionTargetArgs::record() {
    using A = SessionTargetArgs;
    static const ArgRecord<A> record({
        arg::option('t', "target", &A::target, target_spec_reader()),
    });
    return record;
}

ZENK_ARG_RECORD(NewSessionArgs)
ZENK_ARG_RECORD(SessionTargetArgs)

}  // namespace zenk::cli_args
