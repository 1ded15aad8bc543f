// InboxConfig: the workspace pairing as the chat commands read it.
//
// Only the fields the journal and the runners use so far. A plain value;
// safe to move between threads.
#pragma once

#include <optional>
#include <string>

namespace corvane::inbox {

struct InboxConfig {
    std::optional<std::string> workspace_id;  // absent before pairing finished
    std::string workspace_label;
    std::string workspace_path;  // the paired workspace directory
};

}  // namespace corvane::inbox
