/*
 * Declares how the command lines of the client commands map onto their argument structs. Each
 * record() builds constant tables of fields and groups once and returns the same record on later
 * calls. Besides any rule between fields, each record declares a group carrying its struct's name.
 * Values without a reader of their own are stored as given, so their meaning is settled by whoever
 * uses the struct.
 */
#include "zenk/cli_args/client.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<ListClientsArgs>& ListClientsArgs::record() {
    using A = ListClientsArgs;
    // The session goes through the target reader here, while format, filter and sort order have
    // none.
    static constexpr Field<A> fields[] = {
        arg::option<&A::format>('F', "format"),
        arg::option<&A::filter>('f', "filter"),
        arg::option<&A::sort_order>('O', "sort_order"),
        arg::flag<&A::reversed>('r', "reversed"),
        arg::option<&A::target_session>('t', "target_session", target_spec_reader()),
    };
    static constexpr GroupDecl groups[] = {arg::record_group("ListClientsArgs")};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<DetachClientArgs>& DetachClientArgs::record() {
    using A = DetachClientArgs;
    // -s goes through the session name reader, but -t is taken as given and may begin with a
    // hyphen. No group ties -a, -s and -t together, so this table accepts them in one call.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::all_other_clients>('a', "all_other_clients"),
        arg::option<&A::exec_command>('E', "exec_command").hyphen_values(),
        arg::flag<&A::kill_on_detach>('P', "kill_on_detach"),
        arg::option<&A::target_session>('s', "target_session", session_name_reader()),
        arg::option<&A::target_client>('t', "target_client").hyphen_values(),
    };
    static constexpr GroupDecl groups[] = {arg::record_group("DetachClientArgs")};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<SwitchClientArgs>& SwitchClientArgs::record() {
    using A = SwitchClientArgs;
    // Unlike the target of ListClientsArgs, this one has no target reader, so a value that names
    // nothing valid is not caught by this table. It may also begin with a hyphen.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target_client>('c', "target_client").hyphen_values(),
        arg::flag<&A::skip_environment_update>('E', "skip_environment_update"),
        arg::flag<&A::last_session>('l', "last_session"),
        arg::flag<&A::next_session>('n', "next_session"),
        arg::option<&A::sort_order>('O', "sort_order"),
        arg::flag<&A::previous_session>('p', "previous_session"),
        arg::flag<&A::toggle_read_only>('r', "toggle_read_only"),
        arg::option<&A::key_table>('T', "key_table"),
        arg::option<&A::target>('t', "target").hyphen_values(),
        arg::flag<&A::zoom>('Z', "zoom"),
    };
    // At most one of the four selectors may be given: "-l -n" is refused, but none at all is
    // accepted, as the group is not a required one. A new way to select a session must be added to
    // this list, by id, to take part in the rule.
    static constexpr GroupDecl groups[] = {
        arg::record_group("SwitchClientArgs"),
        arg::exclusive_group("selector", {"target", "last_session", "next_session", "previous_session"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<RefreshClientArgs>& RefreshClientArgs::record() {
    using A = RefreshClientArgs;
    // Case matters throughout: c and C, f and F, l and L, and r and R are different arguments. -f
    // and -F fill separate fields, so code that wants the flags has to look at both. -A and -B may
    // be repeated and collect their values. The adjustment accepts a leading hyphen, so such a
    // word reaches the number reader, which yields an unsigned 32-bit value.
    static constexpr Field<A> fields[] = {
        arg::repeated<&A::subscriptions>('A', "subscriptions"),
        arg::repeated<&A::subscriptions_format>('B', "subscriptions_format"),
        arg::flag<&A::clear_pan>('c', "clear_pan"),
        arg::option<&A::control_size>('C', "control_size"),
        arg::flag<&A::pan_down>('D', "pan_down"),
        arg::option<&A::flags>('f', "flags"),
        arg::option<&A::flags_alias>('F', "flags_alias"),
        arg::flag<&A::clipboard_query>('l', "clipboard_query"),
        arg::flag<&A::pan_left>('L', "pan_left"),
        arg::option<&A::colour_report>('r', "colour_report"),
        arg::flag<&A::pan_right>('R', "pan_right"),
        arg::flag<&A::status_only>('S', "status_only"),
        arg::option<&A::target_client>('t', "target_client").hyphen_values(),
        arg::flag<&A::pan_up>('U', "pan_up"),
        arg::positional<&A::adjustment>("adjustment", readers::u32()).hyphen_values(),
    };
    // No exclusive group is declared, so several pan flags may be set in one call.
    static constexpr GroupDecl groups[] = {arg::record_group("RefreshClientArgs")};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<SuspendClientArgs>& SuspendClientArgs::record() {
    using A = SuspendClientArgs;
    // The only argument is optional; without it the struct names no client.
    static constexpr Field<A> fields[] = {arg::option<&A::target_client>('t', "target_client").hyphen_values()};
    static constexpr GroupDecl groups[] = {arg::record_group("SuspendClientArgs")};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

ZENK_ARG_RECORD(ListClientsArgs)
ZENK_ARG_RECORD(DetachClientArgs)
ZENK_ARG_RECORD(SwitchClientArgs)
ZENK_ARG_RECORD(RefreshClientArgs)
ZENK_ARG_RECORD(SuspendClientArgs)

}  // namespace zenk::cli_args
