/*
 * Feeds word lists to parse_wait_for and checks that each gives the whole expected request or the
 * exact error text. The words become CommandTokens, the case's parser reads them, and the result
 * is compared with the table's entry. Together the rows fix the order of words: an optional mode
 * flag, then one channel word, then nothing more.
 */
#include "queue/wait_for_parser.hpp"

#include <gtest/gtest.h>

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;

// Takes the mode explicitly, so a case without a flag still has to state that it expects Wait.
proto::Request waiting(std::string channel, proto::WaitForMode mode) {
    proto::WaitForRequest request;
    request.channel = std::move(channel);
    request.mode = mode;
    return proto::Request::from(std::move(request));
}

TEST(QueueWaitForParser, ReadsOneModeFlagBeforeTheChannel) {
    using M = proto::WaitForMode;
    // A dash word other than the three flags and -- ends the flags: "-S -chan" gives mode Signal
    // and channel "-chan".
    const RequestCase cases[] = {
        {"plain wait", parse_wait_for, {"ch"}, waiting("ch", M::Wait)},
        {"signal", parse_wait_for, {"-S", "ch"}, waiting("ch", M::Signal)},
        {"lock", parse_wait_for, {"-L", "ch"}, waiting("ch", M::Lock)},
        {"unlock", parse_wait_for, {"-U", "ch"}, waiting("ch", M::Unlock)},
        {"-- makes a flag the channel", parse_wait_for, {"--", "-S"}, waiting("-S", M::Wait)},
        {"an unknown dash word is the channel", parse_wait_for, {"-x"}, waiting("-x", M::Wait)},
        {"a long dash word too", parse_wait_for, {"-S", "-chan"}, waiting("-chan", M::Signal)},
        {"the empty word is a channel (refused later)", parse_wait_for, {""}, waiting("", M::Wait)},
    };
    for (const auto& c : cases) {
        auto parsed = c.parser(CommandTokens(c.words));
        // Ends the test on a refusal, because *parsed on the next line needs a value.
        ASSERT_TRUE(parsed) << c.why << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.why;
    }
}

TEST(QueueWaitForParser, RefusesASecondModeAStrayWordAndNoChannel) {
    // Repeating a flag counts as a second mode, and a lone -L fails on the channel, not on the
    // flag.
    const ErrorCase cases[] = {
        {"two modes", parse_wait_for, {"-S", "-L", "ch"}, server_error("wait-for accepts only one of -S, -L, or -U")},
        {"the same mode twice", parse_wait_for, {"-U", "-U", "ch"},
         server_error("wait-for accepts only one of -S, -L, or -U")},
        {"a flag after the channel", parse_wait_for, {"ch", "-S"}, server_error("unexpected argument '-S' for wait-for")},
        {"no channel", parse_wait_for, {}, server_error("missing wait-for channel")},
        {"a flag and no channel", parse_wait_for, {"-L"}, server_error("missing wait-for channel")},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.parser(CommandTokens(c.words))), c.error) << c.why;
}

}  // namespace
}  // namespace zenk::server::queue
