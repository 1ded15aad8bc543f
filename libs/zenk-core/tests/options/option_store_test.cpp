/*
 * Drives the writing side of the option store: setting, appending, toggling, unsetting, removing
 * and renaming, then looks at what is stored at one exact scope, without inheritance. The
 * fixture's set returns the result for calls that may fail, and must_set is for setup that has to
 * work. Several tests compare whole stores to show that a refused change left nothing behind. The
 * later tests read typed counts and check the generation number that tells holders of cached
 * values when the store has changed.
 */
#include <functional>

#include <gtest/gtest.h>

#include "zenk/core/options/option_store.hpp"

namespace zenk::core::options {
namespace {

using proto::OptionName;
using proto::OptionScopeSelector;
using M = proto::SetOptionMode;

// Dereferences the result unchecked, so the text must be a valid session name.
proto::SessionName session_name(std::string_view text) { return *proto::SessionName::make(text); }
OptionScopeSelector server() { return {OptionScopeSelector::ServerGlobal{}}; }
OptionScopeSelector session_global() { return {OptionScopeSelector::SessionGlobal{}}; }
OptionScopeSelector session(std::string_view s) { return {session_name(s)}; }
OptionScopeSelector window(std::string_view s, std::uint32_t w) { return {proto::WindowTarget{session_name(s), w}}; }
OptionScopeSelector pane(std::string_view s, std::uint32_t w, std::uint32_t p) {
    return {proto::PaneTarget{session_name(s), w, p}};
}

// Each test gets its own store, so values do not carry over from one test to the next.
class OptionsStoreTest : public ::testing::Test {
protected:
    // Passes the result through unjudged, for tests that expect a refusal or inspect the outcome.
    proto::Result<OptionMutationOutcome> set(const OptionScopeSelector& scope, std::string_view name,
                                             std::optional<std::string_view> value, M mode = M::Replace,
                                             bool only_if_unset = false, bool unset = false,
                                             bool unset_pane_overrides = false) {
        return store.set_by_name(scope, name, value, mode, only_if_unset, unset, unset_pane_overrides);
    }
    void must_set(const OptionScopeSelector& scope, std::string_view name, std::optional<std::string_view> value,
                  M mode = M::Replace) {
        auto result = set(scope, name, value, mode);
        ASSERT_TRUE(result) << name << ": " << result.error();
    }
    // The rendered text stored at exactly the scope, or "<none>".
    std::string stored(const OptionScopeSelector& scope, std::string_view name) const {
        const OptionNode* node = store.node_for_exact_scope(OptionScopeView::of(scope));
        const OptionEntry* entry = node ? node->find(name) : nullptr;
        return entry ? entry->rendered : "<none>";
    }
    // Needs an array entry stored at exactly this scope: the node, the entry and its items are
    // dereferenced without a check.
    std::vector<std::uint32_t> indexes(const OptionScopeSelector& scope, std::string_view name) const {
        std::vector<std::uint32_t> out;
        const OptionEntry* entry = store.node_for_exact_scope(OptionScopeView::of(scope))->find(name);
        for (const auto& [index, item] : *entry->items()) out.push_back(index);
        return out;
    }

    OptionStore store;
};

TEST_F(OptionsStoreTest, SetByOptionNameGoesToTheRowsGlobalScope) {
    // Global names no level by itself. The option's row picks it, and for status that is the
    // session-global node.
    auto outcome = store.set({proto::ScopeSelector::Global{}}, OptionName::Status, "off", M::Replace);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(stored(session_global(), "status"), "off");
    ASSERT_EQ(outcome->notifications.size(), 1u);
    EXPECT_EQ(outcome->notifications[0].flags, 0x00201u);
    EXPECT_EQ(outcome->option, OptionName::Status);

    auto quiet = store.set({proto::ScopeSelector::Global{}}, OptionName::DefaultTerminal, "xterm", M::Replace);
    ASSERT_TRUE(quiet);
    // The change succeeds but has nothing to announce, so an empty list must not be read as a
    // failure.
    EXPECT_TRUE(quiet->notifications.empty());

    auto user = set(server(), "@u", "v");
    ASSERT_TRUE(user);
    // User options have no OptionName, so the outcome leaves it empty. They still notify, with the
    // pane-style flag.
    EXPECT_EQ(user->option, std::nullopt);
    ASSERT_EQ(user->notifications.size(), 1u);
    EXPECT_EQ(user->notifications[0].flags, change::kPaneStyle);
}

TEST_F(OptionsStoreTest, FlagsToggleFromTheValueInForce) {
    // No value means flip. The session has no entry yet, so the first call flips the inherited
    // "off" and stores "on" at the session; the second flips that stored value.
    must_set(session("s"), "mouse", std::nullopt);
    EXPECT_EQ(stored(session("s"), "mouse"), "on");
    must_set(session("s"), "mouse", std::nullopt);
    EXPECT_EQ(stored(session("s"), "mouse"), "off");
}

TEST_F(OptionsStoreTest, AppendingStrings) {
    must_set(server(), "@u", "a");
    must_set(window("s", 1), "@u", "x", M::Append);
    EXPECT_EQ(stored(window("s", 1), "@u"), "x");  // inherited text is not appended to
    // The same append at the server finds the server's own "a" and joins without a separator.
    must_set(server(), "@u", "x", M::Append);
    EXPECT_EQ(stored(server(), "@u"), "ax");
    // Here the append starts from the default text at the session-global level, and a style joins
    // with a comma.
    must_set(session_global(), "status-style", "fg=red", M::Append);
    EXPECT_EQ(stored(session_global(), "status-style"), "bg=green,fg=black,fg=red");
}

TEST_F(OptionsStoreTest, ArrayAssignments) {
    // A plain assignment replaces the whole array, so numbering starts again at 0.
    must_set(server(), "terminal-features", "foo");
    EXPECT_EQ(indexes(server(), "terminal-features"), (std::vector<std::uint32_t>{0}));
    must_set(server(), "terminal-features", "bar", M::Append);
    // Append took the next index, 1. Writing index 5 directly leaves 2 to 4 unused, and the
    // rendered text does not show the gap.
    must_set(server(), "terminal-features[5]", "baz");
    EXPECT_EQ(indexes(server(), "terminal-features"), (std::vector<std::uint32_t>{0, 1, 5}));
    EXPECT_EQ(stored(server(), "terminal-features"), "foo,bar,baz");
    must_set(server(), "terminal-features[5]", "2", M::Append);  // string item: appended to the item
    EXPECT_EQ(stored(server(), "terminal-features"), "foo,bar,baz2");

    // Spaces separate items for this option. The default holds nine items, 0 to 8, so A and B land
    // on 9 and 10.
    must_set(session_global(), "update-environment", "A B", M::Append);
    EXPECT_EQ(indexes(session_global(), "update-environment").front(), 0u);
    EXPECT_EQ(indexes(session_global(), "update-environment").back(), 10u);
    // The session has no array of its own. The append starts one at 0 and does not copy the
    // inherited items first.
    must_set(session("s"), "update-environment", "A", M::Append);
    EXPECT_EQ(indexes(session("s"), "update-environment"), (std::vector<std::uint32_t>{0}));

    // Appending without a value succeeds and does nothing; in particular it does not create an
    // empty entry.
    auto nothing = set(server(), "command-alias", std::nullopt, M::Append);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(stored(server(), "command-alias"), "<none>");
}

TEST_F(OptionsStoreTest, Unsetting) {
    must_set(session("s"), "status-left", "x");
    // The last two arguments are only-if-unset and unset. At a session this removes the entry, and
    // lookups go back to inheriting.
    ASSERT_TRUE(set(session("s"), "status-left", std::nullopt, M::Replace, false, true));
    EXPECT_EQ(stored(session("s"), "status-left"), "<none>");
    // At the global level the default text is put back, so the entry stays present after an unset.
    ASSERT_TRUE(set(session_global(), "status-left", std::nullopt, M::Replace, false, true));
    EXPECT_EQ(stored(session_global(), "status-left"), "[#{session_name}] ");

    // No array has been assigned at this scope yet. Unsetting one index still succeeds and must
    // not create an entry.
    ASSERT_TRUE(set(server(), "terminal-features[1]", std::nullopt, M::Replace, false, true));
    EXPECT_EQ(stored(server(), "terminal-features"), "<none>");
    must_set(server(), "terminal-features", "a,b");
    ASSERT_TRUE(set(server(), "terminal-features[1]", std::nullopt, M::Replace, false, true));
    EXPECT_EQ(stored(server(), "terminal-features"), "a");
    // Removing the last item removes the entry too, rather than leaving an empty array that would
    // hide inherited values.
    ASSERT_TRUE(set(server(), "terminal-features[0]", std::nullopt, M::Replace, false, true));
    EXPECT_EQ(stored(server(), "terminal-features"), "<none>");
}

TEST_F(OptionsStoreTest, OnlyIfUnsetAndPaneOverrideScope) {
    must_set(session("s"), "status-left", "x");
    auto refused = set(session("s"), "status-left", "y", M::Replace, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "status-left is already set");
    // Only-if-unset looks at the exact scope: session t has no value of its own, so the default it
    // inherits does not stand in the way.
    EXPECT_TRUE(set(session("t"), "status-left", "y", M::Replace, true));
    EXPECT_EQ(stored(session("t"), "status-left"), "y");

    // The last flag, unset-pane-overrides, needs a window scope; a session scope is refused.
    auto wrong = set(session("s"), "status-left", std::nullopt, M::Replace, false, true, true);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "unset pane overrides only supports window scope");
}

TEST_F(OptionsStoreTest, UnsetPaneOverridesSweepsTheWindowsPanes) {
    must_set(pane("s", 1, 0), "cursor-colour", "red");
    must_set(pane("s", 1, 1), "cursor-colour", "red");
    must_set(pane("s", 1, 1), "@keep", "x");
    must_set(pane("s", 2, 0), "cursor-colour", "red");
    // Sets the window's value and drops the same option from the window's panes. Pane 0 held
    // nothing else, so its node goes as well; pane 1 stays because of @keep, and the pane in
    // window 2 is not touched.
    ASSERT_TRUE(set(window("s", 1), "cursor-colour", "blue", M::Replace, false, false, true));
    EXPECT_FALSE(store.panes().contains(proto::PaneTarget{session_name("s"), 1, 0}));
    EXPECT_EQ(stored(pane("s", 1, 1), "cursor-colour"), "<none>");
    EXPECT_EQ(stored(pane("s", 1, 1), "@keep"), "x");
    EXPECT_EQ(stored(pane("s", 2, 0), "cursor-colour"), "red");
}

// A refused change leaves the store exactly as it was: no partial array, no
// removed items, no node created, no pane override swept.
TEST_F(OptionsStoreTest, FailedChangesLeaveTheStoreUnchanged) {
    // Seeds a window array, a pane override and a session value, so that a half-done change would
    // have something to damage.
    must_set(window("s", 1), "pane-colours", "red,blue");
    must_set(pane("s", 1, 0), "pane-colours", "green");
    must_set(session("s"), "status-left", "x");
    // A full copy, compared with the store after each refused change.
    const OptionStore before = store;

    struct Case {
        const char* why;
        OptionScopeSelector scope;
        std::string_view name;
        std::optional<std::string_view> value;
        M mode;
        bool only_if_unset, unset, unset_pane_overrides;
    };
    // In the first two rows "white" is valid and "nocolour" is not, so the good item must not stay
    // behind. Window 9 and session "new" have no node yet, and a leftover node would show up in
    // the comparison. The last row is refused because the window already has a value, and the
    // pane's "green" must survive.
    const Case cases[] = {
        {"replacing assignment with a bad item", window("s", 1), "pane-colours", "white,nocolour", M::Replace, false,
         false, false},
        {"append whose second item is bad", window("s", 1), "pane-colours", "white,nocolour", M::Append, false, false,
         false},
        {"new scope, bad value", window("s", 9), "pane-colours", "nocolour", M::Replace, false, false, false},
        {"scalar refused", session("new"), "status-style", "bogus=1", M::Replace, false, false, false},
        {"sweep then only-if-unset refusal", window("s", 1), "pane-colours", std::nullopt, M::Replace, true, true,
         true},
    };
    // The rows share one store, so a change leaking from one row would make the following rows
    // fail as well.
    for (const auto& c : cases) {
        auto result = set(c.scope, c.name, c.value, c.mode, c.only_if_unset, c.unset, c.unset_pane_overrides);
        EXPECT_FALSE(result) << c.why;
        EXPECT_TRUE(store == before) << c.why;
    }
    // Checks the actual text too, so the test does not rest on store comparison alone.
    EXPECT_EQ(stored(window("s", 1), "pane-colours"), "red,blue");
}

TEST_F(OptionsStoreTest, RemovingScopes) {
    must_set(window("s", 1), "automatic-rename", "off");
    must_set(window("s", 1), "@user", "x");
    must_set(pane("s", 1, 0), "cursor-colour", "red");
    must_set(pane("s", 1, 1), "cursor-colour", "red");
    must_set(pane("s", 2, 0), "cursor-colour", "red");
    auto values = store.remove_window(proto::WindowTarget{session_name("s"), 1});
    ASSERT_TRUE(values);
    // The returned values cover built-in options that have an OptionName; "@user" was set on the
    // window as well and is left out.
    EXPECT_EQ(*values, (OptionStore::KnownValues{{OptionName::AutomaticRename, "off"}}));
    // Removing the window took its two panes with it and left the one in window 2.
    EXPECT_EQ(store.panes().size(), 1u);
    // A second removal finds nothing and says so through an empty result.
    EXPECT_FALSE(store.remove_window(proto::WindowTarget{session_name("s"), 1}));

    must_set(session("s"), "mouse", "on");
    // The session takes its remaining pane along, though that pane's window has no node of its
    // own.
    EXPECT_TRUE(store.remove_session(session_name("s")));
    EXPECT_TRUE(store.panes().empty());
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_FALSE(store.remove_pane(proto::PaneTarget{session_name("s"), 2, 0}));
}

TEST_F(OptionsStoreTest, RenamingASession) {
    must_set(session("a"), "mouse", "on");
    must_set(window("a", 1), "automatic-rename", "off");
    must_set(pane("a", 1, 2), "cursor-colour", "red");
    // Belongs to another session, and the rename from a to b must not be disturbed by it.
    must_set(window("c", 1), "automatic-rename", "off");
    // Session, window and pane nodes are keyed by session name, so the rename has to move all
    // three kinds.
    ASSERT_TRUE(store.rename_session(session_name("a"), session_name("b")));
    EXPECT_EQ(stored(session("b"), "mouse"), "on");
    EXPECT_EQ(stored(window("b", 1), "automatic-rename"), "off");
    EXPECT_EQ(stored(pane("b", 1, 2), "cursor-colour"), "red");
    EXPECT_FALSE(store.sessions().contains(session_name("a")));

    must_set(session("c"), "mouse", "off");
    const OptionStore before = store;
    // The target already has options. The rename is refused rather than merged, and nothing is
    // moved.
    auto clash = store.rename_session(session_name("b"), session_name("c"));
    ASSERT_FALSE(clash);
    // message() carries the "server error: " prefix that text() leaves out.
    EXPECT_EQ(clash.error().message(), "server error: session options already exist for session c");
    EXPECT_TRUE(store == before);

    ASSERT_TRUE(store.remove_session(session_name("c")));
    // Now the target has a window node but no session node. That is enough to refuse the rename,
    // and the error names the window as c:1.
    must_set(window("c", 1), "automatic-rename", "on");
    clash = store.rename_session(session_name("b"), session_name("c"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().text(), "window options already exist for c:1");
}

}  // namespace
}  // namespace zenk::core::options

namespace zenk::core::options {
namespace {

// The whole text must be digits after at most one '+': blanks, signs, hex and trailing letters
// give no value. 18446744073709551615 is the largest 64-bit number, and one more is rejected
// instead of wrapping to 0.
TEST(OptionCount, ReadsUnsignedDecimalsWithOneOptionalPlus) {
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"2000", 2000},
        {"+500", 500},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615u},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"0x10", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_option_count(c.text), c.value) << c.text;
}

TEST_F(OptionsStoreTest, TypedReadersFollowScopesAndFallBack) {
    // Nothing is set yet, so these are the table defaults.
    EXPECT_EQ(store.history_limit(nullptr), 2000u);
    EXPECT_EQ(store.message_limit(), 1000u);
    EXPECT_EQ(store.base_index(nullptr), 0u);

    const proto::SessionName a = session_name("a");
    const proto::SessionName b = session_name("b");
    // Stored with its plus sign and read back as 500.
    must_set(session_global(), "history-limit", "+500");
    must_set(session("a"), "history-limit", "7");
    must_set(session_global(), "base-index", "1");
    must_set(server(), "message-limit", "0");
    EXPECT_EQ(store.history_limit(&a), 7u);
    EXPECT_EQ(store.history_limit(&b), 500u);
    // With no session the count readers still use the session-global level, unlike resolve with a
    // null session, which looks at the server node alone.
    EXPECT_EQ(store.history_limit(nullptr), 500u);
    EXPECT_EQ(store.base_index(&a), 1u);
    // Zero is a proper value and does not trigger the default.
    EXPECT_EQ(store.message_limit(), 0u);
    // The fallback argument is a last resort: the table default of 100 comes before it. The next
    // line has a default that is no count, and there the 5 is used.
    EXPECT_EQ(store.resolve_count(&a, OptionName::PromptHistoryLimit, 5), 100u) << "the table default";
    EXPECT_EQ(store.resolve_count(&a, OptionName::DefaultTerminal, 5), 5u) << "not a number: the fallback";
}

// What is kept from the store until it changes relies on the generation:
// every kind of change moves it, reading does not, and a copy put in place
// of the store never takes up a number the store had.
TEST_F(OptionsStoreTest, EveryChangeMovesTheGeneration) {
    // Gives session a, its window 1 and pane 0 a node each, for the later steps to move and
    // remove.
    must_set(session("a"), "status", "off");
    must_set(window("a", 1), "monitor-activity", "on");
    must_set(pane("a", 1, 0), "remain-on-exit", "on");
    struct Change {
        const char* what;
        std::function<void(OptionStore&)> make;
    };
    // The steps run in this order on one store and build on each other. Renumbering turns a:1 into
    // a:2, the rename makes that b:2, and the removals then address b. Moving a step would leave
    // later ones with nothing to act on. A failed set counts as a change, and so does handing out
    // a mutable node, since the store cannot see what the caller writes through it.
    const Change changes[] = {
        {"a value set", [](OptionStore& s) { (void)s.set_by_name(session_global(), "status", "on", M::Replace, false, false, false); }},
        {"a value unset", [](OptionStore& s) { (void)s.set_by_name(session("a"), "status", std::nullopt, M::Replace, false, true, false); }},
        {"a failed set", [](OptionStore& s) { (void)s.set_by_name(server(), "no-such-option", "1", M::Replace, false, false, false); }},
        {"a node handed out", [](OptionStore& s) { (void)s.node_for_exact_scope_mut(window("a", 1)); }},
        {"windows renumbered", [](OptionStore& s) { s.reindex_session_windows(session_name("a"), {{1, 2}}); }},
        {"a session renamed", [](OptionStore& s) { (void)s.rename_session(session_name("a"), session_name("b")); }},
        {"a pane removed", [](OptionStore& s) { (void)s.remove_pane(proto::PaneTarget{session_name("b"), 2, 0}); }},
        {"a window removed", [](OptionStore& s) { (void)s.remove_window(proto::WindowTarget{session_name("b"), 2}); }},
        {"a session removed", [](OptionStore& s) { (void)s.remove_session(session_name("b")); }},
        {"a copy put in its place", [](OptionStore& s) { s = OptionStore(s); }},
    };
    for (const Change& change : changes) {
        const std::uint64_t before = store.generation();
        (void)store.resolve(nullptr, OptionName::Status);
        // Checked before the change is made, so a read that moved the number is not mistaken for
        // the change itself.
        EXPECT_EQ(store.generation(), before) << "reading: " << change.what;
        change.make(store);
        // Requires a different number, not a larger one, so holders should compare for equality.
        EXPECT_NE(store.generation(), before) << change.what;
    }
    // Stores compare by what they hold, whatever their generations.
    EXPECT_EQ(OptionStore(store), store);
}

}  // namespace
}  // namespace zenk::core::options
