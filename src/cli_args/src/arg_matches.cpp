/*
 * Keeps arguments and groups as a list of entries searched by id from the front; present() counts
 * only entries marked as given on the command line.
 */
#include "zenk/cli_args/arg_matches.hpp"

#include <algorithm>

namespace zenk::cli_args {

const ArgMatches::Entry* ArgMatches::find(std::string_view id) const {
    for (const auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

ArgMatches::Entry* ArgMatches::find(std::string_view id) {
    for (auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

bool ArgMatches::present(std::string_view id) const {
    const Entry* e = find(id);
    return e != nullptr && e->from_command_line;
}

// An existing entry comes back unchanged, is_group included. Use the reference before the next
// entry() or remove(), which may move the entries.
ArgMatches::Entry& ArgMatches::entry(std::string_view id, bool is_group) {
    if (Entry* e = find(id)) return *e;
    entries_.push_back(Entry{std::string(id), is_group, false, {}});
    return entries_.back();
}

bool ArgMatches::remove(std::string_view id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

}  // namespace zenk::cli_args
