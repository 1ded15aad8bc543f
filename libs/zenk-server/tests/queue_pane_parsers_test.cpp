/*
 * Feeds argument words to the queue's pane command parsers and compares the built request, or the
 * refusal's display text, with a table row. Most tests go through one fixture, whose store and
 * context supply the default pane when no target is given; rows run in order against that same
 * context, so a change to it affects the later tables of that test. Targets such as `a:2.1` name
 * sessions the store does not hold and are still accepted, so these rows check how words become a
 * request and not whether the pane exists. The split-window tests also check what the parser
 * returns beside the request: a size and a pane to select again.
 */
#include "queue/pane_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;

// One accepted command line. `why` is printed when the row fails, as the words themselves are not.
struct PaneRequestCase {
    const char* why;
    std::vector<std::string> words;
    Request expected;
};

// One refused command line; `error` is the full display text, prefix included, so a changed
// wording fails the row.
struct PaneErrorCase {
    const char* why;
    std::vector<std::string> words;
    std::string error;
};

// Adds table runners to the shared store and context. GoogleTest builds a new fixture object for
// every test, so a context changed in one test does not reach the next.
class QueuePaneParsers : public QueueParserFixture {
protected:
    using Parser = proto::Result<Request> (*)(CommandTokens, const core::SessionStore&,
                                              const core::target_find::TargetFindContext&);

    // Parses each row with the fixture's store and context as they are at the time of the call.
    // The ASSERT guards the dereference below it, but it leaves only this helper: the remaining
    // rows are skipped while the calling test goes on.
    void expect_requests(Parser parser, const std::vector<PaneRequestCase>& cases) {
        for (const auto& c : cases) {
            auto result = parser(CommandTokens(c.words), sessions, context);
            ASSERT_TRUE(result) << c.why << ": " << result.error();
            EXPECT_EQ(*result, c.expected) << c.why << ": got " << proto::variant_name(result->kind());
        }
    }
    // A row that parses by mistake needs no guard here: `error_text` turns a success into a
    // "<parsed ...>" marker, which matches no expected error, so the row fails and the loop
    // continues.
    void expect_errors(Parser parser, const std::vector<PaneErrorCase>& cases) {
        for (const auto& c : cases) {
            EXPECT_EQ(error_text(parser(CommandTokens(c.words), sessions, context)), c.error) << c.why;
        }
    }
};

// Builds the expected request on the fixed pane s:1.0, so every accepted row has to pass `-t
// s:1.0`.
proto::PipePaneRequest pipe(bool in, bool out, bool once, std::optional<std::string> command) {
    return {pane("s", 1, 0), in, out, once, std::move(command)};
}

// A plain TEST: this parser takes the words alone, without a store or context, so there is no
// current pane for it to fall back on.
TEST(QueuePipePaneParser, BuildsTheShellCommandAndTheDirections) {
    // The command text depends on how many words are left after the flags. `cat -n` is two words
    // and becomes `'cat' '-n'`, each quoted, while the single word `cat >> log` is kept unquoted
    // so that its redirection still means something to a shell. Output is the default direction:
    // `-I` alone gives in without out, and `-O` has to be added to keep both.
    const std::vector<PaneRequestCase> cases = {
        {"no command words close the pipe", {"-t", "s:1.0"}, Request::from(pipe(false, true, false, std::nullopt))},
        {"several words are quoted one by one", {"-t", "s:1.0", "cat", "-n"},
         Request::from(pipe(false, true, false, "'cat' '-n'"))},
        {"one word is the whole command", {"-o", "-t", "s:1.0", "cat >> log"},
         Request::from(pipe(false, true, true, "cat >> log"))},
        {"-I alone turns the output off", {"-I", "-t", "s:1.0", "cmd"}, Request::from(pipe(true, false, false, "cmd"))},
        {"-I with -O keeps both", {"-I", "-O", "-t", "s:1.0", "cmd"}, Request::from(pipe(true, true, false, "cmd"))},
        {"an unknown short word starts the command", {"-t", "s:1.0", "-x", "y"},
         Request::from(pipe(false, true, false, "'-x' 'y'"))},
        {"-- ends the flags", {"-t", "s:1.0", "--", "-o"}, Request::from(pipe(false, true, false, "-o"))},
    };
    // The loop is written out because this parser's signature does not fit the fixture's `Parser`
    // pointer type.
    for (const auto& c : cases) {
        auto result = parse_pipe_pane(CommandTokens(c.words));
        ASSERT_TRUE(result) << c.why << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.why;
    }
    // The two refusals differ: no `-t` at all, against a `-t` that is the last word and so has no
    // value.
    EXPECT_EQ(error_text(parse_pipe_pane(words({"-o", "cat >> log"}))), server_error("pipe-pane requires -t target"));
    EXPECT_EQ(error_text(parse_pipe_pane(words({"-t"}))), server_error("missing -t target"));
}

TEST_F(QueuePaneParsers, SwapPaneTakesASourceOrADirection) {
    using D = proto::SwapPaneDirection;
    // With a direction, source and target are the same pane and the direction tells the neighbour:
    // `-D` alone gives work:1.0 twice with Down. With `-s` the direction stays empty. The two
    // trailing booleans are set by the row with `-d` and `-Z` and are false elsewhere.
    expect_requests(parse_swap_pane, {
        {"-D swaps the target with the next pane", {"-D"},
         Request::from(proto::SwapPaneRequest{pane("work", 1, 0), pane("work", 1, 0), D::Down, false, false})},
        {"-s names the source; -t the target", {"-s", "a:2.1", "-t", "b:3.0", "-d", "-Z"},
         Request::from(proto::SwapPaneRequest{pane("a", 2, 1), pane("b", 3, 0), std::nullopt, true, true})},
        {"a session target means its first pane", {"-U", "-t", "b"},
         Request::from(proto::SwapPaneRequest{pane("b", 0, 0), pane("b", 0, 0), D::Up, false, false})},
    });
    // The row with no words is refused only because nothing is marked yet, so this table has to
    // run before the mark is set below.
    expect_errors(parse_swap_pane, {
        {"two directions", {"-D", "-U"}, server_error("swap-pane accepts only one of -D or -U")},
        {"a direction with a source", {"-D", "-s", "a:1.0"}, server_error("swap-pane -D/-U does not accept -s")},
        {"neither", {}, server_error("swap-pane requires -s source-pane unless -D/-U is used")},
        {"a word after --", {"-D", "--", "x"}, server_error("unexpected argument 'x' for swap-pane")},
        {"an unknown flag", {"-x"}, server_error("unexpected argument '-x' for swap-pane")},
    });
    // With a pane marked, a plain swap-pane takes it as the source: the pane
    // menu's "Swap Marked".
    context.marked = proto::Target{pane("a", 2, 1)};
    expect_requests(parse_swap_pane, {
        {"the marked pane is the source", {"-t", "b:3.0"},
         Request::from(proto::SwapPaneRequest{pane("a", 2, 1), pane("b", 3, 0), std::nullopt, false, false})},
    });
}

TEST_F(QueuePaneParsers, BreakPaneBuildsItsRequest) {
    // Each field holds a value that differs from the default, so a flag stored in the wrong place
    // shows up. The false among the booleans belongs to `-b`, which cannot be given together with
    // `-a`.
    proto::BreakPaneRequest full{pane("a", 2, 1), window("work", 4), "logs", true, true, false, true, "#{pane_id}"};
    // What an empty command line makes: the context's current pane as the source and everything
    // else unset. The row with a repeated `-a` starts from a copy of it.
    proto::BreakPaneRequest plain{pane("work", 1, 0), std::nullopt, std::nullopt, false, false, false, false,
                                  std::nullopt};
    expect_requests(parse_break_pane, {
        {"every flag", {"-s", "a:2.1", "-t", "work:4", "-n", "logs", "-d", "-a", "-P", "-F", "#{pane_id}"},
         Request::from(full)},
        {"the current pane by default", {}, Request::from(plain)},
        {"-a twice is still after", {"-a", "-a", "--"}, Request::from([&] {
             // Copies `plain` and changes one field, so the row states that a second `-a` and a
             // closing `--` add nothing else.
             auto r = plain;
             r.after = true;
             return r;
         }())},
    });
    expect_errors(parse_break_pane, {
        {"-a and -b", {"-a", "-b"}, server_error("break-pane accepts only one of -a or -b")},
        {"-t must name a window", {"-t", "work"}, server_error("break-pane target must match 'session:window'")},
        {"missing name", {"-n"}, server_error("missing -n name")},
        {"stray word", {"extra"}, server_error("unexpected argument 'extra' for break-pane")},
    });
    // Naming a source does not replace the missing context: with no sessions and no current target
    // the command is still refused.
    EXPECT_EQ(error_text(parse_break_pane(words({"-s", "a:1.0"}), empty_sessions, empty_context)),
              server_error("break-pane requires -t target"));
}

TEST_F(QueuePaneParsers, SelectPaneChoosesItsRequest) {
    using D = proto::PaneDirection;
    // Three request types come out of one command. A direction gives the adjacent request, `-m` or
    // `-M` the mark request, and anything else the plain one. `-L -U` is no conflict here, unlike
    // `-D -U` for swap-pane: the last one, Up, is kept. A title may go with a mark but not with a
    // direction.
    expect_requests(parse_select_pane, {
        {"the current pane", {}, Request::from(proto::SelectPaneRequest{pane("work", 1, 0), std::nullopt})},
        {"a title", {"-t", "a:1.2", "-T", "build"}, Request::from(proto::SelectPaneRequest{pane("a", 1, 2), "build"})},
        {"the later direction wins", {"-L", "-U"},
         Request::from(proto::SelectPaneAdjacentRequest{pane("work", 1, 0), D::Up})},
        {"-m marks", {"-m"}, Request::from(proto::SelectPaneMarkRequest{pane("work", 1, 0), false, std::nullopt})},
        {"-M clears the mark, with a title", {"-M", "-T", "x"},
         Request::from(proto::SelectPaneMarkRequest{pane("work", 1, 0), true, "x"})},
    });
    // In the last row `--` has ended the flags, so `-t` is reported as a stray word and not as a
    // flag lacking its value.
    expect_errors(parse_select_pane, {
        {"-m with -M", {"-m", "-M"}, server_error("select-pane flags -m and -M cannot be used together")},
        {"a direction with -T", {"-L", "-T", "x"},
         server_error("select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T")},
        {"a word after --", {"--", "-t", "x"}, server_error("unexpected argument '-t' for select-pane")},
    });
    // With -t, select-pane needs no current pane at all.
    auto given = parse_select_pane(words({"-t", "a:0.0"}), empty_sessions, empty_context);
    ASSERT_TRUE(given) << given.error();
    // The counterpart of the parse above: the same empty store and context, but without `-t` there
    // is nothing to take the pane from.
    EXPECT_EQ(error_text(parse_select_pane(words({}), empty_sessions, empty_context)),
              server_error("select-pane requires -t target"));
}

TEST_F(QueuePaneParsers, KillPane) {
    // This parser also takes the command's name, which it puts into its error texts, so it does
    // not fit the table runners and gets this wrapper instead.
    auto kill = [this](std::vector<std::string> list) {
        return parse_pane_request(CommandTokens(std::move(list)), "kill-pane", sessions, context);
    };
    // The boolean is `-a`: false here on the default pane, true in the next check, where `-t`
    // replaces the default.
    EXPECT_EQ(*kill({}), Request::from(proto::KillPaneRequest{pane("work", 1, 0), false}));
    EXPECT_EQ(*kill({"-a", "-t", "a:1.1"}), Request::from(proto::KillPaneRequest{pane("a", 1, 1), true}));
    EXPECT_EQ(error_text(kill({"extra"})), server_error("unexpected argument 'extra' for kill-pane"));
    EXPECT_EQ(error_text(kill({"-t"})), server_error("missing -t target"));
    EXPECT_EQ(error_text(parse_pane_request(words({}), "kill-pane", empty_sessions, empty_context)),
              server_error("kill-pane requires -t target"));
}

TEST_F(QueuePaneParsers, RespawnPaneKeepsItsCommandWords) {
    // Shared by two rows, one with `--` before `ls` and one without. Both must give the same
    // words, since `ls` itself ends the flags and `-l` is then part of the command.
    proto::RespawnPaneRequest with_command{pane("work", 1, 0), true, std::nullopt, std::nullopt,
                                           proto::TextList{"ls", "-l"}, std::nullopt};
    // `-k` is absent, so the boolean is false. The two `-e` values are kept in the order given,
    // A=1 before B=2, and no command words means an empty optional, not an empty list.
    proto::RespawnPaneRequest with_flags{pane("a", 2, 0), false, std::filesystem::path("/tmp"),
                                         proto::TextList{"A=1", "B=2"}, std::nullopt, std::nullopt};
    expect_requests(parse_respawn_pane, {
        {"-- keeps a word that looks like a flag", {"-k", "--", "ls", "-l"}, Request::from(with_command)},
        {"environment accumulates in order", {"-c", "/tmp", "-e", "A=1", "-e", "B=2", "-t", "a:2.0"},
         Request::from(with_flags)},
        {"a long word starts the command", {"-k", "ls", "-l"}, Request::from(with_command)},
    });
    expect_errors(parse_respawn_pane, {{"missing environment", {"-e"}, server_error("missing -e environment")}});
}

// The request of a queued split-window, for the request tables.
proto::Result<Request> split_request(CommandTokens tokens, const core::SessionStore& sessions,
                                     const core::target_find::TargetFindContext& context) {
    // The parser returns a request together with a size and a pane to reselect. Only the request
    // is passed on, so that this function fits the fixture's `Parser` type; the other two have
    // their own test below.
    auto split = parse_split_window(std::move(tokens), sessions, context);
    if (!split) return std::unexpected(std::move(split).error());
    return std::move(split->request);
}

TEST_F(QueuePaneParsers, SplitWindowChoosesThePlainOrExtendedRequest) {
    using D = proto::SplitDirection;
    // The extended request is expected as soon as there is a command or a start directory. `-b`
    // and `-e` alone stay with the plain request, which has room for both.
    proto::SplitWindowExtRequest with_command;
    with_command.target = {pane("work", 1, 0)};
    with_command.direction = D::Vertical;
    with_command.command = proto::TextList{"top"};
    proto::SplitWindowExtRequest with_directory;
    with_directory.target = {pane("work", 1, 0)};
    with_directory.direction = D::Horizontal;
    // The format text is expected unexpanded: parsing must not replace it with a path.
    with_directory.start_directory = "#{pane_current_path}";
    expect_requests(split_request, {
        {"a start directory, kept as a format", {"-h", "-c", "#{pane_current_path}"}, Request::from(with_directory)},
        {"-b without a command", {"-b"},
         Request::from(proto::SplitWindowRequest{{pane("work", 1, 0)}, D::Vertical, true, std::nullopt})},
        {"a command word", {"-v", "top"}, Request::from(with_command)},
        {"a session target, -h and environment", {"-h", "-t", "other", "-e", "A=1"},
         Request::from(proto::SplitWindowRequest{{sname("other")}, D::Horizontal, false, proto::TextList{"A=1"}})},
        {"a pane target", {"-t", "work:1.0"},
         Request::from(proto::SplitWindowRequest{{pane("work", 1, 0)}, D::Vertical, false, std::nullopt})},
    });
    // A flag-like word is refused here, whereas pipe-pane takes `-x` as the start of its command.
    // Repeating `-h` gives the same error as mixing `-h` with `-v`, so the check counts the flags
    // and does not compare them.
    expect_errors(split_request, {
        {"-p, which split-window does not take, is no program", {"-h", "-p", "30"},
         server_error("unexpected argument '-p' for split-window")},
        {"-l without a number", {"-l", "x"},
         server_error("split-window -l expects an unsigned 32-bit integer: invalid digit found in string")},
        {"-h twice", {"-h", "-h"}, server_error("split-window accepts only one of -h or -v")},
        {"-h and -v", {"-v", "-h"}, server_error("split-window accepts only one of -h or -v")},
        {"a window target", {"-t", "work:1"},
         server_error("invalid split-window target 'work:1': split-window requires a session or pane target")},
    });
}

// -l and -d are carried out after the split: the size in cells of the
// window's side, the pane to select again by id.
TEST_F(QueuePaneParsers, SplitWindowKeepsItsSizeAndThePaneToSelectAgain) {
    using Adjustment = proto::ResizePaneAdjustment;
    // The id is read from the store because the store assigns it; the expected reselect target is
    // built from it.
    const auto id = sessions.session(sname("work"))->window_at(1)->active()->id;
    struct Case {
        const char* why;
        std::vector<std::string> words;
        std::optional<Adjustment> size;
        bool reselect;
    };
    // Percentages are taken from the 80x24 window of the fixture. 25% with `-h` is 80 * 25 / 100 =
    // 20 columns; 1% without it is 0.24 of a row, raised to 1. A plain 0 is raised to 1 as well.
    // `-dh` shows both flags sharing a word.
    const std::vector<Case> cases = {
        {"neither", {}, std::nullopt, false},
        {"cells beside (-h): a width", {"-h", "-l", "30"}, Adjustment{Adjustment::AbsoluteWidth{30}}, false},
        {"cells below: a height", {"-l", "5", "top"}, Adjustment{Adjustment::AbsoluteHeight{5}}, false},
        {"a percentage of the window's width", {"-dh", "-l", "25%"}, Adjustment{Adjustment::AbsoluteWidth{20}},
         true},
        {"a percentage of its height, at least one row", {"-l", "1%"}, Adjustment{Adjustment::AbsoluteHeight{1}},
         false},
        {"no pane has no rows", {"-l", "0"}, Adjustment{Adjustment::AbsoluteHeight{1}}, false},
        {"-d with a session target", {"-d", "-t", "work"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto split = parse_split_window(CommandTokens(c.words), sessions, context);
        ASSERT_TRUE(split) << c.why << ": " << split.error();
        EXPECT_EQ(split->size, c.size) << c.why;
        // Both `-d` rows mean the same pane, one by default and one through the session `work`, so
        // a single id serves for them. Without `-d` nothing may be reselected.
        const std::optional<proto::PaneTargetRef> reselect =
            c.reselect ? std::optional(proto::PaneTargetRef{proto::PaneTargetRef::Id{sname("work"), id}}) : std::nullopt;
        EXPECT_EQ(split->reselect, reselect) << c.why;
    }
}

}  // namespace
}  // namespace zenk::server::queue
