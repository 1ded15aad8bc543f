#include "zenk/cli_args/mode_tree.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<ChooseTreeArgs>& ChooseTreeArgs::record() {
    using A = ChooseTreeArgs;
    static const ArgRecord<A> record({
        arg::flag('G', "show_all_group_members", &A::show_all_group_members),
        arg::counter('N', "preview", &A::preview),
        arg::flag('r', "reversed", &A::reversed),
        arg::flag('s', "sessions_collapsed", &A::sessions_collapsed),
        arg::flag('w', "windows_collapsed", &A::windows_collapsed),
        arg::flag('y', "auto_accept", &A::auto_accept),
        arg::flag('Z', "zoom", &A::zoom),
        arg::option('F', "row_format", &A::row_format).hyphen_values(),
        arg::option('f', "filter_format", &A::filter_format).hyphen_values(),
        arg::option('K', "key_format", &A::key_format).hyphen_values(),
        arg::option('O', "sort_order", &A::sort_order).hyphen_values(),
        arg::option('t', "target_pane", &A::target_pane).hyphen_values(),
        arg::trailing("template", &A::template_words),
    });
    return record;
}

ZENK_ARG_RECORD(ChooseTreeArgs)

}  // namespace zenk::cli_args
