// Argument records of the key commands, and the key-table rule of bind-key
// and unbind-key.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "zenk/cli_args/record_fwd.hpp"
#include "zenk/cli_args/targets.hpp"

namespace zenk::cli_args {

struct BindKeyArgs {
    bool root_table = false;                // -n
    bool repeat = false;                    // -r
    std::optional<std::string> note;        // -N
    std::optional<std::string> table_name;  // -T
    std::string key;                        // may begin with "-" ("-x")
    std::vector<std::string> command;       // the rest of the words, flags of bind-key included

    static const ArgRecord<BindKeyArgs>& record();
    friend bool operator==(const BindKeyArgs&, const BindKeyArgs&) = default;
};

struct UnbindKeyArgs {
    bool all = false;                       // -a
    bool root_table = false;                // -n
    bool quiet = false;                     // -q
    std::optional<std::string> table_name;  // -T
    std::optional<std::string> key;

    static const ArgRecord<UnbindKeyArgs>& record();
    friend bool operator==(const UnbindKeyArgs&, const UnbindKeyArgs&) = default;
};

// The key table the command addresses: -T's value when given (whatever -n
// says), else "root" with -n, else "prefix".
std::string table_name(const BindKeyArgs& args);
std::string table_name(const UnbindKeyArgs& args);

struct ListKeysArgs {
    bool first_only = false;                // -1
    bool include_unnoted = false;           // -a
    bool notes = false;                     // -N
    bool reversed = false;                  // -r
    std::optional<std::string> format;      // -F
    std::optional<std::string> sort_order;  // -O
    std::optional<std::string> prefix;      // -P
    std::optional<std::string> table_name;  // -T
    std::optional<std::string> key;

    static const ArgRecord<ListKeysArgs>& record();
    friend bool operator==(const ListKeysArgs&, const ListKeysArgs&) = default;
};

struct SendKeysArgs {
    bool expand_formats = false;              // -F
    bool hex = false;                         // -H
    bool literal = false;                     // -l
    bool key_table = false;                   // -K, a switch, not a table name
    bool mouse = false;                       // -M
    std::optional<std::size_t> repeat_count;  // -N
    bool reset_terminal = false;              // -R
    bool copy_mode = false;                   // -X
    std::optional<TargetSpec> target;         // -t
    std::vector<std::string> keys;            // the rest of the words

    static const ArgRecord<SendKeysArgs>& record();
    friend bool operator==(const SendKeysArgs&, const SendKeysArgs&) = default;
};

struct SendPrefixArgs {
    bool secondary = false;            // -2
    std::optional<TargetSpec> target;  // -t

    static const ArgRecord<SendPrefixArgs>& record();
    friend bool operator==(const SendPrefixArgs&, const SendPrefixArgs&) = default;
};

}  // namespace zenk::cli_args
