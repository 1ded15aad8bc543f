/*
 * Appends bytes to a log file and keeps the file within a byte cap by dropping the oldest bytes.
 * When the new bytes fit, they are appended in place. Otherwise the newest part of the old file
 * and the new bytes go into a temporary file beside it, which is then renamed over the log. The
 * size check and the write are separate steps, so the cap holds for one writer per path at a time.
 */
#include "corvane/runner/capped_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "corvane/auth/private_file.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {

namespace {

// The errno value comes in as an argument, so it is read at the call, before the string building
// here can change it.
Error log_error(std::string_view what, const std::filesystem::path& path, int errnum) {
    return Error(std::string(what) + " `" + path.string() + "`: " + zenk::text::os_error_message(errnum));
}

// A single write may take fewer bytes than asked, so the loop drops what was taken and goes on
// with the rest.
Result<void> write_all_to(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(log_error("cannot write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string> read_tail(const std::filesystem::path& path, std::uint64_t keep) {
    zenk::pty::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // A log that does not exist counts as an empty tail, which also covers one that vanished
        // after the caller's size check.
        if (errno == ENOENT) return std::string();
        return std::unexpected(log_error("cannot read", path, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(log_error("cannot read", path, errno));
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // With size 900 and keep 300, reading starts at 600; a file no larger than keep is read from
    // the start.
    std::uint64_t offset = size > keep ? size - keep : 0;
    std::string out(size - offset, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(log_error("cannot read", path, errno));
        // The file shrank after fstat, so the resize below cuts off the zero bytes that were never
        // filled.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace

Result<void> append_capped_bytes_0600(const std::filesystem::path& path, std::string_view chunk, std::uint64_t cap) {
    if (chunk.empty() || cap == 0) return {};
    // Keeps the newest cap bytes of the chunk, and ensures that cap - chunk.size() further down
    // cannot wrap around.
    if (chunk.size() > cap) chunk = chunk.substr(chunk.size() - cap);
    if (path.has_parent_path()) {
        if (auto made = store::create_private_dirs(path.parent_path()); !made) return made;
    }
    struct stat st {};
    std::uint64_t old_size = 0;
    if (::stat(path.c_str(), &st) == 0) {
        old_size = static_cast<std::uint64_t>(st.st_size);
    } else if (errno != ENOENT) {
        return std::unexpected(log_error("cannot inspect", path, errno));
    }
    // With a cap of 1000 and 800 old bytes, a chunk of 200 is appended; a chunk of 300 takes the
    // rewrite path and keeps 700 old bytes.
    if (old_size + chunk.size() <= cap) {
        zenk::pty::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        if (!fd) return std::unexpected(log_error("cannot open", path, errno));
        // The mode passed to open applies only when the file is created, so an existing log gets
        // its mode set here.
        if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(log_error("cannot protect", path, errno));
        return write_all_to(fd.get(), chunk, path);
    }
    auto tail = read_tail(path, cap - chunk.size());
    if (!tail) return std::unexpected(tail.error());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::filesystem::path temp;
    zenk::pty::UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        std::string suffix = ".tmp";
        for (int i = 0; i < 6; ++i) suffix += kLetters[random() % 36];
        temp = path;
        temp += suffix;
        // O_EXCL refuses a name that already exists, so EEXIST means trying another suffix and any
        // other error ends the attempt.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) return std::unexpected(log_error("cannot create", temp, errno));
    }
    if (!fd) return std::unexpected(log_error("cannot create", temp, EEXIST));
    auto written = write_all_to(fd.get(), *tail, temp);
    if (written) written = write_all_to(fd.get(), chunk, temp);
    if (written && ::fchmod(fd.get(), 0600) != 0) written = std::unexpected(log_error("cannot protect", temp, errno));
    fd.reset();
    // The temporary file is in the same directory, so the rename swaps it in as one step and
    // readers see either the old or the new log.
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
        written = std::unexpected(log_error("cannot replace", path, errno));
    }
    if (!written) ::unlink(temp.c_str());
    return written;
}

}  // namespace corvane::inbox
