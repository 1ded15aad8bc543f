/*
 * Drives EnvironmentStore through its public calls: entries are written to the global or a session
 * scope, then read back by listing, by resolving one name, or by applying them to a process
 * environment. An entry holds either a value or, after a clear, a marker with no value, and a
 * listing shows hidden or visible entries but not both at once. A session's entry, marker
 * included, takes precedence over the global one of the same name. No store is shared between
 * tests.
 */
#include "zenk/core/environment/environment_store.hpp"

#include <gtest/gtest.h>

namespace zenk::core {
namespace {

using proto::ScopeSelector;

// Unwraps the result at once, so the text must be one that make accepts.
proto::SessionName name(const char* text) { return proto::SessionName::make(text).value(); }
const ScopeSelector kGlobal{ScopeSelector::Global{}};
ScopeSelector in(const char* session) { return {name(session)}; }

// Lists a whole scope, with no name filter. It unwraps the result, so it suits only scopes that
// can be shown; error cases call the store directly. Passing hidden as true gives the hidden
// entries alone, not the hidden ones added to the visible.
std::vector<ShowEnvironmentEntry> listing(const EnvironmentStore& store, const ScopeSelector& scope,
                                          bool hidden = false) {
    return store.show_environment_entries(scope, hidden, std::nullopt).value();
}

TEST(EnvironmentStore, ClearKeepsFlagsAndSetResetsThem) {
    EnvironmentStore store;
    store.set_with_flags(kGlobal, "TOKEN", "x", kEnvironmentHidden);
    store.clear(kGlobal, "TOKEN");
    EXPECT_EQ(listing(store, kGlobal, true),
              (std::vector<ShowEnvironmentEntry>{{"TOKEN", std::nullopt, kEnvironmentHidden}}));
    // A plain set writes flags 0, so TOKEN moves from the hidden listing to the visible one. Both
    // listings are checked because the entry must also leave the first.
    store.set(kGlobal, "TOKEN", "y");
    EXPECT_EQ(listing(store, kGlobal), (std::vector<ShowEnvironmentEntry>{{"TOKEN", "y", 0}}));
    EXPECT_TRUE(listing(store, kGlobal, true).empty());

    store.clear(kGlobal, "NEW");  // no entry yet: a visible marker
    // TOKEN is still listed, but NEW sorts before it and so comes at the front.
    EXPECT_EQ(listing(store, kGlobal).front(), (ShowEnvironmentEntry{"NEW", std::nullopt, 0}));
}

TEST(EnvironmentStore, UnsetRemovesMarkersToo) {
    EnvironmentStore store;
    store.clear(in("s"), "GONE");
    // A marker counts as an entry: the first unset finds and removes it, the second finds nothing
    // and returns false.
    EXPECT_TRUE(store.unset(in("s"), "GONE"));
    EXPECT_FALSE(store.unset(in("s"), "GONE"));
}

TEST(EnvironmentStore, SessionMarkerHidesTheGlobalValue) {
    EnvironmentStore store;
    store.set(kGlobal, "EDITOR", "vi");
    store.clear(in("a"), "EDITOR");
    // The marker in a ends the lookup there. Session b has no entry of its own, so its lookup goes
    // on to the global value.
    EXPECT_EQ(store.resolve(name("a"), "EDITOR"), std::nullopt);
    EXPECT_EQ(store.resolve(name("b"), "EDITOR"), "vi");
    EXPECT_EQ(store.resolve(std::nullopt, "EDITOR"), "vi");
    store.set(in("b"), "EDITOR", "ed");
    EXPECT_EQ(store.resolve(name("b"), "EDITOR"), "ed");
    EXPECT_EQ(store.resolve(std::nullopt, "MISSING"), std::nullopt);
}

TEST(EnvironmentStore, UpdateCopiesMatchesAndMarksWhatNothingMatched) {
    const std::vector<std::string> patterns = {"DISPLAY", "SSH_*"};
    struct Case {
        const char* why;
        ProcessEnvironment client;
        std::vector<ShowEnvironmentEntry> expected;
    };
    // HOME matches neither pattern and is not copied. SSH_* is satisfied by SSH_AUTH_SOCK, so only
    // DISPLAY gets a marker in the first case.
    const Case cases[] = {
        {"one pattern matched, the other leaves a marker named by its text",
         {{"SSH_AUTH_SOCK", "/tmp/agent"}, {"HOME", "/home/u"}},
         {{"DISPLAY", std::nullopt, 0}, {"SSH_AUTH_SOCK", "/tmp/agent", 0}}},
        {"empty client environment: one marker per pattern, wildcard included",
         {},
         {{"DISPLAY", std::nullopt, 0}, {"SSH_*", std::nullopt, 0}}},
    };
    for (const Case& c : cases) {
        EnvironmentStore store;
        store.update(name("s"), patterns, c.client);
        EXPECT_EQ(listing(store, in("s")), c.expected) << c.why;
    }
}

TEST(EnvironmentStore, UpdateReplacesHiddenEntriesAndEmptyPatternsChangeNothing) {
    EnvironmentStore store;
    store.set_with_flags(in("s"), "DISPLAY", "old", kEnvironmentHidden);
    // Update replaces the flags as well as the value, which is why the entry shows up in the
    // visible listing.
    store.update(name("s"), std::vector<std::string>{"DISPLAY"}, ProcessEnvironment{{"DISPLAY", ":1"}});
    EXPECT_EQ(listing(store, in("s")), (std::vector<ShowEnvironmentEntry>{{"DISPLAY", ":1", 0}}));

    store.update(name("t"), std::span<const std::string>{}, ProcessEnvironment{{"DISPLAY", ":1"}});
    // Rename refuses a target that already has a record, so its success proves that the update
    // without patterns created none.
    EXPECT_TRUE(store.rename_session(name("s"), name("t")).has_value());  // t got no record
}

TEST(EnvironmentStore, ShowSortsByNameAndFiltersByHiddenBit) {
    EnvironmentStore store;
    // Names go in out of order, so the sorted result cannot come from insertion order.
    store.set(kGlobal, "B", "2");
    store.set(kGlobal, "A", "1");
    store.set(kGlobal, "C", "3");
    // The extra bit shows that the filter tests the hidden bit alone, not the whole flags value,
    // and that other bits come back unchanged.
    store.set_with_flags(kGlobal, "H", "secret", kEnvironmentHidden | 0x80);
    const auto visible = listing(store, kGlobal);
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0].name, "A");
    EXPECT_EQ(visible[1].name, "B");
    EXPECT_EQ(visible[2].name, "C");
    EXPECT_EQ(listing(store, kGlobal, true),
              (std::vector<ShowEnvironmentEntry>{{"H", "secret", kEnvironmentHidden | 0x80}}));
    // A named entry of the other kind is an empty answer, not an error.
    EXPECT_TRUE(store.show_environment_entries(kGlobal, false, "H").value().empty());
}

TEST(EnvironmentStore, ShowErrors) {
    EnvironmentStore store;
    // An unknown session lists as empty, but asking it for one named variable is an error.
    EXPECT_TRUE(listing(store, in("none")).empty());
    const auto unknown = store.show_environment_entries(in("none"), false, "X");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "server error: unknown variable: X");
    const ScopeSelector window{proto::WindowTarget{name("s"), 1}};
    EXPECT_EQ(store.show_environment_entries(window, false, std::nullopt).error().message(),
              "server error: show-environment only supports global or session scope");
}

TEST(EnvironmentStore, ApplyLetsTheSessionOverrideAndHiddenEntriesRemove) {
    EnvironmentStore store;
    store.set(kGlobal, "LANG", "C");
    store.set(kGlobal, "TERM", "screen");
    store.set_with_flags(kGlobal, "TOKEN", "t", kEnvironmentHidden);
    store.set(in("s"), "LANG", "en_GB.UTF-8");
    store.clear(in("s"), "TERM");
    ProcessEnvironment child{{"TOKEN", "from-caller"}, {"PATH", "/bin"}};
    // LANG goes from C to the session's value, and the session marker removes the global TERM. The
    // hidden TOKEN takes away even the value the caller supplied, while PATH has no entry and
    // stays.
    store.apply_to_process_environment(name("s"), child);
    EXPECT_EQ(child, (ProcessEnvironment{{"LANG", "en_GB.UTF-8"}, {"PATH", "/bin"}}));

    ProcessEnvironment global_only;
    store.apply_to_process_environment(std::nullopt, global_only);
    EXPECT_EQ(global_only, (ProcessEnvironment{{"LANG", "C"}, {"TERM", "screen"}}));
}

TEST(EnvironmentStore, RemoveAndRenameSessions) {
    EnvironmentStore store;
    EXPECT_TRUE(store.rename_session(name("a"), name("b")).has_value());  // neither has a record
    EXPECT_FALSE(store.remove_session(name("b")).has_value());

    store.set(in("a"), "X", "1");
    store.set_with_flags(in("a"), "H", "2", kEnvironmentHidden);
    store.clear(in("a"), "M");
    store.set(in("b"), "Y", "1");
    const auto clash = store.rename_session(name("a"), name("b"));
    // A refused rename must leave both records as they were, which the two lookups below confirm.
    ASSERT_FALSE(clash.has_value());
    EXPECT_EQ(clash.error().message(), "server error: environment already exists for session b");
    EXPECT_EQ(store.resolve(name("a"), "X"), "1");
    EXPECT_EQ(store.resolve(name("b"), "Y"), "1");

    ASSERT_TRUE(store.rename_session(name("a"), name("c")).has_value());
    EXPECT_EQ(store.resolve(name("c"), "X"), "1");
    // The returned map holds entries with values, the hidden H among them. The marker M has no
    // value and is left out.
    EXPECT_EQ(store.remove_session(name("c")), (std::map<std::string, std::string>{{"H", "2"}, {"X", "1"}}));
    EXPECT_EQ(store.resolve(name("c"), "X"), std::nullopt);
}

TEST(EnvironmentStore, MutatingAWindowScopeIsABrokenInvariant) {
    EnvironmentStore store;
    const ScopeSelector window{proto::WindowTarget{name("s"), 1}};
    // Writing to a window scope throws, whereas showing one returns an error the caller can
    // handle.
    EXPECT_THROW(store.set(window, "X", "1"), std::logic_error);
}

}  // namespace
}  // namespace zenk::core
