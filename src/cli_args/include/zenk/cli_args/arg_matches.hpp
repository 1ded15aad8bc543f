// ArgMatches: what the argument parser found, by argument id.
//
// Each entry holds the typed values of one argument (or, for a group, the
// ids of its members that were given), in command-line order, and whether it
// came from the command line or is the implicit value of a switch or
// counter that was not given. Entries keep the order in which the parser
// first met them.
//
// Plain value; safe to share read-only.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::cli_args {

class ArgMatches {
public:
    struct Entry {
        std::string id;
        bool is_group = false;
        bool from_command_line = false;
        std::vector<std::any> values;
    };

    const Entry* find(std::string_view id) const;
    Entry* find(std::string_view id);
    // Given on the command line (a group: one of its members was).
    bool present(std::string_view id) const;

    // The entry, created at the end when absent.
    Entry& entry(std::string_view id, bool is_group);
    // Removes the entry; true when there was one.
    bool remove(std::string_view id);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace zenk::cli_args
