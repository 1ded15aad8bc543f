// Times option lookups at pane scope (the redraw path) and the loading of the
// default key tables, and prints the figures.
//
// The store holds values for 20 sessions of 5 windows of 4 panes, some at
// every level, so lookups walk real hash maps and nodes. Each lookup returns
// a view; nothing is copied.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/options/option_store.hpp"

namespace {

using zenk::core::options::OptionStore;
using zenk::proto::OptionName;
using zenk::proto::OptionScopeSelector;
using Clock = std::chrono::steady_clock;

// Fractional seconds on the steady clock, so a change of the system time during a run cannot
// distort a figure.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stores one value in replace mode. A refusal is printed but does not stop the run, so the lookups
// would then be timed over a store that lacks that value.
void set(OptionStore& store, OptionScopeSelector scope, const char* name, const char* value) {
    auto result = store.set_by_name(scope, name, value, zenk::proto::SetOptionMode::Replace, false, false, false);
    if (!result) std::printf("set %s failed: %s\n", name, result.error().message().c_str());
}

}  // namespace

int main() {
    OptionStore store;
    std::vector<zenk::proto::SessionName> sessions;
    for (int s = 0; s < 20; ++s) {
        // The result is dereferenced unchecked, so every generated name must be one that
        // SessionName::make accepts.
        sessions.push_back(*zenk::proto::SessionName::make("session-with-a-long-name-" + std::to_string(s)));
        set(store, {sessions.back()}, "status-left", "[#S]");
        for (std::uint32_t w = 0; w < 5; ++w) {
            set(store, {zenk::proto::WindowTarget{sessions.back(), w}}, "mode-keys", "vi");
            for (std::uint32_t p = 0; p < 4; ++p) {
                set(store, {zenk::proto::PaneTarget{sessions.back(), w, p}}, "cursor-colour", "red");
            }
        }
    }
    set(store, {OptionScopeSelector::WindowGlobal{}}, "window-style", "fg=white");

    // The options a pane redraw reads, from pane-level to default-only.
    const OptionName options[] = {OptionName::CursorColour, OptionName::WindowStyle, OptionName::ModeKeys,
                                  OptionName::PaneBorderStyle, OptionName::StatusLeft, OptionName::HistoryLimit,
                                  OptionName::RemainOnExitFormat, OptionName::SynchronizePanes};
    constexpr int kLookups = 1'000'000;
    std::size_t total = 0;
    // Taken after the store is filled, so the setup stays out of the figure.
    auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        // The remainders keep every lookup on a pane that was given a value above. For example, i
        // = 27 reads session 7, window 2, pane 3 and option 3, PaneBorderStyle. The combination
        // repeats every 40 iterations.
        const auto& session = sessions[static_cast<std::size_t>(i) % sessions.size()];
        auto value = store.resolve_for_pane(session, static_cast<std::uint32_t>(i % 5), static_cast<std::uint32_t>(i % 4),
                                            options[static_cast<std::size_t>(i) % std::size(options)]);
        // Adding up the sizes and printing the sum keeps the compiler from dropping the lookups as
        // unused; an absent value counts as 0.
        total += value ? value->size() : 0;
    }
    double elapsed = seconds_since(start);
    // With 1,000,000 lookups, 0.05 s prints as 50 ms and 50 ns per lookup.
    std::printf("resolve_for_pane: %d lookups in %.3f ms, %.1f ns per lookup (checksum %zu)\n", kLookups,
                elapsed * 1e3, elapsed * 1e9 / kLookups, total);

    constexpr int kLoads = 50;
    // Grows over all the loads, so the report divides it by kLoads to give the bindings of one
    // load.
    std::size_t bindings = 0;
    // Restarted so that the lookups and their printing are not charged to the loads.
    start = Clock::now();
    for (int i = 0; i < kLoads; ++i) {
        // Built and destroyed within each iteration, so the time per load includes the teardown
        // and the count below.
        auto loaded = zenk::core::keys::KeyBindingStore::with_defaults();
        if (!loaded) {
            std::printf("default bindings failed: %s\n", loaded.error().message.c_str());
            return 1;
        }
        for (const auto& [name, table] : loaded->tables()) bindings += table.bindings.size();
    }
    elapsed = seconds_since(start);
    std::printf("default key bindings: %d loads of %zu bindings in %.3f ms, %.3f ms per load\n", kLoads,
                bindings / kLoads, elapsed * 1e3, elapsed * 1e3 / kLoads);
    return 0;
}
