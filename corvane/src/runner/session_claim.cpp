#include "corvane/runner/session_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "corvane/inbox/audit.hpp"

namespace corvane::inbox {

Result<std::optional<SessionClaim>> SessionClaim::take(std::string_view session_name) {
    auto dir = chat_runs_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return take_in(*dir, session_name);
}

Result<std::optional<SessionClaim>> SessionClaim::take_in(const std::filesystem::path& dir,
                                                          std::string_view session_name) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail("could not create " + dir.string() + ": " + ec.message());
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    const std::filesystem::path path = dir / (std::string(session_name) + ".session.lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("could not open " + path.string() + ": " + std::system_category().message(errno));
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::optional<SessionClaim>();
        return fail("could not lock " + path.string() + ": " + std::system_category().message(error));
    }
    return std::optional<SessionClaim>(SessionClaim(fd));
}

SessionClaim::SessionClaim(SessionClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SessionClaim& SessionClaim::operator=(SessionClaim&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SessionClaim::~SessionClaim() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvane::inbox
