/*
 * Splits a command's words into flag letters and positional words in one pass, and builds the
 * single-argument form on top of that by allowing no flag letters at all.
 */
#include "copy_mode/command_args.hpp"

#include <algorithm>

namespace zenk::server {

ParsedFlaggedArgs parse_flagged_args(std::span<const std::string> words, std::string_view allowed) {
    ParsedFlaggedArgs parsed;
    bool flags_ended = false;
    for (const std::string& word : words) {
        if (!flags_ended && word == "--") {
            flags_ended = true;
            continue;
        }
        // One letter outside `allowed` makes the whole word positional: with "a" allowed, "-ab" is
        // an argument, not flag a. A lone "-" is too short to be a flag.
        const bool flag_word = !flags_ended && word.size() >= 2 && word[0] == '-' &&
                               std::ranges::all_of(std::string_view(word).substr(1), [&](char letter) {
                                   return allowed.find(letter) != std::string_view::npos;
                               });
        if (flag_word) {
            parsed.flags += word.substr(1);
        } else {
            parsed.positional.push_back(word);
        }
    }
    return parsed;
}

proto::Result<std::string> parse_single_argument(std::string_view label, std::span<const std::string> words) {
    // With no letters allowed, "-x" comes back as the argument itself; only the first "--" is
    // swallowed.
    ParsedFlaggedArgs parsed = parse_flagged_args(words, "");
    if (parsed.positional.empty()) return proto::fail(proto::ZenkError::server(std::string(label) + " expects one argument"));
    if (parsed.positional.size() > 1) return proto::fail(too_many_arguments(label, 1));
    return std::move(parsed.positional.front());
}

proto::ZenkError too_many_arguments(std::string_view label, std::size_t most) {
    return proto::ZenkError::server(std::string(label) + " accepts at most " + std::to_string(most) + " argument" +
                                    (most == 1 ? "" : "s"));
}

}  // namespace zenk::server
