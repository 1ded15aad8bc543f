// One run of a copy-mode command (the state, the argument words, the
// context) and the two argument forms the commands share: flags with
// positional words, and exactly one word.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copy_mode/copy_mode_data.hpp"
#include "zenk/proto/error.hpp"
#include "copy_mode/copy_mode_command.hpp"

namespace zenk::server {

struct CopyCommandCall {
    CopyModeData& data;
    std::span<const std::string> words;
    const CopyModeCommandContext& context;
};

struct ParsedFlaggedArgs {
    std::string flags;  // in order of appearance
    std::vector<std::string> positional;

    bool has_flag(char letter) const { return flags.find(letter) != std::string::npos; }
};

// A word of a dash and only `allowed` letters gives flags, any other word
// is positional; after "--" every word is.
ParsedFlaggedArgs parse_flagged_args(std::span<const std::string> words, std::string_view allowed);
// The one positional word; "{label} expects one argument" or "{label}
// accepts at most 1 argument" otherwise.
proto::Result<std::string> parse_single_argument(std::string_view label, std::span<const std::string> words);
// "{label} accepts at most {most} argument(s)".
proto::ZenkError too_many_arguments(std::string_view label, std::size_t most);

}  // namespace zenk::server
