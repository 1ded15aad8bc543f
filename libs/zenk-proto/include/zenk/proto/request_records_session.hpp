// Payload records of the session, window and session-lease requests.
//
// Plain data filled by a client from a command line or by the client library
// and read by the server's handlers; each crosses the wire as its fields in
// the declared order (codec.hpp). An environment field lists NAME=VALUE
// assignments as given with -e; a command field lists the command words
// (absent: the default command); a start directory is the working directory
// of the new process (absent: the default).
//
// `NewWindowRequest`, `NewSessionExtRequest` and `RespawnWindowRequest` grew
// trailing fields over time: their readers accept a payload that stops after
// the first `kRequiredWireFields` fields and give the rest their defaults.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/wire_record.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::proto {

// ---- Sessions ----

struct NewSessionRequest {
    SessionName session_name;
    bool detached = false;
    std::optional<TerminalSize> size;
    std::optional<TextList> environment;
    ZENK_WIRE_RECORD(NewSessionRequest, session_name, detached, size, environment)
};

struct NewSessionExtRequest {
    static constexpr std::size_t kRequiredWireFields = 14;

    std::optional<SessionName> session_name;  // absent: the server picks one
    std::optional<std::string> working_directory;
    bool detached = false;
    std::optional<TerminalSize> size;
    std::optional<TextList> environment;
    std::optional<SessionName> group_target;  // join this session's group
    bool attach_if_exists = false;
    bool detach_other_clients = false;
    bool kill_other_clients = false;
    std::optional<TextList> flags;  // one entry per -f value
    std::optional<std::string> window_name;
    bool print_session_info = false;
    std::optional<std::string> print_format;
    std::optional<TextList> command;
    std::optional<ProcessCommand> process_command;  // may be missing on the wire
    ZENK_WIRE_RECORD(NewSessionExtRequest, session_name, working_directory, detached, size, environment,
                     group_target, attach_if_exists, detach_other_clients, kill_other_clients, flags, window_name,
                     print_session_info, print_format, command, process_command)
};
DecodeStatus decode(Decoder& d, NewSessionExtRequest& record);

struct KillSessionRequest {
    SessionName target;
    bool kill_all_except_target = false;
    bool clear_alerts = false;
    ZENK_WIRE_RECORD(KillSessionRequest, target, kill_all_except_target, clear_alerts)
};

struct ListSessionsRequest {
    std::optional<std::string> format;
    std::optional<std::string> filter;
    std::optional<std::string> sort_order;
    bool reversed = false;
    ZENK_WIRE_RECORD(ListSessionsRequest, format, filter, sort_order, reversed)
};

struct RenameSessionRequest {
    SessionName target;
    SessionName new_name;
    ZENK_WIRE_RECORD(RenameSessionRequest, target, new_name)
};

struct CreateSessionLeaseRequest {
    SessionName session_name;
    std::uint64_t ttl_millis = 0;
    ZENK_WIRE_RECORD(CreateSessionLeaseRequest, session_name, ttl_millis)
};

struct RenewSessionLeaseRequest {
    SessionName session_name;
    std::uint64_t token = 0;
    std::uint64_t ttl_millis = 0;
    ZENK_WIRE_RECORD(RenewSessionLeaseRequest, session_name, token, ttl_millis)
};

struct ReleaseSessionLeaseRequest {
    SessionName session_name;
    std::uint64_t token = 0;
    ZENK_WIRE_RECORD(ReleaseSessionLeaseRequest, session_name, token)
};

// ---- Windows ----

struct NewWindowRequest {
    static constexpr std::size_t kRequiredWireFields = 4;

    SessionName target;
    std::optional<std::string> name;
    bool detached = false;
    std::optional<TextList> environment;
    std::optional<TextList> command;
    std::optional<std::string> start_directory;
    std::optional<std::uint32_t> window_index;  // absent: the server picks
    // With `window_index`: make room there by moving windows up instead of
    // refusing an index in use.
    bool shift_windows = false;
    ZENK_WIRE_RECORD(NewWindowRequest, target, name, detached, environment, command, start_directory, window_index,
                     shift_windows)
};
DecodeStatus decode(Decoder& d, NewWindowRequest& record);

struct KillWindowRequest {
    WindowTarget target;
    bool kill_all_others = false;
    ZENK_WIRE_RECORD(KillWindowRequest, target, kill_all_others)
};

struct SelectWindowRequest {
    WindowTarget target;
    ZENK_WIRE_RECORD(SelectWindowRequest, target)
};

struct RenameWindowRequest {
    WindowTarget target;
    std::string name;
    ZENK_WIRE_RECORD(RenameWindowRequest, target, name)
};

struct NextWindowRequest {
    SessionName target;
    bool alerts_only = false;
    ZENK_WIRE_RECORD(NextWindowRequest, target, alerts_only)
};

struct PreviousWindowRequest {
    SessionName target;
    bool alerts_only = false;
    ZENK_WIRE_RECORD(PreviousWindowRequest, target, alerts_only)
};

struct ListWindowsRequest {
    SessionName target;
    std::optional<std::string> format;
    ZENK_WIRE_RECORD(ListWindowsRequest, target, format)
};

// Where move-window puts a window: into a session at an index the server
// chooses, or at a given session and index.
struct MoveWindowTarget {
    enum class Kind : std::uint32_t { Session = 0, Window = 1 };
    using Value = std::variant<SessionName, WindowTarget>;

    Value value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    ZENK_WIRE_RECORD(MoveWindowTarget, value)
};

struct MoveWindowRequest {
    std::optional<WindowTarget> source;  // absent: the current window
    MoveWindowTarget target;
    bool renumber = false;
    bool kill_destination = false;
    bool detached = false;
    ZENK_WIRE_RECORD(MoveWindowRequest, source, target, renumber, kill_destination, detached)
};

struct SwapWindowRequest {
    WindowTarget source;
    WindowTarget target;
    bool detached = false;
    ZENK_WIRE_RECORD(SwapWindowRequest, source, target, detached)
};

enum class RotateWindowDirection : std::uint32_t { Down = 0, Up = 1 };
constexpr std::uint32_t variant_count(RotateWindowDirection) { return 2; }

struct RotateWindowRequest {
    WindowTarget target;
    RotateWindowDirection direction = RotateWindowDirection::Up;
    bool restore_zoom = false;
    ZENK_WIRE_RECORD(RotateWindowRequest, target, direction, restore_zoom)
};

// A relative window resize, in cells.
struct ResizeWindowAdjustment {
    enum class Kind : std::uint32_t { Up = 0, Down = 1, Left = 2, Right = 3 };
    struct Up {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_RECORD(Up, cells)
    };
    struct Down {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_RECORD(Down, cells)
    };
    struct Left {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_RECORD(Left, cells)
    };
    struct Right {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_RECORD(Right, cells)
    };
    using Value = std::variant<Up, Down, Left, Right>;

    Value value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    ZENK_WIRE_RECORD(ResizeWindowAdjustment, value)
};

struct ResizeWindowRequest {
    WindowTarget target;
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
    std::optional<ResizeWindowAdjustment> adjustment;
    ZENK_WIRE_RECORD(ResizeWindowRequest, target, width, height, adjustment)
};

struct RespawnWindowRequest {
    static constexpr std::size_t kRequiredWireFields = 3;

    WindowTarget target;
    bool kill = false;
    std::optional<TextList> environment;
    std::optional<TextList> command;
    std::optional<std::string> start_directory;
    ZENK_WIRE_RECORD(RespawnWindowRequest, target, kill, environment, command, start_directory)
};
DecodeStatus decode(Decoder& d, RespawnWindowRequest& record);

struct LinkWindowRequest {
    WindowTarget source;
    WindowTarget target;
    bool after = false;
    bool before = false;
    bool kill_destination = false;
    bool detached = false;
    ZENK_WIRE_RECORD(LinkWindowRequest, source, target, after, before, kill_destination, detached)
};

struct UnlinkWindowRequest {
    WindowTarget target;
    bool kill_if_last = false;
    ZENK_WIRE_RECORD(UnlinkWindowRequest, target, kill_if_last)
};

}  // namespace zenk::proto
