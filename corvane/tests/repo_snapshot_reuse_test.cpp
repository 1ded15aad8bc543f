// The daemon's repository snapshot, reused from job to job while nothing
// in the working tree changed, and taken anew for every kind of change.
#include "corvane/inbox/repo_snapshot_reuse.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::GitRepo;
using testing::JournalTest;
using namespace std::chrono_literals;

// A repository with one clean and one modified file. The modified one is needed from the start:
// editing it again changes its contents but not its status line.
class RepoSnapshotReuseTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        repo_.write("src/app.py", "def run():\n    pass\n");
        repo_.write("src/util.py", "def helper():\n    pass\n");
        repo_.commit_all();
        repo_.write("src/util.py", "def helper():\n    return 1\n");  // already modified before the first job
    }
    // Stands for one job. Pass the same object again to see whether the snapshot of the job before
    // is reused; a new object is a fresh start.
    RepoSnapshotReuse::Prepared job(RepoSnapshotReuse& snapshots) {
        auto prepared = snapshots.prepare(journal(), "ws", repo_.dir());
        EXPECT_FALSE(prepared.snapshot_error) << prepared.snapshot_error->message();
        return prepared;
    }

    GitRepo repo_;
};

TEST_F(RepoSnapshotReuseTest, UnchangedTreeReusesAndEveryChangeTakesAnew) {
    struct Change {
        const char* name;
        std::function<void(GitRepo&, ChatJournal&)> make;
    };
    // The changes build on each other, so their order matters: `src/new.py` is created, then
    // committed, and only then removed. The last entry leaves the tree alone and adds a snapshot
    // that the object did not take, which must end the reuse too.
    const Change changes[] = {
        {"a clean file edited", [](GitRepo& r, ChatJournal&) { r.write("src/app.py", "def run():\n    go()\n"); }},
        {"a modified file edited again, its status line the same",
         [](GitRepo& r, ChatJournal&) { r.write("src/util.py", "def helper():\n    return 22\n"); }},
        {"a new untracked file", [](GitRepo& r, ChatJournal&) { r.write("src/new.py", "def fresh():\n    pass\n"); }},
        {"a change staged", [](GitRepo& r, ChatJournal&) { r.git("add src/util.py"); }},
        {"a commit", [](GitRepo& r, ChatJournal&) { r.commit_all("next"); }},
        {"a file removed", [](GitRepo& r, ChatJournal&) { std::filesystem::remove(r.path() / "src/new.py"); }},
        {"a newer snapshot taken elsewhere",
         [](GitRepo& r, ChatJournal& j) { ASSERT_TRUE(j.record_repo_snapshot("ws", r.dir())); }},
    };
    // With a margin of zero, files written just now do not hold back reuse, so the test needs no
    // waiting.
    RepoSnapshotReuse snapshots(0ms);
    auto first = job(snapshots);
    EXPECT_FALSE(first.reused);
    ASSERT_TRUE(first.git_context);
    EXPECT_NE(first.git_context->find(" M src/util.py"), std::string::npos) << *first.git_context;
    EXPECT_EQ(count("repo_snapshots"), 1);
    auto again = job(snapshots);
    EXPECT_TRUE(again.reused);
    // A reused snapshot still comes with the git context, so a job gets the same text either way.
    EXPECT_EQ(again.git_context, first.git_context);
    EXPECT_EQ(count("repo_snapshots"), 1);

    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.make(repo_, journal());
        // Counted after the change, because the last change records a snapshot of its own. The
        // first job must then add exactly one row and the second none.
        auto before = count("repo_snapshots");
        EXPECT_FALSE(job(snapshots).reused);
        EXPECT_EQ(count("repo_snapshots"), before + 1);
        EXPECT_TRUE(job(snapshots).reused);
        EXPECT_EQ(count("repo_snapshots"), before + 1);
    }
}

// A tree whose files or index changed moments ago is not trusted to look
// the same at the next job; outside a working tree nothing is taken.
TEST_F(RepoSnapshotReuseTest, RecentChangesAndPlainDirectories) {
    // The files were written seconds ago, well within the hour, so both jobs take a snapshot
    // although nothing changed between them.
    RepoSnapshotReuse unsure(std::chrono::hours(1));
    EXPECT_FALSE(job(unsure).reused);
    EXPECT_FALSE(job(unsure).reused);
    EXPECT_EQ(count("repo_snapshots"), 2);

    corvane_test::TempDir plain;
    RepoSnapshotReuse snapshots(0ms);
    // Having no repository is not an error here either: all three members stay empty or false.
    auto none = snapshots.prepare(journal(), "ws_plain", plain.path().string());
    EXPECT_FALSE(none.reused);
    EXPECT_FALSE(none.git_context);
    EXPECT_FALSE(none.snapshot_error);
    EXPECT_EQ(count("repo_snapshots", "workspace_id = 'ws_plain'"), 0);
}

}  // namespace
}  // namespace corvane::inbox
