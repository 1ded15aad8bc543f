#pragma once

// HookBindings: the hook commands of one scope (the global session or window
// hooks, one session, one window or one pane): for each hook an array of
// command texts ordered by index, each persistent or one-shot.
//
// A hook has an entry only while its array is non-empty, so `empty()` tells
// when the scope holding these bindings can be dropped.
//
// Thread-safety: external synchronization required (it lives in the server
// state, under its lock).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zenk/proto/names.hpp"

namespace zenk::core {

// One hook command to run.
struct HookDispatch {
    std::string command;
    proto::HookLifecycle lifecycle = proto::HookLifecycle::Persistent;

    friend bool operator==(const HookDispatch&, const HookDispatch&) = default;
};

// One stored hook command, as listings show it.
struct HookBindingView {
    proto::HookName hook{};
    std::uint32_t index = 0;
    std::string command;
    proto::HookLifecycle lifecycle = proto::HookLifecycle::Persistent;

    friend bool operator==(const HookBindingView&, const HookBindingView&) = default;
};

// How set-hook stores a command: at a given index, appended after the largest
// index, or (neither) replacing the hook's whole array with index 0.
struct HookSetOptions {
    std::optional<std::uint32_t> index;
    bool append = false;
};

class HookBindings {
public:
    struct Entry {
        std::string command;  // stored unchanged; parsed when it runs
        proto::HookLifecycle lifecycle = proto::HookLifecycle::Persistent;
    };
    using HookArray = std::map<std::uint32_t, Entry>;

    // Stores the command and answers the index it went to.
    std::uint32_t set(proto::HookName hook, std::string command, proto::HookLifecycle lifecycle,
                      const HookSetOptions& options);
    // One entry (with an index) or the hook's whole array (without).
    void unset(proto::HookName hook, std::optional<std::uint32_t> index);
    // The hook's commands in index order; the one-shot ones are removed.
    std::vector<HookDispatch> dispatch(proto::HookName hook);
    // Every stored command, hooks in display order, entries in index order.
    std::vector<HookBindingView> views(std::optional<proto::HookName> only = std::nullopt) const;

    bool empty() const { return hooks_.empty(); }
    const HookArray* find(proto::HookName hook) const;

private:
    std::unordered_map<proto::HookName, HookArray> hooks_;
};

}  // namespace zenk::core
