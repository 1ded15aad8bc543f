#include "corvane/inbox/private_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "corvane/auth/private_file.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

std::string shown(const std::filesystem::path& path) { return zenk::text::decode_utf8_lossy(path.native()); }

std::unexpected<Error> os_error(int errnum, const std::filesystem::path& path) {
    return std::unexpected(
        Error(zenk::text::os_error_message(errnum)).context("failed to append to `" + shown(path) + "`"));
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(zenk::text::os_error_message(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The last `count` bytes of the file; nothing when it cannot be read.
std::string read_tail(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    if (content.size() > count) content.erase(0, content.size() - count);
    return content;
}

}  // namespace

Result<void> write_json_0600(const std::filesystem::path& path, const nlohmann::ordered_json& record) {
    std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return store::write_private_file(path, text);
}

Result<void> write_bytes_0600(const std::filesystem::path& path, std::string_view bytes) {
    return store::write_private_file(path, bytes);
}

Result<void> append_capped_bytes_0600(const std::filesystem::path& path, std::string_view bytes, std::size_t cap) {
    if (bytes.empty() || cap == 0) return {};
    if (!path.has_filename()) return fail("path has no parent: " + shown(path));
    std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (auto made = store::create_private_dirs(dir); !made) return made;

    std::string_view tail = bytes.size() > cap ? bytes.substr(bytes.size() - cap) : bytes;
    struct stat info{};
    std::size_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;

    if (size <= cap && tail.size() <= cap - size) {
        // Created owner-only from the start: the log may hold agent output
        // that is as private as the prompts.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return os_error(errno, path);
        Result<void> outcome = write_all(fd, tail);
        auto check = [&](int rc) {
            if (rc != 0 && outcome) outcome = fail(zenk::text::os_error_message(errno));
        };
        if (outcome) check(::fsync(fd));
        if (outcome) check(::fchmod(fd, 0600));
        check(::close(fd));
        if (!outcome) return std::unexpected(std::move(outcome.error()).context("failed to append to `" + shown(path) + "`"));
        return {};
    }

    std::string kept;
    if (bytes.size() < cap) kept = read_tail(path, cap - tail.size());
    kept.append(tail);
    if (kept.size() > cap) kept.erase(0, kept.size() - cap);
    return write_bytes_0600(path, kept);
}

}  // namespace corvane::inbox
