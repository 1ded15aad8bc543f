/*
 * Turns word lists for resizing panes, displaying panes, choosing layouts and joining or moving
 * panes into requests, and compares each request, or the exact error text, with the expected one.
 * Words are wrapped in CommandTokens and handed to one parser per command. The resize, display and
 * layout parsers also receive the fixture's sessions and context, from which they fill in a target
 * when -t is absent; with both empty, the same commands must fail. The join and move parsers take
 * the tokens alone, so their source and target must both be in the words.
 */
#include "queue/pane_layout_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
using PaneAdjustment = proto::ResizePaneAdjustment;

// Each helper supplies the shared sessions and context to one parser. The list is taken by value
// and moved into the tokens, so a table row passed in stays intact.
class QueuePaneLayoutParsers : public QueueParserFixture {
protected:
    proto::Result<Request> resize(std::vector<std::string> list) {
        return parse_resize_pane(CommandTokens(std::move(list)), sessions, context);
    }
    proto::Result<Request> display(std::vector<std::string> list) {
        return parse_display_panes(CommandTokens(std::move(list)), sessions, context);
    }
    proto::Result<Request> layout(std::vector<std::string> list) {
        return parse_select_layout(CommandTokens(std::move(list)), sessions, context);
    }
};

// Builds the expected request around any one adjustment, so the table rows below differ only in
// target and adjustment.
Request pane_resized(proto::PaneTarget target, PaneAdjustment::Value adjustment) {
    return Request::from(proto::ResizePaneRequest{std::move(target), PaneAdjustment{std::move(adjustment)}});
}

TEST_F(QueuePaneLayoutParsers, ResizePaneTakesOneAdjustment) {
    // The pane that the fixture's context yields when no -t is given.
    const auto current = pane("work", 1, 0);
    // A direction flag has an optional count that defaults to 1. In "-U -t s:1.0" the word after
    // -U is another flag, so the count stays 1 and -t is still read; "--" after -R is likewise not
    // taken as a count. The target "s:2" names no pane and resolves to pane 0 of window 2. No
    // adjustment at all is a valid request that does nothing.
    const std::vector<std::pair<std::vector<std::string>, Request>> cases = {
        {{}, pane_resized(current, PaneAdjustment::NoOp{})},
        {{"-U"}, pane_resized(current, PaneAdjustment::Up{1})},
        {{"-U", "5"}, pane_resized(current, PaneAdjustment::Up{5})},
        {{"-U", "-t", "s:1.0"}, pane_resized(pane("s", 1, 0), PaneAdjustment::Up{1})},
        {{"-D", "+3"}, pane_resized(current, PaneAdjustment::Down{3})},
        {{"-t", "s:2", "-L"}, pane_resized(pane("s", 2, 0), PaneAdjustment::Left{1})},
        {{"-R", "--"}, pane_resized(current, PaneAdjustment::Right{1})},
        {{"-x", "100"}, pane_resized(current, PaneAdjustment::AbsoluteWidth{100})},
        {{"-y", "20"}, pane_resized(current, PaneAdjustment::AbsoluteHeight{20})},
        {{"-Z"}, pane_resized(current, PaneAdjustment::Zoom{})},
        {{"-M"}, pane_resized(current, PaneAdjustment::Mouse{})},
    };
    for (const auto& [list, expected] : cases) {
        auto result = resize(list);
        ASSERT_TRUE(result) << list.size() << ": " << result.error();
        EXPECT_EQ(*result, expected) << (list.empty() ? "" : list.front());
    }
    // A lone "-" after -U is taken as its count and fails as a number, unlike "-t" or "--".
    // Repeating one flag, as in "-x 10 -x 20", is refused just like mixing two; the last value
    // does not win. 70000 is over the 16-bit limit of 65535. After "--" the word "-Z" is a plain
    // argument, which this command does not accept.
    const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
        {{"-U", "-"}, "resize-pane -U expects an unsigned 16-bit integer: invalid digit found in string"},
        {{"-L", ""}, "resize-pane -L expects an unsigned 16-bit integer: cannot parse integer from empty string"},
        {{"-U", "x"}, "resize-pane -U expects an unsigned 16-bit integer: invalid digit found in string"},
        {{"-Z", "-U"}, "resize-pane accepts only one adjustment flag"},
        {{"-M", "-D", "2"}, "resize-pane accepts only one adjustment flag"},
        {{"-x", "10", "-x", "20"}, "resize-pane accepts only one adjustment flag"},
        {{"-x", "70000"}, "resize-pane -x expects an unsigned 16-bit integer: number too large to fit in target type"},
        {{"-y"}, "missing -y value"},
        {{"--", "-Z"}, "unexpected argument '-Z' for resize-pane"},
        {{"-a"}, "unexpected argument '-a' for resize-pane"},
    };
    for (const auto& [list, error] : errors) EXPECT_EQ(error_text(resize(list)), server_error(error)) << error;
    // "-Z" is valid in itself, so the failure comes from having no current pane to fall back on.
    EXPECT_EQ(error_text(parse_resize_pane(words({"-Z"}), empty_sessions, empty_context)),
              server_error("resize-pane requires -t target"));
}

TEST_F(QueuePaneLayoutParsers, DisplayPanesTakesATemplate) {
    // The remaining words are joined with single spaces and no quoting, so "#{pane_index}" and
    // "echo" become one template.
    EXPECT_EQ(*display({"-d", "500", "#{pane_index}", "echo"}),
              Request::from(proto::DisplayPanesRequest{sname("work"), 500, false, false, "#{pane_index} echo"}));
    // The whole of "a:b" is taken as a session name, with the colon turned into an underscore, not
    // as a session and a window.
    EXPECT_EQ(*display({"-b", "-N", "-t", "a:b"}),
              Request::from(proto::DisplayPanesRequest{sname("a_b"), std::nullopt, true, true, std::nullopt}));
    // With nothing after "--" the template is absent, not an empty string.
    EXPECT_EQ(*display({"--"}),
              Request::from(proto::DisplayPanesRequest{sname("work"), std::nullopt, false, false, std::nullopt}));
    EXPECT_EQ(*display({"--", "-b", "x"}),
              Request::from(proto::DisplayPanesRequest{sname("work"), std::nullopt, false, false, "-b x"}));
    // An unknown flag is no error here: "-x" starts the template, and the "-b" after it becomes
    // text, so its option stays false.
    EXPECT_EQ(*display({"-x", "-b"}),
              Request::from(proto::DisplayPanesRequest{sname("work"), std::nullopt, false, false, "-x -b"}));
    // This text is compared without server_error, since a bad session name is reported without
    // that prefix.
    EXPECT_EQ(error_text(display({"-t", ""})), "invalid session name: session names must be non-empty");
    EXPECT_EQ(error_text(display({"-d", "soon"})),
              server_error("display-panes -d expects an unsigned 64-bit integer: invalid digit found in string"));
    EXPECT_EQ(error_text(display({"-d"})), server_error("missing -d duration"));
    EXPECT_EQ(error_text(parse_display_panes(words({}), empty_sessions, empty_context)),
              server_error("display-panes requires -t target"));
}

TEST_F(QueuePaneLayoutParsers, SelectLayoutChoosesItsRequest) {
    // Without -t the target is the current window, not a pane.
    const proto::SelectLayoutTarget current{window("work", 1)};
    EXPECT_EQ(*layout({"tiled"}), Request::from(proto::SelectLayoutRequest{current, proto::LayoutName::Tiled}));
    // A bare session name stays a session target; no window is filled in.
    EXPECT_EQ(*layout({"-t", "s", "even-vertical"}),
              Request::from(proto::SelectLayoutRequest{{sname("s")}, proto::LayoutName::EvenVertical}));
    // A word that is neither a flag of this command nor a known layout name is passed on as a
    // custom layout, even when it begins with a hyphen.
    EXPECT_EQ(*layout({"-n"}), Request::from(proto::SelectCustomLayoutRequest{current, "-n"}));
    // After "--" the word "-E" is layout text, so it yields a custom layout and not the spread
    // request.
    EXPECT_EQ(*layout({"--", "-E"}), Request::from(proto::SelectCustomLayoutRequest{current, "-E"}));
    // The payload is a plain SelectLayoutTarget, so the request kind is named explicitly.
    EXPECT_EQ(*layout({"-o", "-t", "s:2"}),
              Request::make<proto::RequestKind::SelectOldLayout>(proto::SelectLayoutTarget{window("s", 2)}));
    EXPECT_EQ(*layout({"-E"}), Request::from(proto::SpreadLayoutRequest{current}));

    // The two mirrored names are refused by name and do not fall through to a custom layout. -o
    // takes no layout word, and -E and -o exclude each other. A target that goes down to a pane,
    // such as "s:1.0", is refused, not shortened to its window.
    const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
        {{"main-vertical-mirrored"}, "invalid layout: main-vertical-mirrored"},
        {{"main-horizontal-mirrored"}, "invalid layout: main-horizontal-mirrored"},
        {{"-o", "x"}, "unexpected argument 'x' for select-layout"},
        {{"-E", "-o"}, "select-layout accepts only one of -E or -o"},
        {{}, "missing select-layout layout"},
        {{"tiled", "x"}, "unexpected argument 'x' for select-layout"},
        {{"-t", "s:1.0", "tiled"},
         "invalid select-layout target 's:1.0': select-layout requires a session or window target"},
    };
    for (const auto& [list, error] : errors) EXPECT_EQ(error_text(layout(list)), server_error(error)) << error;
    EXPECT_EQ(error_text(parse_select_layout(words({"tiled"}), empty_sessions, empty_context)),
              server_error("select-layout requires -t target"));
}

TEST(QueueJoinPaneParsers, JoinAndMoveShareTheirWords) {
    using Size = proto::PaneSplitSize;
    // Fixes both targets and leaves the three switches off, so the cases that use it vary only in
    // size and direction.
    auto joined = [](std::optional<Size> size, proto::SplitDirection direction = proto::SplitDirection::Vertical) {
        return Request::from(proto::JoinPaneRequest{pane("a", 1, 0), pane("b", 2, 1), direction, false, false, false,
                                                    std::move(size)});
    };
    // The percent sign alone separates a share from a cell count: "30%" is a percentage, and "30"
    // in the next case is 30 cells. -p needs no sign, so "-p 20" means 20 percent.
    EXPECT_EQ(*parse_join_pane(words({"-s", "a:1.0", "-t", "b:2.1", "-l", "30%"})), joined(Size{Size::Percentage{30}}));
    EXPECT_EQ(*parse_join_pane(words({"-s", "a:1.0", "-t", "b:2.1", "-l", "30"})), joined(Size{Size::Cells{30}}));
    EXPECT_EQ(*parse_join_pane(words({"-h", "-p", "20", "-s", "a:1.0", "-t", "b:2.1", "--"})),
              joined(Size{Size::Percentage{20}}, proto::SplitDirection::Horizontal));
    // With no sessions to consult, a bare session name resolves to window 0, pane 0. The direction
    // defaults to vertical and the size stays unset.
    EXPECT_EQ(*parse_join_pane(words({"-s", "a", "-t", "b"})),
              Request::from(proto::JoinPaneRequest{pane("a", 0, 0), pane("b", 0, 0), proto::SplitDirection::Vertical,
                                                   false, false, false, std::nullopt}));
    EXPECT_EQ(*parse_move_pane(words({"-b", "-d", "-f", "-v", "-s", "a:1.0", "-t", "b:2.1"})),
              Request::from(proto::MovePaneRequest{pane("a", 1, 0), pane("b", 2, 1), proto::SplitDirection::Vertical,
                                                   true, true, true, std::nullopt}));

    using Parser = proto::Result<Request> (*)(CommandTokens);
    // Each row carries its parser, as the error text names the command that was run. The rows with
    // a bad -l or -p give no targets, yet the size error is the one reported, so values are
    // checked before missing targets. -h twice counts as a conflict. 4294967296 is 2^32, one above
    // the 32-bit limit. "101%" breaks the 0 to 100 range, while "-p 256" already fails as a number
    // too large for its type.
    const std::vector<std::tuple<Parser, std::vector<std::string>, std::string>> errors = {
        {parse_join_pane, {"-s", "a:1.0", "-t", "b:2.1", "-l", "30", "-p", "20"},
         "join-pane accepts only one of -l or -p"},
        {parse_join_pane, {"-h", "-h", "-s", "a", "-t", "b"}, "join-pane accepts only one of -h or -v"},
        {parse_move_pane, {"-t", "b:1"}, "move-pane requires -s target"},
        {parse_move_pane, {"-s", "b:1"}, "move-pane requires -t target"},
        {parse_join_pane, {"-l", "x"}, "join-pane -l expects an unsigned 32-bit integer: invalid digit found in string"},
        {parse_join_pane, {"-l", ""},
         "join-pane -l expects an unsigned 32-bit integer: cannot parse integer from empty string"},
        {parse_join_pane, {"-l", "+"}, "join-pane -l expects an unsigned 32-bit integer: invalid digit found in string"},
        {parse_join_pane, {"-l", "4294967296"},
         "join-pane -l expects an unsigned 32-bit integer: number too large to fit in target type"},
        {parse_join_pane, {"-l", "101%"}, "join-pane -l expects a percentage between 0 and 100"},
        {parse_move_pane, {"-p", "256"},
         "move-pane -p expects a percentage: number too large to fit in target type"},
        {parse_join_pane, {"-s", "a", "--", "-t", "b"}, "unexpected argument '-t' for join-pane"},
        {parse_join_pane, {"x"}, "unexpected argument 'x' for join-pane"},
        {parse_join_pane, {"-l"}, "missing -l size"},
    };
    for (const auto& [parser, list, error] : errors) {
        EXPECT_EQ(error_text(parser(CommandTokens(list))), server_error(error)) << error;
    }
    // A cell count may be as large as 32 bits allow.
    EXPECT_EQ(*parse_join_pane(words({"-s", "a:1.0", "-t", "b:2.1", "-l", "4294967295"})),
              joined(Size{Size::Cells{4294967295u}}));
}

}  // namespace
}  // namespace zenk::server::queue
