/*
 * Decides whether the repository snapshot recorded last still describes a workspace's working
 * tree, and records a new one when it may not. The reuse check goes from cheap to costly: HEAD and
 * the index file, then `git status`, then the size and times of the listed paths. A mismatch at
 * any step leads to a fresh capture. What the last recording saw is held in last_, which is
 * replaced after a new recording and dropped when that cannot be completed.
 */
#include "corvane/inbox/repo_snapshot_reuse.hpp"

#include <chrono>
#include <sys/stat.h>

#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// Looks are compared by text. A file written twice within its timestamp's resolution could give
// equal text, so settled turns false when a path changed too recently to rule that out.
struct TreeLook {
    std::string text;
    bool settled = true;
};

// An absolute path is kept as it is; "/repo" with ".git/index" gives "/repo/.git/index".
std::string path_in_workspace(std::string_view directory, std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    std::string joined(directory);
    if (!joined.ends_with('/')) joined += '/';
    return joined.append(path);
}

// One path's size, times, inode and type (the link itself, not its target),
// or that it is missing.
void look_at_path(TreeLook& look, const std::string& path, std::chrono::system_clock::time_point now,
                  std::chrono::milliseconds settle) {
    struct stat st {};
    look.text += path;
    // A missing path has no times to weigh, so settled stays as it was; its later return still
    // changes the text.
    if (::lstat(path.c_str(), &st) != 0) {
        look.text += " missing\n";
        return;
    }
    auto nanos = [](const timespec& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec); };
    // ctime also moves when a tool sets mtime back after a write, so the newer of the two counts.
    auto newest = std::max(nanos(st.st_mtim), nanos(st.st_ctim));
    // With a settle of 2 s, a file changed at 10.0 s and looked at at 11.5 s is not settled. A
    // time in the future gives a negative age, which is not settled either.
    if (now.time_since_epoch() - newest < settle) look.settled = false;
    look.text += " " + std::to_string(st.st_size) + " " + std::to_string(nanos(st.st_mtim).count()) + " " +
                 std::to_string(nanos(st.st_ctim).count()) + " " + std::to_string(st.st_ino) + " " +
                 std::to_string(st.st_mode) + "\n";
}

// HEAD and the index file; nothing when git cannot tell (no commit yet).
std::optional<TreeLook> quick_look(std::string_view directory, std::chrono::milliseconds settle) {
    auto rev = git_capture(directory, {"rev-parse", "--git-path", "index", "HEAD"});
    if (!rev) return std::nullopt;
    std::string_view text = zenk::text::trim(*rev);
    // rev-parse answers in argument order: the index path on the first line, the HEAD commit on
    // the second.
    auto line_end = text.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    TreeLook look;
    look.text = std::string(text.substr(line_end + 1)) + "\n";
    look_at_path(look, path_in_workspace(directory, text.substr(0, line_end)), std::chrono::system_clock::now(),
                 settle);
    return look;
}

// Every path the status lists, looked at.
TreeLook listed_look(std::string_view directory, std::string_view status, std::chrono::milliseconds settle) {
    TreeLook look;
    auto now = std::chrono::system_clock::now();
    while (!status.empty()) {
        auto end = status.find('\n');
        std::string_view line = status.substr(0, end);
        status = end == std::string_view::npos ? std::string_view{} : status.substr(end + 1);
        if (auto entry = parse_repo_status_line(line)) {
            look_at_path(look, path_in_workspace(directory, entry->path), now, settle);
        }
    }
    return look;
}

}  // namespace

RepoSnapshotReuse::Prepared RepoSnapshotReuse::prepare(ChatJournal& journal, std::string_view workspace_id,
                                                       std::string_view directory) {
    Prepared out;
    auto quick = quick_look(directory, settle_);
    std::optional<std::string> status;
    // An edit in the working tree alone leaves HEAD and the index as they were, so a match here
    // earns a `git status`, not yet reuse.
    if (quick && quick->settled && last_ && last_->settled && last_->workspace_id == workspace_id &&
        last_->directory == directory && last_->quick == quick->text) {
        status = git_capture(directory, {"status", "--short", "--branch", "--untracked-files=all"});
        if (!status) return out;
        if (*status == last_->status) {
            TreeLook listed = listed_look(directory, *status, settle_);
            auto newest = journal.latest_repo_snapshot_id(workspace_id);
            // A file already listed as modified keeps its status line when edited again, so the
            // looks are compared too. The id must still be the journal's newest, or another
            // snapshot has been recorded since.
            if (listed.settled && listed.text == last_->listed && newest && *newest == last_->snapshot_id) {
                out.reused = true;
                out.git_context = last_->git_context;
                return out;
            }
        }
    }

    // Dropped before the capture, so the early returns below leave nothing to reuse and the next
    // call captures again.
    last_.reset();
    std::optional<RepoGitState> state;
    // A status that was just read is handed on rather than run a second time.
    if (status) {
        state = repo_git_state_with_status(directory, std::move(*status));
    } else {
        state = capture_repo_git_state(directory);
    }
    if (!state) return out;
    // Set before recording, so the caller gets the context even when the journal reports an error.
    out.git_context = workspace_git_context(*state);
    auto id = journal.record_repo_snapshot_of(workspace_id, directory, *state);
    if (!id) {
        out.snapshot_error = std::move(id.error());
        return out;
    }
    // Looked at after the snapshot: `git status` may have refreshed the index.
    auto after = quick_look(directory, settle_);
    if (!after) return out;
    TreeLook listed = listed_look(directory, state->status, settle_);
    last_ = Taken{std::string(workspace_id), std::string(directory),           after->text,    std::move(state->status),
                  std::move(listed.text),    after->settled && listed.settled, std::move(*id), out.git_context};
    return out;
}

}  // namespace corvane::inbox
