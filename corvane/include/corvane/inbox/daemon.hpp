// The chat daemon's helpers beside its handler (`daemon` in handlers.hpp):
// the check that the daemon runs inside the paired workspace, the path
// form it compares, and how the loop's outcome and the release of the
// runner session combine.
//
// Pure functions apart from the file-system and console calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;

// The canonical form of `path`, or `path` as given when that fails.
std::filesystem::path canonical_or_original(const std::filesystem::path& path);

// Succeeds when the current directory is the paired workspace or lies
// inside it (component-wise).
Result<void> ensure_config_workspace_matches_current_directory(const InboxConfig& config);

// Neither: success. Only the loop's: it. Only the release's: "runner lease
// release failed: {}". Both: a warning line for the release, then the loop's.
Result<void> combine_daemon_release_result(std::optional<Error> loop_error, std::optional<Error> release_error);

}  // namespace corvane::inbox
