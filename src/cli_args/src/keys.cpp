/*
 * Holds the argument tables of the commands that bind, unbind, list and send keys, together with
 * the rule that picks a key table's name. The tables are constant data reached through record().
 * The naming rule works on an already filled argument struct, and binding and unbinding share it
 * so that the same flags lead both to the same table.
 */
#include "zenk/cli_args/keys.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

namespace {

// An explicit name wins over the root flag: with both `-T copy` and -n the result is "copy".
// Without a name, -n gives "root" and no flag gives "prefix". The test is for presence, so an
// empty name that was given is returned as it is.
std::string key_table(const std::optional<std::string>& table_name, bool root_table) {
    if (table_name) return *table_name;
    return root_table ? "root" : "prefix";
}

}  // namespace

std::string table_name(const BindKeyArgs& args) { return key_table(args.table_name, args.root_table); }
std::string table_name(const UnbindKeyArgs& args) { return key_table(args.table_name, args.root_table); }

const ArgRecord<BindKeyArgs>& BindKeyArgs::record() {
    using A = BindKeyArgs;
    // The key is required and may start with a hyphen, so `-` itself can be bound. No group
    // separates -n from -T; key_table() settles that pair by precedence.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::root_table>('n', "root_table"),
        arg::flag<&A::repeat>('r', "repeat"),
        arg::option<&A::note>('N', "note"),
        arg::option<&A::table_name>('T', "table_name"),
        arg::required_positional<&A::key>("key").hyphen_values(),
        arg::trailing<&A::command>("command"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<UnbindKeyArgs>& UnbindKeyArgs::record() {
    using A = UnbindKeyArgs;
    // Unlike in BindKeyArgs the key is optional, which lets -a stand without one.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::all>('a', "all"),
        arg::flag<&A::root_table>('n', "root_table"),
        arg::flag<&A::quiet>('q', "quiet"),
        arg::option<&A::table_name>('T', "table_name"),
        arg::positional<&A::key>("key").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ListKeysArgs>& ListKeysArgs::record() {
    using A = ListKeysArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::first_only>('1', "first_only"),
        arg::flag<&A::include_unnoted>('a', "include_unnoted"),
        arg::flag<&A::notes>('N', "notes"),
        arg::flag<&A::reversed>('r', "reversed"),
        arg::option<&A::format>('F', "format"),
        arg::option<&A::sort_order>('O', "sort_order"),
        arg::option<&A::prefix>('P', "prefix"),
        arg::option<&A::table_name>('T', "table_name"),
        arg::positional<&A::key>("key").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SendKeysArgs>& SendKeysArgs::record() {
    using A = SendKeysArgs;
    // Letters have meaning only within their own record: -N takes a count here, a note in
    // BindKeyArgs, and is a plain flag in ListKeysArgs. Likewise key_table is a flag here, not a
    // table's name.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::expand_formats>('F', "expand_formats"),
        arg::flag<&A::hex>('H', "hex"),
        arg::flag<&A::literal>('l', "literal"),
        arg::flag<&A::key_table>('K', "key_table"),
        arg::flag<&A::mouse>('M', "mouse"),
        arg::option<&A::repeat_count>('N', "repeat_count", readers::size()),
        arg::flag<&A::reset_terminal>('R', "reset_terminal"),
        arg::flag<&A::copy_mode>('X', "copy_mode"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::trailing<&A::keys>("keys"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SendPrefixArgs>& SendPrefixArgs::record() {
    using A = SendPrefixArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::secondary>('2', "secondary"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(BindKeyArgs)
ZENK_ARG_RECORD(UnbindKeyArgs)
ZENK_ARG_RECORD(ListKeysArgs)
ZENK_ARG_RECORD(SendKeysArgs)
ZENK_ARG_RECORD(SendPrefixArgs)

}  // namespace zenk::cli_args
