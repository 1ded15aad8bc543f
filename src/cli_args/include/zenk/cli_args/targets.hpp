// Target specifications and session-name values of the command line.
//
// - `TargetSpec`: the value of a target option (-t, -s): the text exactly
//   as written, kept for the server to resolve, and its plain reading as a
//   session, window or pane target when it has one ("work:2.1"); forms only
//   the server understands ("work:editor", "%3" and so on) keep the text
//   alone.
// - `parse_session_name`: any non-empty text made a valid session name
//   (full stops and colons become underscores, unprintable bytes escaped).
// - `parse_option_target`: the target of the option, hook and if-shell
//   commands, where "name:" names the whole session.
// The readers hand these functions to the argument parser.
//
// Pure functions and plain values; safe from any thread.
#pragma once

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/cli_args/readers.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::cli_args {

struct TargetSpec {
    std::string raw;
    std::optional<proto::Target> target;

    friend bool operator==(const TargetSpec&, const TargetSpec&) = default;
};

std::ostream& operator<<(std::ostream& os, const TargetSpec& spec);

// Any non-empty text; the empty text fails with
// "invalid session name: session names must be non-empty".
std::expected<TargetSpec, std::string> parse_target_spec(std::string_view text);
std::expected<proto::SessionName, std::string> parse_session_name(std::string_view text);
// "name:" (two characters or more) is the session "name"; anything else is
// read by Target::parse and fails with its message.
std::expected<proto::Target, std::string> parse_option_target(std::string_view text);

constexpr Reader<TargetSpec> target_spec_reader() { return readers::from_function<TargetSpec, &parse_target_spec>(); }
constexpr Reader<proto::SessionName> session_name_reader() {
    return readers::from_function<proto::SessionName, &parse_session_name>();
}
constexpr Reader<proto::Target> option_target_reader() {
    return readers::from_function<proto::Target, &parse_option_target>();
}

}  // namespace zenk::cli_args
