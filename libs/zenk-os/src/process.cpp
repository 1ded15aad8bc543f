#include "zenk/os/process.hpp"

#include <fcntl.h>
#include <limits.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "zenk/pty/unique_fd.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::os::process {

using pty::UniqueFd;

namespace {

std::string proc_path(pid_t pid, std::string_view leaf) {
    std::string path = "/proc/" + std::to_string(pid);
    path += '/';
    path += leaf;
    return path;
}

// The whole of a /proc file; these report a size of 0, so read until the end.
// With `one_record`, the file is known to hand out its whole content in
// the first read (a short, single-record file such as comm): a read that
// does not fill the buffer ends it.
std::optional<std::string> read_proc_file(const std::string& path, bool one_record = false) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return out;
        }
        out.append(buf, static_cast<std::size_t>(n));
        if (one_record && static_cast<std::size_t>(n) < sizeof buf) {
            return out;
        }
    }
}

std::optional<std::string> read_link(const std::string& path) {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);  // possibly truncated: try again larger
    }
}

std::optional<std::string> non_empty_lossy(std::optional<std::string> bytes) {
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return text::decode_utf8_lossy(*bytes);
}

// The length at which the kernel cuts a process's short command name.
constexpr std::size_t kCommandNameLimit = 15;

// The first word of the process's command line, lossily decoded.
std::optional<std::string> first_command_word(pid_t pid) {
    auto cmdline = read_proc_file(proc_path(pid, "cmdline"));
    if (!cmdline) {
        return std::nullopt;
    }
    return non_empty_lossy(cmdline->substr(0, cmdline->find('\0')));
}

}  // namespace

std::optional<Environment> parse_environ(std::string_view bytes) {
    Environment env;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) {
            return std::nullopt;  // an entry without its terminator
        }
        std::string_view entry = bytes.substr(pos, end - pos);
        if (entry.empty()) {
            break;
        }
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos || !text::is_valid_utf8(entry)) {
            return std::nullopt;
        }
        env.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        pos = end + 1;
    }
    return env;
}

std::optional<Environment> environment(pid_t pid) {
    if (pid < 0) {
        return std::nullopt;
    }
    auto bytes = read_proc_file(proc_path(pid, "environ"));
    if (!bytes) {
        return std::nullopt;
    }
    return parse_environ(*bytes);
}

std::optional<std::string> executable_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") {
        return std::nullopt;
    }
    std::size_t first = name.find_first_not_of('-');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    return text::decode_utf8_lossy(name.substr(first));
}

std::optional<std::string> command_name(pid_t pid) {
    if (pid < 0) {
        return std::nullopt;
    }
    auto comm = read_proc_file(proc_path(pid, "comm"), true);
    if (comm && !comm->empty() && comm->back() == '\n') {
        comm->pop_back();
    }
    if (auto short_name = non_empty_lossy(std::move(comm))) {
        // The kernel keeps only the first 15 bytes of the name; the first
        // word of the command line gives the rest when it is the same name.
        if (short_name->size() >= kCommandNameLimit) {
            if (auto argv0 = first_command_word(pid)) {
                if (auto full = executable_name(*argv0); full && full->starts_with(*short_name)) {
                    return full;
                }
            }
        }
        return executable_name(*short_name);
    }
    if (auto exe = non_empty_lossy(read_link(proc_path(pid, "exe")))) {
        return executable_name(*exe);
    }
    return std::nullopt;
}

std::optional<std::string> current_path(pid_t pid) {
    if (pid < 0) {
        return std::nullopt;
    }
    return non_empty_lossy(read_link(proc_path(pid, "cwd")));
}

std::optional<std::string> fd_path(pid_t pid, int fd) {
    if (pid < 0 || fd < 0) {
        return std::nullopt;
    }
    return non_empty_lossy(read_link(proc_path(pid, "fd/" + std::to_string(fd))));
}

bool is_live(pid_t pid) {
    if (pid < 0) {
        return false;
    }
    auto stat = read_proc_file(proc_path(pid, "stat"));
    if (!stat) {
        return false;
    }
    // "PID (COMM) STATE ...": the command name may itself hold ") ".
    std::size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) {
        return false;
    }
    char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<pid_t> foreground_pid(int fd) {
    pid_t group = ::tcgetpgrp(fd);
    if (group <= 0) {
        return std::nullopt;
    }
    return group;
}

}  // namespace zenk::os::process
