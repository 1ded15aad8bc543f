/*
 * Runs the words of a command through the shared argument parser, either against a spec the caller
 * has built or against one that declares nothing but the long help.
 */
#include "zenk/cli_args/per_command.hpp"

#include "zenk/cli_args/arg_parser.hpp"

namespace zenk::cli_args {

namespace detail {
std::expected<ArgMatches, ArgError> match_words(const CommandSpec& spec, std::span<const std::string> words) {
    return parse_arguments(spec, words);
}
}  // namespace detail

std::expected<void, ArgError> parse_no_args(std::string_view name, std::span<const std::string> words) {
    CommandSpec spec;
    spec.name = std::string(name);
    spec.add_long_help();
    auto matches = parse_arguments(spec, words);
    if (!matches) return std::unexpected(std::move(matches.error()));
    // The matches are dropped here, as only success or the error matters to the caller.
    return {};
}

}  // namespace zenk::cli_args
