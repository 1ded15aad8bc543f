/*
 * Checks the parsers for kill-window, rename-window, rotate-window, respawn-window and
 * resize-window, and the builder that several plain window commands share. Most of them take the
 * fixture's sessions and context besides their tokens, and use these for the window when -t is
 * absent; in these tests that is window 1 of session "work". The fixture's two helpers run a table
 * of cases and compare whole requests or whole error texts. Separate calls with an empty store and
 * context show what happens when there is no current window.
 */
#include "queue/window_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
using WindowAdjustment = proto::ResizeWindowAdjustment;

// Its nested case types have the same names as those in parser_testing and hide them inside these
// tests, because the parsers here need two more arguments.
class QueueWindowParsers : public QueueParserFixture {
protected:
    using Parser = proto::Result<Request> (*)(CommandTokens, const core::SessionStore&,
                                              const core::target_find::TargetFindContext&);
    // An accepted list; the parser is stored per row, so one table can mix several commands.
    struct RequestCase {
        const char* why;
        Parser parser;
        std::vector<std::string> words;
        Request expected;
    };
    // A refused list, to be matched on its complete error text.
    struct ErrorCase {
        const char* why;
        Parser parser;
        std::vector<std::string> words;
        // Already complete with the server prefix, since expect_errors compares it as it stands.
        std::string error;
    };

    // The ASSERT inside returns from this helper only: after a refusal the remaining rows are
    // skipped, but the calling test goes on.
    void expect_requests(const std::vector<RequestCase>& cases) {
        for (const auto& c : cases) {
            auto result = c.parser(CommandTokens(c.words), sessions, context);
            ASSERT_TRUE(result) << c.why << ": " << result.error();
            EXPECT_EQ(*result, c.expected) << c.why;
        }
    }
    // Uses only EXPECT, so a wrong text in one row does not keep the later rows from being
    // checked.
    void expect_errors(const std::vector<ErrorCase>& cases) {
        for (const auto& c : cases) {
            EXPECT_EQ(error_text(c.parser(CommandTokens(c.words), sessions, context)), c.error) << c.why;
        }
    }
};

// Builds the expected request for window s:1. The adjustment comes first among the parameters so
// that the many cases without a size can leave out the rest, but it is the last field of the
// request.
proto::ResizeWindowRequest window_resized(std::optional<WindowAdjustment> adjustment,
                                          std::optional<std::uint16_t> width = {},
                                          std::optional<std::uint16_t> height = {}) {
    // The braces fill the fields by position: target, width, height, adjustment. Width and height
    // have the same type, so swapping them would still compile.
    return {window("s", 1), width, height, adjustment};
}

// Leaves the environment and the start directory unset, the third and fifth fields; the case that
// uses them builds its request by hand.
proto::RespawnWindowRequest respawned(proto::WindowTarget target, bool kill, std::optional<proto::TextList> command) {
    return {std::move(target), kill, std::nullopt, std::move(command), std::nullopt};
}

// Shows defaults, repeated flags and the point at which each parser stops reading flags.
TEST_F(QueueWindowParsers, BuildTheirRequests) {
    using R = proto::RotateWindowDirection;
    // The expected result of the last row: "A=1" and "B" keep their order and their form, even
    // though "B" has no equals sign, and no command is set.
    proto::RespawnWindowRequest every_flag{window("s", 2), false, proto::TextList{"A=1", "B"}, std::nullopt, "/srv"};
    // A later -t replaces an earlier one, so s:2 wins over s:1. For respawn-window the first word
    // that is no flag begins the command, and everything after it belongs to the command: in "top
    // -d" the -d is an argument, and even an empty word turns the following -k into one.
    expect_requests({
        {"kill-window: the current window", parse_kill_window, {}, Request::from(proto::KillWindowRequest{window("work", 1), false})},
        {"kill-window: the last -t wins", parse_kill_window, {"-t", "s:1", "-a", "-t", "s:2"},
         Request::from(proto::KillWindowRequest{window("s", 2), true})},
        {"rename-window: a two-byte word is a name", parse_rename_window, {"-x"},
         Request::from(proto::RenameWindowRequest{window("work", 1), "-x"})},
        {"rename-window: -- makes -t the name", parse_rename_window, {"--", "-t"},
         Request::from(proto::RenameWindowRequest{window("work", 1), "-t"})},
        {"rename-window with a target", parse_rename_window, {"-t", "s:3", "logs"},
         Request::from(proto::RenameWindowRequest{window("s", 3), "logs"})},
        {"rotate-window starts upwards", parse_rotate_window, {},
         Request::from(proto::RotateWindowRequest{window("work", 1), R::Up, false})},
        {"rotate-window -D -Z", parse_rotate_window, {"-D", "-Z", "-t", "s:1", "--"},
         Request::from(proto::RotateWindowRequest{window("s", 1), R::Down, true})},
        {"respawn-window: the command follows the flags", parse_respawn_window, {"-k", "-t", "s:1", "top", "-d"},
         Request::from(respawned(window("s", 1), true, proto::TextList{"top", "-d"}))},
        {"respawn-window: -- makes -k a command", parse_respawn_window, {"--", "-k"},
         Request::from(respawned(window("work", 1), false, proto::TextList{"-k"}))},
        {"respawn-window: an empty word starts the command", parse_respawn_window, {"", "-k"},
         Request::from(respawned(window("work", 1), false, proto::TextList{"", "-k"}))},
        {"respawn-window: environment kept as given", parse_respawn_window,
         {"-e", "A=1", "-c", "/srv", "-e", "B", "-t", "s:2"}, Request::from(every_flag)},
    });
}

// The same word can fail differently by command: -- is an unknown flag to kill-window but ends the
// flags for rename-window, which then misses its name.
TEST_F(QueueWindowParsers, RefuseWhatTheyDoNotTake) {
    // kill-window takes neither a session nor a pane as target and gives one message for both. For
    // rotate-window even the same direction twice is refused, although Up is the default anyway.
    expect_errors({
        {"kill-window: -- is an unknown flag", parse_kill_window, {"--"}, server_error("unsupported kill-window flag: --")},
        {"kill-window: a stray word", parse_kill_window, {"foo"}, server_error("unexpected argument 'foo' for kill-window")},
        {"kill-window: a session target", parse_kill_window, {"-t", "s"},
         server_error("kill-window target must match 'session:window'")},
        {"kill-window: a pane target", parse_kill_window, {"-t", "s:1.0"},
         server_error("kill-window target must match 'session:window'")},
        {"rename-window: a word after the name", parse_rename_window, {"a", "b"},
         server_error("unexpected argument 'b' for rename-window")},
        {"rename-window: no name", parse_rename_window, {"-t", "s:1"}, server_error("missing rename-window new-name")},
        {"rename-window: nothing after --", parse_rename_window, {"--"}, server_error("missing rename-window new-name")},
        {"rotate-window: -U twice", parse_rotate_window, {"-U", "-U"},
         server_error("rotate-window accepts only one of -D or -U")},
        {"rotate-window: a word after --", parse_rotate_window, {"--", "-D"},
         server_error("unexpected argument '-D' for rotate-window")},
        {"respawn-window: an unknown flag", parse_respawn_window, {"-x"},
         server_error("unexpected argument '-x' for respawn-window")},
        {"respawn-window: a lone - is no command", parse_respawn_window, {"-"},
         server_error("unexpected argument '-' for respawn-window")},
        {"respawn-window: missing directory", parse_respawn_window, {"-c"}, server_error("missing -c start-directory")},
    });
    // No words and no sessions: the fallback used by the first kill-window case is gone, so -t
    // becomes mandatory.
    EXPECT_EQ(error_text(parse_kill_window(words({}), empty_sessions, empty_context)),
              server_error("kill-window requires -t target"));
    // An explicit target is enough with an empty store, so the parser does not check that session
    // "s" exists.
    auto given = parse_kill_window(words({"-t", "s:1"}), empty_sessions, empty_context);
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(*given, Request::from(proto::KillWindowRequest{window("s", 1), false}));
}

// Needs no fixture, because parse_resize_window takes tokens alone and therefore has no current
// window to fall back on.
TEST(QueueResizeWindowParser, PairsADirectionWithItsAmount) {
    // A direction without a number counts as 1, and the last direction wins: "-U -R 2" gives Right
    // 2. A number without a direction is accepted but leaves the adjustment empty. Sizes may carry
    // a plus sign, and 65535 is the largest value that their 16 bits hold.
    const std::vector<std::pair<std::vector<std::string>, proto::ResizeWindowRequest>> cases = {
        {{"-t", "s:1", "-L"}, window_resized(WindowAdjustment{WindowAdjustment::Left{1}})},
        {{"-t", "s:1", "-L", "5"}, window_resized(WindowAdjustment{WindowAdjustment::Left{5}})},
        {{"-t", "s:1", "-U", "-R", "2"}, window_resized(WindowAdjustment{WindowAdjustment::Right{2}})},
        {{"-t", "s:1", "5"}, window_resized(std::nullopt)},
        {{"-t", "s:1", "-x", "+80", "-y", "24", "--"}, window_resized(std::nullopt, 80, 24)},
        {{"-x", "65535", "-D", "-t", "s:1"}, window_resized(WindowAdjustment{WindowAdjustment::Down{1}}, 65535)},
    };
    for (const auto& [list, expected] : cases) {
        auto result = parse_resize_window(CommandTokens(list));
        // Labels the row by its last word, which needs a list that is not empty.
        ASSERT_TRUE(result) << list.back() << ": " << result.error();
        EXPECT_EQ(*result, Request::from(expected)) << list.back();
    }
    // The word after -x is taken as its value whatever it looks like, so "-5" is an invalid width
    // and not an unknown flag, and 70000 fails because it exceeds 65535. An empty height is
    // reported with nothing after the colon. Only one bare number is allowed, and none after --.
    const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
        {{"-t", "s:1", "--", "5"}, "unexpected argument '5' for resize-window"},
        {{"-t", "s:1", "5", "6"}, "unexpected argument '6' for resize-window"},
        {{"-t", "s:1", "-x", "70000"}, "resize-window: invalid width: 70000"},
        {{"-t", "s:1", "-x", "-5"}, "resize-window: invalid width: -5"},
        {{"-t", "s:1", "-y", ""}, "resize-window: invalid height: "},
        {{"-t", "s:1", "x"}, "resize-window: invalid adjustment: x"},
        {{"-L", "5"}, "resize-window requires -t target"},
        {{"-t", "s:1", "-x"}, "missing -x width"},
        {{"-t", "s"}, "resize-window target must match 'session:window'"},
    };
    for (const auto& [list, error] : errors) {
        EXPECT_EQ(error_text(parse_resize_window(CommandTokens(list))), server_error(error));
    }
}

// One function serves these commands, whose only input is a window; the command's name selects the
// request and appears in the errors.
TEST_F(QueueWindowParsers, SharedBuilderServesFourCommands) {
    auto build = [this](std::string_view command, std::vector<std::string> list) {
        // The name is a view, so it must outlive the call; the cases pass literals.
        return parse_window_request(command, CommandTokens(std::move(list)), sessions, context);
    };
    EXPECT_EQ(*build("select-window", {"-t", "s:4"}), Request::from(proto::SelectWindowRequest{window("s", 4)}));
    // Built through the request kind, with the window itself as payload, where its neighbours each
    // have a request type.
    EXPECT_EQ(*build("last-pane", {}), Request::make<proto::RequestKind::LastPane>(window("work", 1)));
    EXPECT_EQ(*build("next-layout", {"--"}), Request::from(proto::NextLayoutRequest{window("work", 1)}));
    EXPECT_EQ(*build("previous-layout", {"-t", "s:2"}), Request::from(proto::PreviousLayoutRequest{window("s", 2)}));
    EXPECT_EQ(error_text(build("select-window", {"-l"})), server_error("unexpected argument '-l' for select-window"));
    EXPECT_EQ(error_text(build("select-window", {"-t", "s"})),
              server_error("select-window target must match 'session:window'"));
    // A name that the builder does not serve is an error of its own; kill-window has a separate
    // parser because it also takes -a.
    EXPECT_EQ(error_text(build("kill-window", {})),
              server_error("unsupported window request parser command: kill-window"));
    // The current window is a fallback here too, so an empty store leaves last-pane without a
    // target.
    EXPECT_EQ(error_text(parse_window_request("last-pane", words({}), empty_sessions, empty_context)),
              server_error("last-pane requires -t target"));
}

}  // namespace
}  // namespace zenk::server::queue
