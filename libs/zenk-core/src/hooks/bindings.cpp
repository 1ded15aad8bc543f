/*
 * Keeps the commands bound to each hook in an array with sparse indexes and hands them out when
 * the hook fires. Setting writes one index, appends or replaces the whole array; dispatch copies
 * the commands in index order and removes the one-shot ones on the way. Arrays that run empty are
 * dropped from the map, so a hook found there has something bound.
 */
#include "zenk/core/hooks/bindings.hpp"

#include <limits>
#include <utility>

#include "zenk/core/hooks/rules.hpp"

namespace zenk::core {

namespace {

constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// After the largest index; once that is the largest possible, the smallest free
// one (the largest possible itself when every index is taken).
std::uint32_t append_index(const HookBindings::HookArray& array) {
    if (array.empty()) return 0;
    const std::uint32_t largest = array.rbegin()->first;
    if (largest != kMaxIndex) return largest + 1;
    // Indexes come in rising order, so the first mismatch is the lowest gap: 0, 1, 3 and the
    // maximum give 2.
    std::uint32_t candidate = 0;
    for (const auto& [index, entry] : array) {
        if (index != candidate) return candidate;
        if (candidate == kMaxIndex) break;
        ++candidate;
    }
    return kMaxIndex;
}

}  // namespace

std::uint32_t HookBindings::set(proto::HookName hook, std::string command, proto::HookLifecycle lifecycle,
                                const HookSetOptions& options) {
    HookArray& array = hooks_[hook];
    Entry entry{std::move(command), lifecycle};
    // An explicit index wins over append, and replaces what was bound there.
    if (options.index) {
        array[*options.index] = std::move(entry);
        return *options.index;
    }
    if (options.append) {
        const std::uint32_t index = append_index(array);
        array[index] = std::move(entry);
        return index;
    }
    array.clear();
    array.emplace(0, std::move(entry));
    return 0;
}

void HookBindings::unset(proto::HookName hook, std::optional<std::uint32_t> index) {
    const auto it = hooks_.find(hook);
    if (it == hooks_.end()) return;
    // Without an index the whole array goes; with one, the hook goes only if that entry was its
    // last.
    if (index) {
        it->second.erase(*index);
        if (!it->second.empty()) return;
    }
    hooks_.erase(it);
}

std::vector<HookDispatch> HookBindings::dispatch(proto::HookName hook) {
    std::vector<HookDispatch> out;
    const auto it = hooks_.find(hook);
    if (it == hooks_.end()) return out;
    HookArray& array = it->second;
    out.reserve(array.size());
    for (auto entry = array.begin(); entry != array.end();) {
        // Copied out first, because erasing a one-shot entry destroys its command.
        out.push_back({entry->second.command, entry->second.lifecycle});
        if (entry->second.lifecycle == proto::HookLifecycle::OneShot) {
            entry = array.erase(entry);
        } else {
            ++entry;
        }
    }
    if (array.empty()) hooks_.erase(it);
    return out;
}

std::vector<HookBindingView> HookBindings::views(std::optional<proto::HookName> only) const {
    std::vector<HookBindingView> out;
    // The views follow the display order, not the order of the map.
    for (const proto::HookName hook : hooks::rules::display_order()) {
        if (only && *only != hook) continue;
        const HookArray* array = find(hook);
        if (!array) continue;
        for (const auto& [index, entry] : *array) out.push_back({hook, index, entry.command, entry.lifecycle});
    }
    return out;
}

const HookBindings::HookArray* HookBindings::find(proto::HookName hook) const {
    const auto it = hooks_.find(hook);
    return it == hooks_.end() ? nullptr : &it->second;
}

}  // namespace zenk::core
