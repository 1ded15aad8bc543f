/*
 * Turns NAME=VALUE entries into a ProcessEnvironment, either from this process's environ array or
 * from the block that /proc gives for a pid. Both routes go through add_entry, so they skip the
 * same entries and keep the first of two with the same name.
 */
#include "panes/process_environment.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace zenk::server {

namespace {

void add_entry(core::ProcessEnvironment& environment, std::string_view entry) {
    // A name is never empty: the "=" that ends it is looked for from the
    // second byte on.
    auto eq = entry.find('=', 1);
    // "=A=b" gives the name "=A" with the value "b", while "=b" has no second "=" and is skipped.
    if (entry.empty() || eq == std::string_view::npos) return;
    environment.try_emplace(std::string(entry.substr(0, eq)), entry.substr(eq + 1));
}

}  // namespace

core::ProcessEnvironment current_process_environment() {
    core::ProcessEnvironment environment;
    if (environ == nullptr) return environment;
    for (char** entry = environ; *entry != nullptr; ++entry) add_entry(environment, *entry);
    return environment;
}

core::ProcessEnvironment parse_environment_block(std::string_view block) {
    core::ProcessEnvironment environment;
    while (!block.empty()) {
        auto end = block.find('\0');
        add_entry(environment, block.substr(0, end));
        // A last entry without its NUL still counts. The loop must stop here, since npos + 1 wraps
        // to 0 and the block would never shrink.
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return environment;
}

std::optional<core::ProcessEnvironment> process_environment(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::string path = "/proc/" + std::to_string(pid) + "/environ";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string block;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A failure midway discards what was read, so a partial environment is never returned.
            return std::nullopt;
        }
        if (n == 0) break;
        block.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse_environment_block(block);
}

}  // namespace zenk::server
