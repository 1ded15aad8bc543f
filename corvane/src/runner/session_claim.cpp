#include "corvane/runner/session_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "corvane/inbox/audit.hpp"

namespace corvane::inbox {

namespace {

// Tries at taking a claim whose file is removed under it again and again;
// each removal takes another holder's whole turn, so a few are plenty.
constexpr int kTakeAttempts = 16;

}  // namespace

Result<std::optional<SessionClaim>> SessionClaim::take(std::string_view session_name) {
    auto dir = chat_runs_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return take_in(*dir, session_name);
}

Result<std::optional<SessionClaim>> SessionClaim::take_in(const std::filesystem::path& dir,
                                                          std::string_view session_name) {
    return take_path(dir, std::string(session_name) + ".session.lock", false);
}

Result<std::optional<SessionClaim>> SessionClaim::take_file(std::string_view file_name, bool wait) {
    auto dir = chat_runs_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return take_path(*dir, std::string(file_name), wait);
}

Result<std::optional<SessionClaim>> SessionClaim::take_path(const std::filesystem::path& dir, std::string file_name,
                                                            bool wait) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail("could not create " + dir.string() + ": " + ec.message());
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    std::filesystem::path path = dir / file_name;
    // A claim that was taken and its file removed (by whoever held it) is
    // on a file nobody else finds any more: the lock must be on the file the
    // name leads to now. Each try after the first follows such a removal.
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return fail("could not open " + path.string() + ": " + std::system_category().message(errno));
        int locked;
        do {
            locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return std::optional<SessionClaim>();
            return fail("could not lock " + path.string() + ": " + std::system_category().message(error));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return std::optional<SessionClaim>(SessionClaim(fd, std::move(path)));
        }
        ::close(fd);
    }
    return fail("could not lock " + path.string() + ": it was removed at every try");
}

SessionClaim::SessionClaim(SessionClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SessionClaim& SessionClaim::operator=(SessionClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

SessionClaim::~SessionClaim() {
    if (fd_ >= 0) ::close(fd_);
}

void SessionClaim::remove_file() const {
    if (fd_ < 0) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace corvane::inbox
