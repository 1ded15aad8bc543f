// A private log file kept below a size cap: the persistent runners' raw
// log of each job.
//
// Blocking file-system calls; safe from any thread, but two writers of one
// file race (the last rewrite wins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

// Appends `chunk` to the file at `path`, which never grows past `cap` bytes:
// of a longer chunk only its last `cap` bytes count, and when the old bytes
// and the chunk do not fit, the file is rewritten (a new file renamed into
// place) with the newest old bytes that fit, then the chunk. Missing parent
// directories are created (mode 0700). The file is created with mode 0600,
// so it is never readable by others, not even for a moment, and an existing
// file is set to 0600. An empty chunk or a zero cap does nothing.
Result<void> append_capped_bytes_0600(const std::filesystem::path& path, std::string_view chunk, std::uint64_t cap);

}  // namespace corvane::inbox
