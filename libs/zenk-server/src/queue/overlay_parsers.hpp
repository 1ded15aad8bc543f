// The queue forms of display-menu (short name "menu") and display-popup
// ("popup"): their words read into the records the overlay executor carries
// out (overlays/overlay_execution.hpp).
//
// Flags are read as the command line reads them (display-popup also reads
// -EE, and any longer word beginning with -EE, as -EE); "--" ends them, and
// so does the first word that is empty, "-" or does not begin with "-". A
// value flag takes the rest of its word or the next word whatever it looks
// like. The menu's items follow three words each (label, shortcut key,
// command), but for a separator, which is an empty label word alone. The
// popup's words after the flags are its shell command.
//
// Thread-safety: pure functions of the arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenk/core/vis/box_lines.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server::queue {

struct QueueFlag;

struct MenuStartingChoice {
    enum class Kind : std::uint8_t { NotGiven, NoSelection, Index };
    Kind kind = Kind::NotGiven;
    std::uint64_t index = 0;  // Index

    friend bool operator==(const MenuStartingChoice&, const MenuStartingChoice&) = default;
};

// One item as written (a separator: all three empty); how it reads once
// expanded is the executor's.
struct ParsedMenuItem {
    std::string label;
    std::string key;
    std::string command;

    friend bool operator==(const ParsedMenuItem&, const ParsedMenuItem&) = default;
};

struct ParsedDisplayMenuCommand {
    MenuStartingChoice starting_choice{};  // -C
    std::string title;                     // -T
    std::vector<ParsedMenuItem> items;
    std::optional<std::string> target_client;  // -c
    std::optional<proto::PaneTarget> target;   // -t
    std::optional<std::string> x, y;           // -x, -y: position texts, kept unexpanded
    std::optional<std::string> style;          // -s
    std::optional<std::string> selected_style;  // -H
    std::optional<std::string> border_style;    // -S
    bool mouse = false;                         // -M
    bool stay_open = false;                     // -O
    std::optional<core::BoxLines> border_lines;  // -b

    friend bool operator==(const ParsedDisplayMenuCommand&, const ParsedDisplayMenuCommand&) = default;
};

// A popup dimension: a count of cells (1 to 65535) or a percentage of the
// client (1 to 100).
struct PopupSizeSpec {
    enum class Kind : std::uint8_t { Cells, Percent };
    Kind kind = Kind::Cells;
    std::uint16_t value = 1;

    static PopupSizeSpec cells(std::uint16_t n) { return {Kind::Cells, n}; }
    static PopupSizeSpec percent(std::uint16_t p) { return {Kind::Percent, p}; }
    friend bool operator==(const PopupSizeSpec&, const PopupSizeSpec&) = default;
};

struct ParsedDisplayPopupCommand {
    std::string title;                         // -T
    std::vector<std::string> environment;      // -e, in order
    std::optional<std::string> target_client;  // -c
    std::optional<proto::PaneTarget> target;   // -t
    std::optional<std::string> x, y;
    std::optional<std::string> style;            // -s
    std::optional<std::string> border_style;     // -S
    std::optional<std::string> start_directory;  // -d, kept unexpanded
    std::optional<std::string> shell_command;
    std::optional<PopupSizeSpec> width, height;  // -w, -h
    bool close_all = false;         // -C
    bool close_on_exit = false;     // -E
    bool close_on_success = false;  // -EE
    bool close_on_key = false;      // -k
    bool without_job = false;       // -k or -N
    std::optional<core::BoxLines> border_lines;  // -b, or none through -B

    friend bool operator==(const ParsedDisplayPopupCommand&, const ParsedDisplayPopupCommand&) = default;
};

using OverlayQueueCommand = std::variant<ParsedDisplayMenuCommand, ParsedDisplayPopupCommand>;

// Whether the queue name is display-menu, display-popup or one of their
// short names.
bool is_overlay_queue_command(std::string_view name);

// None for any other name; else the record or the first error of its words.
std::optional<proto::Result<OverlayQueueCommand>> parse_overlay_queue_command(std::string_view name,
                                                                              std::vector<std::string> words);

// The flags of display-menu or display-popup (REQUIRES: is_overlay_queue_command).
std::span<const QueueFlag> overlay_queue_flags(std::string_view name);

proto::Result<ParsedDisplayMenuCommand> parse_display_menu(std::vector<std::string> words);
proto::Result<ParsedDisplayPopupCommand> parse_display_popup(std::vector<std::string> words);

// "invalid popup size '{text}'" or "invalid popup percentage '{text}'".
proto::Result<PopupSizeSpec> parse_popup_size_spec(std::string_view text);

// session:window.pane only: "invalid {command} target '{text}': {reason}",
// "{command} target must match 'session:window.pane'".
proto::Result<proto::PaneTarget> parse_overlay_pane_target(std::string_view command, std::string_view text);

}  // namespace zenk::server::queue
