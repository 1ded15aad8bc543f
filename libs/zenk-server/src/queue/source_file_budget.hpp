// The files one load may open: a top-level load (the start-up
// configuration, a source-file request or command) together with every file
// its files source in turn.
//
// The nesting limit alone bounds only how deep files nest: a file that
// sources itself twice would open 2^50 files within it, and the server
// would grow while it ran them. Counted across the whole load, the files
// stop at the limit: the load is cut off there, nothing more of it runs,
// and it fails with an error that names the file and the limit.
//
// Thread-safety: external synchronization (the one task of a run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zenk/proto/error.hpp"

namespace zenk::server::queue {

// A real configuration opens a handful of files, one a plugin manager puts
// together some dozens; a load that wants more than a thousand is a loop,
// and one that reaches the limit has run in well under a second.
inline constexpr std::uint64_t kMaxSourceFilesPerLoad = 1000;

class SourceFileBudget {
public:
    // Counts `path` as the load's next file: true while within the limit;
    // past it false, and the load is cut off with the error naming `path`.
    bool take(const std::string& path);

    // The error that cut the load off, once it was.
    const std::optional<proto::ZenkError>& cut_off() const { return cut_off_; }

private:
    std::uint64_t opened_ = 0;
    std::optional<proto::ZenkError> cut_off_;
};

}  // namespace zenk::server::queue
