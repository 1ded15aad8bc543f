// Helpers of the per-family record tests: a command's words through the
// command translation, and the values the records hold.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.hpp"
#include "zenk/cli_args/command_payload.hpp"
#include "zenk/cli_args/queue.hpp"
#include "zenk/core/command_parser/parsed_commands.hpp"

// The tables spell out only the fields a case sets; the rest keep their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zenk::cli_args::testing {

inline std::expected<Command, ArgError> translate(std::string name, const Words& words = {}) {
    core::command_parser::ParsedCommand command;
    command.name = std::move(name);
    for (const auto& w : words) command.args.push_back(core::command_parser::CommandArgument::text(w));
    return queue::command_from_parsed(std::move(command));
}

// The payload of `name` with `words`, which must translate to kind K. The
// command text of the commands the server runs as text is left out (it has
// tests of its own).
template <CommandKind K>
CommandPayload<K> payload(const std::string& name, const Words& words) {
    const auto command = translate(name, words);
    if (!command) {
        ADD_FAILURE() << name << ": unexpected error: " << command.error().rendered();
        return {};
    }
    const auto* args = command->get_if<K>();
    if (!args) {
        ADD_FAILURE() << name << ": translated to " << command->kind();
        return {};
    }
    auto copy = *args;
    if constexpr (requires { copy.command_text; }) copy.command_text.clear();
    return copy;
}

// One accepted command line and the record it gives.
template <CommandKind K>
struct Accepted {
    const char* name;
    Words words;
    CommandPayload<K> expected;
};

template <CommandKind K, std::size_t N>
void expect_accepted(const Accepted<K> (&cases)[N]) {
    for (const auto& c : cases) {
        std::string line = c.name;
        for (const auto& w : c.words) line += " [" + w + "]";
        SCOPED_TRACE(line);
        EXPECT_TRUE(payload<K>(c.name, c.words) == c.expected);
    }
}

// One refused command line and the error it gives, rendered in full.
struct Refused {
    const char* name;
    Words words;
    ErrorKind kind;
    std::string rendered;
};

template <std::size_t N>
void expect_refused(const Refused (&cases)[N]) {
    for (const auto& c : cases) {
        std::string line = c.name;
        for (const auto& w : c.words) line += " [" + w + "]";
        SCOPED_TRACE(line);
        expect_error(translate(c.name, c.words), c.kind, c.rendered);
    }
}

inline TargetSpec spec(std::string_view text) { return *parse_target_spec(text); }
inline proto::SessionName session(std::string_view text) { return *proto::SessionName::make(text); }

}  // namespace zenk::cli_args::testing
