/*
 * Checks the parsers for link-window, swap-window, unlink-window and move-window against tables of
 * word lists. The first three see nothing but their tokens, so they can share one function pointer
 * type and one pair of tables. The move-window parser also receives sessions and a context, from
 * which it fills in a window or session that the words leave out, so its tests run on a fixture.
 * Accepted lists are compared as whole requests, refused ones by their error text.
 */
#include "queue/window_link_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;

// A refused move-window list. It has no parser member, since the test runs every row through the
// same lambda.
struct MoveWindowErrorCase {
    const char* why;
    std::vector<std::string> words;
    // Holds the message without the server prefix; the loop passes it through server_error before
    // comparing.
    std::string error;
};

// Covers accepted lists first, then refused ones, through the same three parsers.
TEST(QueueWindowLinkParsers, LinkSwapAndUnlinkNeedTheirTargets) {
    using Parser = proto::Result<Request> (*)(CommandTokens);
    // In LinkWindowRequest the first bool follows -a and the second -b, while -k and -d set the
    // last two. Repeating -a changes nothing, and a trailing -- is accepted by link-window and
    // swap-window.
    const std::vector<std::tuple<const char*, Parser, std::vector<std::string>, Request>> cases = {
        {"link-window: -a twice is still after", parse_link_window, {"-a", "-a", "-s", "a:1", "-t", "b:2"},
         Request::from(proto::LinkWindowRequest{window("a", 1), window("b", 2), true, false, false, false})},
        {"link-window: -b -k -d", parse_link_window, {"-b", "-k", "-d", "-s", "a:1", "-t", "b:2", "--"},
         Request::from(proto::LinkWindowRequest{window("a", 1), window("b", 2), false, true, true, true})},
        {"swap-window: a trailing --", parse_swap_window, {"-s", "a:1", "-t", "a:2", "--"},
         Request::from(proto::SwapWindowRequest{window("a", 1), window("a", 2), false})},
        {"swap-window -d", parse_swap_window, {"-d", "-s", "a:1", "-t", "a:2"},
         Request::from(proto::SwapWindowRequest{window("a", 1), window("a", 2), true})},
        {"unlink-window -k", parse_unlink_window, {"-k", "-t", "a:1"},
         Request::from(proto::UnlinkWindowRequest{window("a", 1), true})},
    };
    for (const auto& [why, parser, list, expected] : cases) {
        auto result = parser(CommandTokens(list));
        // A refusal ends the test here, before *result would be read without a value.
        ASSERT_TRUE(result) << why << ": " << result.error();
        EXPECT_EQ(*result, expected) << why;
    }

    // The rows also fix which error comes first. With no words at all, link-window names -s and
    // not -t; with "-s a" it complains about the form of the target before it misses -t. After --
    // swap-window treats "-t" as a stray word, whereas unlink-window does not know -- and reports
    // it as a flag.
    const std::vector<std::tuple<const char*, Parser, std::vector<std::string>, std::string>> errors = {
        {"-a then -b", parse_link_window, {"-a", "-b", "-s", "a:1", "-t", "b:2"},
         "link-window accepts only one of -a or -b"},
        {"-b then -a", parse_link_window, {"-b", "-a"}, "link-window accepts only one of -a or -b"},
        {"-s is checked before -t", parse_link_window, {}, "link-window requires -s target"},
        {"link-window without -s", parse_link_window, {"-t", "b:2"}, "link-window requires -s target"},
        {"link-window without -t", parse_link_window, {"-s", "a:1"}, "link-window requires -t target"},
        {"link-window: a session is no window", parse_link_window, {"-s", "a"},
         "link-window target must match 'session:window'"},
        {"swap-window: a word after --", parse_swap_window, {"-s", "a:1", "--", "-t", "a:2"},
         "unexpected argument '-t' for swap-window"},
        {"swap-window without -s", parse_swap_window, {"-t", "a:2"}, "swap-window requires -s target"},
        {"swap-window without -t", parse_swap_window, {"-s", "a:2"}, "swap-window requires -t target"},
        {"swap-window: a stray word", parse_swap_window, {"x"}, "unexpected argument 'x' for swap-window"},
        {"unlink-window: an unknown flag", parse_unlink_window, {"-a"}, "unsupported unlink-window flag: -a"},
        {"unlink-window: -- is an unknown flag", parse_unlink_window, {"--"}, "unsupported unlink-window flag: --"},
        {"unlink-window: a stray word", parse_unlink_window, {"x"}, "unexpected argument 'x' for unlink-window"},
        {"unlink-window without -t", parse_unlink_window, {"-k"}, "unlink-window requires -t target"},
        {"unlink-window: -t as the last word", parse_unlink_window, {"-t"}, "missing -t target"},
    };
    for (const auto& [why, parser, list, error] : errors) {
        // The table leaves out the prefix common to these errors, so server_error adds it to the
        // expected text.
        EXPECT_EQ(error_text(parser(CommandTokens(list))), server_error(error)) << why;
    }
}

// Adds nothing to the fixture; the name of its own keeps the move-window tests in a separate
// suite.
class QueueMoveWindowParser : public QueueParserFixture {};

TEST_F(QueueMoveWindowParser, MovesOrRenumbers) {
    // Captures this to reach the fixture's sessions and context, so the cases below only spell out
    // their words.
    auto move = [this](std::vector<std::string> list) {
        return parse_move_window(CommandTokens(std::move(list)), sessions, context);
    };
    using Target = proto::MoveWindowTarget;
    // After source and destination the three bools stand for -r, -k and -d in that order, here
    // false, true, true.
    EXPECT_EQ(*move({"-s", "a:1", "-t", "b:2", "-k", "-d"}),
              Request::from(proto::MoveWindowRequest{window("a", 1), Target{window("b", 2)}, false, true, true}));
    // Without -s the current window moves (C-b . and its prompt).
    EXPECT_EQ(*move({"-t", "b:1"}),
              Request::from(proto::MoveWindowRequest{window("work", 1), Target{window("b", 1)}, false, false, false}));
    // With -r there is no source, and the destination holds a session instead of a window. Without
    // -t that is the current session, "work".
    EXPECT_EQ(*move({"-r"}), Request::from(proto::MoveWindowRequest{std::nullopt, Target{sname("work")}, true, false,
                                                                    false}));
    // An explicit -t replaces the current session, and -d may be combined with -r while -k may
    // not.
    EXPECT_EQ(*move({"-r", "-d", "-t", "b"}),
              Request::from(proto::MoveWindowRequest{std::nullopt, Target{sname("b")}, true, false, true}));

    // The -r rows show the order of checks: "-r -s a:1 -k" breaks two rules and is refused for -s.
    const std::vector<MoveWindowErrorCase> errors = {
        {"a session destination without -r", {"-s", "a:1", "-t", "b"},
         "move-window requires -s source-window and -t destination-window targets"},
        {"-r with a window", {"-r", "-t", "b:1"}, "move-window -r requires a session target"},
        {"-r checks -s first", {"-r", "-s", "a:1", "-k"}, "move-window -r does not accept -s"},
        {"-r with -k", {"-r", "-k"}, "move-window -r does not accept -k"},
        {"a pane destination", {"-t", "b:1.0"},
         "invalid move-window target 'b:1.0': move-window target must match 'session' or 'session:window'"},
        {"a word after --", {"--", "-r"}, "unexpected argument '-r' for move-window"},
    };
    for (const auto& c : errors) EXPECT_EQ(error_text(move(c.words)), server_error(c.error)) << c.why;
    // With no sessions there is no current one to renumber, so -r alone now has to ask for -t.
    EXPECT_EQ(error_text(parse_move_window(words({"-r"}), empty_sessions, empty_context)),
              server_error("move-window requires -t target"));
    // Here the destination is given but no current window can stand in for -s, so the message asks
    // for both targets.
    EXPECT_EQ(error_text(parse_move_window(words({"-t", "b:1"}), empty_sessions, empty_context)),
              server_error("move-window requires -s source-window and -t destination-window targets"));
}

}  // namespace
}  // namespace zenk::server::queue
