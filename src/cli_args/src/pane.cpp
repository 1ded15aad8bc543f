#include "zenk/cli_args/pane.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<JoinPaneArgs>& JoinPaneArgs::record() {
    using A = JoinPaneArgs;
    static const ArgRecord<A> record(
        {
            arg::flag('b', "before", &A::before),
            arg::flag('d', "detached", &A::detached),
            arg::flag('f', "full_size", &A::full_size),
            arg::flag('h', "horizontal", &A::horizontal),
            arg::option('l', "size", &A::size).hyphen_values(),
            arg::option('p', "percentage", &A::percentage, readers::u8()),
            arg::flag('v', "vertical", &A::vertical),
            arg::required_option('s', "source", &A::source, target_spec_reader()),
            arg::option('t', "target", &A::target, target_spec_reader()),
        },
        {
            arg::exclusive_group("direction", {"horizontal", "vertical"}),
            arg::exclusive_group("size_spec", {"size", "percentage"}),
        });
    return record;
}

const ArgRecord<ListPanesArgs>& ListPanesArgs::record() {
    using A = ListPanesArgs;
    static const ArgRecord<A> record({
        arg::flag('a', "all_sessions", &A::all_sessions),
        arg::flag('s', "short_format", &A::short_format),
        arg::option('t', "target", &A::target, target_spec_reader()),
        arg::option('F', "format", &A::format),
    });
    return record;
}

ZENK_ARG_RECORD(JoinPaneArgs)
ZENK_ARG_RECORD(ListPanesArgs)

}  // namespace zenk::cli_args
