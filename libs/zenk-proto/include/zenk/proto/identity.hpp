// Identity values: how requests, responses and stores name a session, a
// window or a pane.
//
// - `SessionName`: a non-empty ASCII text without ':' or '.', made safe by
//   `sanitize_session_name` (backslash escapes for everything unprintable).
// - `WindowTarget`, `PaneTarget`, `Target`: addresses by position
//   ("name", "name:window", "name:window.pane").
// - `PaneTargetRef`, `ScopeSelector`, `OptionScopeSelector`,
//   `ResizePaneAdjustment`, `ProcessCommand`: small tagged unions; each holds
//   a `std::variant` whose alternative index is the wire index.
//
// All are plain values (copied, compared by value); safe to share between
// threads once built.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/ids.hpp"
#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {

// Makes free text safe as a session name, byte by byte: '.' and ':' become
// '_', printable ASCII is kept, a backslash is doubled, 0x07..0x0D become
// "\a" "\b" "\t" "\n" "\v" "\f" "\r", 0x00 becomes "\000" and every other
// byte a backslash and three octal digits. The result is pure ASCII.
std::string sanitize_session_name(std::string_view text);

// True when `text` already satisfies the session-name invariant: non-empty,
// printable ASCII without ':' or '.', and every backslash begins an escape
// that `sanitize_session_name` writes.
bool is_sanitized_session_name(std::string_view text);

class SessionName {
public:
    // An empty placeholder, only meant to be overwritten (for example by a
    // decoder filling a record). Every name made by `make`/`from_wire` is
    // non-empty.
    SessionName() = default;

    // Free text → name: empty text is `EmptySessionName`, anything else is
    // sanitised (a colon or full stop is replaced, not refused).
    static Result<SessionName> make(std::string_view text);

    // A name read from the wire: empty text is `EmptySessionName`; text that
    // already satisfies the invariant is kept as is (so names survive any
    // number of hops unchanged); other text is sanitised.
    static Result<SessionName> from_wire(std::string_view text);

    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }

    friend auto operator<=>(const SessionName&, const SessionName&) = default;
    friend bool operator==(const SessionName&, const SessionName&) = default;

private:
    explicit SessionName(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

std::ostream& operator<<(std::ostream& os, const SessionName& name);

// Parses a window or pane index: an optional leading '+' then one or more
// ASCII digits whose value fits in 32 unsigned bits.
std::optional<std::uint32_t> parse_index(std::string_view text);

// `parse_index`, failing with InvalidTarget {target, "window index must be an
// unsigned integer"}.
Result<std::uint32_t> parse_window_index(std::string_view target, std::string_view index);

struct WindowTarget {
    SessionName session_name;
    std::uint32_t window_index = 0;

    ZENK_WIRE_FIELDS(session_name, window_index)
    friend auto operator<=>(const WindowTarget&, const WindowTarget&) = default;
    friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

struct PaneTarget {
    SessionName session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;

    ZENK_WIRE_FIELDS(session_name, window_index, pane_index)
    friend auto operator<=>(const PaneTarget&, const PaneTarget&) = default;
    friend bool operator==(const PaneTarget&, const PaneTarget&) = default;
};

std::string to_string(const WindowTarget& target);  // "name:3"
std::string to_string(const PaneTarget& target);    // "name:3.1"
std::ostream& operator<<(std::ostream& os, const WindowTarget& target);
std::ostream& operator<<(std::ostream& os, const PaneTarget& target);

// A session, window or pane addressed by position.
struct Target {
    enum class Kind : std::uint32_t { Session = 0, Window = 1, Pane = 2 };
    using Value = std::variant<SessionName, WindowTarget, PaneTarget>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const SessionName& session_name() const;

    // "work" → Session, "work:3" → Window, "work:3.1" → Pane. The session part
    // is read as `SessionName::from_wire` reads a name, so a printed target
    // parses back to itself; errors carry the whole input text unsanitised.
    static Result<Target> parse(std::string_view text);

    friend bool operator==(const Target&, const Target&) = default;
};

std::string to_string(const Target& target);
std::ostream& operator<<(std::ostream& os, const Target& target);

// A pane addressed by position or by id.
struct PaneTargetRef {
    enum class Kind : std::uint32_t { Slot = 0, Id = 1 };
    struct Id {
        SessionName session_name;
        PaneId pane_id;
        ZENK_WIRE_FIELDS(session_name, pane_id)
        friend bool operator==(const Id&, const Id&) = default;
    };
    using Value = std::variant<PaneTarget, Id>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const SessionName& session_name() const;

    friend bool operator==(const PaneTargetRef&, const PaneTargetRef&) = default;
};

// Scope of environment variables, hooks and options.
struct ScopeSelector {
    enum class Kind : std::uint32_t { Global = 0, Session = 1, Window = 2, Pane = 3 };
    struct Global {
        friend bool operator==(const Global&, const Global&) = default;
    };
    using Value = std::variant<Global, SessionName, WindowTarget, PaneTarget>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }

    friend bool operator==(const ScopeSelector&, const ScopeSelector&) = default;
};

// Scope of an option change or query.
struct OptionScopeSelector {
    enum class Kind : std::uint32_t {
        ServerGlobal = 0,
        SessionGlobal = 1,
        WindowGlobal = 2,
        Session = 3,
        Window = 4,
        Pane = 5,
    };
    struct ServerGlobal {
        friend bool operator==(const ServerGlobal&, const ServerGlobal&) = default;
    };
    struct SessionGlobal {
        friend bool operator==(const SessionGlobal&, const SessionGlobal&) = default;
    };
    struct WindowGlobal {
        friend bool operator==(const WindowGlobal&, const WindowGlobal&) = default;
    };
    using Value = std::variant<ServerGlobal, SessionGlobal, WindowGlobal, SessionName, WindowTarget, PaneTarget>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }

    friend bool operator==(const OptionScopeSelector&, const OptionScopeSelector&) = default;
};

// How much to resize a pane; every amount is in cells (unsigned 16-bit).
struct ResizePaneAdjustment {
    enum class Kind : std::uint32_t {
        AbsoluteWidth = 0,
        AbsoluteHeight = 1,
        Zoom = 2,
        Up = 3,
        Down = 4,
        Left = 5,
        Right = 6,
        NoOp = 7,
        Mouse = 8,
    };
    struct AbsoluteWidth {
        std::uint16_t columns;  // zero when value-initialised
        ZENK_WIRE_FIELDS(columns)
        friend bool operator==(const AbsoluteWidth&, const AbsoluteWidth&) = default;
    };
    struct AbsoluteHeight {
        std::uint16_t rows;  // zero when value-initialised
        ZENK_WIRE_FIELDS(rows)
        friend bool operator==(const AbsoluteHeight&, const AbsoluteHeight&) = default;
    };
    struct Zoom {
        friend bool operator==(const Zoom&, const Zoom&) = default;
    };
    struct Up {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_FIELDS(cells)
        friend bool operator==(const Up&, const Up&) = default;
    };
    struct Down {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_FIELDS(cells)
        friend bool operator==(const Down&, const Down&) = default;
    };
    struct Left {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_FIELDS(cells)
        friend bool operator==(const Left&, const Left&) = default;
    };
    struct Right {
        std::uint16_t cells;  // zero when value-initialised
        ZENK_WIRE_FIELDS(cells)
        friend bool operator==(const Right&, const Right&) = default;
    };
    struct NoOp {
        friend bool operator==(const NoOp&, const NoOp&) = default;
    };
    // The border under the requesting client's pointer follows its drag.
    struct Mouse {
        friend bool operator==(const Mouse&, const Mouse&) = default;
    };
    using Value = std::variant<AbsoluteWidth, AbsoluteHeight, Zoom, Up, Down, Left, Right, NoOp, Mouse>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }

    friend bool operator==(const ResizePaneAdjustment&, const ResizePaneAdjustment&) = default;
};

// What a new pane or process runs: a program with arguments (no shell) or a
// command line for the shell.
struct ProcessCommand {
    enum class Kind : std::uint32_t { Argv = 0, Shell = 1 };
    struct Argv {
        std::vector<std::string> args;
        ZENK_WIRE_FIELDS(args)
        friend bool operator==(const Argv&, const Argv&) = default;
    };
    struct Shell {
        std::string command;
        ZENK_WIRE_FIELDS(command)
        friend bool operator==(const Shell&, const Shell&) = default;
    };
    using Value = std::variant<Argv, Shell>;

    Value value;
    ZENK_WIRE_FIELDS(value)

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // Shell → its one text; Argv → a copy of its list.
    std::vector<std::string> display_command() const;

    // Absent or empty → none; one text → Shell; two or more → Argv.
    static std::optional<ProcessCommand> from_legacy_command(const std::optional<std::vector<std::string>>& command);

    friend bool operator==(const ProcessCommand&, const ProcessCommand&) = default;
};

}  // namespace zenk::proto

template <>
struct std::hash<zenk::proto::SessionName> {
    std::size_t operator()(const zenk::proto::SessionName& name) const noexcept {
        return std::hash<std::string>{}(name.str());
    }
};
