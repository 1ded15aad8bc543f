#include "corvane/inbox/repo_graph.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/output/console.hpp"
#include "doctor/captured_run.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::trim;

constexpr std::uint64_t kMaxFileBytes = 1048576;

constexpr std::string_view kSkippedNames[] = {"dist", "build", "target", "__pycache__", "node_modules"};

// `path` opened below the directory `root` without leaving it: every
// component resolved beneath it (a linked directory that points outside
// fails), magic links of /proc refused. With a kernel older than the call,
// the resolved path of the parent must lie inside the resolved root.
zenk::pty::UniqueFd open_beneath(int root, std::string_view path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string relative(path);
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return zenk::pty::UniqueFd(static_cast<int>(fd));
    if (errno != ENOSYS) return {};
    std::error_code ec;
    auto base = std::filesystem::canonical("/proc/self/fd/" + std::to_string(root), ec);
    if (ec) return {};
    std::filesystem::path joined = base / relative;
    auto parent = std::filesystem::canonical(joined.parent_path(), ec);
    if (ec) return {};
    auto inside = std::mismatch(base.begin(), base.end(), parent.begin(), parent.end());
    if (inside.first != base.end()) return {};
    return zenk::pty::UniqueFd(::open((parent / joined.filename()).c_str(), flags | O_CLOEXEC));
}

// One path of `git status --short` or `git ls-files` output at the start of
// `text`, and what follows it. Git writes a path that holds a blank, a
// double quote, a backslash, a control character or (by default) a byte
// above 0x7f between double quotes, with C escapes and octal bytes; a path
// without quotes ends at " -> " (the blank would have quoted it) or at the
// end. Nothing for a quoted path that is cut short or holds an unknown
// escape.
struct GitPath {
    std::string path;
    std::string_view rest;
};

std::optional<GitPath> take_git_path(std::string_view text) {
    if (!text.starts_with('"')) {
        auto arrow = text.find(" -> ");
        return GitPath{std::string(text.substr(0, arrow)),
                       arrow == std::string_view::npos ? std::string_view{} : text.substr(arrow)};
    }
    GitPath out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            out.rest = text.substr(i + 1);
            return out;
        }
        if (c != '\\') {
            out.path += c;
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        char e = text[i];
        if (e >= '0' && e <= '3' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7' &&
            text[i + 2] >= '0' && text[i + 2] <= '7') {
            out.path += static_cast<char>(((e - '0') << 6) | ((text[i + 1] - '0') << 3) | (text[i + 2] - '0'));
            i += 2;
            continue;
        }
        static constexpr std::string_view kEscaped = "abtnvfr\"\\";
        static constexpr std::string_view kBytes = "\a\b\t\n\v\f\r\"\\";
        auto at = kEscaped.find(e);
        if (at == std::string_view::npos) return std::nullopt;
        out.path += kBytes[at];
    }
    return std::nullopt;
}

// Rust-style file name pieces: the stem and extension of the last
// component ("a.test.ts": "a.test" and "ts"; ".env": ".env" and none).
struct NameParts {
    std::string_view parent;
    std::string_view stem;
    std::string_view extension;
    bool has_extension = false;
};

NameParts split_name(std::string_view path) {
    NameParts parts;
    std::string_view name = path;
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) {
        parts.parent = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        parts.stem = name;
    } else {
        parts.stem = name.substr(0, dot);
        parts.extension = name.substr(dot + 1);
        parts.has_extension = true;
    }
    return parts;
}

std::string canonical_path_text(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

namespace {

std::vector<std::string> git_command_line(std::string_view directory, std::string_view repository_filters,
                                          std::initializer_list<std::string_view> args) {
    // The daemon runs git with nobody at the terminal, in a workspace whose
    // .git/config the agent itself can write, so nothing that config names
    // as a program may run: no file-system monitor, no hook (status writes
    // the index, which runs post-index-change), no clean, smudge or process
    // filter of a driver defined there (status runs the clean filter on
    // every file whose stat data changed), and for diff no external diff
    // and no textconv. Filters of the user's own global configuration keep
    // working. Quoted names keep the output ASCII whatever bytes a file name
    // holds, so one name that is not UTF-8 cannot void the whole output.
    std::vector<std::string> argv{"git",
                                  "-C",
                                  std::string(directory),
                                  "--no-optional-locks",
                                  "-c",
                                  "core.fsmonitor=false",
                                  "-c",
                                  "core.hooksPath=/dev/null",
                                  "-c",
                                  "core.quotePath=true"};
    // `git config -z` output: a key, a line feed, its value, a NUL.
    std::string_view rest = repository_filters;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::string_view key = entry.substr(0, entry.find('\n'));
        auto dot = key.rfind('.');
        if (!key.starts_with("filter.") || dot == std::string_view::npos || dot < 7) continue;
        std::string_view driver = key.substr(7, dot - 7);
        for (std::string_view program : {"clean", "smudge", "process"}) {
            argv.emplace_back("-c");
            argv.push_back("filter." + std::string(driver) + "." + std::string(program) + "=");
        }
    }
    for (std::string_view arg : args) argv.emplace_back(arg);
    if (args.size() > 0 && *args.begin() == "diff") {
        auto options = argv.end() - static_cast<std::ptrdiff_t>(args.size()) + 1;
        argv.insert(options, {"--no-ext-diff", "--no-textconv"});
    }
    return argv;
}

}  // namespace

std::optional<std::string> git_capture(std::string_view directory, std::initializer_list<std::string_view> args) {
    // The filter drivers the repository's own configuration (and what it
    // includes) defines; read without running anything.
    std::string filters;
    auto listed = doctor::run_captured({"git", "-C", std::string(directory), "config", "--local", "--includes", "-z",
                                        "--get-regexp", "^filter\\."});
    if (listed && WIFEXITED(listed->wait_status) && WEXITSTATUS(listed->wait_status) == 0) {
        filters = std::move(listed->out);
    }
    auto run = doctor::run_captured(git_command_line(directory, filters, args));
    if (!run || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) return std::nullopt;
    if (!zenk::text::is_valid_utf8(run->out)) return std::nullopt;
    return std::move(run->out);
}

bool repo_path_allowed(std::string_view path) {
    if (trim(path).empty() || path.starts_with('/') || !zenk::text::is_valid_utf8(path)) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty()) continue;
        // A leading full stop also covers "." and "..".
        if (part.starts_with('.')) return false;
        for (std::string_view skipped : kSkippedNames) {
            if (part == skipped) return false;
        }
    }
    return true;
}

std::optional<RepoFileContent> read_repo_file_content(std::string_view directory, std::string_view path) {
    if (!repo_path_allowed(path)) return std::nullopt;
    zenk::pty::UniqueFd root(::open(std::string(directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return std::nullopt;
    // The last component itself, whatever it is: a link is recorded as a link.
    zenk::pty::UniqueFd named = open_beneath(root.get(), path, O_PATH | O_NOFOLLOW);
    if (!named) return std::nullopt;
    struct stat st{};
    if (::fstat(named.get(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlinkat(named.get(), "", target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        return RepoFileContent{RepoFileContent::Kind::Link, std::move(target)};
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return std::nullopt;
    // Opened again for reading, the same way: the name may have changed
    // since, and a FIFO put in its place must not block the read.
    zenk::pty::UniqueFd file = open_beneath(root.get(), path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxFileBytes) return std::nullopt;
    }
    return RepoFileContent{RepoFileContent::Kind::File, std::move(bytes)};
}

std::optional<std::string> read_repo_file_bytes(std::string_view directory, std::string_view path) {
    auto content = read_repo_file_content(directory, path);
    if (!content || content->kind != RepoFileContent::Kind::File) return std::nullopt;
    return std::move(content->bytes);
}

std::optional<std::string> read_repo_text_file(std::string_view directory, std::string_view path) {
    auto bytes = read_repo_file_bytes(directory, path);
    if (!bytes || !zenk::text::is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

std::optional<RepoStatusEntry> parse_repo_status_line(std::string_view line) {
    if (line.size() < 3 || line.starts_with("##")) return std::nullopt;
    // Columns cut inside a multi-byte character give no entry.
    if (!zenk::text::is_valid_utf8(line.substr(0, 2)) || !zenk::text::is_valid_utf8(line.substr(3))) {
        return std::nullopt;
    }
    std::string_view status = trim(line.substr(0, 2));
    if (status.empty()) return std::nullopt;
    // The path starts at the fourth byte whatever the status columns hold:
    // " M app.py" is "app.py", not "pp.py".
    auto path = take_git_path(line.substr(3));
    // A rename or copy names the old path, " -> " and the new one.
    while (path && path->rest.starts_with(" -> ")) path = take_git_path(path->rest.substr(4));
    if (!path || path->path.empty()) return std::nullopt;
    return RepoStatusEntry{std::string(status), std::move(path->path)};
}

std::optional<std::string> parse_repo_listed_path(std::string_view line) {
    if (!line.starts_with('"')) return std::string(line);
    auto path = take_git_path(line);
    if (!path || !path->rest.empty()) return std::nullopt;
    return std::move(path->path);
}

std::vector<std::string> impacted_test_candidates(std::string_view path) {
    NameParts parts = split_name(path);
    std::vector<std::string> lines;
    if (parts.stem.empty() || !parts.has_extension || parts.extension.empty() ||
        !zenk::text::is_valid_utf8(parts.stem) || !zenk::text::is_valid_utf8(parts.extension)) {
        return lines;
    }
    std::string_view parent = zenk::text::is_valid_utf8(parts.parent) ? parts.parent : std::string_view{};
    if (parent.size() > 1 && parent.starts_with("./")) parent.remove_prefix(2);
    std::string stem(parts.stem), ext(parts.extension);
    auto add = [&](std::string candidate) { lines.push_back(std::string(path) + " -> " + candidate); };
    if (ext == "rs") {
        add(std::string(path) + " inline #[cfg(test)]");
        add("tests/" + stem + ".rs");
    } else if (ext == "ts" || ext == "tsx" || ext == "js" || ext == "jsx") {
        std::string base = parent.empty() ? stem : std::string(parent) + "/" + stem;
        add(base + ".test." + ext);
        add(base + ".spec." + ext);
        add("tests/" + stem + ".test." + ext);
    } else if (ext == "py") {
        add("tests/test_" + stem + ".py");
        if (!parent.empty()) add(std::string(parent) + "/test_" + stem + ".py");
    }
    return lines;
}

std::optional<RepoGitState> capture_repo_git_state(std::string_view directory) {
    auto status = git_capture(directory, {"status", "--short", "--branch", "--untracked-files=all"});
    if (!status) return std::nullopt;
    return repo_git_state_with_status(directory, std::move(*status));
}

RepoGitState repo_git_state_with_status(std::string_view directory, std::string status) {
    RepoGitState state{std::move(status), {}, {}};
    if (auto diff = git_capture(directory, {"diff", "--stat", "--"})) state.diff_stat = std::move(*diff);
    if (auto rev = git_capture(directory, {"rev-parse", "--short", "HEAD"}); rev && !trim(*rev).empty()) {
        state.head = std::string(trim(*rev));
    }
    return state;
}

std::optional<std::string> workspace_git_context(std::string_view directory) {
    auto state = capture_repo_git_state(directory);
    if (!state) return std::nullopt;
    return workspace_git_context(*state);
}

std::optional<std::string> workspace_git_context(const RepoGitState& state) {
    std::vector<std::string> parts;
    if (!trim(state.status).empty()) parts.push_back("Status:\n" + truncate_context_text(state.status, 900));
    if (!trim(state.diff_stat).empty()) parts.push_back("Diff stat:\n" + truncate_context_text(state.diff_stat, 700));
    if (parts.empty()) return std::nullopt;
    std::string text = parts[0];
    if (parts.size() > 1) text += "\n\n" + parts[1];
    return text;
}

Result<GraphWorkspace> resolve_graph_workspace(const std::optional<std::string>& workspace_id,
                                               const std::optional<std::string>& workspace_dir,
                                               const std::optional<InboxConfig>& pairing) {
    GraphWorkspace chosen;
    std::string_view given = workspace_id ? trim(*workspace_id) : std::string_view{};
    if (!given.empty()) {
        chosen.workspace_id = std::string(given);
    } else if (pairing && !pairing->workspace_id.empty()) {
        chosen.workspace_id = pairing->workspace_id;
    } else {
        return fail("no paired Corvane Chat workspace found; pass --workspace-id or run `corvane chat pair` first");
    }
    if (workspace_dir) {
        chosen.workspace_path = canonical_path_text(*workspace_dir);
    } else if (!workspace_id && pairing && !pairing->workspace_path.empty()) {
        chosen.workspace_path = canonical_path_text(pairing->workspace_path);
    }
    return chosen;
}

void print_repo_graph_stats(std::string_view title, std::string_view workspace_id,
                            const std::optional<std::string>& workspace_path, const RepoGraphStats& stats) {
    auto line = [](std::string_view label, std::string_view value) {
        output::print(std::string(label) + std::string(value) + "\n");
    };
    output::print(output::styled(title, output::style::bold) + "\n");
    line("Workspace id   : ", workspace_id);
    if (workspace_path) line("Workspace path : ", *workspace_path);
    line("Snapshot       : ", stats.snapshot_id);
    line("Freshness      : ", stats.created_at);
    line("Files          : ", std::to_string(stats.files));
    line("Symbols        : ", std::to_string(stats.symbols));
    line("Imports        : ", std::to_string(stats.imports));
    line("Calls          : ", std::to_string(stats.calls));
    line("Storage        : ", "local Corvane Chat SQLite repo graph");
}

}  // namespace corvane::inbox
