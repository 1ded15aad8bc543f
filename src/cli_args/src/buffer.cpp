/*
 * Declares how the command lines of the buffer commands map onto their argument structs. Each
 * record() ties struct fields to flags, options and positionals in a constant table and returns
 * one shared record built from it. The string beside a field is its id, which groups use to refer
 * to it. The letters belong to one command only: -r fills reversed in one table and linefeed in
 * another.
 */
#include "zenk/cli_args/buffer.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<SetBufferArgs>& SetBufferArgs::record() {
    using A = SetBufferArgs;
    // A new entry needs a letter not yet used in this table and an id that matches the name used
    // in any group.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::append>('a', "append"),       arg::option<&A::name>('b', "name"),
        arg::option<&A::new_name>('n', "new_name"), arg::flag<&A::set_clipboard>('w', "set_clipboard"),
        arg::positional<&A::content>("content"),
    };
    // Exactly one of content and new_name must be given: "-b x text" and "-b x -n y" pass, while
    // both together or neither are refused. The strings must equal the ids in the field table.
    static constexpr GroupDecl groups[] = {arg::required_exclusive_group("buffer_action", {"content", "new_name"})};
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<LoadBufferArgs>& LoadBufferArgs::record() {
    using A = LoadBufferArgs;
    // The path is required and may begin with a hyphen, so "-" is taken as the path and not as a
    // flag.
    static constexpr Field<A> fields[] = {
        arg::option<&A::name>('b', "name"),
        arg::flag<&A::set_clipboard>('w', "set_clipboard"),
        arg::required_positional<&A::path>("path").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<SaveBufferArgs>& SaveBufferArgs::record() {
    using A = SaveBufferArgs;
    // Here -a takes the place that -w has when loading; the path follows the same hyphen rule.
    static constexpr Field<A> fields[] = {
        arg::option<&A::name>('b', "name"),
        arg::flag<&A::append>('a', "append"),
        arg::required_positional<&A::path>("path").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ShowBufferArgs>& ShowBufferArgs::record() {
    using A = ShowBufferArgs;
    static constexpr Field<A> fields[] = {arg::option<&A::name>('b', "name")};
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<DeleteBufferArgs>& DeleteBufferArgs::record() {
    using A = DeleteBufferArgs;
    static constexpr Field<A> fields[] = {arg::option<&A::name>('b', "name")};
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ListBuffersArgs>& ListBuffersArgs::record() {
    using A = ListBuffersArgs;
    // Format, filter and sort order are kept as given, with no special reader in this table.
    static constexpr Field<A> fields[] = {
        arg::option<&A::format>('F', "format"),
        arg::option<&A::filter>('f', "filter"),
        arg::option<&A::sort_order>('O', "sort_order"),
        arg::flag<&A::reversed>('r', "reversed"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<PasteBufferArgs>& PasteBufferArgs::record() {
    using A = PasteBufferArgs;
    // -s and -S differ only in case: the first takes a separator, which may begin with a hyphen,
    // the second is a plain flag. The target goes through its own reader.
    static constexpr Field<A> fields[] = {
        arg::option<&A::name>('b', "name"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::flag<&A::delete_after>('d', "delete_after"),
        arg::flag<&A::bracketed>('p', "bracketed"),
        arg::flag<&A::linefeed>('r', "linefeed"),
        arg::flag<&A::raw>('S', "raw"),
        arg::option<&A::separator>('s', "separator").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

// Each record type above is named here once; keep the list in step when adding a type.
ZENK_ARG_RECORD(SetBufferArgs)
ZENK_ARG_RECORD(LoadBufferArgs)
ZENK_ARG_RECORD(SaveBufferArgs)
ZENK_ARG_RECORD(ShowBufferArgs)
ZENK_ARG_RECORD(DeleteBufferArgs)
ZENK_ARG_RECORD(ListBuffersArgs)
ZENK_ARG_RECORD(PasteBufferArgs)

}  // namespace zenk::cli_args
