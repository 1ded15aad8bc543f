/*
 * Describes the arguments of three commands as compile-time tables, so that one generic parser can
 * fill each struct. Every row ties a member pointer to a flag letter and an id, or to an id alone
 * for trailing words. The tables and the records built on them are static, which keeps the
 * references returned by record() valid after the call.
 */
#include "zenk/cli_args/prompt.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<PromptArgs>& PromptArgs::record() {
    using A = PromptArgs;
    // Row order is the order in which the arguments are declared to the parser and later written
    // to the struct.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::single>('1', "single"),
        arg::flag<&A::background>('b', "background"),
        arg::flag<&A::backspace_exit>('e', "backspace_exit"),
        arg::flag<&A::format_template>('F', "format_template"),
        arg::flag<&A::incremental>('i', "incremental"),
        arg::flag<&A::key>('k', "key"),
        arg::flag<&A::literal>('l', "literal"),
        arg::flag<&A::numeric>('N', "numeric"),
        arg::option<&A::inputs>('I', "inputs").hyphen_values(),
        arg::option<&A::prompts>('p', "prompts").hyphen_values(),
        arg::option<&A::prompt_type>('T', "prompt_type").hyphen_values(),
        arg::option<&A::target_client>('t', "target_client").hyphen_values(),
        arg::trailing<&A::template_words>("template"),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<ConfirmBeforeArgs>& ConfirmBeforeArgs::record() {
    using A = ConfirmBeforeArgs;
    // The trailing command is the only row marked required; all the others may be left out.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::background>('b', "background"),
        arg::flag<&A::default_yes>('y', "default_yes"),
        arg::option<&A::confirm_key>('c', "confirm_key").hyphen_values(),
        arg::option<&A::prompt>('p', "prompt").hyphen_values(),
        arg::option<&A::target_client>('t', "target_client").hyphen_values(),
        arg::trailing<&A::command>("command").required(),
    };
    static constexpr ArgRecord<A> record{fields};
    return record;
}

const ArgRecord<PromptHistoryArgs>& PromptHistoryArgs::record() {
    using A = PromptHistoryArgs;
    static constexpr Field<A> fields[] = {
        arg::option<&A::prompt_type>('T', "prompt_type")
            .hyphen_values()
            .help("Optional prompt type filter (command, search, target, window-target)"),
    };
    // The empty braces stand for the groups, of which there are none. The text after them becomes
    // the first line of the help.
    static constexpr ArgRecord<A> record{fields, {}, "Arguments for `clear-prompt-history` / `show-prompt-history`"};
    return record;
}

ZENK_ARG_RECORD(PromptArgs)
ZENK_ARG_RECORD(ConfirmBeforeArgs)
ZENK_ARG_RECORD(PromptHistoryArgs)

}  // namespace zenk::cli_args
