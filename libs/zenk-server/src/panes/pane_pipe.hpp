// pipe-pane at run time: a shell command connected to one pane.
//
// `ActivePanePipe::spawn` starts the command (the pane's shell with "-c",
// the pane's working directory and environment) and its task on the
// runtime. With `output` the pane's output from then on flows into the
// command's standard input (a reader that falls behind skips what it missed;
// the command sees end of file when the pane's output ends); with `input`
// the command's standard output and error are written to the pane as if
// typed. Those writes are asynchronous: a pane whose terminal stays full for
// 2000 ms ends that forwarder, and neither the runtime thread nor the state
// lock ever waits for the pane.
//
// The pipe ends when its `ActivePanePipe` is stopped or released (the
// command gets SIGKILL) or when the command exits by itself; an exited
// command leaves its entry in the store, inert, until it is removed or
// replaced. The task never takes the state lock.
//
// `PanePipeStore` keeps the running pipes per runtime session and pane id
// and follows panes that move between sessions.
//
// Thread-safety: the store and the pipes are used under the state lock;
// the pipe's task runs on the runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/ids.hpp"
#include "zenk/pty/pty_pair.hpp"
#include "panes/pane_output.hpp"
#include "panes/terminal_profile.hpp"
#include "panes/executor_fwd.hpp"

namespace zenk::server {

// Which directions a pipe connects.
struct PanePipeDirections {
    bool input = false;   // command's standard output and error -> pane
    bool output = false;  // pane's output -> command's standard input
};

class ActivePanePipe {
public:
    // Starts `command` under `profile` and the pipe's task on `runtime`.
    // Fails with "failed to spawn pipe-pane command: {}".
    static proto::Result<ActivePanePipe> spawn(const boost::asio::any_io_executor& runtime,
                                               const TerminalProfile& profile, PaneOutputSender output,
                                               pty::PtyMaster master, std::string_view command,
                                               PanePipeDirections directions);

    ActivePanePipe(ActivePanePipe&&) noexcept;
    ActivePanePipe& operator=(ActivePanePipe&&) noexcept;
    // Releasing a pipe stops it.
    ~ActivePanePipe();

    // Raises the stop flag and releases the pipe; the task kills the command.
    static void stop(ActivePanePipe pipe);

private:
    // The stop flag's sending side (pane_pipe.cpp): closing it stops the task too.
    struct Stop;
    explicit ActivePanePipe(std::unique_ptr<Stop> stop);
    std::unique_ptr<Stop> stop_;
};

using PanePipesBySession = std::unordered_map<proto::SessionName, std::unordered_map<proto::PaneId, ActivePanePipe>>;

class PanePipeStore {
public:
    // Puts a pipe under the pane; answers the pipe it replaced.
    std::optional<ActivePanePipe> insert(const proto::SessionName& session, proto::PaneId pane, ActivePanePipe pipe);
    std::optional<ActivePanePipe> remove(const proto::SessionName& session, proto::PaneId pane);
    bool contains(const proto::SessionName& session, proto::PaneId pane) const;
    // Moves a session's pipes to its new name; fails when the new name has
    // an entry already ("pane pipes already exist for session {}").
    proto::Result<void> rename_session(const proto::SessionName& old_name, const proto::SessionName& new_name);
    // Takes out the pipes of the listed panes that have one.
    std::unordered_map<proto::PaneId, ActivePanePipe> remove_selected(const proto::SessionName& session,
                                                                      const std::vector<proto::PaneId>& panes);
    // Fails when `destination` holds a pipe for a pane of `pipes`.
    proto::Result<void> ensure_destination_accepts(
        const proto::SessionName& destination, const std::unordered_map<proto::PaneId, ActivePanePipe>& pipes) const;
    // Moves the listed panes' pipes; on failure every pipe stays where it was.
    proto::Result<void> move_between_sessions(const proto::SessionName& source, const proto::SessionName& destination,
                                              const std::vector<proto::PaneId>& panes);
    proto::Result<void> swap_between_sessions(const proto::SessionName& first,
                                              const std::vector<proto::PaneId>& first_panes,
                                              const proto::SessionName& second,
                                              const std::vector<proto::PaneId>& second_panes);

    // Takes out every pipe of the session (its terminals are going).
    std::unordered_map<proto::PaneId, ActivePanePipe> take_session(const proto::SessionName& session);

    const PanePipesBySession& sessions() const { return pipes_; }

private:
    void put_back(const proto::SessionName& session, std::unordered_map<proto::PaneId, ActivePanePipe> pipes);

    PanePipesBySession pipes_;
};

}  // namespace zenk::server
