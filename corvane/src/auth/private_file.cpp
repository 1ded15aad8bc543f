/*
 * Writes files that only their owner can read or write, replacing the old content in one step.
 * write_private_file has create_private_dirs make missing parents, then fills a randomly named
 * temporary file beside the target, syncs it and renames it over the target. A TempFile object
 * owns the descriptor and the temporary name in between, so an error return after its creation
 * closes and unlinks; release() is called only once the rename has succeeded.
 */
#include "corvane/auth/private_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::store {

namespace {

std::string shown_path(const std::filesystem::path& path) { return zenk::text::decode_utf8_lossy(path.native()); }

std::unexpected<Error> os_error(int errnum, std::string what) {
    return std::unexpected(Error(zenk::text::os_error_message(errnum)).context(std::move(what)));
}

// ".tmp" and six random letters or digits.
std::string temp_name() {
    static constexpr std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (RAND_bytes(random, sizeof random) != 1) {
        // The name only has to be unique, and O_EXCL guards that.
        for (auto& byte : random) byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = ".tmp";
    // 256 is 4 * 62 + 8, so the first eight characters come up slightly more often; a unique name
    // does not need an even spread.
    for (unsigned char byte : random) name += chars[byte % chars.size()];
    return name;
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!released_) ::unlink(path_.c_str());
    }
    // A copy would close the descriptor and unlink the name a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Closes the descriptor; an error of close is reported.
    int close() {
        int rc = ::close(fd_);
        // Cleared even when close failed, so that the destructor does not close a number that may
        // since belong to another file.
        fd_ = -1;
        return rc;
    }
    void release() { released_ = true; }

private:
    int fd_;
    std::filesystem::path path_;
    bool released_ = false;
};

}  // namespace

Result<void> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    struct stat info{};
    if (::stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return os_error(ENOTDIR, "failed to create directory `" + shown_path(dir) + "`");
    }
    // Parents come first: for `a/b` with neither present, `a` is made, then `b`. The recursion
    // ends at an existing directory, an empty path or a path that is its own parent, such as `/`.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto parent = create_private_dirs(dir.parent_path()); !parent) return parent;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        int error = errno;
        // Another process may have made it meanwhile.
        if (error == EEXIST && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
        return os_error(error, "failed to create directory `" + shown_path(dir) + "`");
    }
    return {};
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view contents) {
    if (!path.has_filename()) return fail("path has no parent: " + shown_path(path));
    // A bare file name lies in the working directory.
    std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (auto made = create_private_dirs(dir); !made) return made;

    std::string what = "failed to write `" + shown_path(path) + "`";
    int fd = -1;
    std::filesystem::path temp_path;
    // Only a name clash is tried again; 100 clashes in a row are reported as EEXIST.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_path = dir / temp_name();
        fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return os_error(errno, what);
    }
    if (fd < 0) return os_error(EEXIST, what);
    TempFile temp(fd, temp_path);

    // The creation mode went through the umask; set it exactly.
    if (::fchmod(temp.fd(), 0600) != 0) return os_error(errno, what);
    std::string_view rest = contents;
    while (!rest.empty()) {
        ssize_t n = ::write(temp.fd(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno, what);
        }
        // write may take fewer bytes than offered, so the loop goes on with what is left.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Synced before the rename, so that a crash does not leave the final name on unwritten data.
    if (::fsync(temp.fd()) != 0) return os_error(errno, what);
    if (temp.close() != 0) return os_error(errno, what);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return os_error(errno, what);
    temp.release();
    return {};
}

}  // namespace corvane::store
