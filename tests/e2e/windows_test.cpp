// Window commands over raw frames: creating, listing, selecting, renaming,
// resizing, respawning and killing windows, and linking, moving and
// swapping them between sessions; pane programs report their terminal size.
#include <filesystem>
#include <fstream>

#include "e2e/common.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

using proto::Request;
using proto::RequestKind;
using proto::Response;
using proto::ResponseKind;
using proto::WindowTarget;

using Windows = ZenkTest;

// The result of make is dereferenced without a check, so the text passed here has to be a name
// that make accepts.
proto::SessionName session_named(const std::string& text) { return *proto::SessionName::make(text); }
WindowTarget window_at(const std::string& session, std::uint32_t index) {
    return WindowTarget{session_named(session), index};
}

// Folds the outcomes of a request into one string, so that a test can compare it in a single
// expectation. A request without a response gives "no answer: " and the reason, a server error
// gives its bare message, and a response of another kind gives "ok". So "ok" says that nothing was
// refused, not what the response holds; the tests check the effect with a listing or a file.
std::string failure_of(const std::expected<Response, std::string>& response) {
    if (!response) return "no answer: " + response.error();
    if (const auto* error = response->get_if<ResponseKind::Error>()) return error->error.message();
    return "ok";
}

// An aggregate filled in the order of its fields: the test, the connection, the directory. The
// requests made through it share that one connection, so each is answered before the next one is
// sent. The directory has to be the test's own, because the tests look there for the files that
// reporter names.
struct WindowSession {
    ZenkTest& test;
    RawClient client;

    // A program that writes "rows cols" to dir/<name> whenever it looks.
    std::string reporter(const std::string& name) const {
        const std::string file = test_dir() + "/" + name;
        // The size goes to a .tmp file first and mv then renames it within the same directory, so
        // a reader finds a whole line and not a file that was just truncated. The loop looks again
        // about every 50 ms, which is how a later resize reaches the file. stty prints rows before
        // columns: a 90x30 window reads "30 90".
        return "while :; do stty size > " + file + ".tmp; mv " + file + ".tmp " + file + "; sleep 0.05; done";
    }
    std::string test_dir() const { return dir; }
    std::string dir;

    std::expected<Response, std::string> new_session(const std::string& name, const std::string& shell) {
        proto::NewSessionExtRequest request;
        request.session_name = session_named(name);
        request.detached = true;
        request.size = TerminalSize{90, 30};
        // Sent as a shell command because reporter hands over a loop with redirections, which only
        // a shell can run.
        request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{shell}};
        return client.request(Request::from(std::move(request)));
    }

    // Without an index the server picks the place. The window is made detached, so the session's
    // current window stays as it was, which the selection test builds on.
    std::expected<Response, std::string> new_window(const std::string& session, std::optional<std::uint32_t> index,
                                                     bool insert, std::optional<std::string> shell,
                                                     std::optional<std::string> name = std::nullopt) {
        proto::NewWindowRequest request;
        request.target = session_named(session);
        request.name = std::move(name);
        request.detached = true;
        // The whole command line is one element of the list and is not split into words here.
        // Without a shell command the field stays unset.
        if (shell) request.command = proto::TextList{*shell};
        request.window_index = index;
        request.shift_windows = insert;
        return client.request(Request::from(std::move(request)));
    }

    // Gives the window a name of its own (automatic names follow the program).
    std::string rename(const std::string& session, std::uint32_t index, const std::string& name) {
        return failure_of(client.request(Request::from(proto::RenameWindowRequest{window_at(session, index), name})));
    }

    // Passing nullopt as the format asks for the server's own default line. Failures come back as
    // text too, so a comparison with an expected listing fails and shows the reason.
    std::string list(const std::string& session, std::optional<std::string> format = "#{window_index}:#{window_name}") {
        auto answer = client.request(Request::from(proto::ListWindowsRequest{session_named(session), std::move(format)}));
        if (!answer) return "no answer";
        // The output arrives as a sequence of bytes and is copied into a string for the
        // comparison.
        if (const auto* listed = answer->get_if<ResponseKind::ListWindows>()) {
            return std::string(listed->output.stdout.begin(), listed->output.stdout.end());
        }
        return "error: " + failure_of(answer);
    }
};

TEST_F(Windows, NewWindowPlacesAndNamesWindowsAndListsThem) {
    start_server();
    WindowSession s{*this, connect(default_socket()), dir()};
    ASSERT_EQ(failure_of(s.new_session("w", "sleep 60")), "ok");
    // A fixed name is needed before listings are compared, as the name would otherwise depend on
    // the running program.
    ASSERT_EQ(s.rename("w", 0, "z"), "ok");
    struct Step {
        std::optional<std::uint32_t> index;
        bool insert;
        const char* name;
        const char* answer;
        const char* listing;
    };
    // Each step starts from the windows the earlier ones left, so their order matters. Without an
    // index the new window gets 1, the first free place; asking for 3 leaves a gap at 2; asking
    // for the taken 1 fails and changes nothing. With insert, "one" moves from 1 to 2, the gap
    // takes it up, and "three" stays at 3.
    const Step steps[] = {
        {std::nullopt, false, "one", "ok", "0:z\n1:one\n"},
        {3u, false, "three", "ok", "0:z\n1:one\n3:three\n"},
        {1u, false, "taken", "server error: create window failed: index 1 in use", "0:z\n1:one\n3:three\n"},
        {1u, true, "pushed", "ok", "0:z\n1:pushed\n2:one\n3:three\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(failure_of(s.new_window("w", step.index, step.insert, "sleep 60", step.name)), step.answer);
        EXPECT_EQ(s.list("w"), step.listing);
    }
    // The default line of each window, in index order.
    const std::string listed = s.list("w", std::nullopt);
    // Window 0 still carries the mark of the current window, since the others were made detached.
    EXPECT_EQ(listed.substr(0, listed.find('\n')), "0: z* (1 panes) [90x30]");
    EXPECT_EQ(s.list("nope"), "error: session not found: nope");
}

// The start directory of new-window, respawn-window and split-window (in a
// config or a binding) is a format, expanded for the target's current pane
// (`-c "#{pane_current_path}"`).
TEST_F(Windows, AStartDirectoryIsExpandedForTheCurrentPane) {
    start_server();
    // The paths are compared as plain strings, so symbolic links in the test directory are
    // resolved first.
    const std::string work = std::filesystem::canonical(dir()).string() + "/work";
    std::filesystem::create_directory(work);
    ASSERT_EQ(run({"new-session", "-d", "-s", "d", "-c", work, "sleep 60"}).exit_code, 0);
    // The next command expands the format from this pane's directory, so the pane has to report it
    // before new-window runs.
    ASSERT_TRUE(wait_until([&] { return run({"display-message", "-p", "-t", "d", "#{pane_current_path}"}).out == work + "\n"; }));
    const RunResult made = run({"new-window", "-d", "-t", "d", "-c", "#{pane_current_path}", "sleep 60"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(wait_until([&] { return run({"display-message", "-p", "-t", "d:1", "#{pane_current_path}"}).out == work + "\n"; }))
        << run({"display-message", "-p", "-t", "d:1", "#{pane_current_path}"}).out;
    const std::string split = dir() + "/split.conf";
    // The stream is a temporary that closes at the end of this statement, so the line is in the
    // file before source-file reads it.
    std::ofstream(split) << "split-window -t d:0 -c '#{pane_current_path}'\n";
    const RunResult sourced = run({"source-file", split});
    ASSERT_EQ(sourced.exit_code, 0) << sourced.err;
    EXPECT_TRUE(wait_until([&] { return run({"display-message", "-p", "-t", "d:0.1", "#{pane_current_path}"}).out == work + "\n"; }))
        << run({"display-message", "-p", "-t", "d:0.1", "#{pane_current_path}"}).out;
    // The format is only a part of the argument here: it expands to the work directory and "/.."
    // then leads to its parent, which is the path expected below. -k is needed because the sleep
    // in d:1 is still running.
    const RunResult respawned =
        run({"respawn-window", "-k", "-t", "d:1", "-c", "#{pane_current_path}/..", "sleep 60"});
    ASSERT_EQ(respawned.exit_code, 0) << respawned.err;
    EXPECT_TRUE(wait_until([&] {
        return run({"display-message", "-p", "-t", "d:1", "#{pane_current_path}"}).out ==
               std::filesystem::path(work).parent_path().string() + "\n";
    })) << run({"display-message", "-p", "-t", "d:1", "#{pane_current_path}"}).out;
}

TEST_F(Windows, SelectionRenamingAndKilling) {
    start_server();
    WindowSession s{*this, connect(default_socket()), dir()};
    ASSERT_EQ(failure_of(s.new_session("w", "sleep 60")), "ok");
    ASSERT_EQ(failure_of(s.new_window("w", std::nullopt, false, "sleep 60", "one")), "ok");
    ASSERT_EQ(failure_of(s.new_window("w", std::nullopt, false, "sleep 60", "two")), "ok");
    ASSERT_EQ(s.rename("w", 0, "zero"), "ok");
    // Prints one line for each window, holding the index for the current window and nothing for
    // the others. With windows 0 to 2 and 2 current, that is "\n\n2\n".
    auto current = [&] { return s.list("w", "#{?window_active,#{window_index},}"); };

    // The steps form one walk: from 0 select 2, back to the last window 0, next to 1, previous to
    // 0, and previous again wraps round to 2. Changing or moving a step changes what the later
    // ones expect.
    const std::pair<Request, const char*> steps[] = {
        {Request::from(proto::SelectWindowRequest{window_at("w", 2)}), "\n\n2\n"},
        {Request::make<RequestKind::LastWindow>(session_named("w")), "0\n\n\n"},
        {Request::from(proto::NextWindowRequest{session_named("w"), false}), "\n1\n\n"},
        {Request::from(proto::PreviousWindowRequest{session_named("w"), false}), "0\n\n\n"},
        {Request::from(proto::PreviousWindowRequest{session_named("w"), false}), "\n\n2\n"},  // wraps
    };
    for (const auto& [request, after] : steps) {
        EXPECT_EQ(failure_of(s.client.request(request)), "ok");
        EXPECT_EQ(current(), after);
    }
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::SelectWindowRequest{window_at("w", 7)}))),
              "invalid target 'w:7': window index does not exist in session");

    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::RenameWindowRequest{window_at("w", 1), "named"}))),
              "ok");
    EXPECT_EQ(s.list("w"), "0:zero\n1:named\n2:two\n");
    // With the flag false only the named window goes. The others keep their indexes, so a gap
    // stays at 1.
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::KillWindowRequest{window_at("w", 1), false}))), "ok");
    EXPECT_EQ(s.list("w"), "0:zero\n2:two\n");
    // With the flag true the named window is the one that survives: the other windows of the
    // session are killed and 2 keeps its index.
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::KillWindowRequest{window_at("w", 2), true}))), "ok");
    EXPECT_EQ(s.list("w"), "2:two\n");
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::KillWindowRequest{window_at("w", 2), false}))),
              "server error: cannot kill the only window in session w");
}

TEST_F(Windows, ResizeAndRespawnReachThePaneProgram) {
    start_server();
    WindowSession s{*this, connect(default_socket()), dir()};
    ASSERT_EQ(failure_of(s.new_session("w", s.reporter("first"))), "ok");
    // Waits for the first report, so that the program is known to run at the session's 90x30
    // before anything is resized.
    ASSERT_TRUE(wait_for_file(dir() + "/first", [](const std::string& text) { return text == "30 90\n"; }));

    struct Resize {
        std::optional<std::uint16_t> width;
        std::optional<std::uint16_t> height;
        std::optional<proto::ResizeWindowAdjustment> adjustment;
        const char* seen;
    };
    using Adjust = proto::ResizeWindowAdjustment;
    // Every row starts from the size the row before it left. From 60 columns, Left 500 stops at 1
    // and Right 70 then gives 71; from 25 rows, Up 5 gives 20.
    const Resize resizes[] = {
        {60, 20, std::nullopt, "20 60\n"},
        {std::nullopt, 25, std::nullopt, "25 60\n"},                     // the width stays
        {std::nullopt, std::nullopt, Adjust{Adjust::Left{500}}, "25 1\n"},  // never below 1
        {std::nullopt, std::nullopt, Adjust{Adjust::Right{70}}, "25 71\n"},
        {std::nullopt, std::nullopt, Adjust{Adjust::Up{5}}, "20 71\n"},
    };
    for (const Resize& resize : resizes) {
        SCOPED_TRACE(resize.seen);
        EXPECT_EQ(failure_of(s.client.request(Request::from(
                      proto::ResizeWindowRequest{window_at("w", 0), resize.width, resize.height, resize.adjustment}))),
                  "ok");
        // The program notices the new size on its next look, after the request was answered, so
        // the file is polled and not read once.
        EXPECT_TRUE(wait_for_file(dir() + "/first", [&](const std::string& text) { return text == resize.seen; }));
    }

    proto::RespawnWindowRequest respawn;
    respawn.target = window_at("w", 0);
    // The new program reports to a file of its own, so what the first one wrote can't pass for its
    // report.
    respawn.command = proto::TextList{s.reporter("second")};
    EXPECT_EQ(failure_of(s.client.request(Request::from(respawn))),
              "server error: window still active; use -k to force respawn");
    respawn.kill = true;
    EXPECT_EQ(failure_of(s.client.request(Request::from(respawn))), "ok");
    // The new program starts at the 71x20 the resizes ended with, not at the size the session was
    // made with.
    EXPECT_TRUE(wait_for_file(dir() + "/second", [](const std::string& text) { return text == "20 71\n"; }));
}

// A window respawned right after its program ended, while the end was still
// being handled, shows the new program only: no dead-pane message of the
// program that is gone lands on it.
TEST_F(Windows, ARespawnRightAfterAnExitGetsNoMessageOfTheOldProgram) {
    set_env("SHELL", "/bin/sh");
    ASSERT_EQ(run({"new-session", "-d", "-s", "t"}).exit_code, 0);
    // Keeps the window after its program ends; without it there would be no dead pane in t:1 to
    // respawn.
    ASSERT_EQ(run({"set-option", "-g", "remain-on-exit", "on"}).exit_code, 0);
    ASSERT_EQ(run({"new-window", "-d", "-t", "t:1", "echo first-run"}).exit_code, 0);
    ASSERT_TRUE(wait_until([&] { return run({"display-message", "-p", "-t", "t:1", "#{pane_dead}"}).out == "1\n"; }));
    // No -k is needed since the old program has ended. The two seconds before "settled" give a
    // late message time to land before the screen is judged, and the long sleep keeps the pane
    // alive for the last check.
    ASSERT_EQ(run({"respawn-window", "-t", "t:1", "echo second-run; sleep 2; echo settled; sleep 600"}).exit_code, 0);
    std::string screen;
    EXPECT_TRUE(wait_until([&] {
        screen = run({"capture-pane", "-p", "-t", "t:1"}).out;
        return screen.find("settled") != std::string::npos;
    })) << screen;
    EXPECT_EQ(screen.find("Pane is dead"), std::string::npos) << screen;
    EXPECT_NE(screen.find("second-run"), std::string::npos) << screen;
    EXPECT_EQ(run({"display-message", "-p", "-t", "t:1", "#{pane_dead}"}).out, "0\n");
}

TEST_F(Windows, LinkMoveSwapAndUnlinkBetweenSessions) {
    start_server();
    WindowSession s{*this, connect(default_socket()), dir()};
    ASSERT_EQ(failure_of(s.new_session("a", "sleep 60")), "ok");
    ASSERT_EQ(failure_of(s.new_session("b", "sleep 60")), "ok");
    ASSERT_EQ(failure_of(s.new_window("a", 1u, false, "sleep 61", "shared")), "ok");
    ASSERT_EQ(s.rename("a", 0, "a0"), "ok");
    ASSERT_EQ(s.rename("b", 0, "b0"), "ok");

    proto::LinkWindowRequest link{window_at("a", 1), window_at("b", 4), false, false, false, true};
    EXPECT_EQ(failure_of(s.client.request(Request::from(link))), "ok");
    EXPECT_EQ(s.list("b"), "0:b0\n4:shared\n");
    // The same request again finds b:4 taken by the first link and is refused.
    EXPECT_EQ(failure_of(s.client.request(Request::from(link))),
              "invalid target 'b:4': window index already exists in session");

    // Renamed through b:4, the window shows its new name at a:1 as well: a link is the same window
    // in a second place, not a copy.
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::RenameWindowRequest{window_at("b", 4), "both"}))), "ok");
    EXPECT_EQ(s.list("a"), "0:a0\n1:both\n");

    proto::MoveWindowRequest move{window_at("b", 4), proto::MoveWindowTarget{window_at("b", 6)}, false, false, true};
    EXPECT_EQ(failure_of(s.client.request(Request::from(move))), "ok");
    EXPECT_EQ(s.list("b"), "0:b0\n6:both\n");

    // The indexes stay and the windows trade places, so "both" is now at a:0. Its link at b:6 is
    // not touched.
    EXPECT_EQ(failure_of(s.client.request(
                  Request::from(proto::SwapWindowRequest{window_at("a", 0), window_at("a", 1), true}))),
              "ok");
    EXPECT_EQ(s.list("a"), "0:both\n1:a0\n");

    // Only the link in b goes; the window lives on in a. That leaves a:0 as its one place, which
    // is why the next unlink is refused.
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::UnlinkWindowRequest{window_at("b", 6), false}))), "ok");
    EXPECT_EQ(s.list("b"), "0:b0\n");
    EXPECT_EQ(s.list("a"), "0:both\n1:a0\n");
    EXPECT_EQ(failure_of(s.client.request(Request::from(proto::UnlinkWindowRequest{window_at("a", 0), false}))),
              "window only linked to one session");
}

}  // namespace
}  // namespace zenk::e2e
