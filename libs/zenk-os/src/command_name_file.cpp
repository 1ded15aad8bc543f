#include "zenk/os/command_name_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "zenk/os/process.hpp"

namespace zenk::os {

CommandNameFile::CommandNameFile(CommandNameFile&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), fd_(std::exchange(other.fd_, -1)) {}

CommandNameFile& CommandNameFile::operator=(CommandNameFile&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = std::exchange(other.pid_, -1);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CommandNameFile::~CommandNameFile() { close(); }

void CommandNameFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> CommandNameFile::read(pid_t pid) {
    if (pid < 0) return std::nullopt;
    std::optional<std::string> comm;
    // A second pass opens the number afresh when the file held belonged
    // to a process that is gone.
    for (int pass = 0; pass < 2 && !comm; ++pass) {
        if (pid != pid_ || fd_ < 0) {
            close();
            const std::string path = "/proc/" + std::to_string(pid) + "/comm";
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            pid_ = pid;
            if (fd_ < 0) break;
        }
        // The kernel keeps at most 15 bytes of the name and a line feed.
        char buffer[64];
        ssize_t n = 0;
        do {
            n = ::pread(fd_, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) {
            comm.emplace(buffer, static_cast<std::size_t>(n));
        } else {
            close();
        }
    }
    return process::command_name_from_comm(pid, std::move(comm));
}

}  // namespace zenk::os
