// The working directory a pane's shell reports with OSC 7, as a path.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenk::server::format_runtime::path {

// The directory of an OSC 7 report: a "file://host/path" URL gives its path
// (query and fragment dropped, host ignored, percent-decoded); any other text
// is taken as a path as it is. Surrounding white space is ignored; nothing
// when no directory is left.
std::optional<std::string> pane_path_from_osc7(std::string_view report);

// Every "%" followed by two hexadecimal digits becomes the byte they give;
// everything else is kept. The bytes are read as UTF-8, invalid sequences
// replaced by U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace zenk::server::format_runtime::path
