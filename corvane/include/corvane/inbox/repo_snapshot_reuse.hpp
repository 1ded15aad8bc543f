// RepoSnapshotReuse: the chat daemon's repository snapshot for each job,
// taken anew only when the working tree may have changed since the one
// before. In a large tree a snapshot costs seconds (`git status`, `git diff
// --stat`, reading and parsing up to 512 files); jobs that follow one
// another on an unchanged tree reuse the last snapshot and its git section.
//
// The check, cheapest first: HEAD and the index file (one `git rev-parse`
// and one stat), then `git status` with every path it lists looked at
// (size, times, inode): a path already modified and edited again keeps its
// status line but not its times. A tree touched within the last seconds is
// not trusted to look unchanged (times too close to tell apart), nor is one
// whose newest snapshot in the journal is not the one taken here.
//
// Thread-safety: external synchronization required (the daemon's task).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

class ChatJournal;

class RepoSnapshotReuse {
public:
    // Changes closer than this to a check are not told apart by their times.
    static constexpr std::chrono::milliseconds kSettleTime{2'000};

    explicit RepoSnapshotReuse(std::chrono::milliseconds settle = kSettleTime) : settle_(settle) {}

    struct Prepared {
        bool reused = false;                     // nothing was taken for this job
        std::optional<std::string> git_context;  // the prompt's "Status:"/"Diff stat:" section
        std::optional<Error> snapshot_error;     // the snapshot failed (the job goes on)
    };

    // The workspace's snapshot for one job, taken or reused, and its git
    // section. Outside a working tree: nothing taken, no section.
    Prepared prepare(ChatJournal& journal, std::string_view workspace_id, std::string_view directory);

private:
    struct Taken {
        std::string workspace_id;
        std::string directory;
        std::string quick;     // HEAD and the index file
        std::string status;    // as git wrote it
        std::string listed;    // the paths the status lists, looked at
        bool settled = false;  // nothing changed too recently to tell
        std::string snapshot_id;
        std::optional<std::string> git_context;
    };
    std::chrono::milliseconds settle_;
    std::optional<Taken> last_;
};

}  // namespace corvane::inbox
