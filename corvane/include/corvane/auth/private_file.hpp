// Private files of the store directory: written whole, readable only by
// their owner.
//
// `write_private_file` creates the missing parent directories (mode 0700),
// writes the bytes into a new temporary file beside the target (".tmp" and
// six random letters or digits, created exclusively with mode 0600),
// flushes it to stable storage and renames it onto the target, so a reader
// sees the old file or the new one, never a part. A failure before the
// rename removes the temporary file. The rename replaces a symbolic link
// rather than writing through it; callers that must refuse a link say so
// first.
//
// Blocking file-system calls; safe from any thread. Two writers of one
// target race: the last rename wins.
#pragma once

#include <filesystem>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::store {

// Creates `dir` and every missing ancestor with mode 0700; directories that
// exist already are left as they are.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// `path` must have a parent directory.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace corvane::store
