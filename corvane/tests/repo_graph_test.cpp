// Snapshots of real temporary `git` working trees, and the journal's
// repository sections and statistics read back from them.
#include <gtest/gtest.h>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "git_repo.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::GitRepo;
using testing::JournalTest;

// Adds two helpers to the journal fixture: one takes a snapshot through the journal and the other
// reads its file rows back with SQL. The tests check the stored rows, not just what the call
// returns.
class RepoGraph : public JournalTest {
protected:
    // The result has two layers. An error means that recording failed, while an empty optional
    // means that nothing was recorded because the directory is no working tree. Both fail the test
    // here and give back an empty id, so a caller goes on with an id that matches no rows.
    std::string snapshot(const GitRepo& repo, std::string_view workspace = "ws") {
        auto id = journal().record_repo_snapshot(workspace, repo.dir());
        EXPECT_TRUE(id) << id.error().message();
        EXPECT_TRUE(id && *id);
        return id && *id ? **id : std::string();
    }
    // Rows come back as text with their columns joined by `|`. The explicit ORDER BY lets whole
    // vectors be compared, in the byte order of the paths.
    std::vector<std::string> files(const std::string& id) {
        return rows("SELECT path, status FROM repo_files WHERE snapshot_id = '" + id + "' ORDER BY path");
    }
};

TEST_F(RepoGraph, RecordsStateFilesAndTheirGraph) {
    GitRepo repo;
    repo.write("src/old.rs", "fn old() {}\n");
    repo.write("src/kept.rs", "use std::fmt;\nfn kept() {\n    helper(1);\n}\n");
    repo.write("src/builder.rs", "pub struct Builder;\n");
    // Each skipped path gets Rust text, whatever its extension. They are committed with the rest,
    // so only the path rules can keep them out of the rows below. `dist` is a plain file here,
    // which shows that the name is refused as the last part of a path too.
    for (std::string_view skipped : {"src/.env", ".github/workflows/ci.yml", "web/node_modules/x/index.js",
                                     "target/debug/build.rs", "dist", "lib/__pycache__/m.py"}) {
        repo.write(skipped, "fn hidden() {}\n");
    }
    repo.commit_all();
    // Done after the commit, so that git sees a staged rename. The file written next is never
    // added and has to come from the status, as it is not in the list of tracked files.
    repo.git("mv src/old.rs src/new.rs");
    repo.write("notes/todo.py", "def todo():\n    pass\n");

    std::string id = snapshot(repo);
    // The prefix `repo_` takes 5 characters, which leaves 24 for the rest of the id.
    ASSERT_EQ(id.size(), 29u);
    EXPECT_TRUE(id.starts_with("repo_"));
    // Files with no status line get the word `tracked`, the others their status code. A rename is
    // one row under the new path, so `src/old.rs` does not appear.
    EXPECT_EQ(files(id), (std::vector<std::string>{"notes/todo.py|??", "src/builder.rs|tracked", "src/kept.rs|tracked",
                                                    "src/new.rs|R"}));
    // Line numbers count from 1: `kept` stands below the `use` line and gets 2. The symbol in the
    // moved file is filed under its new path.
    EXPECT_EQ(rows("SELECT path, name, kind, line FROM repo_symbols ORDER BY path, line"),
              (std::vector<std::string>{"notes/todo.py|todo|function|1", "src/builder.rs|Builder|struct|1",
                                        "src/kept.rs|kept|function|2", "src/new.rs|old|function|1"}));
    EXPECT_EQ(rows("SELECT path, target, kind, line FROM repo_imports"),
              (std::vector<std::string>{"src/kept.rs|std::fmt|use|1"}));
    EXPECT_EQ(rows("SELECT path, caller, callee, line FROM repo_calls"),
              (std::vector<std::string>{"src/kept.rs|kept|helper|3"}));
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'src/builder.rs'"),
              sha256_hex("pub struct Builder;\n"));

    // The snapshot row: workspace, head, the status text, and every row
    // stamped with the same time.
    std::string head = value("SELECT git_head FROM repo_snapshots");
    // A missing head reads back as the text NULL, which is 4 characters long and would pass this
    // size check. The comparison after it is what rules that case out.
    EXPECT_GE(head.size(), 4u);
    EXPECT_NE(head, "NULL");
    std::string status = value("SELECT status_text FROM repo_snapshots WHERE workspace_id = 'ws'");
    EXPECT_TRUE(status.starts_with("## main")) << status;
    EXPECT_NE(status.find("R  src/old.rs -> src/new.rs"), std::string::npos) << status;
    // UNION drops duplicates, also across the three tables, so a count of 1 means that they share
    // a single timestamp. UNION ALL would count rows instead and break the check.
    EXPECT_EQ(count("(SELECT created_at FROM repo_files UNION SELECT created_at FROM repo_symbols UNION "
                    "SELECT created_at FROM repo_snapshots)"),
              1);
}

// Every path as the file is named: unstaged entries keep their first
// character, and names git quotes (blanks, quotes, line feeds, non-ASCII)
// are decoded, in both the status and the list of tracked files.
TEST_F(RepoGraph, PathsAsTheFilesAreNamed) {
    GitRepo repo;
    for (std::string_view name : {"app.py", "gone.py", "staged.py", "a b.py", "q\"t.py", "caf\xc3\xa9.py", " lead.py",
                                  "nl\nx.py"}) {
        repo.write(name, "x = 1\n");
    }
    repo.commit_all();
    repo.write("app.py", "x = 1\ny = 2\n");
    // Removed from disk only, not from the index. The row is still expected, with status D,
    // although there is no file left to read.
    std::filesystem::remove(repo.path() / "gone.py");
    repo.write("staged.py", "x = 2\n");
    repo.git("add staged.py");
    // The new name contains the arrow that also separates old from new in a rename line. Splitting
    // at the last arrow would record `d.py`; the quotes around the names have to be honoured
    // first.
    repo.git("mv 'a b.py' 'c -> d.py'");
    repo.write("new file.py", "");

    EXPECT_EQ(files(snapshot(repo)),
              (std::vector<std::string>{" lead.py|tracked", "app.py|M", "c -> d.py|R", "caf\xc3\xa9.py|tracked",
                                        "gone.py|D", "new file.py|??", "nl\nx.py|tracked", "q\"t.py|tracked",
                                        "staged.py|M"}));
    // The hash can only match if the decoded name was used to open the file. With the octal
    // escapes left in the path there would be no such file.
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'caf\xc3\xa9.py'"), sha256_hex("x = 1\n"));
}

// Having no repository is an ordinary outcome and not an error: the call succeeds with an empty
// optional, both for a directory without git and for one that does not exist. Callers must
// therefore test both layers of the result.
TEST_F(RepoGraph, NotAWorkingTreeWritesNothing) {
    corvane_test::TempDir plain;
    auto id = journal().record_repo_snapshot("ws", plain.path().string());
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_FALSE(*id);
    auto missing = journal().record_repo_snapshot("ws", (plain.path() / "gone").string());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_EQ(count("repo_snapshots"), 0);
}

// Before the first commit there is no HEAD to resolve, yet the snapshot must still succeed. The
// file is known only as untracked, and its imports are read all the same.
TEST_F(RepoGraph, FreshRepositoryWithoutCommitsHasNoHead) {
    GitRepo repo;
    repo.write("a.py", "import os\n");
    std::string id = snapshot(repo);
    EXPECT_EQ(value("SELECT git_head FROM repo_snapshots"), "NULL");
    EXPECT_EQ(files(id), (std::vector<std::string>{"a.py|??"}));
    EXPECT_EQ(rows("SELECT target FROM repo_imports"), (std::vector<std::string>{"os"}));
}

TEST_F(RepoGraph, SizeAndCountLimits) {
    GitRepo repo;
    // The size limit of 1048576 bytes is inclusive: this file is hashed, while the next one, a
    // single byte longer, gets a NULL hash.
    repo.write("exact.txt", std::string(1048576, 'a'));
    repo.write("over.txt", std::string(1048577, 'a'));
    // The byte 0xff never occurs in UTF-8. The valid function on the first line would give a
    // symbol if the text were scanned in spite of it.
    repo.write("bytes.rs", std::string("fn f() {}\n\xff\n"));
    std::string many_symbols, many_calls = "fn big() {\n";
    for (int i = 0; i < 250; ++i) many_symbols += "fn f" + std::to_string(i) + "() {}\n";
    for (int i = 0; i < 400; ++i) many_calls += "    c" + std::to_string(i) + "();\n";
    repo.write("many.rs", many_symbols);
    repo.write("calls.rs", many_calls + "}\n");

    std::string id = snapshot(repo);
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'exact.txt'"),
              sha256_hex(std::string(1048576, 'a')));
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'over.txt'"), "NULL");
    // Not UTF-8: hashed, but no graph.
    EXPECT_NE(value("SELECT file_sha256 FROM repo_files WHERE path = 'bytes.rs'"), "NULL");
    EXPECT_EQ(count("repo_symbols", "path = 'bytes.rs'"), 0);
    // Of the 250 symbols the first 200 are kept, and the highest line being 200 shows that the cut
    // is at the end. In the same way the 400 calls stop after 300, with `c299` as the last one.
    EXPECT_EQ(count("repo_symbols", "path = 'many.rs'"), 200);
    EXPECT_EQ(value("SELECT max(line) FROM repo_symbols WHERE path = 'many.rs'"), "200");
    EXPECT_EQ(count("repo_calls", "path = 'calls.rs'"), 300);
    EXPECT_EQ(value("SELECT callee FROM repo_calls WHERE path = 'calls.rs' ORDER BY line DESC LIMIT 1"), "c299");
}

TEST_F(RepoGraph, AtMost512FilesInByteOrder) {
    GitRepo repo;
    for (int i = 0; i < 600; ++i) {
        char name[32];
        // Padding to three digits makes byte order agree with number order. Without it `f10.txt`
        // would sort before `f2.txt` and the expected last name would be another.
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        repo.write(name, "x\n");
    }
    repo.write("B.txt", "x\n");  // upper case sorts before lower case
    std::string id = snapshot(repo);
    // There are 601 files. `B.txt` and `f000.txt` to `f510.txt` make 1 + 511 = 512 rows. Since
    // `B.txt` was written last but is kept, the list must be sorted before it is cut.
    EXPECT_EQ(count("repo_files"), 512);
    EXPECT_EQ(value("SELECT min(path) FROM repo_files"), "B.txt");
    EXPECT_EQ(value("SELECT max(path) FROM repo_files"), "f510.txt");
}

// A snapshot is not rolled back when a later insert fails: the error is returned and the rows
// written up to then stay. Wrapping the recording in one transaction would change the three counts
// at the end.
TEST_F(RepoGraph, ErrorKeepsWhatWasWritten) {
    GitRepo repo;
    // Numbering starts at 10, so the names `f10.rs` to `f21.rs` all have two digits and are
    // handled in number order. `f19.rs`, which the trigger refuses, is the tenth.
    for (int i = 0; i < 12; ++i) repo.write("f" + std::to_string(10 + i) + ".rs", "fn f() {}\n");
    // ABORT undoes just the statement that fired the trigger, so whatever disappears beyond that
    // one symbol would have been removed by the recording code itself.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON repo_symbols WHEN NEW.path = 'f19.rs' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto id = journal().record_repo_snapshot("ws", repo.dir());
    ASSERT_FALSE(id);
    EXPECT_NE(id.error().message().find("refused"), std::string::npos) << id.error().message();
    EXPECT_EQ(count("repo_snapshots"), 1);
    // The row of a file is written before its symbols. That gives 10 files, `f10.rs` to `f19.rs`,
    // but 9 symbols, as the one of the tenth was refused.
    EXPECT_EQ(count("repo_files"), 10);
    EXPECT_EQ(count("repo_symbols"), 9);
}

// An id names one act of recording and not the contents of the tree, so two snapshots of the same
// files can stand side by side. The statistics must follow the second and count its rows alone: 1
// file, where adding up both would give 2.
TEST_F(RepoGraph, SnapshotsOfAnUnchangedTreeDiffer) {
    GitRepo repo;
    repo.write("a.rs", "fn a() {}\n");
    repo.commit_all();
    std::string first = snapshot(repo);
    std::string second = snapshot(repo);
    EXPECT_NE(first, second);
    auto stats = journal().repo_graph_stats("ws");
    ASSERT_TRUE(stats && *stats);
    EXPECT_EQ((*stats)->snapshot_id, second);
    EXPECT_EQ((*stats)->files, 1u);
    EXPECT_EQ((*stats)->symbols, 1u);
}

// Nothing outside the workspace is read: a link (tracked or not) is recorded
// as the link, hashed as its target text with no symbols, whether it points
// out, into /proc or inside; a path through a linked directory that leads out
// gives no row content at all.
TEST_F(RepoGraph, LinksAreRecordedAsLinks) {
    corvane_test::TempDir outside;
    corvane_test::write_file(outside / "secret.py", "def leaked_secret():\n    pass\n");
    GitRepo repo;
    repo.write("src/app.py", "def run():\n    pass\n");
    // Each pair is a link name and the target text stored in the link. The relative target
    // `src/app.py` resolves from the root of the repository, where the links are made; `vendor`
    // leads to a directory instead of a file.
    const std::pair<const char*, std::filesystem::path> links[] = {
        {"tracked_link.py", outside / "secret.py"},
        {"environ_link", "/proc/self/environ"},
        {"inside_link.py", "src/app.py"},
        {"vendor", outside.path()},
    };
    for (const auto& [name, target] : links) std::filesystem::create_symlink(target, repo.path() / name);
    repo.commit_all();
    std::filesystem::create_symlink(outside / "secret.py", repo.path() / "untracked_link.py");
    // Committed as a plain directory, then replaced by a link out of the tree.
    repo.write("lib/real.py", "def real():\n    pass\n");
    repo.commit_all("lib");
    // Git still lists `lib/real.py` from the commit, but on disk `lib` is now a link. Checking
    // only the last part of the path would miss this, since `real.py` itself is a regular file.
    std::filesystem::remove_all(repo.path() / "lib");
    std::filesystem::create_directory_symlink(outside.path(), repo.path() / "lib");
    // Gives `lib/real.py` an existing file behind the link. Without it the NULL hash below would
    // prove nothing, because the path would simply be missing.
    std::filesystem::copy_file(outside / "secret.py", outside / "real.py");

    snapshot(repo);
    // A single symbol is left. `inside_link.py` leads to the same source, but following it would
    // list `run` twice, and any link followed to the outside file would bring in `leaked_secret`.
    EXPECT_EQ(rows("SELECT path, name FROM repo_symbols ORDER BY path"), (std::vector<std::string>{"src/app.py|run"}));
    for (const auto& [name, target] : links) {
        EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = '" + std::string(name) + "'"),
                  sha256_hex(target.string()))
            << name;
    }
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'untracked_link.py'"),
              sha256_hex((outside / "secret.py").string()));
    EXPECT_EQ(value("SELECT file_sha256 FROM repo_files WHERE path = 'lib/real.py'"), "NULL");
    // The reader refuses a path that passes through a linked directory and also one that ends in a
    // link, even though the latter has a hash in its row. The plain file shows that the refusals
    // come from the links.
    EXPECT_FALSE(read_repo_file_bytes(repo.dir(), "lib/real.py"));
    EXPECT_FALSE(read_repo_file_bytes(repo.dir(), "tracked_link.py"));
    EXPECT_EQ(read_repo_file_bytes(repo.dir(), "src/app.py"), "def run():\n    pass\n");
}

TEST(RepoGraphRules, PathsAllowed) {
    // Directory names are compared as a whole: `distro` is allowed although it begins with the
    // refused `dist`.
    for (std::string_view path : {"src/builder.rs", "a", "web/src/app.tsx", "distro/x.js"}) {
        EXPECT_TRUE(repo_path_allowed(path)) << path;
    }
    // One bad part anywhere refuses the whole path. Covered are blank and absolute paths, parts
    // that begin with a dot (which takes in `.` and `..`), the build and dependency directories,
    // also as the last part, and bytes that are not UTF-8.
    for (std::string_view path : {"", "  ", "/etc/passwd", "src/.env", ".github/ci.yml", "a/../b", "./a",
                                  "web/node_modules/x/index.js", "target/debug/build.rs", "dist", "x/build",
                                  "a/__pycache__/m.py", "bad\xff.rs"}) {
        EXPECT_FALSE(repo_path_allowed(path)) << path;
    }
}

TEST(RepoGraphRules, StatusLines) {
    using Entry = std::optional<RepoStatusEntry>;
    // A line holds two status characters, a blank and the path. The code is stored without blanks,
    // so ` M` and `M ` both become `M`. Quoted names are decoded: `\303\251` gives the bytes 0xc3
    // and 0xa9. An empty optional is expected for a branch line, a blank code, an empty path, an
    // unclosed quote, an unknown escape, or an octal escape with a digit that is not octal, such
    // as `\38`.
    struct Case {
        std::string_view line;
        Entry expected;
    } cases[] = {
        {"R  old.rs -> new.rs", RepoStatusEntry{"R", "new.rs"}},
        {"?? notes/a.py", RepoStatusEntry{"??", "notes/a.py"}},
        {" M \"sp ace.rs\"", RepoStatusEntry{"M", "sp ace.rs"}},
        {"MM a -> \"b c\"", RepoStatusEntry{"MM", "b c"}},
        {"## main...origin/main", std::nullopt},
        {"M ", std::nullopt},
        {"   x.rs", std::nullopt},
        {"M  \"\"", std::nullopt},
        {" M app.py", RepoStatusEntry{"M", "app.py"}},
        {" D lib/gone.rs", RepoStatusEntry{"D", "lib/gone.rs"}},
        {"?? \"q\\\"t\\\\x.py\"", RepoStatusEntry{"??", "q\"t\\x.py"}},
        {"A  \"nl\\nx\\t.py\"", RepoStatusEntry{"A", "nl\nx\t.py"}},
        {" M \"caf\\303\\251.py\"", RepoStatusEntry{"M", "caf\xc3\xa9.py"}},
        {"R  \"a b.py\" -> \"c -> d.py\"", RepoStatusEntry{"R", "c -> d.py"}},
        {"R  \"a b.py\" -> c.py", RepoStatusEntry{"R", "c.py"}},
        {"?? \"cut", std::nullopt},
        {"?? \"bad\\q.py\"", std::nullopt},
        {"?? \"octal\\38.py\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_repo_status_line(c.line), c.expected) << c.line;
}

TEST(RepoGraphRules, ListedPaths) {
    using Path = std::optional<std::string>;
    // The list of tracked files has no status columns, so an unquoted line is the path as it
    // stands, including a leading blank.
    EXPECT_EQ(parse_repo_listed_path("src/a b.rs"), Path{"src/a b.rs"});
    EXPECT_EQ(parse_repo_listed_path(" lead.py"), Path{" lead.py"});
    EXPECT_EQ(parse_repo_listed_path("\"caf\\303\\251.py\""), Path{"caf\xc3\xa9.py"});
    // A quoted name has to end with the line. Text after the closing quote makes the whole line
    // unusable, as does a quote that is never closed.
    EXPECT_EQ(parse_repo_listed_path("\"a\" b"), std::nullopt);
    EXPECT_EQ(parse_repo_listed_path("\"open"), std::nullopt);
}

TEST(RepoGraphRules, TestCandidates) {
    using Lines = std::vector<std::string>;
    // A candidate is worked out from the path alone; none of these files exist. The extension is
    // carried over, so a `.tsx` source gets `.tsx` tests.
    EXPECT_EQ(impacted_test_candidates("web/src/app.tsx"),
              (Lines{"web/src/app.tsx -> web/src/app.test.tsx", "web/src/app.tsx -> web/src/app.spec.tsx",
                     "web/src/app.tsx -> tests/app.test.tsx"}));
    EXPECT_EQ(impacted_test_candidates("main.js"),
              (Lines{"main.js -> main.test.js", "main.js -> main.spec.js", "main.js -> tests/main.test.js"}));
    EXPECT_EQ(impacted_test_candidates("src/lib.rs"),
              (Lines{"src/lib.rs -> src/lib.rs inline #[cfg(test)]", "src/lib.rs -> tests/lib.rs"}));
    EXPECT_EQ(impacted_test_candidates("app.py"), (Lines{"app.py -> tests/test_app.py"}));
    // A leading `./` stays on the left, where the path is repeated as given, but is dropped from
    // the candidate beside the source. `app.py` above has no directory and gets only the one under
    // `tests/`.
    EXPECT_EQ(impacted_test_candidates("./pkg/app.py"),
              (Lines{"./pkg/app.py -> tests/test_app.py", "./pkg/app.py -> pkg/test_app.py"}));
    // The extension is matched exactly, case included, so `.mjs` and `.RS` give nothing. `.rs` is
    // a name without a stem and gives nothing either.
    for (std::string_view none : {"README.md", "x.mjs", "Makefile", ".rs", "a.RS"}) {
        EXPECT_TRUE(impacted_test_candidates(none).empty()) << none;
    }
}

TEST(RepoGraphRules, WorkspaceGitContext) {
    GitRepo repo;
    repo.write("a.rs", "fn a() {}\n");
    repo.commit_all();
    // With no changes the diff part is left out altogether, heading included.
    EXPECT_EQ(workspace_git_context(repo.dir()), "Status:\n## main");
    repo.write("a.rs", "fn a() {}\nfn b() {}\n");
    repo.write("new.py", "");
    // `new.py` is untracked, so it shows in the status but not in the diff stat. The first diff
    // line has lost the blank git puts before it while the second keeps its own: the text is
    // trimmed as a whole, not line by line.
    EXPECT_EQ(workspace_git_context(repo.dir()),
              "Status:\n## main\n M a.rs\n?? new.py\n\nDiff stat:\na.rs | 1 +\n 1 file changed, 1 insertion(+)");
    corvane_test::TempDir plain;
    EXPECT_EQ(workspace_git_context(plain.path().string()), std::nullopt);
}

TEST(RepoGraphRules, ResolveWorkspace) {
    corvane_test::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // Compared in canonical form because the temporary directory may itself lie behind a link on
    // some systems.
    std::string real = std::filesystem::canonical(dir / "real").string();
    InboxConfig paired{.workspace_id = "ws_paired", .workspace_label = "w", .workspace_path = (dir / "link").string()};
    using Opt = std::optional<std::string>;

    // The paired path is used only when no id is passed at all. A given id is trimmed and comes
    // without a path. A blank one falls back to the paired id, but still without its path.
    EXPECT_EQ(resolve_graph_workspace(Opt{" ws1 "}, std::nullopt, paired), (GraphWorkspace{"ws1", std::nullopt}));
    EXPECT_EQ(resolve_graph_workspace(Opt{"  "}, std::nullopt, paired), (GraphWorkspace{"ws_paired", std::nullopt}));
    EXPECT_EQ(resolve_graph_workspace(std::nullopt, std::nullopt, paired), (GraphWorkspace{"ws_paired", real}));
    // A path that is passed is resolved through links. One that cannot be resolved is kept as it
    // was written and does not cause an error.
    EXPECT_EQ(resolve_graph_workspace(Opt{"ws1"}, (dir / "link").string(), std::nullopt), (GraphWorkspace{"ws1", real}));
    EXPECT_EQ(resolve_graph_workspace(Opt{"ws1"}, Opt{"no/such/dir"}, std::nullopt),
              (GraphWorkspace{"ws1", "no/such/dir"}));
    // A path alone is not enough: without an id and without a pairing there is no workspace to
    // name.
    auto none = resolve_graph_workspace(std::nullopt, Opt{"x"}, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "no paired Corvane Chat workspace found; pass --workspace-id or run `corvane chat pair` first");
}

// --- sections read back -------------------------------------------------------

class RepoContext : public JournalTest {
protected:
    void snapshot_row(const std::string& id, const std::string& workspace, const std::string& at) {
        exec("INSERT INTO repo_snapshots (snapshot_id, workspace_id, git_head, status_text, diff_stat, created_at) "
             "VALUES ('" + id + "', '" + workspace + "', NULL, '', '', '" + at + "')");
    }
    void symbol(const std::string& id, const std::string& path, const std::string& name, int line) {
        exec("INSERT INTO repo_symbols (snapshot_id, path, name, kind, line, created_at) VALUES ('" + id + "', '" +
             path + "', '" + name + "', 'function', " + std::to_string(line) + ", 't')");
    }
    void file(const std::string& id, const std::string& path) {
        exec("INSERT INTO repo_files (snapshot_id, path, status, file_sha256, created_at) VALUES ('" + id + "', '" +
             path + "', 'tracked', NULL, 't')");
    }
    std::string section(Result<std::optional<std::string>> result) {
        EXPECT_TRUE(result) << result.error().message();
        return result && *result ? **result : std::string("<none>");
    }
};

TEST_F(RepoContext, SymbolsMatchByNameOrPathElseTheFirstRows) {
    snapshot_row("repo_1", "ws", "2026-01-01T00:00:00Z");
    symbol("repo_1", "src/config.rs", "parseConfig", 0);
    symbol("repo_1", "src/parse.rs", "run", 4);
    for (int i = 0; i < 20; ++i) symbol("repo_1", "src/z.rs", "f" + std::to_string(i), i + 1);
    // Names match without regard to case, and words that match nothing, such as `fix`, do no harm.
    // Once a row matches, the rows that do not are left out.
    EXPECT_EQ(section(journal().repo_symbol_context("ws", "fix ParseConfig please")),
              "Repo symbols [source: local repo graph]:\nsrc/config.rs:1 function parseConfig");
    // `parse` names no symbol, but occurs in a path.
    EXPECT_EQ(section(journal().repo_symbol_context("ws", "parse")),
              "Repo symbols [source: local repo graph]:\nsrc/parse.rs:4 function run");
    std::string fallback = section(journal().repo_symbol_context("ws", "???"));
    EXPECT_EQ(std::count(fallback.begin(), fallback.end(), '\n'), 16);
    EXPECT_TRUE(fallback.ends_with("\nsrc/z.rs:14 function f13")) << fallback;
    EXPECT_EQ(section(journal().repo_symbol_context("other", "x")), "<none>");
}

TEST_F(RepoContext, OnlyTheFirst96RowsAreCandidates) {
    snapshot_row("repo_1", "ws", "2026-01-01T00:00:00Z");
    // These 200 rows sort before `b.rs`, so the symbol asked for lies beyond the 96 candidates. It
    // is not found even though its name matches exactly, and the first 16 rows are shown in its
    // place.
    for (int i = 0; i < 200; ++i) symbol("repo_1", "a.rs", "f" + std::to_string(i), i + 1);
    symbol("repo_1", "b.rs", "target_name", 1);
    std::string text = section(journal().repo_symbol_context("ws", "target_name"));
    EXPECT_EQ(text.find("target_name"), std::string::npos);
    EXPECT_TRUE(text.ends_with("a.rs:16 function f15")) << text;
}

TEST_F(RepoContext, ImportsCallsAndTheNewestSnapshot) {
    snapshot_row("repo_old", "ws", "2026-01-01T00:00:05Z");
    // Half a second newer, but smaller as text, because `.` sorts before `Z`. Ordering the column
    // as plain strings would pick `repo_old`.
    snapshot_row("repo_new", "ws", "2026-01-01T00:00:05.5Z");
    // These inserts name no columns, so the values must follow the column order of the table:
    // snapshot, path, target, kind, line, time. For calls, caller and callee take the place of
    // target and kind.
    exec("INSERT INTO repo_imports VALUES ('repo_new', 'src/a.rs', 'billing::invoice::Total', 'use', 2, 't')");
    exec("INSERT INTO repo_imports VALUES ('repo_new', 'src/a.rs', 'std::fmt', 'use', 1, 't')");
    exec("INSERT INTO repo_imports VALUES ('repo_old', 'src/a.rs', 'old::thing', 'use', 1, 't')");
    exec("INSERT INTO repo_calls VALUES ('repo_new', 'src/a.rs', 'total', 'sum_lines', 7, 't')");
    exec("INSERT INTO repo_calls VALUES ('repo_new', 'src/b.rs', 'main', 'run', 3, 't')");
    // `invoice` is found inside the target, which is enough for an import. `std::fmt` shares no
    // word with the question and is dropped, and the import of the older snapshot must not appear.
    EXPECT_EQ(section(journal().repo_import_context("ws", "the invoice totals")),
              "Repo imports [source: local repo graph]:\nsrc/a.rs:2 use billing::invoice::Total");
    EXPECT_EQ(section(journal().repo_call_context("ws", "who calls sum_lines")),
              "Repo calls [source: local repo graph]:\nsrc/a.rs:7 total -> sum_lines");
    EXPECT_EQ(section(journal().repo_call_context("ws", "nothing here")),
              "Repo calls [source: local repo graph]:\nsrc/a.rs:7 total -> sum_lines\nsrc/b.rs:3 main -> run");
    EXPECT_EQ(journal().latest_repo_snapshot_id("ws").value(), "repo_new");
}

TEST_F(RepoContext, TestHints) {
    snapshot_row("repo_1", "ws", "2026-01-01T00:00:00Z");
    file("repo_1", "README.md");
    file("repo_1", "gen.mjs");
    // Files exist, but neither leads to a test candidate. The result is then no section at all,
    // not a bare heading.
    EXPECT_EQ(section(journal().repo_test_hint_context("ws", "anything")), "<none>");
    file("repo_1", "pkg/app.py");
    file("repo_1", "src/lib.rs");
    // The question selects source files, and each selected file brings all of its candidates. With
    // no match, as for `zzz` below, every file that has candidates is used.
    EXPECT_EQ(section(journal().repo_test_hint_context("ws", "the app module")),
              "Impacted test hints [source: local repo graph]:\npkg/app.py -> tests/test_app.py\n"
              "pkg/app.py -> pkg/test_app.py");
    EXPECT_EQ(section(journal().repo_test_hint_context("ws", "zzz")),
              "Impacted test hints [source: local repo graph]:\npkg/app.py -> tests/test_app.py\n"
              "pkg/app.py -> pkg/test_app.py\nsrc/lib.rs -> src/lib.rs inline #[cfg(test)]\n"
              "src/lib.rs -> tests/lib.rs");
}

TEST_F(RepoContext, StatsOfTheNewestSnapshot) {
    EXPECT_EQ(journal().repo_graph_stats("ws").value(), std::nullopt);
    snapshot_row("repo_a", "ws", "2026-01-01T00:00:00Z");
    snapshot_row("repo_b", "ws", "2026-01-02T00:00:00Z");
    file("repo_a", "a.rs");
    file("repo_b", "b.rs");
    file("repo_b", "c.rs");
    symbol("repo_b", "b.rs", "x", 1);
    auto stats = journal().repo_graph_stats("ws");
    ASSERT_TRUE(stats && *stats);
    // The older snapshot has a file as well, so the 2 shows that rows are counted per snapshot.
    EXPECT_EQ(**stats, (RepoGraphStats{"repo_b", "2026-01-02T00:00:00Z", 2, 1, 0, 0}));
}

// A prompt's pack gets the sections of the workspace's newest snapshot, in
// the order git, symbols, imports, calls, test hints.
TEST_F(RepoGraph, SnapshotFeedsThePromptSections) {
    GitRepo repo;
    repo.write("src/kept.rs", "use std::fmt;\nfn kept() {\n    helper(1);\n}\n");
    repo.commit_all();
    snapshot(repo);
    auto sections = repository_context_sections(journal(), "ws", repo.dir(), "why does kept fail");
    ASSERT_TRUE(sections) << sections.error().message();
    // The list has a fixed length with an empty slot for a section that has nothing to say.
    // Callers can rely on the position: 1 is symbols whether or not it is filled.
    ASSERT_EQ(sections->size(), 5u);
    EXPECT_EQ((*sections)[1], "Repo symbols [source: local repo graph]:\nsrc/kept.rs:2 function kept");
    EXPECT_TRUE((*sections)[2] && (*sections)[2]->find("std::fmt") != std::string::npos);
    EXPECT_TRUE((*sections)[3] && (*sections)[3]->find("kept -> helper") != std::string::npos) << *(*sections)[3];
    // Another workspace has no snapshot: no graph sections, still no error.
    auto other = repository_context_sections(journal(), "other", repo.dir(), "kept");
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)[1], std::nullopt);
}

}  // namespace
}  // namespace corvane::inbox
