// Argument records of the tree-chooser commands, which the server runs as
// command text.
//
// Plain values; safe to share read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"

namespace zenk::cli_args {

struct ChooseTreeArgs {
    bool show_all_group_members = false;       // -G
    std::uint8_t preview = 0;                  // -N, counted
    bool reversed = false;                     // -r
    bool sessions_collapsed = false;           // -s
    bool windows_collapsed = false;            // -w
    bool auto_accept = false;                  // -y
    bool zoom = false;                         // -Z
    std::optional<std::string> row_format;     // -F
    std::optional<std::string> filter_format;  // -f
    std::optional<std::string> key_format;     // -K
    std::optional<std::string> sort_order;     // -O
    std::optional<std::string> target_pane;    // -t
    std::vector<std::string> template_words;   // the rest of the words
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<ChooseTreeArgs>& record();
    friend bool operator==(const ChooseTreeArgs&, const ChooseTreeArgs&) = default;
};

// choose-buffer; ChooseClientArgs takes the same arguments.
struct ChooseBufferArgs {
    std::uint8_t preview = 0;                  // -N, counted
    bool reversed = false;                     // -r
    bool auto_accept = false;                  // -y
    bool zoom = false;                         // -Z
    std::optional<std::string> row_format;     // -F
    std::optional<std::string> filter_format;  // -f
    std::optional<std::string> key_format;     // -K
    std::optional<std::string> sort_order;     // -O
    std::optional<std::string> target_pane;    // -t
    std::vector<std::string> template_words;   // the rest of the words
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<ChooseBufferArgs>& record();
    friend bool operator==(const ChooseBufferArgs&, const ChooseBufferArgs&) = default;
};

struct ChooseClientArgs {
    std::uint8_t preview = 0;                  // -N, counted
    bool reversed = false;                     // -r
    bool auto_accept = false;                  // -y
    bool zoom = false;                         // -Z
    std::optional<std::string> row_format;     // -F
    std::optional<std::string> filter_format;  // -f
    std::optional<std::string> key_format;     // -K
    std::optional<std::string> sort_order;     // -O
    std::optional<std::string> target_pane;    // -t
    std::vector<std::string> template_words;   // the rest of the words
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<ChooseClientArgs>& record();
    friend bool operator==(const ChooseClientArgs&, const ChooseClientArgs&) = default;
};

// customize-mode: no command words.
struct CustomizeModeArgs {
    std::uint8_t preview = 0;                  // -N, counted
    bool zoom = false;                         // -Z
    std::optional<std::string> row_format;     // -F
    std::optional<std::string> filter_format;  // -f
    std::optional<std::string> target_pane;    // -t
    std::string command_text;                  // set by the translation, not an argument

    static const ArgRecord<CustomizeModeArgs>& record();
    friend bool operator==(const CustomizeModeArgs&, const CustomizeModeArgs&) = default;
};

}  // namespace zenk::cli_args
