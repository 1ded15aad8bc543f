// InboxConfig: the workspace pairing as the chat commands read it, and the
// path helpers that go with it.
//
// Only the fields the journal and the runners use so far. A plain value;
// safe to move between threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig {
    std::optional<std::string> workspace_id;  // absent before pairing finished
    std::string workspace_label;
    std::string workspace_path;  // the paired workspace directory
};

// The pairing from "chat.json" in the store directory, or from the legacy
// "inbox.json" while "chat.json" does not exist. Fails with "could not read
// {path}: {reason}" or the JSON reader's message.
Result<InboxConfig> read_config();

// "~" and "~/…" become the home directory (and the rest below it); any other
// text comes back unchanged. Fails with "unable to resolve home directory".
Result<std::filesystem::path> expanduser_if_needed(std::string_view path);

}  // namespace corvane::inbox
