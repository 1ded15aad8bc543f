// Argument records of display-menu and display-popup, which the server runs
// as command text. Every option value may begin with "-"; the words after
// the options (menu items, the popup's shell command) stay as given.
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"

namespace zenk::cli_args {

struct DisplayMenuArgs {
    bool mouse = false;                          // -M
    bool select_open = false;                    // -O
    std::optional<std::string> border_lines;     // -b
    std::optional<std::string> target_client;    // -c
    std::optional<std::string> starting_choice;  // -C
    std::optional<std::string> selected_style;   // -H
    std::optional<std::string> style;            // -s
    std::optional<std::string> border_style;     // -S
    std::optional<std::string> target;           // -t, kept as text
    std::optional<std::string> title;            // -T
    std::optional<std::string> x;                // -x
    std::optional<std::string> y;                // -y
    std::vector<std::string> items;              // label, key, command triplets, unchecked
    std::string command_text;                    // set by the translation, not an argument

    static const ArgRecord<DisplayMenuArgs>& record();
    friend bool operator==(const DisplayMenuArgs&, const DisplayMenuArgs&) = default;
};

struct DisplayPopupArgs {
    bool no_border = false;                      // -B
    bool close_all = false;                      // -C
    bool close_on_exit = false;                  // -E
    bool close_on_key = false;                   // -k
    bool no_title_border = false;                // -N
    std::optional<std::string> border_lines;     // -b
    std::optional<std::string> target_client;    // -c
    std::optional<std::string> start_directory;  // -d
    std::vector<std::string> environment;        // -e, one per occurrence
    std::optional<std::string> height;           // -h
    std::optional<std::string> style;            // -s
    std::optional<std::string> border_style;     // -S
    std::optional<std::string> target;           // -t, kept as text
    std::optional<std::string> title;            // -T
    std::optional<std::string> width;            // -w
    std::optional<std::string> x;                // -x
    std::optional<std::string> y;                // -y
    std::vector<std::string> shell_command;      // the rest of the words
    std::string command_text;                    // set by the translation, not an argument

    static const ArgRecord<DisplayPopupArgs>& record();
    friend bool operator==(const DisplayPopupArgs&, const DisplayPopupArgs&) = default;
};

}  // namespace zenk::cli_args
