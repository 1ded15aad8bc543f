/*
 * Runs write_private_file against a fresh TempDir in each test and then looks at the disk itself:
 * contents, permission bits, links and directory entries. Together the tests pin down a write that
 * makes missing directories for the owner alone, replaces an existing file as a whole, and on
 * failure returns an error and leaves no temporary file behind.
 */
#include "corvane/auth/private_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace corvane::store {
namespace {

using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::TempDir;
using corvane_test::write_file;

TEST(PrivateFile, WritesWholeWithOwnerOnlyModes) {
    TempDir dir;
    // A permissive umask must not leak into the modes.
    mode_t saved = ::umask(0);
    auto written = write_private_file(dir / "a/b/secret.json", "one");
    ::umask(saved);
    ASSERT_TRUE(written) << written.error().report();
    EXPECT_EQ(read_file(dir / "a/b/secret.json"), "one");
    EXPECT_EQ(file_mode(dir / "a/b/secret.json"), 0600u);
    EXPECT_EQ(file_mode(dir / "a"), 0700u);
    EXPECT_EQ(file_mode(dir / "a/b"), 0700u);

    ASSERT_TRUE(write_private_file(dir / "a/b/secret.json", "two, longer"));
    EXPECT_EQ(read_file(dir / "a/b/secret.json"), "two, longer");
    std::size_t entries = 0;
    // After two writes secret.json must be the single entry; a leftover from either write would
    // make the count 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "a/b")) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(PrivateFile, ExistingDirectoriesKeepTheirMode) {
    TempDir dir;
    std::filesystem::create_directory(dir / "open");
    std::filesystem::permissions(dir / "open", std::filesystem::perms(0755));
    // 0755 must survive the write: 0700 is for directories that the call itself creates.
    ASSERT_TRUE(write_private_file(dir / "open/f", "x"));
    EXPECT_EQ(file_mode(dir / "open"), 0755u);
}

TEST(PrivateFile, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    write_file(dir / "target", "untouched");
    std::filesystem::create_symlink(dir / "target", dir / "link");
        ASSERT_TRUE(write_private_file(dir / "link", "new"));
    // Had the write followed the link, target would now hold "new".
    EXPECT_EQ(read_file(dir / "target"), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "link"), "new");
}

TEST(PrivateFile, AFailedRenameLeavesNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "busy/inside");  // a non-empty directory cannot be replaced
    auto written = write_private_file(dir / "busy", "x");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message().starts_with("failed to write `")) << written.error().report();
    // The one entry expected is busy itself.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(PrivateFile, AFileInThePathOfADirectoryFails) {
    TempDir dir;
    write_file(dir / "plain", "x");
    auto written = write_private_file(dir / "plain/sub/f", "x");
    ASSERT_FALSE(written);
    // The error names the path element that is in the way, plain, and not the deeper sub
    // directory.
    EXPECT_EQ(written.error().message(), "failed to create directory `" + (dir / "plain").string() + "`");
}

}  // namespace
}  // namespace corvane::store
