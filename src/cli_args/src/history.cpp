/*
 * Describes the arguments of two commands as constant tables, pairing a letter with a printable
 * name and the member that receives the value. record() only hands out a reference to its table,
 * and no words are parsed here.
 */
#include "zenk/cli_args/history.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<CapturePaneArgs>& CapturePaneArgs::record() {
    using A = CapturePaneArgs;
    // Letters are case-sensitive, so -e and -E are separate entries, as are -p and -P. Only start
    // and end accept a leading hyphen: in `-S -5` the -5 is the value of start, not a flag.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::alternate>('a', "alternate"),
        arg::flag<&A::escape_ansi>('e', "escape_ansi"),
        arg::flag<&A::escape_sequences>('C', "escape_sequences"),
        arg::flag<&A::join_wrapped>('J', "join_wrapped"),
        arg::flag<&A::use_mode_screen>('M', "use_mode_screen"),
        arg::flag<&A::do_not_trim_spaces>('N', "do_not_trim_spaces"),
        arg::flag<&A::preserve_trailing_spaces>('T', "preserve_trailing_spaces"),
        arg::flag<&A::pending_input>('P', "pending_input"),
        arg::flag<&A::quiet>('q', "quiet"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::start>('S', "start").hyphen_values(),
        arg::option<&A::end>('E', "end").hyphen_values(),
        arg::flag<&A::print>('p', "print"),
        arg::option<&A::buffer_name>('b', "buffer_name"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ClearHistoryArgs>& ClearHistoryArgs::record() {
    using A = ClearHistoryArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::reset_hyperlinks>('H', "reset_hyperlinks"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(CapturePaneArgs)
ZENK_ARG_RECORD(ClearHistoryArgs)

}  // namespace zenk::cli_args
