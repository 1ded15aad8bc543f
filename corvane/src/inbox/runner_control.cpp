/*
 * Tells prompts that steer a runner, by interrupting it or queueing more text, from ordinary ones,
 * which yield nothing.
 */
#include "corvane/inbox/runner_control.hpp"

#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

std::optional<RunnerControl> classify_runner_control_prompt(std::string_view prompt) {
    std::string_view text = zenk::text::trim(prompt);
    if (text == "/interrupt" || text == "/cancel" || text == "/ctrl-c") return RunnerControl::interrupt();
    // A bare "/queue" does not match, because the trim above removes the space this prefix needs.
    if (text.starts_with("/queue ")) {
        std::string_view queued = zenk::text::trim(text.substr(7));
        if (!queued.empty()) return RunnerControl::queue(std::string(queued));
    }
    return std::nullopt;
}

}  // namespace corvane::inbox
