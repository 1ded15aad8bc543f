// The private files of the chat subsystem: pairing configuration, audit
// records and run outputs (the persistent runners' capped raw logs are
// corvane/runner/capped_log.hpp).
//
// Whole-file writes go through store::write_private_file: a temporary file
// beside the target (created exclusively, mode 0600), flushed, renamed onto
// the target, so a reader sees the old content or the new, never a part,
// and a symbolic link at the target is replaced, never followed. Missing
// directories are created with mode 0700.
//
// Blocking file-system calls; no lock is taken.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

// The record pretty-printed with two-space indentation, then a newline.
Result<void> write_json_0600(const std::filesystem::path& path, const nlohmann::ordered_json& record);
Result<void> write_bytes_0600(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvane::inbox
