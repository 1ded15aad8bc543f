// The private files of the chat subsystem: pairing configuration, audit
// records, run outputs and the persistent runners' raw logs.
//
// Whole-file writes go through store::write_private_file: a temporary file
// beside the target (created exclusively, mode 0600), flushed, renamed onto
// the target, so a reader sees the old content or the new, never a part,
// and a symbolic link at the target is replaced, never followed. Missing
// directories are created with mode 0700.
//
// Blocking file-system calls; no lock is taken. Appends to one log must come
// from one writer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

// The record pretty-printed with two-space indentation, then a newline.
Result<void> write_json_0600(const std::filesystem::path& path, const nlohmann::ordered_json& record);
Result<void> write_bytes_0600(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to a log that never grows past `cap` bytes: when the
// append would pass the cap, the file is rewritten whole with its last `cap`
// bytes (the cut falls on a byte, not a line). Empty bytes or a cap of 0
// change nothing. The log is created with mode 0600 and kept at 0600.
Result<void> append_capped_bytes_0600(const std::filesystem::path& path, std::string_view bytes, std::size_t cap);

}  // namespace corvane::inbox
