// list-panes, display-message, split-window and the pane management
// commands over raw frames, against panes that run real programs.
#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;
using PaneCommands = ZenkTest;

// Keeps a pane alive for the length of a test and prints nothing, so the pane's history stays at 0
// bytes.
const std::string kIdle = "sleep 60";

// One line for each pane of the session, over all its windows; the default format gives lines such
// as "0.1:%1". A refused request comes back as its error text, so a comparison with the expected
// list fails and shows the reason.
std::string panes_of(RawClient& client, const std::string& session,
                     const std::string& format = "#{window_index}.#{pane_index}:#{pane_id}") {
    return answer_text(client.request(list_panes(session, format)));
}

// Ids in the order of the panes' positions, each with its percent sign: "%0\n%1\n" gives {"%0",
// "%1"}.
std::vector<std::string> ids_of(RawClient& client, const std::string& session) {
    const std::string ids = panes_of(client, session, "#{pane_id}");
    std::vector<std::string> id;
    // Each id ends at a newline, and the next search starts one past it. Text with no newline
    // after it is dropped, so an error answer of a single unended line gives an empty list, which
    // the callers' size checks catch.
    for (std::size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
        id.push_back(ids.substr(at, end - at));
    }
    return id;
}

TEST_F(PaneCommands, ListPanesAndDisplayMessageExpandAgainstLivePanes) {
    start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(answered(client.request(new_session_running("s", kIdle)), ResponseKind::NewSession));
    ASSERT_TRUE(answered(client.request(split_running(pane_at("s", 0, 0), kIdle)), ResponseKind::SplitWindow));
    // Splits the pane made just before, so the new one lands at index 2 and, as the newest, is the
    // active pane. The checks below depend on both.
    ASSERT_TRUE(answered(client.request(split_running(pane_at("s", 0, 1), kIdle)), ResponseKind::SplitWindow));

    EXPECT_EQ(answer_text(client.request(list_panes("s", "#{window_index}.#{pane_index} #{pane_active}"))),
              "0.0 0\n0.1 0\n0.2 1\n");
    // The default line: geometry, history and id, the active pane marked.
    const std::string lines = answer_text(client.request(list_panes("s", std::nullopt)));
    // rfind with position 0 tests for a prefix. The width is pinned, while the height is left
    // open.
    EXPECT_EQ(lines.rfind("s:0.0: [100x", 0), 0u) << lines;
    EXPECT_NE(lines.find("] [history 0/2000, 0 bytes] %"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    // The last ten characters are a space, the eight of "(active)" and the newline. They end the
    // line of pane 2, the active one.
    EXPECT_EQ(lines.substr(lines.size() - 10), " (active)\n");
    // The last argument limits the list to one window. Window 0 holds all three panes; a window
    // that does not exist is an error, not an empty list.
    EXPECT_EQ(answer_text(client.request(list_panes("s", "#{pane_index}", 0))), "0\n1\n2\n");
    EXPECT_EQ(answer_text(client.request(list_panes("s", "#{pane_index}", 4))),
              "error: invalid target 's:4': window index does not exist in session");
    EXPECT_EQ(answer_text(client.request(list_panes("nope", "x"))), "error: session not found: nope");

    // A pane that is not active is named on purpose: the format must be expanded for the target,
    // so pane_active gives 0.
    EXPECT_EQ(answer_text(client.request(display_print(proto::Target{pane_at("s", 0, 1)},
                                                       "#{session_name}:#{window_index}.#{pane_index} #{pane_active}"))),
              "s:0.1 0\n");
    // No target, no client attached, one session: its active pane, with the
    // default template (its time fields filled).
    const std::string shown = answer_text(client.request(display_print(std::nullopt, std::nullopt)));
    EXPECT_EQ(shown.rfind("[s] 0:", 0), 0u) << shown;
    // The active pane is the one at index 2, from the last split.
    EXPECT_NE(shown.find(", current pane 2 - ("), std::string::npos) << shown;
    // A percent sign left in the text would be a time field that was not filled.
    EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
    EXPECT_EQ(answer_text(client.request(display_print(proto::Target{pane_at("s", 0, 9)}, "x"))),
              "error: invalid target 's:0.9': pane index does not exist in session");
    // Without -p from a client that is not attached: nothing to show.
    EXPECT_EQ(answer_text(client.request(Request::from(proto::DisplayMessageRequest{std::nullopt, false, "hi"}))),
              "(no output)");
}

TEST_F(PaneCommands, SplitWindowStartsItsProgramInTheNewPane) {
    start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(answered(client.request(new_session_running("s", kIdle)), ResponseKind::NewSession));
    const std::string report = dir() + "/report";
    proto::SplitWindowExtRequest request;
    request.target.value = pane_at("s", 0, 0);
    request.direction = proto::SplitDirection::Horizontal;
    // Reaches the program as a variable; the command below echoes it, so the report proves that it
    // arrived.
    request.environment = proto::TextList{"GREETING=hi"};
    request.start_directory = dir();
    // The report is written under another name and then renamed, so the file that the test waits
    // for appears only when it is complete. The sleep keeps the pane alive, since the list is read
    // afterwards and must still show it.
    request.process_command = shell_command("{ stty size; echo \"$GREETING\" \"$PWD\"; } > " + report +
                                            ".tmp; mv " + report + ".tmp " + report + "; sleep 60");
    auto split = client.request(Request::from(request));
    ASSERT_TRUE(answered(split, ResponseKind::SplitWindow));
    EXPECT_EQ(split->get_if<ResponseKind::SplitWindow>()->pane, pane_at("s", 0, 1));
    auto seen = wait_for_file(report);
    ASSERT_TRUE(seen);
    // The program runs at the new pane's size, beside the first (-h).
    const std::string size = answer_text(client.request(list_panes("s", "#{pane_height} #{pane_width}", 0)));
    // The list has a "height width" line for each pane. Cutting after the first newline leaves the
    // line of the new pane, in the same order, rows then columns, that stty size prints. The
    // second line joins the variable and the start directory.
    EXPECT_EQ(*seen, size.substr(size.find('\n') + 1) + "hi " + dir() + "\n");

    // -b puts the new pane first.
    const std::vector<std::string> before = ids_of(client, "s");
    ASSERT_TRUE(answered(client.request(split_running(pane_at("s", 0, 0), kIdle, false, true)),
                         ResponseKind::SplitWindow));
    const std::vector<std::string> after = ids_of(client, "s");
    ASSERT_EQ(after.size(), 3u);
    // The two older panes keep their order and move up by one index, so everything after the first
    // entry must equal the old list.
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), before);
}

TEST_F(PaneCommands, SplitWindowErrors) {
    start_server();
    RawClient client = connect(default_socket());
    // Only 6 rows high, so that a few splits use up the room further down.
    ASSERT_TRUE(answered(client.request(new_session_running("s", kIdle, {20, 6})), ResponseKind::NewSession));
    // Three ways to name no program: an empty shell line, an argument list without entries, and
    // one whose first entry is empty. In the last the second entry has text, which must not count
    // as a program.
    for (const proto::ProcessCommand& empty :
         {shell_command(""), proto::ProcessCommand{proto::ProcessCommand::Argv{{}}},
          proto::ProcessCommand{proto::ProcessCommand::Argv{{"", "x"}}}}) {
        proto::SplitWindowExtRequest request;
        request.target.value = pane_at("s", 0, 0);
        request.process_command = empty;
        EXPECT_EQ(answer_text(client.request(Request::from(request))), "error: process command must not be empty");
    }
    // The older command field must go through the same check as process_command.
    proto::SplitWindowExtRequest legacy;
    legacy.target.value = pane_at("s", 0, 0);
    legacy.command = proto::TextList{""};
    EXPECT_EQ(answer_text(client.request(Request::from(legacy))), "error: process command must not be empty");
    // None of the four refused requests may have left a pane behind.
    EXPECT_EQ(panes_of(client, "s", "#{pane_index}"), "0\n");

    // A program that cannot be started leaves the window as it was, its
    // layout and active pane too.
    const char* kShape = "#{pane_index}:#{pane_id} #{pane_width}x#{pane_height} #{pane_active} #{window_layout}";
    const std::string alone = panes_of(client, "s", kShape);
    proto::SplitWindowExtRequest missing;
    missing.target.value = pane_at("s", 0, 0);
    // Given as an argument list and not as a shell line: the start itself has to fail, instead of
    // a shell starting and then reporting the missing program.
    missing.process_command = proto::ProcessCommand{proto::ProcessCommand::Argv{{"/nonexistent/zenk-no-program"}}};
    const std::string refused = answer_text(client.request(Request::from(missing)));
    // Only the start of the message is pinned; the rest is left open.
    EXPECT_TRUE(refused.starts_with("error:")) << refused;
    EXPECT_EQ(panes_of(client, "s", kShape), alone);

    // A small window runs out of room; the failed split leaves it as it was.
    std::string last;
    // Each round splits pane 0 again, which gets smaller every time. The early rounds may succeed,
    // so only the last answer is kept; by then the 6 rows have no room left.
    for (int i = 0; i < 6; ++i) last = answer_text(client.request(split_running(pane_at("s", 0, 0), kIdle)));
    EXPECT_EQ(last, "error: no space for new pane");
    // The default format includes the ids, so a pane that was replaced, and not only one that was
    // added, would show in the comparison.
    const std::string full = panes_of(client, "s");
    EXPECT_EQ(answer_text(client.request(split_running(pane_at("s", 0, 0), kIdle))), "error: no space for new pane");
    EXPECT_EQ(panes_of(client, "s"), full);
    // A bad window index is reported as such, although window 0 is full at this point.
    EXPECT_EQ(answer_text(client.request(split_running(pane_at("s", 3, 0), kIdle))),
              "error: invalid target 's:3': window index does not exist in session");
}

TEST_F(PaneCommands, KillRespawnAndSwapPanes) {
    start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(answered(client.request(new_session_running("s", kIdle)), ResponseKind::NewSession));
    for (int i = 0; i < 2; ++i) {
        // Both splits target pane 0 and the new pane goes right after it, so the second one pushes
        // the first to index 2. Ids therefore need not rise with the index, which is why they are
        // read back below.
        ASSERT_TRUE(answered(client.request(split_running(pane_at("s", 0, 0), kIdle)), ResponseKind::SplitWindow));
    }
    const std::vector<std::string> id = ids_of(client, "s");
    ASSERT_EQ(id.size(), 3u);

    // The outer two panes trade places and the middle one stays: id[0], id[1], id[2] becomes
    // id[2], id[1], id[0].
    auto swapped = client.request(Request::from(proto::SwapPaneRequest{pane_at("s", 0, 0), pane_at("s", 0, 2), std::nullopt}));
    ASSERT_TRUE(answered(swapped, ResponseKind::SwapPane));
    EXPECT_EQ(panes_of(client, "s", "#{pane_id}"), id[2] + "\n" + id[1] + "\n" + id[0] + "\n");

    // respawn-pane: a running program needs -k; the pane keeps its place.
    const std::string respawned = dir() + "/respawned";
    proto::RespawnPaneRequest respawn;
    respawn.target = pane_at("s", 0, 1);
    respawn.process_command = shell_command("touch " + respawned + "; sleep 60");
    EXPECT_EQ(answer_text(client.request(Request::from(respawn))).rfind("error: ", 0), 0u);
    // The same request is sent again with only this flag changed, so the flag alone decides
    // between the refusal and the respawn.
    respawn.kill = true;
    ASSERT_TRUE(answered(client.request(Request::from(respawn)), ResponseKind::RespawnPane));
    // The file shows that the new command ran, and the list after it that the pane kept both its
    // id and its index.
    EXPECT_TRUE(wait_for_file(respawned));
    EXPECT_EQ(panes_of(client, "s", "#{pane_id}"), id[2] + "\n" + id[1] + "\n" + id[0] + "\n");

    // Index 1 is the respawned pane, id[1]. Once it is gone, id[0] moves down from index 2 to 1,
    // the index that the next kill names.
    auto killed = client.request(Request::from(proto::KillPaneRequest{pane_at("s", 0, 1), false}));
    ASSERT_TRUE(answered(killed, ResponseKind::KillPane));
    // Two panes remain, so the window stays.
    EXPECT_FALSE(killed->get_if<ResponseKind::KillPane>()->window_destroyed);
    EXPECT_EQ(panes_of(client, "s", "#{pane_id}"), id[2] + "\n" + id[0] + "\n");
    EXPECT_EQ(answer_text(client.request(Request::from(proto::KillPaneRequest{pane_at("s", 0, 5), false}))),
              "error: invalid target 's:0.5': pane index does not exist in session");

    // True turns the kill round: the named pane is kept and the others go. id[0] at index 1
    // survives and ends up at index 0.
    auto others = client.request(Request::from(proto::KillPaneRequest{pane_at("s", 0, 1), true}));
    ASSERT_TRUE(answered(others, ResponseKind::KillPane));
    EXPECT_EQ(panes_of(client, "s", "#{pane_id}"), id[0] + "\n");

    // The last pane takes its session with it, and the server, left empty,
    // goes once it has answered.
    auto last = client.request(Request::from(proto::KillPaneRequest{pane_at("s", 0, 0), false}));
    ASSERT_TRUE(answered(last, ResponseKind::KillPane));
    EXPECT_TRUE(last->get_if<ResponseKind::KillPane>()->window_destroyed);
    EXPECT_TRUE(client.wait_closed());
}

TEST_F(PaneCommands, BreakJoinAndMovePanes) {
    start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(answered(client.request(new_session_running("s", kIdle)), ResponseKind::NewSession));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(answered(client.request(split_running(pane_at("s", 0, 0), kIdle)), ResponseKind::SplitWindow));
    }

    proto::BreakPaneRequest broken;
    broken.source = pane_at("s", 0, 1);
    // Asks for the new position as printed text besides the target field; without it there would
    // be no output to check.
    broken.print_target = true;
    auto out = client.request(Request::from(broken));
    ASSERT_TRUE(answered(out, ResponseKind::BreakPane));
    // Refers into out, which must therefore outlive the checks below.
    const auto& answer = *out->get_if<ResponseKind::BreakPane>();
    // The pane becomes pane 0 of a new window, which takes index 1, the first one free. The two
    // panes left in window 0 are numbered 0 and 1 again.
    EXPECT_EQ(answer.target, pane_at("s", 1, 0));
    ASSERT_TRUE(answer.output);
    EXPECT_EQ(bytes_text(answer.output->stdout), "s:1.0\n");
    EXPECT_EQ(panes_of(client, "s", "#{window_index}.#{pane_index}"), "0.0\n0.1\n1.0\n");

    // join-pane brings it back and empties window 1.
    proto::JoinPaneRequest join;
    join.source = pane_at("s", 1, 0);
    join.target = pane_at("s", 0, 0);
    auto joined = client.request(Request::from(join));
    ASSERT_TRUE(answered(joined, ResponseKind::JoinPane));
    EXPECT_EQ(panes_of(client, "s", "#{window_index}.#{pane_index}"), "0.0\n0.1\n0.2\n");

    // The request is used again with its old source. That works because the join has given window
    // 0 three panes, so 0.1 exists once more.
    broken.print_target = false;
    broken.name = "apart";
    ASSERT_TRUE(answered(client.request(Request::from(broken)), ResponseKind::BreakPane));
    // Targets the window instead of a pane, since the name given to the break belongs to the
    // window.
    EXPECT_EQ(answer_text(client.request(display_print(proto::Target{proto::WindowTarget{session_named("s"), 1}},
                                                       "#{window_name}"))),
              "apart\n");
    proto::MovePaneRequest move;
    move.source = pane_at("s", 1, 0);
    move.target = pane_at("s", 0, 1);
    // Puts the pane in front of the target. It takes index 1 itself and the pane that stood there
    // becomes 2, which is why the answer names 0.1. Window 1 loses its only pane and disappears
    // from the list.
    move.before = true;
    auto moved = client.request(Request::from(move));
    ASSERT_TRUE(answered(moved, ResponseKind::MovePane));
    EXPECT_EQ(moved->get_if<ResponseKind::MovePane>()->target, pane_at("s", 0, 1));
    EXPECT_EQ(panes_of(client, "s", "#{window_index}.#{pane_index}"), "0.0\n0.1\n0.2\n");

    // Source and target are the same pane, which has to be refused instead of taking the pane out
    // of its own window.
    join.source = pane_at("s", 0, 0);
    join.target = pane_at("s", 0, 0);
    EXPECT_EQ(answer_text(client.request(Request::from(join))),
              "error: server error: source and target panes must be different");
}

TEST_F(PaneCommands, PipePaneSendsThePaneOutputToACommand) {
    start_server();
    RawClient client = connect(default_socket());
    // The pane echoes what it reads.
    ASSERT_TRUE(answered(client.request(new_session_running("s", "stty -echo; exec cat")), ResponseKind::NewSession));
    proto::PipePaneRequest pipe;
    pipe.target = pane_at("s", 0, 0);
    // The format is expanded for the target pane before the command runs. For pane 0 the file is
    // piped-0, the name that is awaited below.
    pipe.command = "cat > " + dir() + "/piped-#{pane_index}";
    // The pipe is opened before the keys are sent, so that the line cat writes back goes through
    // it.
    auto piped = client.request(Request::from(pipe));
    ASSERT_TRUE(answered(piped, ResponseKind::PipePane));
    EXPECT_EQ(piped->get_if<ResponseKind::PipePane>()->target, pane_at("s", 0, 0));
    auto sent = client.request(Request::from(proto::SendKeysRequest{pane_at("s", 0, 0), {"piped", "Enter"}}));
    ASSERT_TRUE(answered(sent, ResponseKind::SendKeys));
    // Looks for the word only: the terminal may change the line ending, so the whole text is not
    // compared.
    auto seen = wait_for_file(dir() + "/piped-0", [](const std::string& text) { return text.find("piped") != std::string::npos; });
    EXPECT_TRUE(seen);

    // A command that cannot be expanded for a missing pane touches nothing.
    pipe.target = pane_at("s", 0, 3);
    EXPECT_EQ(answer_text(client.request(Request::from(pipe))),
              "error: invalid target 's:0.3': pane index does not exist in session");
    // No command: the pipe stops.
    pipe.target = pane_at("s", 0, 0);
    // The target has to be set back to a pane that exists first, or the request would fail on it
    // as the one before did.
    pipe.command.reset();
    EXPECT_TRUE(answered(client.request(Request::from(pipe)), ResponseKind::PipePane));
}

}  // namespace
}  // namespace zenk::e2e
