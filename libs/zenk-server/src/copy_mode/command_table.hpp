// The copy-mode command table: every copy-mode command by its exact name,
// whether view mode allows it, and the rules for leaving copy mode.
//
// Thread-safety: none; runs on the state it is given.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "copy_mode/copy_mode_data.hpp"
#include "zenk/proto/error.hpp"
#include "copy_mode/copy_mode_command.hpp"

namespace zenk::server {

// Runs one command: a first word "--" is dropped, the options come from the
// context, view mode ignores what it does not allow (unknown names too),
// and an unknown name fails with "unknown copy-mode command: {}".
proto::Result<CopyModeCommandOutcome> run_copy_mode_command(CopyModeData& d, std::string_view name,
                                                            std::span<const std::string> words,
                                                            const CopyModeCommandContext& context);

}  // namespace zenk::server
