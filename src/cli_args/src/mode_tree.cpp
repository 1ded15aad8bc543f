/*
 * Describes the arguments of the interactive chooser commands and of customize mode as constant
 * tables returned by record(). The choosers for trees, buffers and clients share one set of
 * letters and names, and the tree adds three flags of its own. Customize mode keeps a smaller
 * subset and takes no trailing words. The tables are written out separately, so a change to a
 * shared option has to be repeated in each of them.
 */
#include "zenk/cli_args/mode_tree.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<ChooseTreeArgs>& ChooseTreeArgs::record() {
    using A = ChooseTreeArgs;
    // preview is a counter and not a flag, so `-N -N` can be told apart from a single -N. Case
    // matters for the formats: -F is the row format and -f the filter. The trailing words are
    // called "template" to the user but stored in template_words, since `template` is a C++
    // keyword and cannot name a member.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::show_all_group_members>('G', "show_all_group_members"),
        arg::counter<&A::preview>('N', "preview"),
        arg::flag<&A::reversed>('r', "reversed"),
        arg::flag<&A::sessions_collapsed>('s', "sessions_collapsed"),
        arg::flag<&A::windows_collapsed>('w', "windows_collapsed"),
        arg::flag<&A::auto_accept>('y', "auto_accept"),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::option<&A::row_format>('F', "row_format").hyphen_values(),
        arg::option<&A::filter_format>('f', "filter_format").hyphen_values(),
        arg::option<&A::key_format>('K', "key_format").hyphen_values(),
        arg::option<&A::sort_order>('O', "sort_order").hyphen_values(),
        arg::option<&A::target_pane>('t', "target_pane").hyphen_values(),
        arg::trailing<&A::template_words>("template"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ChooseBufferArgs>& ChooseBufferArgs::record() {
    using A = ChooseBufferArgs;
    // This list matches the one in ChooseClientArgs entry for entry; keep the two in step.
    static constexpr Field<A> fields[] = {
        arg::counter<&A::preview>('N', "preview"),
        arg::flag<&A::reversed>('r', "reversed"),
        arg::flag<&A::auto_accept>('y', "auto_accept"),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::option<&A::row_format>('F', "row_format").hyphen_values(),
        arg::option<&A::filter_format>('f', "filter_format").hyphen_values(),
        arg::option<&A::key_format>('K', "key_format").hyphen_values(),
        arg::option<&A::sort_order>('O', "sort_order").hyphen_values(),
        arg::option<&A::target_pane>('t', "target_pane").hyphen_values(),
        arg::trailing<&A::template_words>("template"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ChooseClientArgs>& ChooseClientArgs::record() {
    using A = ChooseClientArgs;
    static constexpr Field<A> fields[] = {
        arg::counter<&A::preview>('N', "preview"),
        arg::flag<&A::reversed>('r', "reversed"),
        arg::flag<&A::auto_accept>('y', "auto_accept"),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::option<&A::row_format>('F', "row_format").hyphen_values(),
        arg::option<&A::filter_format>('f', "filter_format").hyphen_values(),
        arg::option<&A::key_format>('K', "key_format").hyphen_values(),
        arg::option<&A::sort_order>('O', "sort_order").hyphen_values(),
        arg::option<&A::target_pane>('t', "target_pane").hyphen_values(),
        arg::trailing<&A::template_words>("template"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<CustomizeModeArgs>& CustomizeModeArgs::record() {
    using A = CustomizeModeArgs;
    // With no trailing entry, this record has nowhere to put a template, and -r, -y, -K and -O are
    // not declared either. The letters that remain mean the same as in the choosers.
    static constexpr Field<A> fields[] = {
        arg::counter<&A::preview>('N', "preview"),
        arg::flag<&A::zoom>('Z', "zoom"),
        arg::option<&A::row_format>('F', "row_format").hyphen_values(),
        arg::option<&A::filter_format>('f', "filter_format").hyphen_values(),
        arg::option<&A::target_pane>('t', "target_pane").hyphen_values(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

ZENK_ARG_RECORD(ChooseTreeArgs)
ZENK_ARG_RECORD(ChooseBufferArgs)
ZENK_ARG_RECORD(ChooseClientArgs)
ZENK_ARG_RECORD(CustomizeModeArgs)

}  // namespace zenk::cli_args
