#include "zenk/cli_args/pane.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<JoinPaneArgs>& JoinPaneArgs::record() {
    using A = JoinPaneArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::before>('b', "before"),
        arg::flag<&A::detached>('d', "detached"),
        arg::flag<&A::full_size>('f', "full_size"),
        arg::flag<&A::horizontal>('h', "horizontal"),
        arg::option<&A::size>('l', "size").hyphen_values(),
        arg::option<&A::percentage>('p', "percentage", readers::u8()),
        arg::flag<&A::vertical>('v', "vertical"),
        arg::required_option<&A::source>('s', "source", target_spec_reader()),
        arg::option<&A::target>('t', "target", target_spec_reader()),
    };
    static constexpr GroupDecl groups[] = {
        arg::exclusive_group("direction", {"horizontal", "vertical"}),
        arg::exclusive_group("size_spec", {"size", "percentage"}),
    };
    static constexpr ArgRecord<A> record{fields, groups};
    return record;
}

const ArgRecord<ListPanesArgs>& ListPanesArgs::record() {
    using A = ListPanesArgs;
    static constexpr Field<A> fields[] = {
        arg::flag<&A::all_sessions>('a', "all_sessions"),
        arg::flag<&A::short_format>('s', "short_format"),
        arg::option<&A::target>('t', "target", target_spec_reader()),
        arg::option<&A::format>('F', "format"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(JoinPaneArgs)
ZENK_ARG_RECORD(ListPanesArgs)

}  // namespace zenk::cli_args
