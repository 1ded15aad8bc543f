/*
 * Describes the arguments of the message, access, command-listing and alert commands as constant
 * tables returned by record(). Server access has one more step, validate(), because whether its
 * user argument is needed depends on a flag, which the table's exclusive groups do not express.
 */
#include "zenk/cli_args/message.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<ServerAccessArgs>& ServerAccessArgs::record() {
    using A = ServerAccessArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::add>('a', "add"),     arg::flag<&A::deny>('d', "deny"),
        arg::flag<&A::list>('l', "list"),   arg::flag<&A::read_only>('r', "read_only"),
        arg::flag<&A::write>('w', "write"), arg::positional<&A::user>("user").hyphen_values(),
    };
    // The two groups are independent: one action and one mode may be combined, as in `-a -r`,
    // while `-a -d` or `-r -w` conflicts. Members are spelled exactly as the names in the field
    // list, so renaming a field means changing both.
    static constexpr GroupDecl groups[] = {
        arg::exclusive_group("access_action", {"add", "deny", "list"}),
        arg::exclusive_group("access_mode", {"read_only", "write"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

// Ties the user argument to -l: listing takes no user, and any other call must have one. So `-l
// bob` gives TooManyValues, while -a alone, or no words at all, gives MissingRequiredArgument.
// Arguments that pass are returned unchanged.
std::expected<ServerAccessArgs, ArgError> ServerAccessArgs::validate(ServerAccessArgs args) {
    if (args.list && args.user)
        return std::unexpected(
            ArgError::message(ErrorKind::TooManyValues, "server-access -l does not accept a user argument"));
    if (!args.list && !args.user)
        return std::unexpected(ArgError::message(ErrorKind::MissingRequiredArgument, "missing user argument"));
    return args;
}

const ArgRecord<DisplayMessageArgs>& DisplayMessageArgs::record() {
    using A = DisplayMessageArgs;
    // The target is given no target_spec_reader() here, unlike in AlertSessionTargetArgs, and its
    // text may begin with a hyphen.
    static constexpr Field<A> fields[] = {
        arg::option<&A::target>('t', "target").hyphen_values(),
        arg::flag<&A::print>('p', "print"),
        arg::trailing<&A::message>("message"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ShowMessagesArgs>& ShowMessagesArgs::record() {
    using A = ShowMessagesArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::jobs>('J', "jobs"),
        arg::flag<&A::terminals>('T', "terminals"),
        arg::option<&A::target_client>('t', "target_client"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ListCommandsArgs>& ListCommandsArgs::record() {
    using A = ListCommandsArgs;
    static constexpr Field<A> fields[] = {
        arg::option<&A::format>('F', "format").hyphen_values(),
        arg::positional<&A::command>("command").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<AlertSessionTargetArgs>& AlertSessionTargetArgs::record() {
    using A = AlertSessionTargetArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::alerts_only>('a', "alerts_only"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(ServerAccessArgs)
ZENK_ARG_RECORD(DisplayMessageArgs)
ZENK_ARG_RECORD(ShowMessagesArgs)
ZENK_ARG_RECORD(ListCommandsArgs)
ZENK_ARG_RECORD(AlertSessionTargetArgs)

}  // namespace zenk::cli_args
