// The answers of a run of expansions that cost a system call or a read of
// /proc, kept for the whole run: the host name, and for each pane its
// foreground process, that process's command name and its working
// directory. A run that expands the same values for many rows (a chooser
// build has a row for every pane) reads each of them once; a context points
// at the run's cache (RuntimeFormatContext::lookups) and every context
// copied from it shares it.
//
// Thread-safety: none; one run on one thread, under the state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zenk::server::format_runtime {

class LookupCache {
public:
    using Text = std::optional<std::string>;

    // The host name, read by `read` the first time.
    template <class Read>
    const Text& host(const Read& read) {
        if (!host_) host_ = read();
        return *host_;
    }

    // The pane's (by pane id) foreground process, command name and working
    // directory, each read by `read` the first time.
    template <class Read>
    std::optional<std::uint32_t> foreground_pid(std::uint32_t pane, const Read& read) {
        return remembered(foreground_pids_, pane, read);
    }
    template <class Read>
    Text current_command(std::uint32_t pane, const Read& read) {
        return remembered(commands_, pane, read);
    }
    template <class Read>
    Text current_path(std::uint32_t pane, const Read& read) {
        return remembered(paths_, pane, read);
    }

private:
    template <class Value, class Read>
    static Value remembered(std::unordered_map<std::uint32_t, Value>& values, std::uint32_t pane, const Read& read) {
        auto found = values.find(pane);
        if (found == values.end()) found = values.emplace(pane, read()).first;
        return found->second;
    }

    std::optional<Text> host_;
    std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> foreground_pids_;
    std::unordered_map<std::uint32_t, Text> commands_;
    std::unordered_map<std::uint32_t, Text> paths_;
};

}  // namespace zenk::server::format_runtime
