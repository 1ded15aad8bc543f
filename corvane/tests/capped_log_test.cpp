#include "corvane/runner/capped_log.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::TempDir;
using corvane_test::write_file;

TEST(CappedLog, CreatedPrivateEvenUnderAnOpenUmask) {
    TempDir dir;
    mode_t old = ::umask(0);
    auto path = dir / "chat-runs" / "job.persistent.raw.log";
    ASSERT_TRUE(append_capped_bytes_0600(path, "abc", 100));
    ::umask(old);
    EXPECT_EQ(read_file(path), "abc");
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(file_mode(dir / "chat-runs"), 0700u);
}

TEST(CappedLog, ExistingFileIsMadePrivate) {
    TempDir dir;
    auto path = dir / "log";
    write_file(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(append_capped_bytes_0600(path, "+new", 100));
    EXPECT_EQ(read_file(path), "old+new");
    EXPECT_EQ(file_mode(path), 0600u);
}

TEST(CappedLog, KeepsTheNewestBytesWithinTheCap) {
    TempDir dir;
    auto path = dir / "log";
    ASSERT_TRUE(append_capped_bytes_0600(path, "0123456", 10));
    ASSERT_TRUE(append_capped_bytes_0600(path, "789", 10));
    EXPECT_EQ(read_file(path), "0123456789");
    ASSERT_TRUE(append_capped_bytes_0600(path, "ab", 10));  // rewritten whole
    EXPECT_EQ(read_file(path), "23456789ab");
    EXPECT_EQ(file_mode(path), 0600u);
    ASSERT_TRUE(append_capped_bytes_0600(path, "ABCDEFGHIJKLMN", 10));  // only the chunk's tail fits
    EXPECT_EQ(read_file(path), "EFGHIJKLMN");
}

TEST(CappedLog, EmptyChunkOrZeroCapDoesNothing) {
    TempDir dir;
    auto path = dir / "log";
    ASSERT_TRUE(append_capped_bytes_0600(path, "", 10));
    ASSERT_TRUE(append_capped_bytes_0600(path, "x", 0));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CappedLog, UnwritablePlaceFails) {
    TempDir dir;
    write_file(dir / "file", "x");
    auto result = append_capped_bytes_0600(dir / "file" / "log", "x", 10);
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace corvane::inbox
