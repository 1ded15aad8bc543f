// Payload records of the pane and layout requests.
//
// Splitting, swapping, joining, moving, breaking out, killing, selecting,
// resizing and respawning panes, pane input, pipes, pane numbers, layouts,
// and the client library's pane requests that name a pane by id
// (`PaneTargetRef`) and subscribe to pane output. Each record crosses the
// wire as its fields in the declared order (codec.hpp).
//
// `SplitWindowExtRequest` and `RespawnPaneRequest` grew trailing fields over
// time: their readers accept a payload that stops after the first
// `kRequiredWireFields` fields and give the rest their defaults.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "zenk/proto/sdk_ids.hpp"
#include "zenk/proto/wire_record.hpp"

namespace zenk::proto {

// How a split places the two panes. `Vertical` (-v, the default) puts them
// one above the other (a top-bottom layout cell), `Horizontal` (-h) side by
// side (left-right). The layout model numbers its orientations the other way
// round, so converting is one minus this value.
enum class SplitDirection : std::uint32_t { Vertical = 0, Horizontal = 1 };
constexpr std::uint32_t variant_count(SplitDirection) { return 2; }

// The neighbour select-pane moves to (-U, -D, -L, -R).
enum class PaneDirection : std::uint32_t { Up = 0, Down = 1, Left = 2, Right = 3 };
constexpr std::uint32_t variant_count(PaneDirection) { return 4; }

// swap-pane -D / -U: swap with the next or the previous pane.
enum class SwapPaneDirection : std::uint32_t { Down = 0, Up = 1 };
constexpr std::uint32_t variant_count(SwapPaneDirection) { return 2; }

// Where a pane-output subscription starts: with output produced from now
// on, or with the oldest output the pane still retains.
enum class PaneOutputSubscriptionStart : std::uint32_t { Now = 0, Oldest = 1 };
constexpr std::uint32_t variant_count(PaneOutputSubscriptionStart) { return 2; }

// The pane to split: named by its session alone, or by position.
struct SplitWindowTarget {
    enum class Kind : std::uint32_t { Session = 0, Pane = 1 };
    using Value = std::variant<SessionName, PaneTarget>;

    Value value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    ZENK_WIRE_RECORD(SplitWindowTarget, value)
};

// The size of a placed pane: cells (-l N) or a percentage (-p N, -l N%).
struct PaneSplitSize {
    enum class Kind : std::uint32_t { Cells = 0, Percentage = 1 };
    struct Cells {
        std::uint32_t cells;  // zero when value-initialised
        ZENK_WIRE_RECORD(Cells, cells)
    };
    struct Percentage {
        std::uint8_t percent;  // zero when value-initialised
        ZENK_WIRE_RECORD(Percentage, percent)
    };
    using Value = std::variant<Cells, Percentage>;

    Value value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    ZENK_WIRE_RECORD(PaneSplitSize, value)
};

// The window to lay out: named by its session alone, or by position.
struct SelectLayoutTarget {
    enum class Kind : std::uint32_t { Session = 0, Window = 1 };
    using Value = std::variant<SessionName, WindowTarget>;

    Value value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    ZENK_WIRE_RECORD(SelectLayoutTarget, value)
};

// ---- Panes named by position ----

struct SplitWindowRequest {
    SplitWindowTarget target;
    SplitDirection direction = SplitDirection::Vertical;
    bool before = false;
    std::optional<TextList> environment;
    ZENK_WIRE_RECORD(SplitWindowRequest, target, direction, before, environment)
};

struct SplitWindowExtRequest {
    static constexpr std::size_t kRequiredWireFields = 4;

    SplitWindowTarget target;
    SplitDirection direction = SplitDirection::Vertical;
    bool before = false;
    std::optional<TextList> environment;
    std::optional<TextList> command;
    std::optional<ProcessCommand> process_command;
    std::optional<std::string> start_directory;
    // Present: the new pane's own remain-on-exit is set on (true) or off.
    std::optional<bool> remain_on_exit;
    ZENK_WIRE_RECORD(SplitWindowExtRequest, target, direction, before, environment, command, process_command,
                     start_directory, remain_on_exit)
};
DecodeStatus decode(Decoder& d, SplitWindowExtRequest& record);

struct SwapPaneRequest {
    PaneTarget source;
    PaneTarget target;
    // Present: swap the target with its next or previous pane instead.
    std::optional<SwapPaneDirection> direction;
    bool detached = false;
    bool preserve_zoom = false;
    ZENK_WIRE_RECORD(SwapPaneRequest, source, target, direction, detached, preserve_zoom)
};

struct JoinPaneRequest {
    PaneTarget source;
    PaneTarget target;
    SplitDirection direction = SplitDirection::Vertical;
    bool detached = false;
    bool before = false;
    bool full_size = false;
    std::optional<PaneSplitSize> size;
    ZENK_WIRE_RECORD(JoinPaneRequest, source, target, direction, detached, before, full_size, size)
};

// The same fields as `JoinPaneRequest`; move-pane keeps its own name.
struct MovePaneRequest {
    PaneTarget source;
    PaneTarget target;
    SplitDirection direction = SplitDirection::Vertical;
    bool detached = false;
    bool before = false;
    bool full_size = false;
    std::optional<PaneSplitSize> size;
    ZENK_WIRE_RECORD(MovePaneRequest, source, target, direction, detached, before, full_size, size)
};

struct BreakPaneRequest {
    PaneTarget source;
    std::optional<WindowTarget> target;
    std::optional<std::string> name;
    bool detached = false;
    bool after = false;
    bool before = false;
    bool print_target = false;
    std::optional<std::string> format;
    ZENK_WIRE_RECORD(BreakPaneRequest, source, target, name, detached, after, before, print_target, format)
};

struct KillPaneRequest {
    PaneTarget target;
    bool kill_all_others = false;
    ZENK_WIRE_RECORD(KillPaneRequest, target, kill_all_others)
};

struct ResizePaneRequest {
    PaneTarget target;
    ResizePaneAdjustment adjustment;
    ZENK_WIRE_RECORD(ResizePaneRequest, target, adjustment)
};

struct DisplayPanesRequest {
    SessionName target;
    std::optional<std::uint64_t> duration_ms;
    bool non_blocking = false;
    bool no_command = false;
    // The command template run for the chosen pane.
    std::optional<std::string> command_template;
    ZENK_WIRE_RECORD(DisplayPanesRequest, target, duration_ms, non_blocking, no_command, command_template)
};

struct SelectPaneRequest {
    PaneTarget target;
    std::optional<std::string> title;
    ZENK_WIRE_RECORD(SelectPaneRequest, target, title)
};

struct SelectPaneAdjacentRequest {
    PaneTarget target;
    PaneDirection direction = PaneDirection::Up;
    ZENK_WIRE_RECORD(SelectPaneAdjacentRequest, target, direction)
};

struct SelectPaneMarkRequest {
    PaneTarget target;
    bool clear_marked = false;  // true: clear the mark (-M); false: mark (-m)
    std::optional<std::string> title;
    ZENK_WIRE_RECORD(SelectPaneMarkRequest, target, clear_marked, title)
};

struct SendKeysRequest {
    PaneTarget target;
    TextList keys;
    ZENK_WIRE_RECORD(SendKeysRequest, target, keys)
};

struct SendKeysExtRequest {
    std::optional<PaneTarget> target;  // absent: the current pane
    TextList keys;
    bool expand_formats = false;
    bool hex = false;
    bool literal = false;
    bool key_table = false;  // handle as key presses of the attached client
    bool copy_mode = false;
    bool mouse = false;
    bool reset_terminal = false;
    std::optional<std::uint64_t> repeat_count;
    ZENK_WIRE_RECORD(SendKeysExtRequest, target, keys, expand_formats, hex, literal, key_table, copy_mode, mouse,
                     reset_terminal, repeat_count)
};

struct PipePaneRequest {
    PaneTarget target;
    bool stdin = false;   // the command's output goes to the pane (-I)
    bool stdout = false;  // the pane's output goes to the command (-O)
    bool once = false;
    std::optional<std::string> command;  // absent: close the pane's pipe
    ZENK_WIRE_RECORD(PipePaneRequest, target, stdin, stdout, once, command)
};

struct RespawnPaneRequest {
    static constexpr std::size_t kRequiredWireFields = 5;

    PaneTarget target;
    bool kill = false;
    std::optional<std::filesystem::path> start_directory;
    std::optional<TextList> environment;
    std::optional<TextList> command;
    std::optional<ProcessCommand> process_command;
    ZENK_WIRE_RECORD(RespawnPaneRequest, target, kill, start_directory, environment, command, process_command)
};
DecodeStatus decode(Decoder& d, RespawnPaneRequest& record);

struct SubscribePaneOutputRequest {
    PaneTarget target;
    PaneOutputSubscriptionStart start = PaneOutputSubscriptionStart::Now;
    ZENK_WIRE_RECORD(SubscribePaneOutputRequest, target, start)
};

struct PaneOutputCursorRequest {
    PaneOutputSubscriptionId subscription_id;
    std::optional<std::uint16_t> max_events;  // when present, greater than zero
    ZENK_WIRE_RECORD(PaneOutputCursorRequest, subscription_id, max_events)
};

// ---- Panes named by position or id (client library) ----

struct PaneInputRequest {
    PaneTargetRef target;
    TextList keys;
    bool literal = false;  // true: bytes as they are; false: key names
    ZENK_WIRE_RECORD(PaneInputRequest, target, keys, literal)
};

struct PaneResizeRequest {
    PaneTargetRef target;
    ResizePaneAdjustment adjustment;
    ZENK_WIRE_RECORD(PaneResizeRequest, target, adjustment)
};

struct PaneKillRequest {
    PaneTargetRef target;
    bool kill_all_others = false;
    ZENK_WIRE_RECORD(PaneKillRequest, target, kill_all_others)
};

// Read strictly: every field must be present.
struct PaneRespawnRequest {
    PaneTargetRef target;
    bool kill = false;
    std::optional<std::filesystem::path> start_directory;
    std::optional<TextList> environment;
    std::optional<TextList> command;
    std::optional<ProcessCommand> process_command;
    std::optional<bool> remain_on_exit;
    ZENK_WIRE_RECORD(PaneRespawnRequest, target, kill, start_directory, environment, command, process_command,
                     remain_on_exit)
};

struct PaneSnapshotRefRequest {
    PaneTargetRef target;
    ZENK_WIRE_RECORD(PaneSnapshotRefRequest, target)
};

struct PaneSelectRequest {
    PaneTargetRef target;
    std::optional<std::string> title;
    ZENK_WIRE_RECORD(PaneSelectRequest, target, title)
};

struct PaneBroadcastInputRequest {
    std::vector<PaneTargetRef> targets;
    TextList keys;
    bool literal = false;
    ZENK_WIRE_RECORD(PaneBroadcastInputRequest, targets, keys, literal)
};

struct SubscribePaneOutputRefRequest {
    PaneTargetRef target;
    PaneOutputSubscriptionStart start = PaneOutputSubscriptionStart::Now;
    ZENK_WIRE_RECORD(SubscribePaneOutputRefRequest, target, start)
};

// ---- Layouts ----

struct SelectLayoutRequest {
    SelectLayoutTarget target;
    LayoutName layout = LayoutName::MainVertical;
    ZENK_WIRE_RECORD(SelectLayoutRequest, target, layout)
};

struct SelectCustomLayoutRequest {
    SelectLayoutTarget target;
    std::string layout;  // a layout string
    ZENK_WIRE_RECORD(SelectCustomLayoutRequest, target, layout)
};

struct NextLayoutRequest {
    WindowTarget target;
    ZENK_WIRE_RECORD(NextLayoutRequest, target)
};

struct PreviousLayoutRequest {
    WindowTarget target;
    ZENK_WIRE_RECORD(PreviousLayoutRequest, target)
};

struct SpreadLayoutRequest {
    SelectLayoutTarget target;
    ZENK_WIRE_RECORD(SpreadLayoutRequest, target)
};

}  // namespace zenk::proto
