/*
 * Covers the parsers for capturing, clearing, listing and showing messages. Most of them need only
 * words and are run from two tables, one for requests and one for errors. list-panes is tested
 * apart, since it also needs the session state to turn a session name into a window number. The
 * commands disagree about "--" and about unknown flags, and the tables fix that behaviour for
 * each.
 */
#include "queue/display_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
// The target is always pane 0 of window 1 in "s". The case that passes just "s:1" expects it too,
// so a window target ends up at pane 0.
proto::CapturePaneRequest capture(std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    proto::CapturePaneRequest request;
    request.target = pane("s", 1, 0);
    request.start = start;
    request.end = end;
    return request;
}

// No text and empty text are different: with no words at all the message must be std::nullopt.
proto::DisplayMessageRequest message(std::optional<std::string> text, bool print = false) {
    return {std::nullopt, print, std::move(text)};
}

TEST(QueueDisplayParsers, BuildTheirRequests) {
    auto both_edges = capture(std::nullopt, std::nullopt);
    // A "-" given to -S or -E sets the matching absolute mark and leaves the number unset, so both
    // numbers are std::nullopt here.
    both_edges.print = both_edges.start_is_absolute = both_edges.end_is_absolute = true;
    // The 5 comes from "+5", as a plus sign is accepted. Print stays false because this case has
    // no -p.
    auto every_switch = capture(std::nullopt, 5);
    every_switch.alternate = every_switch.escape_ansi = every_switch.escape_sequences = true;
    every_switch.join_wrapped = every_switch.use_mode_screen = every_switch.preserve_trailing_spaces = true;
    every_switch.do_not_trim_spaces = every_switch.pending_input = every_switch.quiet = true;
    every_switch.buffer_name = "b1";
    // "-S", "-" sets the mark and the following "-S", "5" sets the number without clearing the
    // mark. Both therefore appear in the request.
    auto edge_kept = capture(5, std::nullopt);
    edge_kept.start_is_absolute = true;
    // The words name a window, so the target must hold a window and not one of its panes.
    proto::DisplayMessageRequest targeted{proto::Target{window("work", 2)}, true, "#{pane_id}"};

    // For display-message the first word that is not a known flag begins the text, so "-x", "y"
    // becomes "-x y" instead of an error. A "--" is dropped, and it may also follow -F with
    // nothing after it.
    const std::vector<RequestCase> cases = {
        {"capture-pane: - marks both edges", parse_capture_pane, {"-p", "-S", "-", "-E", "-", "-t", "s:1.0"},
         Request::from(both_edges)},
        {"capture-pane: a value may begin with -", parse_capture_pane, {"-S", "-10", "-t", "s:1.0"},
         Request::from(capture(-10, std::nullopt))},
        {"capture-pane: every switch", parse_capture_pane,
         {"-a", "-e", "-C", "-J", "-M", "-T", "-N", "-P", "-q", "-b", "b1", "-E", "+5", "-t", "s:1.0"},
         Request::from(every_switch)},
        {"capture-pane: a later number keeps an earlier edge", parse_capture_pane, {"-S", "-", "-S", "5", "-t", "s:1"},
         Request::from(edge_kept)},
        {"clear-history", parse_clear_history, {"-H", "-t", "s:1.0"},
         Request::from(proto::ClearHistoryRequest{pane("s", 1, 0), true})},
        {"show-messages", parse_show_messages, {"-J", "-T", "-t", "c1"},
         Request::from(proto::ShowMessagesRequest{true, true, "c1"})},
        {"display-message joins its words", parse_display_message, {"hello", "world"},
         Request::from(message("hello world"))},
        {"display-message: an unknown flag begins the message", parse_display_message, {"-p", "-x", "y"},
         Request::from(message("-x y", true))},
        {"display-message: -- ends the flags", parse_display_message, {"--", "-p"}, Request::from(message("-p"))},
        {"display-message: -F and a trailing --", parse_display_message, {"-F", "#{pane_id}", "--"},
         Request::from(message("#{pane_id}"))},
        {"display-message: a target", parse_display_message, {"-t", "work:2", "-p", "-F", "#{pane_id}"},
         Request::from(targeted)},
        {"display-message: no words, no message", parse_display_message, {}, Request::from(message(std::nullopt))},
        {"list-windows", parse_list_windows, {"-F", "#{window_id}", "-t", "work"},
         Request::from(proto::ListWindowsRequest{sname("work"), "#{window_id}"})},
    };
    for (const auto& c : cases) {
        auto result = c.parser(CommandTokens(c.words));
        // Must come before the comparison, which dereferences the result.
        ASSERT_TRUE(result) << c.why << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.why;
    }
}

TEST(QueueDisplayParsers, RefuseWhatTheyDoNotTake) {
    // Numbers are checked while the flags are read: "-E", "" reports the bad number although -t is
    // missing as well. With -F the format is already the message, so a further word is refused
    // instead of joined. capture-pane has no use for "--" and calls it an unsupported flag. A bad
    // display-message target wraps the target error in a second message that names the command.
    const std::vector<ErrorCase> cases = {
        {"capture-pane: not a number", parse_capture_pane, {"-S", "x", "-t", "s:1.0"},
         server_error("capture-pane -S expects an integer: invalid digit found in string")},
        {"capture-pane: an empty number", parse_capture_pane, {"-E", ""},
         server_error("capture-pane -E expects an integer: cannot parse integer from empty string")},
        {"capture-pane needs -t", parse_capture_pane, {"-p"}, server_error("capture-pane requires -t target")},
        {"capture-pane: -- is no flag here", parse_capture_pane, {"--", "-t", "s:1.0"},
         server_error("unsupported capture-pane flag: --")},
        {"clear-history: a stray word", parse_clear_history, {"-t", "s:1.0", "foo"},
         server_error("unexpected argument 'foo' for clear-history")},
        {"clear-history needs -t", parse_clear_history, {"-H"}, server_error("clear-history requires -t target")},
        {"show-messages: an unknown flag", parse_show_messages, {"-x"}, server_error("unsupported show-messages flag: -x")},
        {"display-message: a word after -F", parse_display_message, {"-F", "fmt", "extra"},
         server_error("unexpected argument 'extra' for display-message")},
        {"display-message: a bad target", parse_display_message, {"-t", "a:b"},
         server_error("invalid display-message target 'a:b': invalid target 'a:b': targets must match 'session', "
                      "'session:window', or 'session:window.pane'")},
        {"list-windows: an empty session name", parse_list_windows, {"-t", ""},
         "invalid session name: session names must be non-empty"},
        {"list-windows needs -t", parse_list_windows, {}, server_error("list-windows requires -t target")},
    };
    // Goes on after a mismatch, so the remaining rows are still checked.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.parser(CommandTokens(c.words))), c.error) << c.why;
}

// Supplies the sessions "work" and "other" that the targets below refer to.
class QueueListPanesParser : public QueueParserFixture {};

TEST_F(QueueListPanesParser, ASessionMeansItsCurrentWindow) {
    // No window is given, so it is looked up: the current window of "work" is 1, and that number
    // goes into the request.
    auto session = parse_list_panes(words({"-t", "work", "-F", "#{pane_id}"}), sessions);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(*session, Request::from(proto::ListPanesRequest{sname("work"), 1, "#{pane_id}"}));
    // An explicit window is kept and the pane is dropped: "other:3.2" lists the panes of window 3.
    auto by_pane = parse_list_panes(words({"-t", "other:3.2"}), sessions);
    ASSERT_TRUE(by_pane) << by_pane.error();
    EXPECT_EQ(*by_pane, Request::from(proto::ListPanesRequest{sname("other"), 3, std::nullopt}));

    // The name is well formed but the lookup finds no such session. This error has its own text,
    // without the server_error form of the two below.
    EXPECT_EQ(error_text(parse_list_panes(words({"-t", "gone"}), sessions)), "session not found: gone");
    EXPECT_EQ(error_text(parse_list_panes(words({"-F", "x"}), sessions)), server_error("list-panes requires -t target"));
    EXPECT_EQ(error_text(parse_list_panes(words({"x"}), sessions)), server_error("unexpected argument 'x' for list-panes"));
}

}  // namespace
}  // namespace zenk::server::queue
