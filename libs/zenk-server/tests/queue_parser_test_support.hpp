// Shared pieces of the queued-command parser tests: words in, a request or
// an error text out, against a store with one session "work" whose current
// window is 1 (one pane, 0).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/command_tokens.hpp"

#include "session_names.hpp"

namespace zenk::server::queue::parser_testing {

inline CommandTokens words(std::initializer_list<std::string_view> list) {
    std::vector<std::string> copy;
    for (const auto word : list) copy.emplace_back(word);
    return CommandTokens(std::move(copy));
}

using session_names::sname;
inline proto::WindowTarget window(std::string_view session, std::uint32_t index) { return {sname(session), index}; }
inline proto::PaneTarget pane(std::string_view session, std::uint32_t window_index, std::uint32_t index) {
    return {sname(session), window_index, index};
}

// A parser that needs no session store: words in, a request out.
using TokenParser = proto::Result<proto::Request> (*)(CommandTokens);

// A table row for such parsers: the words that make `expected`, or the
// words that are refused with `error`.
struct RequestCase {
    const char* why;
    TokenParser parser;
    std::vector<std::string> words;
    proto::Request expected;
};
struct ErrorCase {
    const char* why;
    TokenParser parser;
    std::vector<std::string> words;
    std::string error;
};

// "server error: " and the text, as a refusal of the parsers displays.
inline std::string server_error(std::string_view text) { return "server error: " + std::string(text); }

// The error's display text, or a marker when the parse succeeded.
inline std::string error_text(const proto::Result<proto::Request>& result) {
    if (result) return "<parsed " + std::string(proto::variant_name(result->kind())) + ">";
    return result.error().message();
}

// A store with session "work" (windows from 1) and a context whose current
// target is its pane work:1.0; `empty` has neither.
struct QueueParserFixture : ::testing::Test {
    QueueParserFixture() {
        EXPECT_TRUE(sessions.create_session_with_base_index(sname("work"), TerminalSize{80, 24}, 1));
        context.current = proto::Target{pane("work", 1, 0)};
    }

    core::SessionStore sessions;
    core::target_find::TargetFindContext context;
    core::SessionStore empty_sessions;
    core::target_find::TargetFindContext empty_context;
};

}  // namespace zenk::server::queue::parser_testing
