// The format context of a target that must exist (a session, a window of
// it, or a pane of that window), and the values a command parser sees while
// it parses text for that target: `#{...}` formats in parsed text (%if
// conditions, source-file -F paths) expand against them.
//
// Thread-safety: build and use the context under the state lock; the
// collected values are plain copies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format_runtime/runtime_format_context.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server::format_context {

// "session not found: {name}" for a missing session; "invalid target
// '{session}:{window}': window index does not exist in session" for a
// missing window (also under a pane target); "invalid target
// '{session}:{window}.{pane}': pane index does not exist in session" for a
// missing pane. A session target means its current window and that
// window's active pane, a window target that window and its active pane;
// either may have no pane. `read_only`: for a read-only requester, without
// the environment. `hook_values`: those of the hook being run, if any.
proto::Result<RuntimeFormatContext> format_context_for_target(const ServerState& state, const proto::Target& target,
                                                              std::uint64_t attached, bool read_only = false,
                                                              std::span<const FormatValuePair> hook_values = {});

// `current_file` when the provider has it, then the fixed variables, then
// every runtime variable name, each with a value; a name that is both a
// fixed and a runtime variable is listed twice, in that order.
std::vector<std::pair<std::string, std::string>> collect_parse_time_values(const core::FormatVariables& provider);

// The names asked after `current_file` and the fixed variables.
std::span<const std::string_view> parse_time_runtime_names();

// The parser with every collected value added, in order.
core::command_parser::CommandParser parser_with_parse_time_context(core::command_parser::CommandParser parser,
                                                                   const core::FormatVariables& provider);

}  // namespace zenk::server::format_context
