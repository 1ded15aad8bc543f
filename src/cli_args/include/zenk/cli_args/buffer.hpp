// Argument records of the paste-buffer commands.
//
// Plain values; safe to share read-only.
#pragma once

#include <optional>
#include <string>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

// set-buffer: exactly one of the content word and -n (group buffer_action).
struct SetBufferArgs {
    bool append = false;                  // -a
    std::optional<std::string> name;      // -b
    std::optional<std::string> new_name;  // -n
    bool set_clipboard = false;           // -w
    std::optional<std::string> content;

    static const ArgRecord<SetBufferArgs>& record();
    friend bool operator==(const SetBufferArgs&, const SetBufferArgs&) = default;
};

struct LoadBufferArgs {
    std::optional<std::string> name;  // -b
    bool set_clipboard = false;       // -w
    std::string path;                 // "-" is standard input

    static const ArgRecord<LoadBufferArgs>& record();
    friend bool operator==(const LoadBufferArgs&, const LoadBufferArgs&) = default;
};

struct SaveBufferArgs {
    std::optional<std::string> name;  // -b
    bool append = false;              // -a
    std::string path;                 // "-" is standard output

    static const ArgRecord<SaveBufferArgs>& record();
    friend bool operator==(const SaveBufferArgs&, const SaveBufferArgs&) = default;
};

struct ShowBufferArgs {
    std::optional<std::string> name;  // -b

    static const ArgRecord<ShowBufferArgs>& record();
    friend bool operator==(const ShowBufferArgs&, const ShowBufferArgs&) = default;
};

struct DeleteBufferArgs {
    std::optional<std::string> name;  // -b

    static const ArgRecord<DeleteBufferArgs>& record();
    friend bool operator==(const DeleteBufferArgs&, const DeleteBufferArgs&) = default;
};

struct ListBuffersArgs {
    std::optional<std::string> format;      // -F
    std::optional<std::string> filter;      // -f
    std::optional<std::string> sort_order;  // -O
    bool reversed = false;                  // -r

    static const ArgRecord<ListBuffersArgs>& record();
    friend bool operator==(const ListBuffersArgs&, const ListBuffersArgs&) = default;
};

struct PasteBufferArgs {
    std::optional<std::string> name;       // -b
    std::optional<TargetSpec> target;      // -t
    bool delete_after = false;             // -d
    bool bracketed = false;                // -p
    bool linefeed = false;                 // -r
    bool raw = false;                      // -S
    std::optional<std::string> separator;  // -s, may begin with "-"

    static const ArgRecord<PasteBufferArgs>& record();
    friend bool operator==(const PasteBufferArgs&, const PasteBufferArgs&) = default;
};

}  // namespace zenk::cli_args
