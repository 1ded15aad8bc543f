/*
 * Describes, as compile-time tables, the arguments that four command structs accept. Each record()
 * ties a letter or a position to a struct member, and names the reader its text goes through where
 * one is given. The table and the record are both static, so the returned reference stays valid
 * and repeated calls give the same object.
 */
#include "zenk/cli_args/script.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<IfShellArgs>& IfShellArgs::record() {
    using A = IfShellArgs;
    // Positionals fill in table order: two words give condition and then_command and leave
    // else_command unset, while one word alone is refused. Unlike the other -t options here, this
    // one uses option_target_reader().
    static constexpr Field<A> fields[] = {
        arg::flag<&A::background>('b', "background"),
        arg::flag<&A::format_mode>('F', "format_mode"),
        arg::option<&A::target>('t', "target", option_target_reader()),
        arg::required_positional<&A::condition>("condition").hyphen_values(),
        arg::required_positional<&A::then_command>("then_command").hyphen_values(),
        arg::positional<&A::else_command>("else_command").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<WaitForArgs>& WaitForArgs::record() {
    using A = WaitForArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::signal>('S', "signal"),
        arg::flag<&A::lock>('L', "lock"),
        arg::flag<&A::unlock>('U', "unlock"),
        arg::required_positional<&A::channel>("channel").hyphen_values(),
    };
    // At most one of -S, -L and -U may be given. The group finds its members by the id strings in
    // the table above, so an id has to be changed in both places.
    static constexpr GroupDecl groups[] = {arg::exclusive_group("mode", {"signal", "lock", "unlock"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<RunShellArgs>& RunShellArgs::record() {
    using A = RunShellArgs;
    // Letter case matters: -c takes a directory, -C is a plain flag. The delay is read as a
    // floating-point number, so 0.5 is a valid value.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::background>('b', "background"),
        arg::flag<&A::as_commands>('C', "as_commands"),
        arg::flag<&A::show_stderr>('E', "show_stderr"),
        arg::option<&A::delay_seconds>('d', "delay_seconds", readers::f64()),
        arg::option<&A::start_directory>('c', "start_directory", readers::os_text()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SourceFileArgs>& SourceFileArgs::record() {
    using A = SourceFileArgs;
    // paths takes several words but needs at least one.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::expand_paths>('F', "expand_paths"),
        arg::flag<&A::parse_only>('n', "parse_only"),
        arg::flag<&A::quiet>('q', "quiet"),
        arg::flag<&A::verbose>('v', "verbose"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::positional_list<&A::paths>("paths").hyphen_values().required(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(IfShellArgs)
ZENK_ARG_RECORD(WaitForArgs)
ZENK_ARG_RECORD(RunShellArgs)
ZENK_ARG_RECORD(SourceFileArgs)

}  // namespace zenk::cli_args
