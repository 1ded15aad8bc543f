// Session commands over raw frames: creating sessions whose first pane runs
// a real program, testing, listing, renaming and killing them, and the
// server going away with its last session.
#include <filesystem>
#include <fstream>

#include "e2e/common.hpp"
#include "harness/wait.hpp"

namespace zenk::e2e {
namespace {

namespace fs = std::filesystem;
using proto::Request;
using proto::RequestKind;
using proto::ResponseKind;

using Sessions = ZenkTest;

// The result of make is dereferenced without a check, so the text must be a name that make
// accepts. The tests here pass short plain words.
proto::SessionName name_of(const std::string& text) { return *proto::SessionName::make(text); }

// Builds a detached session request, 100 columns by 30 rows unless told otherwise. Leaving out the
// shell text sends no process command at all, which is a different request from sending an empty
// one.
Request new_session(const std::string& name, std::optional<std::string> shell = std::nullopt,
                    std::optional<TerminalSize> size = TerminalSize{100, 30}) {
    proto::NewSessionExtRequest request;
    request.session_name = name_of(name);
    request.detached = true;
    request.size = size;
    // This tests whether a text was given, not whether it has characters: new_session("two", "")
    // still sends a Shell command, and the server's refusal of empty commands depends on that.
    if (shell) request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{*shell}};
    return Request::from(std::move(request));
}

// With no sort and no filter the server's own order and the full list apply. A format of nullopt
// leaves the line layout to the server, while the default here prints bare names, one per line.
Request list_sessions(std::optional<std::string> format = "#{session_name}", std::optional<std::string> sort = {},
                      bool reversed = false, std::optional<std::string> filter = {}) {
    // The request takes its filter before its sort, the reverse of this helper's parameters. Both
    // are optional strings, so swapping them would still compile and only the results would
    // change.
    return Request::from(proto::ListSessionsRequest{std::move(format), std::move(filter), std::move(sort), reversed});
}

// Folds a listing or an error into one string, so a single comparison covers both outcomes. The
// "error: " prefix keeps a refusal from reading like a session name.
std::string text_of(const proto::Response& response) {
    if (const auto* listed = response.get_if<ResponseKind::ListSessions>()) {
        return std::string(listed->output.stdout.begin(), listed->output.stdout.end());
    }
    if (const auto* error = response.get_if<ResponseKind::Error>()) return "error: " + error->error.message();
    return "unexpected answer";
}

// Tells three outcomes apart: no answer arrived, the server answered with an error, or it answered
// with something else. It serves both as the value compared and as the text printed when another
// assertion fails.
std::string error_of(const std::expected<proto::Response, std::string>& response) {
    if (!response) return "no answer: " + response.error();
    if (const auto* error = response->get_if<ResponseKind::Error>()) return error->error.message();
    return "no error";
}

// The pane's program reports what it finds around itself into a file, so size, environment and
// directory are checked from inside the pane and not from the server's answer.
TEST_F(Sessions, NewSessionRunsItsProgramWithSizeEnvironmentAndDirectory) {
    start_server();
    RawClient client = connect(default_socket());
    fs::create_directories(dir() + "/work");
    const std::string report = dir() + "/report";
    proto::NewSessionExtRequest request;
    request.session_name = name_of("alpha");
    request.detached = true;
    request.size = TerminalSize{100, 30};
    // The value holds a space on purpose: it has to reach the program as one variable, "hello
    // there", without being split.
    request.environment = proto::TextList{"GREETING=hello there"};
    request.working_directory = dir() + "/work";
    // The report is written under a .tmp name and then moved, so wait_for_file cannot pick up half
    // of it. The closing sleep keeps the pane's program running, because a session goes away when
    // its program ends.
    request.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{
        "{ stty size; printf '%s\\n' \"$GREETING\" \"$PWD\" \"${ZENK:+set}\" \"${ZENK_PANE:+pane}\"; } > " + report +
        ".tmp; mv " + report + ".tmp " + report + "; sleep 30"}};
    auto answer = client.request(Request::from(std::move(request)));
    ASSERT_TRUE(answer) << answer.error();
    const auto* created = answer->get_if<ResponseKind::NewSession>();
    ASSERT_NE(created, nullptr) << error_of(answer);
    EXPECT_EQ(created->session_name.str(), "alpha");
    EXPECT_TRUE(created->detached);
    EXPECT_FALSE(created->output.has_value());

    auto seen = wait_for_file(report);
    ASSERT_TRUE(seen);
    // stty prints rows before columns, so a TerminalSize of 100 by 30 shows as "30 100". The last
    // two lines appear as "set" and "pane" only if ZENK and ZENK_PANE are non-empty in the pane.
    EXPECT_EQ(*seen, "30 100\nhello there\n" + dir() + "/work\nset\npane\n");
}

TEST_F(Sessions, NewSessionTextsAndChecks) {
    start_server();
    RawClient client = connect(default_socket());
    // An Error response also counts as an answer here, so this proves only that the exchange
    // worked. That the session exists is shown by the duplicate refusal that follows.
    ASSERT_TRUE(client.request(new_session("one", "sleep 30")));

    EXPECT_EQ(error_of(client.request(new_session("one", "sleep 30"))), "duplicate session: one");
    EXPECT_EQ(error_of(client.request(new_session("two", ""))), "process command must not be empty");

    // A request that joins the group of "one" may not also name a window. The name "w" alone is
    // enough to have it refused.
    proto::NewSessionExtRequest grouped;
    grouped.group_target = name_of("one");
    grouped.window_name = "w";
    grouped.detached = true;
    EXPECT_EQ(error_of(client.request(Request::from(grouped))),
              "server error: command or window name given with target");

    // A program that cannot start leaves no session behind.
    proto::NewSessionExtRequest bad;
    bad.session_name = name_of("bad");
    bad.detached = true;
    bad.environment = proto::TextList{"not an assignment"};
    EXPECT_EQ(error_of(client.request(Request::from(bad))),
              "server error: environment assignment must be NAME=VALUE: not an assignment");
    // Only "one" is left, so none of the four refused requests above left a session behind.
    EXPECT_EQ(text_of(*client.request(list_sessions())), "one\n");

    // attach-if-exists answers the existing session and creates nothing.
    proto::NewSessionExtRequest again;
    again.session_name = name_of("one");
    again.attach_if_exists = true;
    // Asking for the session info makes no difference when the session already exists: the answer
    // still carries no output.
    again.print_session_info = true;
    auto existing = client.request(Request::from(again));
    ASSERT_TRUE(existing);
    ASSERT_NE(existing->get_if<ResponseKind::NewSession>(), nullptr) << error_of(existing);
    EXPECT_FALSE(existing->get_if<ResponseKind::NewSession>()->output.has_value());

    // No name: the store picks one; the default print format.
    proto::NewSessionExtRequest unnamed;
    unnamed.detached = true;
    unnamed.print_session_info = true;
    unnamed.process_command = proto::ProcessCommand{proto::ProcessCommand::Shell{"sleep 30"}};
    auto picked = client.request(Request::from(unnamed));
    ASSERT_TRUE(picked);
    const auto* made = picked->get_if<ResponseKind::NewSession>();
    ASSERT_NE(made, nullptr) << error_of(picked);
    ASSERT_TRUE(made->output.has_value());
    // The name is not known beforehand, so the expected text is built from the name in the answer.
    // The default format is that name followed by a colon.
    EXPECT_EQ(std::string(made->output->stdout.begin(), made->output->stdout.end()), made->session_name.str() + ":\n");
}

// The steps build on each other: the session created as alpha becomes delta, delta is killed, and
// the last kill leaves charlie alone.
TEST_F(Sessions, HasListRenameAndKill) {
    start_server();
    RawClient client = connect(default_socket());
    // The creation order differs from the alphabetical one, so sorting by name and sorting by
    // index give different lists below.
    for (const char* name : {"bravo", "alpha", "charlie"}) ASSERT_TRUE(client.request(new_session(name, "sleep 30")));

    // Yields nullopt when the request fails or gets another kind of answer, so a broken exchange
    // cannot pass for "no such session".
    auto has = [&](const std::string& name) {
        auto answer = client.request(Request::make<RequestKind::HasSession>(name_of(name)));
        const auto* found = answer ? answer->get_if<ResponseKind::HasSession>() : nullptr;
        return found ? std::optional(found->exists) : std::nullopt;
    };
    EXPECT_EQ(has("alpha"), std::optional(true));
    EXPECT_EQ(has("nothing"), std::optional(false));

    // Without a sort order the list comes by name, although bravo was created first.
    EXPECT_EQ(text_of(*client.request(list_sessions())), "alpha\nbravo\ncharlie\n");
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", "name", true))), "charlie\nbravo\nalpha\n");
    // The sort name is accepted with blanks around it and a capital letter, and gives the order of
    // creation.
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", " Index "))), "bravo\nalpha\ncharlie\n");
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", "nonsense"))),
              "error: server error: invalid sort order: nonsense");
    // An empty sort order is not the same as a missing one: it is looked up like any other name
    // and refused.
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", ""))), "error: server error: invalid sort order: ");
    // The filter text is judged as a condition for each session. "0" is false and drops them all,
    // while "00" in the next check is true and keeps them all.
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", {}, false, "0"))), "");
    EXPECT_EQ(text_of(*client.request(list_sessions("#{session_name}", {}, false, "00"))), "alpha\nbravo\ncharlie\n");
    std::string line = text_of(*client.request(list_sessions(std::nullopt)));
    EXPECT_TRUE(line.starts_with("alpha: 1 windows (created ")) << line;

    auto rename = [&](const std::string& from, const std::string& to) {
        return client.request(Request::from(proto::RenameSessionRequest{name_of(from), name_of(to)}));
    };
    auto renamed = rename("alpha", "delta");
    ASSERT_TRUE(renamed);
    ASSERT_NE(renamed->get_if<ResponseKind::RenameSession>(), nullptr) << error_of(renamed);
    EXPECT_EQ(renamed->get_if<ResponseKind::RenameSession>()->session_name.str(), "delta");
    EXPECT_EQ(error_of(rename("delta", "bravo")), "duplicate session: bravo");
    EXPECT_EQ(error_of(rename("nothing", "else")), "session not found: nothing");
    // Renaming a session to its own name must not disturb it; the list that follows still shows
    // delta once.
    ASSERT_TRUE(rename("delta", "delta"));
    EXPECT_EQ(text_of(*client.request(list_sessions())), "bravo\ncharlie\ndelta\n");

    // With all_others set, the named session is the one that survives and the rest are killed.
    auto kill = [&](const std::string& name, bool all_others = false) {
        return client.request(Request::from(proto::KillSessionRequest{name_of(name), all_others, false}));
    };
    EXPECT_EQ(error_of(kill("nothing")), "session not found: nothing");
    auto killed = kill("delta");
    ASSERT_TRUE(killed);
    ASSERT_NE(killed->get_if<ResponseKind::KillSession>(), nullptr) << error_of(killed);
    EXPECT_TRUE(killed->get_if<ResponseKind::KillSession>()->existed);
    EXPECT_EQ(text_of(*client.request(list_sessions())), "bravo\ncharlie\n");
    // Only bravo and charlie are left at this point, so this removes bravo and keeps charlie.
    ASSERT_TRUE(kill("charlie", true));
    EXPECT_EQ(text_of(*client.request(list_sessions())), "charlie\n");
}

// The answer to the kill must reach the client before the server ends. The server then exits with
// status 0 and its socket file is gone.
TEST_F(Sessions, KillingTheLastSessionShutsTheServerDownAfterAnswering) {
    ServerProcess& server = start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(client.request(new_session("only", "sleep 30")));
    auto killed = client.request(Request::from(proto::KillSessionRequest{name_of("only"), false, false}));
    ASSERT_TRUE(killed) << killed.error();
    EXPECT_EQ(killed->kind(), ResponseKind::KillSession);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
    EXPECT_FALSE(exists(default_socket()));
}

TEST_F(Sessions, ThePaneProgramEndingRemovesTheSessionAndTheServer) {
    ServerProcess& server = start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(client.request(new_session("short", "sleep 30")));
    // This program ends at once, and its status of 3 does not keep the session. The session
    // "short" holds the server up meanwhile, so the removal can be seen in a listing.
    ASSERT_TRUE(client.request(new_session("brief", "exit 3")));
    // The session goes when the server notices that the program ended, which is not tied to any
    // request, so the list is polled.
    ASSERT_TRUE(wait_until([&] { return text_of(*client.request(list_sessions())) == "short\n"; }));
    ASSERT_TRUE(client.request(Request::from(proto::KillSessionRequest{name_of("short"), false, false})));
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
}

// base-index is a session option: set globally (in the configuration or
// later), it numbers the first window of every new session.
TEST_F(Sessions, TheFirstWindowOfANewSessionTakesTheGlobalBaseIndex) {
    // There is no start_server here: the first command brings the server up, so the configuration
    // is read before session "one" exists.
    const std::string conf = dir() + "/base.conf";
    std::ofstream(conf) << "set -g base-index 1\n";
    ASSERT_EQ(run({"-f", conf, "new-session", "-d", "-s", "one"}).exit_code, 0);
    ASSERT_EQ(run({"set", "-g", "base-index", "+3"}).exit_code, 0);
    ASSERT_EQ(run({"new-session", "-d", "-s", "three"}).exit_code, 0);
    // "one" keeps index 1 after the option changes, so the option acts when a session is created
    // and does not renumber. The "+3" was taken as 3.
    EXPECT_EQ(run({"list-windows", "-a", "-F", "#{session_name}:#{window_index}"}).out, "one:1\nthree:3\n");
}

TEST_F(Sessions, SnapshotRevisionAdvancesOnlyWhenTheScreenChanges) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string go = dir() + "/go";
    // The program prints, then loops until the go file exists. The screen therefore stays still
    // for as long as the test needs, and changes once more on demand.
    ASSERT_TRUE(client.request(new_session(
        "snap", "printf 'first'; while [ ! -e " + go + " ]; do sleep 0.05; done; printf ' second'; sleep 30",
        TerminalSize{20, 5})));
    // Yields nullopt for a failed or unexpected answer, so the waiting loops simply try again.
    auto snapshot = [&] {
        auto answer = client.request(Request::make<RequestKind::PaneSnapshot>(proto::PaneTarget{name_of("snap"), 0, 0}));
        const auto* taken = answer ? answer->get_if<ResponseKind::PaneSnapshot>() : nullptr;
        return taken ? std::optional(*taken) : std::nullopt;
    };
    // Cells are stored row after row, so the first cols entries are the top row.
    auto row_text = [](const proto::PaneSnapshotResponse& s) {
        std::string row;
        for (std::size_t c = 0; c < s.cols; ++c) row += s.cells[c].text;
        return row;
    };
    ASSERT_TRUE(wait_until([&] {
        auto s = snapshot();
        return s && row_text(*s).starts_with("first");
    }));
    auto first = snapshot();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->cols, 20);
    EXPECT_EQ(first->rows, 5);
    // Every cell is sent, blank ones included: 20 columns by 5 rows make 100. The cursor counts
    // from 0 and stands at column 5, just after the five letters of "first".
    EXPECT_EQ(first->cells.size(), 100u);
    EXPECT_EQ(first->cursor.row, 0);
    EXPECT_EQ(first->cursor.col, 5);
    auto same = snapshot();
    ASSERT_TRUE(same);
    // Taking a snapshot does not itself advance the revision, which is why polling for one is
    // harmless to the count below.
    EXPECT_EQ(same->revision, first->revision);

    // Opening the stream creates the file, and that alone ends the program's loop.
    std::ofstream(go) << "";
    ASSERT_TRUE(wait_until([&] {
        auto s = snapshot();
        return s && row_text(*s).starts_with("first second");
    }));
    // The whole text " second" counts as a single change, however many snapshots were taken while
    // waiting for it.
    EXPECT_EQ(snapshot()->revision, first->revision + 1);
}

TEST_F(Sessions, ALeaseNotRenewedKillsItsSession) {
    start_server();
    RawClient client = connect(default_socket());
    for (const char* name : {"leased", "kept"}) ASSERT_TRUE(client.request(new_session(name, "sleep 30")));
    // Only "leased" gets a lease, and nothing here renews it. "kept" was made the same way and
    // shows that the expiry touches no other session.
    auto lease = client.request(Request::from(proto::CreateSessionLeaseRequest{name_of("leased"), 500}));
    ASSERT_TRUE(lease) << lease.error();
    ASSERT_NE(lease->get_if<ResponseKind::CreateSessionLease>(), nullptr) << error_of(lease);

    // A failed request also reads as false, so the wait below could end if the server went away.
    // The check on "kept" right after it rules that out.
    auto exists = [&](const std::string& name) {
        auto answer = client.request(Request::make<RequestKind::HasSession>(name_of(name)));
        const auto* found = answer ? answer->get_if<ResponseKind::HasSession>() : nullptr;
        return found != nullptr && found->exists;
    };
    EXPECT_TRUE(wait_until([&] { return !exists("leased"); }));
    EXPECT_TRUE(exists("kept"));
    EXPECT_EQ(text_of(*client.request(list_sessions())), "kept\n");
}

}  // namespace
}  // namespace zenk::e2e
