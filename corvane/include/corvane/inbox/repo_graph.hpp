// The repository graph around the journal: running `git` for a workspace's
// state, which files the graph may read, the `git` section of a prompt's
// context, test hints for a file, and the `chat graph` screens' workspace
// choice and statistics.
//
// The snapshot itself and the sections drawn from it are journal
// operations (ChatJournal::record_repo_snapshot and the repo_* readers).
// Functions that run `git` block until it ends, with no time limit. Safe
// from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;

// One line of `git status --short`: the status columns trimmed ("M", "??",
// "R", "MM") and the path (the new one of a rename), as the file is named.
struct RepoStatusEntry {
    std::string status;
    std::string path;

    friend bool operator==(const RepoStatusEntry&, const RepoStatusEntry&) = default;
};

// The statistics of one snapshot.
struct RepoGraphStats {
    std::string snapshot_id;
    std::string created_at;
    std::uint64_t files = 0;
    std::uint64_t symbols = 0;
    std::uint64_t imports = 0;
    std::uint64_t calls = 0;

    friend bool operator==(const RepoGraphStats&, const RepoGraphStats&) = default;
};

// The workspace a `chat graph` command acts on.
struct GraphWorkspace {
    std::string workspace_id;
    std::optional<std::string> workspace_path;

    friend bool operator==(const GraphWorkspace&, const GraphWorkspace&) = default;
};

// git's view of a workspace at one moment: what a snapshot records and what
// the git section of a prompt shows. The outputs are kept as git wrote them.
struct RepoGitState {
    std::string status;               // `git status --short --branch --untracked-files=all`
    std::string diff_stat;            // `git diff --stat --`; empty when it failed
    std::optional<std::string> head;  // `git rev-parse --short HEAD`, trimmed; none when unborn
};

// The state of the working tree at `directory`; nothing when it is none
// (`git status` fails).
std::optional<RepoGitState> capture_repo_git_state(std::string_view directory);
// Like capture_repo_git_state, with the status output already taken.
RepoGitState repo_git_state_with_status(std::string_view directory, std::string status);

// Standard output of `git` (from PATH) run in `directory`, when it started,
// exited with status 0 and wrote UTF-8; nothing otherwise. Standard input is
// the null device; standard error is discarded. Paths come out quoted
// whatever `core.quotePath` says, and no program that the repository's own
// configuration names runs (file-system monitor, hooks, its filter drivers,
// external diff and textconv), nor does git take the index lock.
std::optional<std::string> git_capture(std::string_view directory, std::initializer_list<std::string_view> args);

// Whether the graph may record a path relative to the workspace: not empty,
// not absolute, no "." or ".." component, no component that begins with a
// full stop or is "dist", "build", "target", "__pycache__" or "node_modules".
bool repo_path_allowed(std::string_view path);

// What an allowed path of the workspace holds for the graph. Nothing is read
// from outside `directory`: a symbolic link named by the path is the link
// itself (its target text, as git records it), never what it points to, and
// a path that reaches outside through a linked directory gives nothing. So
// a link to /etc/passwd, /proc/self/environ or another project's file puts
// none of that file in the journal.
struct RepoFileContent {
    enum class Kind { File, Link };
    Kind kind = Kind::File;
    std::string bytes;  // the file's bytes, or the link's target text
};
// A regular file of at most 1 MiB, or a symbolic link; nothing for anything
// else, a refused path and what cannot be read.
std::optional<RepoFileContent> read_repo_file_content(std::string_view directory, std::string_view path);

// The bytes of an allowed regular file of at most 1 MiB below `directory`,
// reached without leaving it (nothing for a symbolic link).
std::optional<std::string> read_repo_file_bytes(std::string_view directory, std::string_view path);
// The same, when the bytes are UTF-8.
std::optional<std::string> read_repo_text_file(std::string_view directory, std::string_view path);

// A `git status --short` line as an entry, read by its columns: the status
// in the first two bytes, the path from the fourth (untrimmed, so an
// unstaged " M a.py" keeps its "a"), the new path of a rename or copy, and a
// path git quoted decoded. Nothing for the branch line, for lines without
// status or path and for a quoted path git would not have written.
std::optional<RepoStatusEntry> parse_repo_status_line(std::string_view line);

// A `git ls-files` line as a path: as it is, or decoded when git quoted it;
// nothing for a quoted path git would not have written.
std::optional<std::string> parse_repo_listed_path(std::string_view line);

// Likely test files for a source file, each as "{path} -> {candidate}";
// whether they exist is not checked.
std::vector<std::string> impacted_test_candidates(std::string_view path);

// The live "Status:" and "Diff stat:" parts of a workspace, or nothing
// outside a working tree.
std::optional<std::string> workspace_git_context(std::string_view directory);
// The same parts from a state already taken; nothing when both are blank.
std::optional<std::string> workspace_git_context(const RepoGitState& state);

// The workspace id (the argument when not blank, else the pairing's) and
// directory (the argument made canonical; none when an id argument was
// given; else the pairing's path made canonical). Fails with "no paired
// Corvane Chat workspace found; …" when there is no id.
Result<GraphWorkspace> resolve_graph_workspace(const std::optional<std::string>& workspace_id,
                                               const std::optional<std::string>& workspace_dir,
                                               const std::optional<InboxConfig>& pairing);

// The statistics screen under `title` (bold) on standard output.
void print_repo_graph_stats(std::string_view title, std::string_view workspace_id,
                            const std::optional<std::string>& workspace_path, const RepoGraphStats& stats);

}  // namespace corvane::inbox
