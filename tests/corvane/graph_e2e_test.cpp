// `chat graph refresh` and `chat graph status` end to end, on a real
// temporary `git` working tree.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "corvane_process.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using corvane_test::GitRepo;

// Checks the graph commands by running them on small repositories and reading the printed summary.
// Most tests write a few source files whose symbols can be counted by hand, refresh, and compare
// the counts; some then ask for the status from the same home, where the snapshot must still be
// found. Others cover a missing snapshot, a plain directory, a paired workspace and missing
// options. The helper below splits output at newlines for the first test; text after the last
// newline is dropped, so "a\nb" gives only "a".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

TEST(CorvaneGraph, RefreshThenStatus) {
    CorvaneHome home;
    GitRepo repo;
    repo.write("src/lib.rs", "use std::fmt;\nfn run() {\n    helper();\n}\n");
    repo.write("web/app.ts", "import { a } from './a';\nexport function go() { a(); }\n");
    repo.commit_all();
    // Written after the commit, so it stays untracked; the expected count of 3 files shows that
    // untracked files are included.
    repo.write("notes.py", "def note():\n    pass\n");
    // The command is given repo.dir() but prints the resolved path, so the expected line needs the
    // canonical form.
    std::string real = std::filesystem::canonical(repo.path()).string();

    RunResult refreshed = home.run({"chat", "graph", "refresh", "--workspace-id", "ws_1", "--workspace", repo.dir()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(refreshed.err, "");
    auto shown = lines(refreshed.out);
    // Must stop the test on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(shown.size(), 10u) << refreshed.out;
    EXPECT_EQ(shown[0], "Repo graph refreshed");
    EXPECT_EQ(shown[1], "Workspace id   : ws_1");
    EXPECT_EQ(shown[2], "Workspace path : " + real);
    ASSERT_TRUE(shown[3].starts_with("Snapshot       : repo_")) << shown[3];
    // The label "Snapshot       : " is 17 characters long (8 letters, 7 spaces, a colon and a
    // space), so the rest of the line is the id. Its 29 characters are "repo_" and 24 more.
    std::string snapshot = shown[3].substr(17);
    EXPECT_EQ(snapshot.size(), 29u);
    // The time differs on each run, so only its ends are checked: a year starting with 20 and the
    // closing Z.
    EXPECT_TRUE(shown[4].starts_with("Freshness      : 20") && shown[4].ends_with("Z")) << shown[4];
    // The totals follow from the three files: symbols run, go and note; imports std::fmt and
    // './a'; calls helper() and a().
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 5, shown.end()),
              (std::vector<std::string>{"Files          : 3", "Symbols        : 3", "Imports        : 2",
                                        "Calls          : 2", "Storage        : local Corvane Chat SQLite repo graph"}));

    // Named by id alone: no path line.
    RunResult status = home.run({"chat", "graph", "status", "--workspace-id", "ws_1"});
    ASSERT_EQ(status.status, 0) << status.err;
    // The id taken from the refresh output must come back here, which ties the status to that very
    // snapshot.
    std::string expected_start = "Repo graph status\nWorkspace id   : ws_1\nSnapshot       : " + snapshot + "\n";
    EXPECT_TRUE(status.out.starts_with(expected_start)) << status.out;
    EXPECT_NE(status.out.find("Files          : 3\nSymbols        : 3\n"), std::string::npos) << status.out;
}

TEST(CorvaneGraph, BoldTitleOnATerminal) {
    CorvaneHome home;
    GitRepo repo;
    repo.write("a.py", "import os\n");
    // The escape codes around the title turn bold on and then reset it; the first test compares
    // the same title over its default output without them.
    RunResult r = home.run({"chat", "graph", "refresh", "--workspace-id", "ws", "--workspace", repo.dir()},
                           {{"TERM", "xterm"}}, Stdout::Terminal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("\x1b[1mRepo graph refreshed\x1b[0m")) << r.out;
}

// Having no snapshot yet is a normal answer with exit status 0, and the output names the command
// to run next.
TEST(CorvaneGraph, StatusWithoutSnapshot) {
    CorvaneHome home;
    RunResult r = home.run({"chat", "graph", "status", "--workspace-id", "ws_none"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Repo graph status\n"
              "Workspace id   : ws_none\n"
              "Freshness      : no local repo graph snapshot yet\n"
              "Next step      : run `corvane chat graph refresh`\n");
}

// A directory that is not a git working tree is reported on stdout with status 0, not as an error.
TEST(CorvaneGraph, RefreshOutsideAWorkingTree) {
    CorvaneHome home;
    corvane_test::TempDir plain;
    std::string real = std::filesystem::canonical(plain.path()).string();
    RunResult r = home.run({"chat", "graph", "refresh", "--workspace-id", "ws", "--workspace", plain.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Repo graph     : no git status entries found for this workspace\n"
              "Workspace id   : ws\n"
              "Workspace path : " + real + "\n");
}

// Without options the paired workspace is the one refreshed and shown.
TEST(CorvaneGraph, PairedWorkspaceByDefault) {
    CorvaneHome home;
    GitRepo repo;
    repo.write("a.py", "def a():\n    pass\n");
    repo.commit_all();
    // An ofstream does not create directories, so the store has to exist before the file is
    // opened.
    std::filesystem::create_directories(home.store());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it. The path goes into the JSON unescaped, which works as long as
    // it holds no quote or backslash.
    std::ofstream(home.store() / "chat.json")
        << R"({"schema_version":"x","api_base":"http://127.0.0.1:1","device_id":"dev_1","poll_token":"p",)"
        << R"("key_b64":"k","workspace_id":"ws-paired","workspace_label":"repo","workspace_path":")" << repo.dir()
        << R"("})";
    RunResult refreshed = home.run({"chat", "graph", "refresh"});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    std::string real = std::filesystem::canonical(repo.path()).string();
    EXPECT_TRUE(refreshed.out.starts_with("Repo graph refreshed\nWorkspace id   : ws-paired\nWorkspace path : " + real +
                                          "\n"))
        << refreshed.out;
    RunResult status = home.run({"chat", "graph", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Symbols        : 1\n"), std::string::npos) << status.out;
}

// One file name that is not UTF-8, in a repository that asks git for raw
// names, leaves out that file alone: the snapshot and the other files stay.
TEST(CorvaneGraph, ANameThatIsNotUtf8SkipsOnlyThatFile) {
    CorvaneHome home;
    GitRepo repo;
    repo.write("app.py", "def run():\n    pass\n");
    repo.commit_all();
    // With this setting off, git prints bytes above 0x7f as they are instead of as octal escapes.
    repo.git("config core.quotePath false");
    // The byte 0xff never occurs in valid UTF-8, while the next name holds a correct two-byte é.
    // The expected totals are therefore 2 files and 2 symbols, run and cafe, without hidden.
    repo.write("bad\xff.py", "def hidden():\n    pass\n");
    repo.write("caf\xc3\xa9.py", "def cafe():\n    pass\n");
    RunResult refreshed = home.run({"chat", "graph", "refresh", "--workspace-id", "ws", "--workspace", repo.dir()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_TRUE(refreshed.out.starts_with("Repo graph refreshed\n")) << refreshed.out;
    EXPECT_NE(refreshed.out.find("Files          : 2\nSymbols        : 2\n"), std::string::npos) << refreshed.out;
}

// Programs named by the workspace's own git configuration do not run when
// the graph is refreshed: its file-system monitor, its hooks and its filter
// drivers. The snapshot is still taken.
TEST(CorvaneGraph, TheWorkspaceGitConfigurationRunsNothing) {
    CorvaneHome home;
    // The helper and its log live outside the repository, so they do not add files to the graph.
    corvane_test::TempDir marks;
    GitRepo repo;
    repo.write("app.py", "def run():\n    pass\n");
    repo.write(".gitattributes", "*.py filter=mark\n");
    repo.commit_all();
    const auto helper = marks.path() / "helper";
    // Each call appends its arguments to a log named after the script, so one file records all
    // three ways in. The cat passes the input through, as a clean filter has to.
    corvane_test::write_script(helper, "echo \"$@\" >> \"$0.ran\"\ncat\n");
    // The helper is configured only after the commit; set earlier, the clean filter would run
    // during commit_all and leave the log behind before the refresh. The inner quotes keep the
    // path and its argument together as one value.
    repo.git("config core.fsmonitor '" + helper.string() + " fsmonitor'");
    repo.git("config filter.mark.clean '" + helper.string() + " clean'");
    std::filesystem::create_directories(repo.path() / ".git" / "hooks");
    // Git runs this hook after it writes the index, which can happen when it refreshes stored file
    // times.
    corvane_test::write_script(repo.path() / ".git" / "hooks" / "post-index-change", "\"" + helper.string() + "\" hook\n");
    // The same bytes again: only the file's times change, so git must read
    // it (through the clean filter) to know whether it changed.
    repo.write("app.py", "def run():\n    pass\n");
    RunResult refreshed = home.run({"chat", "graph", "refresh", "--workspace-id", "ws", "--workspace", repo.dir()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_TRUE(refreshed.out.starts_with("Repo graph refreshed\n")) << refreshed.out;
    EXPECT_NE(refreshed.out.find("Symbols        : 1\n"), std::string::npos) << refreshed.out;
    // The log's content is read only if the check fails, and the words fsmonitor, clean or hook in
    // it then tell which route ran the helper.
    EXPECT_FALSE(std::filesystem::exists(helper.string() + ".ran")) << corvane_test::read_file(helper.string() + ".ran");
}

// This home has no pairing, so both the id and the path must come from options. With an id but no
// path, refresh asks for the path.
TEST(CorvaneGraph, WorkspaceErrors) {
    CorvaneHome home;
    RunResult no_path = home.run({"chat", "graph", "refresh", "--workspace-id", "ws"});
    EXPECT_EQ(no_path.status, 1);
    EXPECT_EQ(no_path.err,
              "Error: no local workspace path found; pass --workspace or run `corvane chat pair` first\n");
    // The second case gives a path but no id and gets the same message as a bare status, so a path
    // alone does not identify a workspace.
    for (const auto& args : std::vector<std::vector<std::string>>{{"chat", "graph", "status"},
                                                                  {"chat", "graph", "refresh", "--workspace", "."}}) {
        RunResult r = home.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Error: no paired Corvane Chat workspace found; pass --workspace-id or run `corvane chat pair` "
                  "first\n");
    }
}

}  // namespace
}  // namespace corvane_e2e
