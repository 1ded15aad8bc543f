/*
 * Covers files private to their owner: capped logs, byte and JSON writes, and per-job audit
 * records, plus the helpers that turn ids, labels and paths into local names. The writers create
 * missing parent directories and leave files at mode 0600. Audit paths are derived from the job
 * id, so a bad id has to be refused before anything is created. The audit tests point CORVANE_HOME
 * at a temporary directory, which keeps them away from the real store.
 */
#include "corvane/inbox/private_files.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corvane/inbox/audit.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/local_names.hpp"
#include "corvane/runner/capped_log.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::TempDir;
using corvane_test::write_file;

std::size_t entries(const std::filesystem::path& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++count;
    return count;
}

TEST(CappedLog, KeepsItsLastCapBytes) {
    TempDir dir;
    auto log = dir / "runs/raw.log";
    ASSERT_TRUE(append_capped_bytes_0600(log, "", 10));
    // A cap of 0 is no error: the call succeeds, keeps nothing and creates no file.
    ASSERT_TRUE(append_capped_bytes_0600(log, "abc", 0));
    EXPECT_FALSE(std::filesystem::exists(log)) << "nothing to append creates nothing";

    ASSERT_TRUE(append_capped_bytes_0600(log, "abc", 10));
    EXPECT_EQ(read_file(log), "abc");
    ASSERT_TRUE(append_capped_bytes_0600(log, "defghij", 10));
    EXPECT_EQ(read_file(log), "abcdefghij") << "exactly the cap is appended in place";
    // 10 bytes held plus 1 new make 11, one over the cap, so the oldest byte, "a", is dropped.
    ASSERT_TRUE(append_capped_bytes_0600(log, "k", 10));
    EXPECT_EQ(read_file(log), "bcdefghijk");
    // The 25 new bytes exceed the cap by themselves: nothing old survives and only the last 10, P
    // to Y, remain.
    ASSERT_TRUE(append_capped_bytes_0600(log, "ABCDEFGHIJKLMNOPQRSTUVWXY", 10));
    EXPECT_EQ(read_file(log), "PQRSTUVWXY");
    EXPECT_EQ(entries(dir / "runs"), 1u);
}

TEST(CappedLog, SpecExampleRewritesAcrossTheCap) {
    TempDir dir;
    ASSERT_TRUE(append_capped_bytes_0600(dir / "log", "abc", 10));
    ASSERT_TRUE(append_capped_bytes_0600(dir / "log", "defghijk", 10));
    EXPECT_EQ(read_file(dir / "log"), "bcdefghijk");
}

TEST(CappedLog, IsOwnerOnlyFromItsCreation) {
    TempDir dir;
    // Without the umask's help, a log created 0666 would be world-readable
    // until the first chmod.
    mode_t saved = ::umask(0);
    auto appended = append_capped_bytes_0600(dir / "store/log", "x", 10);
    struct stat info{};
    ::stat((dir / "store/log").c_str(), &info);
    ::umask(saved);
    ASSERT_TRUE(appended) << appended.error().report();
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(file_mode(dir / "store"), 0700u);

    ::chmod((dir / "store/log").c_str(), 0644);
    ASSERT_TRUE(append_capped_bytes_0600(dir / "store/log", "y", 10));
    EXPECT_EQ(file_mode(dir / "store/log"), 0600u);
}

TEST(PrivateWrites, BytesAndRecords) {
    TempDir dir;
    // The explicit length is needed: built from the literal alone, the string would end at its
    // leading NUL and be empty.
    ASSERT_TRUE(write_bytes_0600(dir / "out/a.bin", std::string("\0\xff", 2)));
    EXPECT_EQ(read_file(dir / "out/a.bin"), std::string("\0\xff", 2));
    EXPECT_EQ(file_mode(dir / "out/a.bin"), 0600u);
    // ordered_json keeps insertion order, so "z" stays ahead of "a"; plain json would sort the
    // keys.
    ASSERT_TRUE(write_json_0600(dir / "out/r.json", nlohmann::ordered_json{{"z", 1}, {"a", nullptr}}));
    EXPECT_EQ(read_file(dir / "out/r.json"), "{\n  \"z\": 1,\n  \"a\": null\n}\n");
    auto no_parent = write_bytes_0600("/", "x");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().message(), "path has no parent: /");
}

// Members are built before SetUp() runs, so store_ has its path by the time CORVANE_HOME is set,
// though it is declared last.
class AuditRecords : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override { env_.set("CORVANE_HOME", store_.path().string()); }

    InboxAudit audit(std::string job_id) {
        InboxJob job{std::move(job_id), "ws_repo", "review", "p-sha", "c-sha", std::nullopt};
        auto record = audit_for_job(job, "completed", 3, 12, 0);
        EXPECT_TRUE(record);
        record->created_at = "2026-12-14T10:00:00Z";
        return *record;
    }

    TempDir store_;
};

TEST_F(AuditRecords, WrittenPrettyInFieldOrder) {
    auto path = write_audit(audit("job_1-A"));
    ASSERT_TRUE(path) << path.error().report();
    EXPECT_EQ(*path, store_ / "chat-runs/job_1-A.json");
    EXPECT_EQ(read_file(*path),
              "{\n"
              "  \"schema_version\": \"corvane.chat/chat-audit-v1\",\n"
              "  \"job_id\": \"job_1-A\",\n"
              "  \"workspace_id\": \"ws_repo\",\n"
              "  \"mode\": \"review\",\n"
              "  \"status\": \"completed\",\n"
              "  \"prompt_sha256\": \"p-sha\",\n"
              "  \"ciphertext_sha256\": \"c-sha\",\n"
              "  \"exit_code\": 3,\n"
              "  \"stdout_bytes\": 12,\n"
              "  \"stderr_bytes\": 0,\n"
              "  \"created_at\": \"2026-12-14T10:00:00Z\"\n"
              "}\n");
    EXPECT_EQ(file_mode(*path), 0600u);

    // The same job id gives the same path, so this second write replaces the record. An absent
    // exit code is written as null, not left out.
    InboxAudit delivered = audit("job_1-A");
    delivered.exit_code.reset();
    ASSERT_TRUE(write_audit(delivered));
    EXPECT_NE(read_file(*path).find("\"exit_code\": null,"), std::string::npos);
}

TEST_F(AuditRecords, ALinkInPlaceIsReplacedNotFollowed) {
    write_file(store_ / "target", "keep");
    std::filesystem::create_directories(store_ / "chat-runs");
    // The config writer refuses a link; here the record takes the link's place and the target
    // keeps its content.
    std::filesystem::create_symlink(store_ / "target", store_ / "chat-runs/j.json");
    ASSERT_TRUE(write_audit(audit("j")));
    EXPECT_FALSE(std::filesystem::is_symlink(store_ / "chat-runs/j.json"));
    EXPECT_EQ(read_file(store_ / "target"), "keep");
}

TEST_F(AuditRecords, JobIdsThatCouldNameOtherFilesAreRefused) {
    write_file(store_ / "chat.json", "pairing");
    // Ids that climb out of chat-runs, name a directory, are empty, hold control characters or are
    // one byte too long. The NUL case needs its explicit length 3, or it would shrink to "a", a
    // valid id.
    for (const std::string& id :
         std::vector<std::string>{"../chat", "a/b", "/abs", "", ".", "..", "job\n", "job\x1b[2J",
                                  std::string("a\0b", 3), std::string(kMaxJobIdBytes + 1, 'j')}) {
        auto path = write_audit(audit(id));
        ASSERT_FALSE(path) << id;
        EXPECT_TRUE(path.error().message().starts_with("invalid job id ")) << path.error().message();
    }
    EXPECT_EQ(check_job_id("../chat").error().message(),
              "invalid job id \"../chat\": it must be one file name of 1 to 200 bytes, not `.` or `..`, without `/` "
              "or control characters");
    EXPECT_EQ(read_file(store_ / "chat.json"), "pairing");
    EXPECT_FALSE(std::filesystem::exists(store_ / "chat-runs")) << "nothing is written";
    EXPECT_EQ(job_file_path("job_9", ".stdout.txt").value(), store_ / "chat-runs/job_9.stdout.txt");
    EXPECT_FALSE(job_file_path("../x", ".stdout.txt"));
}

TEST_F(AuditRecords, AnyPlainFileNameIsAJobId) {
    // Odd but plain names pass: "..." is not a directory reference, "a%2Fb" holds no real slash,
    // and a length of exactly kMaxJobIdBytes is still within the limit.
    for (const std::string& id : std::vector<std::string>{"job.1", "job 1", "...", ".hidden", "j\xc3\xa9", "a%2Fb",
                                                          "x?y#z", "-lead", std::string(kMaxJobIdBytes, 'j')}) {
        EXPECT_TRUE(check_job_id(id)) << id;
        auto path = write_audit(audit(id));
        ASSERT_TRUE(path) << path.error().message();
        EXPECT_EQ(*path, store_ / "chat-runs" / (id + ".json"));
    }
    EXPECT_EQ(entries(store_.path()), 1u) << "only chat-runs";
}

TEST(LocalNames, SanitizeId) {
    // Letters become lower case, "-" becomes "_" and a space is dropped, so "My Repo-2" gives
    // "myrepo_2". Two characters are too few and yield "local", three are enough, as "___" shows,
    // and the result is cut at 60.
    const std::pair<std::string, std::string> cases[] = {
        {"My Repo-2", "myrepo_2"},
        {"ab", "local"},
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "local"},  // Cyrillic only
        {std::string(100, 'Q'), std::string(60, 'q')},
        {"a__b", "a__b"},
        {"_-_", "___"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_id(text), expected) << text;
}

TEST(LocalNames, ExpandUser) {
    corvane_test::ScopedEnv env;
    env.set("HOME", "/home/ann");
    EXPECT_EQ(expanduser_if_needed("~").value(), "/home/ann");
    EXPECT_EQ(expanduser_if_needed("~/x/y").value(), "/home/ann/x/y");
    // Only a tilde that stands alone or is followed by "/" expands; one naming a user, or one
    // inside the path, stays as it is.
    EXPECT_EQ(expanduser_if_needed("~bob/x").value(), "~bob/x");
    EXPECT_EQ(expanduser_if_needed("a/~/b").value(), "a/~/b");
    EXPECT_EQ(expanduser_if_needed("/abs").value(), "/abs");
    // An empty HOME counts as unset and the account entry supplies the directory instead; without
    // one the test has nothing to compare with.
    env.set("HOME", "");
    const passwd* account = ::getpwuid(::getuid());
    if (account == nullptr || account->pw_dir == nullptr || *account->pw_dir == '\0') {
        GTEST_SKIP() << "no account entry with a home directory";
    }
    EXPECT_EQ(expanduser_if_needed("~/x").value(), std::filesystem::path(account->pw_dir) / "x");
}

}  // namespace
}  // namespace corvane::inbox
