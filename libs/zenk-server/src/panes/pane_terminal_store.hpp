// PaneTerminalStore: every pane's terminal, by runtime session name and pane
// id. A session's map exists from its first pane (insert_session) until
// remove_session or a rename, possibly empty in between; a pane id is in at
// most one map. Every failure leaves the store as it was (except
// resize_session, which keeps the sizes it applied); terminals offered to a
// failing insert are released, which ends their programs.
//
// Thread-safety: external synchronization (the server-state lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "panes/pane_terminal.hpp"

namespace zenk::server {

// One entry of a resize list: the pane's rectangle (x and y unused here),
// its id, and the indexes that name it in messages.
struct PaneResize {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    proto::PaneId pane_id;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
};

class PaneTerminalStore {
public:
    proto::Result<void> insert_session(const proto::SessionName& session, proto::PaneId pane, PaneTerminal terminal);
    proto::Result<void> insert_pane(const proto::SessionName& session, proto::PaneId pane, std::uint32_t window_index,
                                    std::uint32_t pane_index, PaneTerminal terminal);
    std::optional<PaneTerminal> remove_pane(const proto::SessionName& session, proto::PaneId pane);
    std::optional<PaneTerminalMap> remove_session(const proto::SessionName& session);
    proto::Result<void> rename_session(const proto::SessionName& old_name, const proto::SessionName& new_name);
    bool contains_session(const proto::SessionName& session) const { return sessions_.contains(session); }

    // Lookups of one pane; (w, p) only name the pane in messages.
    proto::Result<const TerminalProfile*> pane_profile(const proto::SessionName& session, proto::PaneId pane,
                                                       std::uint32_t w, std::uint32_t p) const;
    proto::Result<int> pane_master_fd(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                      std::uint32_t p) const;
    proto::Result<const std::optional<std::string>*> pane_runtime_window_name(const proto::SessionName& session,
                                                                              proto::PaneId pane, std::uint32_t w,
                                                                              std::uint32_t p) const;
    proto::Result<std::uint32_t> pane_pid(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                          std::uint32_t p) const;
    proto::Result<std::string> pane_tty_path(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                             std::uint32_t p) const;
    proto::Result<bool> pane_is_alive(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                      std::uint32_t p);
    proto::Result<std::optional<int>> pane_exit_status(const proto::SessionName& session, proto::PaneId pane,
                                                       std::uint32_t w, std::uint32_t p);
    proto::Result<pty::PtyMaster> clone_pane_master(const proto::SessionName& session, proto::PaneId pane,
                                                    std::uint32_t w, std::uint32_t p) const;
    proto::Result<pty::PtyMaster> clone_pane_master_if_alive(const proto::SessionName& session, proto::PaneId pane,
                                                             std::uint32_t w, std::uint32_t p);

    proto::Result<void> ensure_panes_exist(const proto::SessionName& session,
                                           const std::vector<proto::PaneId>& panes) const;
    proto::Result<PaneTerminalMap> remove_pane_batch(const proto::SessionName& session,
                                                     const std::vector<proto::PaneId>& panes);
    proto::Result<void> insert_existing_panes(const proto::SessionName& session, PaneTerminalMap terminals);
    proto::Result<void> move_panes_between_sessions(const proto::SessionName& source, const proto::SessionName& target,
                                                    const std::vector<proto::PaneId>& panes);
    proto::Result<void> swap_panes_between_sessions(const proto::SessionName& first,
                                                    const std::vector<proto::PaneId>& first_panes,
                                                    const proto::SessionName& second,
                                                    const std::vector<proto::PaneId>& second_panes);
    proto::Result<void> resize_session(const proto::SessionName& session, const std::vector<PaneResize>& list);

    // Resumes every stopped pane child (after SIGCHLD); never fails.
    void continue_stopped_panes();

    // The terminal, or null.
    PaneTerminal* find(const proto::SessionName& session, proto::PaneId pane);
    const PaneTerminal* find(const proto::SessionName& session, proto::PaneId pane) const;

private:
    proto::Result<PaneTerminal*> lookup(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                        std::uint32_t p);
    proto::Result<const PaneTerminal*> lookup(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                              std::uint32_t p) const;
    // The polled status: recorded, or asked once more.
    proto::Result<std::optional<int>> poll(const proto::SessionName& session, proto::PaneId pane, std::uint32_t w,
                                           std::uint32_t p, PaneTerminal& terminal);

    std::unordered_map<proto::SessionName, PaneTerminalMap> sessions_;
};

// "missing pane terminal for {session}:{w}.{p}".
proto::ZenkError missing_pane_terminal(const proto::SessionName& session, std::uint32_t w, std::uint32_t p);

}  // namespace zenk::server
