#include "zenk/cli_args/prompt.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<PromptHistoryArgs>& PromptHistoryArgs::record() {
    using A = PromptHistoryArgs;
    static constexpr Field<A> fields[] = {
        arg::option<&A::prompt_type>('T', "prompt_type")
            .hyphen_values()
            .help("Optional prompt type filter (command, search, target, window-target)"),
    };
    static constexpr ArgRecord<A> record{fields, {}, "Arguments for `clear-prompt-history` / `show-prompt-history`"};
    return record;
}

ZENK_ARG_RECORD(PromptHistoryArgs)

}  // namespace zenk::cli_args
