#include "zenk/cli_args/message.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<ServerAccessArgs>& ServerAccessArgs::record() {
    using A = ServerAccessArgs;
    static const ArgRecord<A> record(
        {
            arg::flag('a', "add", &A::add),
            arg::flag('d', "deny", &A::deny),
            arg::flag('l', "list", &A::list),
            arg::flag('r', "read_only", &A::read_only),
            arg::flag('w', "write", &A::write),
            arg::positional("user", &A::user).hyphen_values(),
        },
        {
            arg::exclusive_group("access_action", {"add", "deny", "list"}),
            arg::exclusive_group("access_mode", {"read_only", "write"}),
        });
    return record;
}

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
    static const ArgRecord<A> record({
        arg::option('t', "target", &A::target).hyphen_values(),
        arg::flag('p', "print", &A::print),
        arg::trailing("message", &A::message),
    });
    return record;
}

ZENK_ARG_RECORD(ServerAccessArgs)
ZENK_ARG_RECORD(DisplayMessageArgs)

}  // namespace zenk::cli_args
