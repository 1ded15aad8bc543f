/*
 * Turns one path argument into texts ready to parse. A path other than "-" becomes a pattern,
 * which is split at slashes and walked recursively through the file system; the matches are then
 * sorted, stripped of duplicates and read one by one. Each walk shares one GlobWalk, which gathers
 * matches and holds the failure that stops it. Reading checks the kind of file on the open
 * descriptor and the text for valid UTF-8, and the byte-order mark is dropped last. The calls
 * block and keep no state between them.
 */
#include "queue/source_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "zenk/core/glob/glob.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::source_files {

namespace {

using Failure = std::unexpected<proto::ZenkError>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops one mark at the very start; a mark further on stays part of the text.
std::string without_byte_order_mark(std::string text) {
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    return text;
}

bool wildcard(char c) { return c == '*' || c == '?' || c == '['; }

// The directory's characters match themselves inside a pattern.
std::string escaped_for_pattern(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (wildcard(c) || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A backslash hides the character after it, so "a\*b" has no wildcard while "a\*b?" has one.
// Components without wildcards are joined to the path directly, with no directory read.
bool has_wildcard(std::string_view component) {
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] == '\\') {
            ++i;
            continue;
        }
        if (wildcard(component[i])) return true;
    }
    return false;
}

// A component without wildcards as the name it matches.
std::string unescaped(std::string_view component) {
    std::string out;
    for (std::size_t i = 0; i < component.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as itself.
        if (component[i] == '\\' && i + 1 < component.size()) ++i;
        out += component[i];
    }
    return out;
}

// An empty base stands for the current directory and adds no "./", so relative patterns give
// relative matches. The root "/" already ends in a slash and gets no second one.
std::string joined(const std::string& base, std::string_view name) {
    if (base.empty()) return std::string(name);
    if (base.back() == '/') return base + std::string(name);
    return base + "/" + std::string(name);
}

struct GlobWalk {
    std::vector<std::string> matches;
    // Once set, every further walk_pattern call returns at once, so the first failure ends the
    // whole walk.
    std::optional<std::string> failure;
};

// The entries of a directory, in byte order; nothing for one that is not
// there (or no directory); a failure for one that cannot be read.
std::optional<std::vector<std::string>> directory_entries(const std::string& directory, GlobWalk& walk) {
    const std::string opened = directory.empty() ? "." : directory;
    DIR* dir = ::opendir(opened.c_str());
    if (dir == nullptr) {
        // A directory that vanished, or a plain file where a directory was needed, just yields no
        // matches. Other errors, such as denied permission, fail the walk. Both return nullopt;
        // only walk.failure tells them apart.
        if (errno != ENOENT && errno != ENOTDIR) {
            walk.failure = "attempting to read `" + opened + "` resulted in an error: " + text::os_error_message(errno);
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links, so a link whose target is gone does not count as a match.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Uses lstat so that a link to a directory is reported as a link, not as a directory; the "**"
// descent relies on this to end.
bool real_directory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void walk_pattern(const std::string& base, std::span<const std::string> components, GlobWalk& walk) {
    if (walk.failure) return;
    if (components.empty()) {
        if (exists(base.empty() ? "." : base)) walk.matches.push_back(base);
        return;
    }
    const std::string& component = components.front();
    const auto rest = components.subspan(1);
    if (component == "**") {
        // No directory at all, then every directory below (links to
        // directories are not followed, so a loop cannot recur).
        walk_pattern(base, rest, walk);
        auto names = directory_entries(base, walk);
        if (!names) return;
        for (const std::string& name : *names) {
            const std::string below = joined(base, name);
            // Passes `components`, not `rest`, so "**" stays in front and applies again one level
            // down.
            if (real_directory(below)) walk_pattern(below, components, walk);
        }
        return;
    }
    if (!has_wildcard(component)) {
        walk_pattern(joined(base, unescaped(component)), rest, walk);
        return;
    }
    auto names = directory_entries(base, walk);
    if (!names) return;
    for (const std::string& name : *names) {
        if (core::glob::fnmatch(component, name)) walk_pattern(joined(base, name), rest, walk);
    }
}

// The paths a pattern matches, sorted, or the reason the pattern is bad
// (first) or the walk failed (second).
struct GlobResult {
    std::vector<std::string> matches;
    std::optional<std::string> invalid;
    std::optional<std::string> failure;
};

GlobResult glob_paths(const std::string& pattern) {
    GlobResult result;
    std::vector<std::string> components;
    std::size_t start = 0;
    // With "<=" a pattern that ends in a slash still gets a last, empty component, which is
    // dropped below like those from a leading or doubled slash.
    while (start <= pattern.size()) {
        std::size_t end = pattern.find('/', start);
        if (end == std::string::npos) end = pattern.size();
        std::string component = pattern.substr(start, end - start);
        if (component != "**" && component.find("**") != std::string::npos) {
            // The position counts bytes from the start of the whole pattern: in "/x/a**" the
            // component starts at 3 and the stars at 1 within it, giving 4.
            result.invalid = "Pattern syntax error near position " +
                             std::to_string(start + component.find("**")) +
                             ": recursive wildcards must form a single path component";
            return result;
        }
        if (!component.empty()) components.push_back(std::move(component));
        start = end + 1;
    }
    GlobWalk walk;
    // The leading slash leaves no component behind, so the base is what keeps an absolute pattern
    // absolute.
    walk_pattern(pattern.starts_with('/') ? "/" : "", components, walk);
    if (walk.failure) {
        result.failure = std::move(walk.failure);
        return result;
    }
    std::sort(walk.matches.begin(), walk.matches.end());
    // A pattern with more than one "**" can reach the same path by several routes; without this a
    // file would be read more than once. unique needs the sort before it.
    walk.matches.erase(std::unique(walk.matches.begin(), walk.matches.end()), walk.matches.end());
    result.matches = std::move(walk.matches);
    return result;
}

struct ReadFailure {
    // Set only when open reports ENOENT, so that a quiet caller can skip a file that vanished
    // after the walk but still report other errors.
    bool not_found = false;
    std::string text;
};

// A character device that is at its end at once (/dev/null): `-f /dev/null`
// is the usual way to start without a configuration. Any other device
// (/dev/zero, a terminal) is refused.
bool empty_device(int fd, const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return false;
    char byte = 0;
    ssize_t n = 0;
    do {
        // The descriptor is non-blocking, so a terminal with no input fails here instead of
        // waiting, and counts as not empty.
        n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

// The whole text of a regular file. Opened without blocking, so a FIFO
// cannot hold the runtime; the kind is checked on what was opened.
std::expected<std::string, ReadFailure> read_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(ReadFailure{errno == ENOENT, text::os_error_message(errno)});
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(ReadFailure{false, text::os_error_message(error)});
    }
    if (!S_ISREG(info.st_mode)) {
        const bool empty = empty_device(fd, info);
        ::close(fd);
        if (empty) return std::string{};
        return std::unexpected(ReadFailure{false, "not a regular file"});
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(ReadFailure{false, text::os_error_message(error)});
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked on the whole text, since a character may be split between two reads.
    if (!text::is_valid_utf8(content)) return std::unexpected(ReadFailure{false, "stream did not contain valid UTF-8"});
    return content;
}

}  // namespace

proto::Result<std::vector<SourceInput>> source_inputs_for_path(std::string_view path,
                                                               const std::optional<std::string>& cwd, bool quiet,
                                                               const std::optional<std::string>& stdin_text) {
    // Handled before any globbing, so a file actually named "-" has to be given as "./-".
    if (path == "-") {
        if (!stdin_text) return Failure(proto::ZenkError::server("source-file - requires client stdin"));
        return std::vector<SourceInput>{{"-", without_byte_order_mark(*stdin_text)}};
    }
    std::string pattern(path);
    if (!path.starts_with('/') && cwd) pattern = escaped_for_pattern(*cwd) + "/" + pattern;
    GlobResult globbed = glob_paths(pattern);
    if (globbed.invalid) {
        return Failure(proto::ZenkError::server("invalid source-file glob '" + std::string(path) + "': " +
                                                *globbed.invalid));
    }
    if (globbed.failure) return Failure(proto::ZenkError::server("source-file glob failed: " + *globbed.failure));
    if (globbed.matches.empty()) {
        if (quiet) return std::vector<SourceInput>{};
        return Failure(proto::ZenkError::message(std::string(path) + ": No such file or directory"));
    }
    std::vector<SourceInput> inputs;
    for (const std::string& match : globbed.matches) {
        // The name for messages and results may have invalid bytes replaced; the file itself is
        // opened by its original bytes.
        const std::string shown = text::decode_utf8_lossy(match);
        auto content = read_regular_file(match);
        if (!content) {
            if (quiet && content.error().not_found) continue;
            // One unreadable match fails the whole call, and the texts already read are discarded.
            return Failure(proto::ZenkError::server(shown + ": " + content.error().text));
        }
        inputs.push_back(SourceInput{shown, without_byte_order_mark(std::move(*content))});
    }
    return inputs;
}

proto::ZenkError source_parse_error(std::string_view path, std::string_view message) {
    return proto::ZenkError::server(std::string(path) + ": " + std::string(message));
}

}  // namespace zenk::server::source_files
