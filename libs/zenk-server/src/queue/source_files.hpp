// The inputs of source-file and of the start-up configuration load: which
// files a path argument names (a glob pattern, "-" for the client's
// standard input) and their text.
//
// Files are read on the server's runtime thread, so only regular files are
// read: a FIFO would block the whole server and a device such as /dev/zero
// would grow its memory without bound. The check is made on the opened
// file, so a path swapped for another kind after a check cannot slip
// through.
//
// Thread-safety: functions of the file system only; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/proto/error.hpp"

namespace zenk::server::source_files {

// One input to parse: where it came from and its text.
struct SourceInput {
    std::string path;
    std::string content;

    friend bool operator==(const SourceInput&, const SourceInput&) = default;
};

// The inputs one path argument names, in ascending path order. "-" is
// `stdin` (server error "source-file - requires client stdin" without it).
// Any other path is a glob pattern ("*", "?", "[...]" within one component,
// "**" as a whole component for any number of directories; wildcards match
// a leading dot), a relative one taken from `cwd` (whose own wildcard
// characters match literally). Errors: server errors "invalid source-file
// glob '{path}': {reason}", "source-file glob failed: {reason}" and
// "{match}: {error}" (also "{match}: not a regular file"); the message
// error "{path}: No such file or directory" when nothing matches, unless
// `quiet` (then no input, and a match that vanished is skipped). A leading
// UTF-8 byte-order mark is dropped from every text.
proto::Result<std::vector<SourceInput>> source_inputs_for_path(std::string_view path,
                                                               const std::optional<std::string>& cwd, bool quiet,
                                                               const std::optional<std::string>& stdin_text);

// The error of a parse that failed: server error "{path}: {message}".
proto::ZenkError source_parse_error(std::string_view path, std::string_view message);

}  // namespace zenk::server::source_files
