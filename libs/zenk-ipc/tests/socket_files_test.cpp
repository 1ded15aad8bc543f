/*
 * Runs the socket file functions against real files in a fresh temporary directory: preparing the
 * parent directory, clearing a stale socket, binding, and checking the bound file's mode and
 * identity. The fixture names zenk_dir_ after the real user id but does not create it, so each
 * test decides whether it is missing, badly protected or a link. Error messages are compared word
 * for word, so changing their text in the library breaks these tests. The last two tests need no
 * directory and cover address limits and parent_path.
 */
#include "zenk/ipc/socket_files.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "zenk/os/identity.hpp"

namespace zenk::ipc {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so a
    // stray special bit also fails a comparison with 0700.
    return st.st_mode & 07777;
}

// A socket file that nobody listens on any more.
void make_dead_socket(const std::string& path) {
    // bind creates the file and close does not remove it, so the path stays behind with no socket
    // to answer on it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

class SocketFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zenk-sockets-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        base_ = dir;
        zenk_dir_ = base_ + "/zenk-" + std::to_string(os::identity::real_user_id());
    }
    // remove_all deletes a symbolic link itself and not its target, so the link cases clean up
    // correctly too.
    void TearDown() override { fs::remove_all(base_); }

    std::string base_;
    std::string zenk_dir_;
};

TEST_F(SocketFilesTest, PreparesAnOwnerOnlyDirectory) {
    // Neither zenk_dir_ nor "deeper" exists yet, so both levels must be created, and both with
    // owner-only access.
    ASSERT_TRUE(prepare_socket_parent(zenk_dir_ + "/deeper/default"));
    EXPECT_EQ(mode_of(zenk_dir_), 0700u);
    EXPECT_EQ(mode_of(zenk_dir_ + "/deeper"), 0700u);
}

TEST_F(SocketFilesTest, RefusesUnsafeSocketDirectories) {
    fs::create_directory(base_ + "/real");
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string message;
    };
    const Case cases[] = {
        {"group readable", [&] { fs::create_directory(zenk_dir_); ::chmod(zenk_dir_.c_str(), 0750); },
         "socket directory '" + zenk_dir_ + "' must not be accessible by group or others"},
        {"link to a directory", [&] { fs::create_directory_symlink(base_ + "/real", zenk_dir_); },
         "socket directory '" + zenk_dir_ + "' is not a plain directory"},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, so that each setup can create zenk_dir_ anew. After
        // the last case the link stays in place, and the check below the loop relies on it.
        fs::remove_all(zenk_dir_);
        c.setup();
        auto result = prepare_socket_parent(zenk_dir_ + "/default");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(result.error().kind(), IoErrorKind::PermissionDenied);
    }
    // The check applies to the nearest "zenk-<uid>" ancestor, however deep.
    auto deep = prepare_socket_parent(zenk_dir_ + "/a/b/c");
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "socket directory '" + zenk_dir_ + "' is not a plain directory");
}

TEST_F(SocketFilesTest, OtherParentsAreOnlyCreated) {
    std::ofstream(base_ + "/file") << "x";
    // The parent here is a regular file, so creating directories cannot help and the call has to
    // report it.
    auto not_dir = prepare_socket_parent(base_ + "/file/sock");
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(not_dir.error().message(), "socket parent '" + base_ + "/file' is not a directory");
    EXPECT_EQ(not_dir.error().kind(), IoErrorKind::AlreadyExists);

    auto root = prepare_socket_parent("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "socket path '/' has no parent directory");
    EXPECT_EQ(root.error().kind(), IoErrorKind::InvalidInput);

    // A directory that is no socket directory is not checked.
    fs::create_directory(base_ + "/shared");
    ::chmod((base_ + "/shared").c_str(), 0777);
    // Mode 0777 would be refused for a "zenk-<uid>" directory; under another name it passes.
    EXPECT_TRUE(prepare_socket_parent(base_ + "/shared/sock"));
}

TEST_F(SocketFilesTest, StaleSocketsGoAndEverythingElseStays) {
    const std::string path = base_ + "/sock";
    EXPECT_TRUE(remove_stale_socket_if_needed(path));  // nothing there

    std::ofstream(path) << "keep me";
    auto regular = remove_stale_socket_if_needed(path);
    // Refusal alone is not enough: the file must also still exist afterwards.
    ASSERT_FALSE(regular);
    EXPECT_EQ(regular.error().message(), "socket path '" + path + "' exists but is not a Unix socket");
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);

    make_dead_socket(path);
    EXPECT_TRUE(remove_stale_socket_if_needed(path));
    // symlink_status looks at the path itself, so a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

    // The listener has to stay in scope for the next call: while it is open the socket answers,
    // which is what tells a live socket from the dead one above.
    auto live = bind_unix_listener_at(path);
    ASSERT_TRUE(live) << live.error().message();
    auto in_use = remove_stale_socket_if_needed(path);
    ASSERT_FALSE(in_use);
    EXPECT_EQ(in_use.error().message(), "socket '" + path + "' is already in use");
    EXPECT_EQ(in_use.error().kind(), IoErrorKind::AddrInUse);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
}

TEST_F(SocketFilesTest, BindsOwnerOnlyWhateverTheUmask) {
    const std::string path = zenk_dir_ + "/default";
    // With a umask of 0 nothing is masked off, so the 0600 expected below has to come from the
    // binding code. The umask is process-wide and is put back before the first assertion, which
    // could otherwise return early and leave it at 0.
    mode_t old = ::umask(0);
    auto bound = bind_unix_listener_at(path);
    ::umask(old);
    ASSERT_TRUE(bound) << bound.error().message();
    EXPECT_EQ(mode_of(path), 0600u);
    // The identity recorded while binding must equal the one read afresh from the path.
    EXPECT_EQ(socket_file_identity(path), bound->second);
    EXPECT_TRUE(validate_bound_socket(path, true));

    ::chmod(path.c_str(), 0644);
    auto loose = validate_bound_socket(path, true);
    ASSERT_FALSE(loose);
    EXPECT_EQ(loose.error().message(), "socket " + path + " has unsafe permissions");
    // The same 0644 file passes when the second argument is false, so that argument is what turns
    // on the permission check.
    EXPECT_TRUE(validate_bound_socket(path, false));
}

// Once a socket answers, another server may replace the file at its path
// (the first looked gone): the identity the first recorded must still be its
// own, or it would later remove the other's live socket as if it were its own.
TEST_F(SocketFilesTest, AnsweringSocketAlreadyKnowsItsOwnIdentity) {
    const std::string path = base_ + "/sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The outcome depends on how the two threads interleave, so one round proves little; repeating
    // gives a wrong order more chances to show.
    for (int round = 0; round < 50; ++round) {
        // Written by the binder thread and read only after join, so it needs no lock; the atomic
        // flag serves only the loop below.
        std::optional<IoResult<std::pair<LocalListener, SocketFileIdentity>>> first;
        std::atomic<bool> finished{false};
        std::thread binder([&] {
            first = bind_prepared_unix_listener(path);
            finished = true;
        });
        // Probes until the socket answers, to replace the file as early as possible. The finished
        // flag ends the loop if binding fails and no answer will ever come.
        for (bool answered = false; !answered && !finished;) {
            int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            answered = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(probe);
        }
        ::unlink(path.c_str());
        auto other = bind_unix_listener_at(path);
        // Joined before the assertions, because a failing ASSERT returns and destroying a joinable
        // thread would terminate the program.
        binder.join();
        ASSERT_TRUE(other) << other.error().message();
        ASSERT_TRUE(*first) << "round " << round << ": " << (*first).error().message();
        // Equal identities would mean that the first listener recorded the replacement's file as
        // its own.
        ASSERT_NE((*first)->second, other->second) << "round " << round;
        ::unlink(path.c_str());
    }
}

TEST_F(SocketFilesTest, IdentityIsOnlyForOwnedSockets) {
    const std::string path = base_ + "/plain";
    std::ofstream(path) << "x";
    auto identity = socket_file_identity(path);
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().message(), "socket path '" + path + "' is not a plain Unix socket");
    EXPECT_EQ(identity.error().kind(), IoErrorKind::PermissionDenied);
    // The caller's kind is used for a file of the wrong type, while a missing file stays NotFound
    // whatever kind was passed.
    EXPECT_EQ(owned_socket_metadata(path, IoErrorKind::AlreadyExists).error().kind(), IoErrorKind::AlreadyExists);
    EXPECT_EQ(owned_socket_metadata(base_ + "/absent", IoErrorKind::AlreadyExists).error().kind(),
              IoErrorKind::NotFound);
}

TEST(SocketAddress, PathsMustFitTheAddress) {
    // 205 bytes in all, more than sun_path holds.
    auto too_long = LocalListener::bind("/tmp/" + std::string(200, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().raw_os_error(), ENAMETOOLONG);
    // The explicit length 8 keeps the zero byte and the "b" after it; without it the string would
    // end at "/tmp/a".
    auto interior_zero = LocalListener::bind(std::string("/tmp/a\0b", 8));
    ASSERT_FALSE(interior_zero);
    EXPECT_EQ(interior_zero.error().kind(), IoErrorKind::InvalidInput);
}

TEST(ParentPath, LikeTheShellsDirname) {
    EXPECT_EQ(parent_path("/a/b"), "/a");
    EXPECT_EQ(parent_path("/a/b/"), "/a");
    EXPECT_EQ(parent_path("/a"), "/");
    // An empty parent, for a bare name, differs from no parent at all, which only "/" and "" give
    // here.
    EXPECT_EQ(parent_path("a"), "");
    EXPECT_EQ(parent_path("/"), std::nullopt);
    EXPECT_EQ(parent_path(""), std::nullopt);
}

}  // namespace
}  // namespace zenk::ipc
