// HookRuntime: the hook state of the task that handles one request or runs
// hook commands, passed down the call chain by value (coroutines interleave
// on one thread, so nothing here is thread-local).
//
// It carries three things: whether hooks are disabled (set for the whole run
// of hook commands, so that a hook never fires another hook on the same
// task), the list into which handlers queue inline hooks while a captured
// request runs, and the format values of the hook being run.
//
// A HookRuntime points into its caller's frame; it is valid only while the
// operation it was given to runs.
//
// Thread-safety: a plain value; use it on the task it was made for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::server {

// Ordered (name, value) pairs; a later pair wins over an earlier one.
using HookFormatValues = std::vector<std::pair<std::string, std::string>>;

// A hook a handler asks to run after its request.
struct PendingInlineHook {
    proto::ScopeSelector scope;
    std::optional<proto::Target> target;
    // The after-command values of the request's command; else only "hook".
    bool with_arguments = true;
    proto::HookName hook{};

    friend bool operator==(const PendingInlineHook&, const PendingInlineHook&) = default;
};

class HookRuntime {
public:
    // Hooks enabled, nothing captured, no hook running.
    HookRuntime() = default;

    bool hooks_disabled() const { return disabled_; }

    // Appends to the innermost capture; dropped silently when hooks are
    // disabled or nothing captures.
    void queue_inline_hook(PendingInlineHook hook) const {
        if (!disabled_ && captured_ != nullptr) captured_->push_back(std::move(hook));
    }

    // The value of the last pair with that name among the running hook's
    // values; nothing outside a hook run.
    std::optional<std::string> current_hook_format_value(std::string_view name) const {
        if (format_values_ == nullptr) return std::nullopt;
        for (auto it = format_values_->rbegin(); it != format_values_->rend(); ++it) {
            if (it->first == name) return it->second;
        }
        return std::nullopt;
    }

    // The running hook's values, in order; empty outside a hook run.
    std::span<const std::pair<std::string, std::string>> format_values() const {
        if (format_values_ == nullptr) return {};
        return *format_values_;
    }

    // The runtime of a request whose inline hooks go to `into`.
    HookRuntime capturing(std::vector<PendingInlineHook>& into) const {
        HookRuntime inner = *this;
        inner.captured_ = &into;
        return inner;
    }

    // An event the server raises of itself (a window's automatic name, a
    // terminal's size) and no command of the user's: its notifications go
    // out, no hook runs.
    static HookRuntime notices_only() {
        static const HookFormatValues kNoValues;
        return HookRuntime{}.executing(kNoValues);
    }

    // The runtime of hook commands running with `values`: hooks disabled.
    HookRuntime executing(const HookFormatValues& values) const {
        HookRuntime inner;
        inner.disabled_ = true;
        inner.format_values_ = &values;
        return inner;
    }

private:
    bool disabled_ = false;
    std::vector<PendingInlineHook>* captured_ = nullptr;
    const HookFormatValues* format_values_ = nullptr;
};

}  // namespace zenk::server
