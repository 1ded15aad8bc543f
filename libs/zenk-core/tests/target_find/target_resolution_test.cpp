/*
 * Checks how target text such as "work:1.0" becomes a session, window or pane. The fixture stores
 * two sessions with overlapping names, and resolve() runs the resolver against that store and a
 * mutable context holding the current, marked and mouse targets. Missing parts are filled in from
 * the chosen session's current window and that window's active pane, or from a default session
 * when the context offers nothing usable. Results and errors are compared as text, and the closing
 * tests call the pane lookups on hand-built windows.
 */
#include "zenk/core/target_find/target_resolution.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/target_find/pane_lookup.hpp"

namespace zenk::core::target_find {
namespace {

using proto::SessionName;
using proto::Target;

// The result is dereferenced unchecked, so callers must pass text that make() accepts.
SessionName name_of(std::string_view text) { return *SessionName::make(text); }

// The defaults describe a pane filling an 80x24 window, so tests that ignore geometry give just
// index and id. The stamp becomes activity_stamp, which decides between several neighbouring
// panes.
struct PaneSpec {
    std::uint32_t index;
    std::uint32_t id;
    std::uint16_t x = 0, y = 0, width = 80, height = 24;
    std::uint64_t stamp = 0;
};

// Fields are filled in directly, without the session's allocators, so ids and positions are
// exactly those the test states. The active argument is a pane index, not a position in the list.
Window make_window(std::uint32_t id, std::optional<std::string> name, std::vector<PaneSpec> panes,
                   std::uint32_t active = 0, std::uint16_t width = 80, std::uint16_t height = 24) {
    Window window;
    window.id = proto::WindowId{id};
    window.name = std::move(name);
    window.width = width;
    window.height = height;
    window.active_pane = active;
    for (const auto& p : panes) {
        Pane pane;
        pane.index = p.index;
        pane.id = proto::PaneId{p.id};
        pane.x = p.x;
        pane.y = p.y;
        pane.width = p.width;
        pane.height = p.height;
        pane.activity_stamp = p.stamp;
        window.panes.push_back(pane);
    }
    return window;
}

// The session starts without windows, which the caller adds. It also sets no attach time, and the
// test for kPreferUnattached relies on that.
Session make_session(std::string_view name, std::uint32_t id, std::uint64_t activity) {
    Session session;
    session.name = name_of(name);
    session.id = proto::SessionId{id};
    session.activity = activity;
    session.created = activity;
    return session;
}

// The outcome as text: the target's display form or the error's.
std::string show(const proto::Result<Target>& result) {
    // The "error: " prefix keeps failures apart from targets, so one table can list both outcomes.
    if (!result) return "error: " + result.error().message();
    return proto::to_string(*result);
}

// Sessions "work" (id 1; windows 0 "editor", 1 "logs", 5 "build"; current 5)
// and "web" (id 2; window 0 "editor"); "web" was active most recently.
class TargetFindResolution : public ::testing::Test {
protected:
    void SetUp() override {
        Session work = make_session("work", 1, 100);
        // Pane ids run from 100 in "work" and are 200 in "web", so an id names one pane while
        // indexes repeat. Both sessions have a window called "editor" to provoke ambiguity.
        work.windows.emplace(0, make_window(10, "editor", {{0, 100, 0, 0, 40, 24}, {1, 101, 41, 0, 39, 24}}));
        work.windows.emplace(1, make_window(11, "logs", {{0, 102}}));
        work.windows.emplace(5, make_window(15, "build", {{0, 103}, {1, 104}}, 1));
        work.active_window = 5;
        work.last_window = 1;
        work.last_attached = 50;
        Session web = make_session("web", 2, 200);
        web.windows.emplace(0, make_window(20, "editor", {{0, 200}}));
        add(std::move(work));
        add(std::move(web));
    }

    // The windows are added before this call because the session is moved into the store. Later
    // changes have to go through session().
    void add(Session session) { ASSERT_TRUE(store.insert_existing_session(std::move(session))); }
    // The lookup is dereferenced unchecked, so the name must already be in the store.
    Session& session(std::string_view name) { return *store.session_mut(name_of(name)); }

    // The context is read at the time of the call, so a test can change it between two calls and
    // get different answers for the same text.
    std::string resolve(std::optional<std::string_view> text, TargetType type,
                        LookupFlags flags = 0) {
        return show(resolve_unresolved_target(store, text, type, flags, context));
    }

    SessionStore store;
    TargetFindContext context;
};

constexpr auto S = TargetType::Session;
constexpr auto W = TargetType::Window;
constexpr auto P = TargetType::Pane;

TEST_F(TargetFindResolution, SessionParts) {
    // Both names begin with "w", whereas "wo" fits one. A leading "=" demands the exact name and
    // is left out of the error text.
    EXPECT_EQ(resolve("w", S), "error: invalid target 'w': ambiguous session match");
    EXPECT_EQ(resolve("wo", S), "work");
    EXPECT_EQ(resolve("=wo", S), "error: invalid target 'wo': can't find session: wo");
    EXPECT_EQ(resolve("=work", S), "work");
    // Patterns follow the same rule as prefixes: one match resolves, several are ambiguous and
    // none is an error.
    EXPECT_EQ(resolve("w?b", S), "web");
    EXPECT_EQ(resolve("*", S), "error: invalid target '*': ambiguous session match");
    EXPECT_EQ(resolve("x*", S), "error: invalid target 'x*': can't find session: x*");
    EXPECT_EQ(resolve("$1", S), "work");
    // An id picks the session, and the pane request is completed from it: current window 0, active
    // pane 0.
    EXPECT_EQ(resolve("$2", P), "web:0.0");
    EXPECT_EQ(resolve("$9", S), "error: invalid target '$9': can't find session: $9");
    EXPECT_EQ(resolve("$x", S),
              "error: invalid target '$x': $ id target must be followed by an unsigned integer");
    // The digits are valid but exceed 4294967295, which has its own message, separate from the one
    // for text that is no number.
    EXPECT_EQ(resolve("$99999999999", S),
              "error: invalid target '$99999999999': $ id target must fit in an unsigned integer");
    // A session name is made valid before the exact lookup.
    add(make_session("a_b", 3, 1));
    session("a_b").windows.emplace(0, make_window(30, std::nullopt, {{0, 300}}));
    EXPECT_EQ(resolve("a.b", S), "a_b");
}

// A resolved target prints the session's sanitised name; resolving that text
// must find the same session, not one whose name has the backslashes doubled.
TEST_F(TargetFindResolution, PrintedTargetsResolveToThemselves) {
    // The NUL bytes are added by count because a string built from a literal would end at the
    // first of them.
    const std::string nul_name = std::string("{") + std::string(3, '\0') + "!last}";
    add(make_session(nul_name, 3, 1));
    store.session_mut(name_of(nul_name))->windows.emplace(0, make_window(30, std::nullopt, {{0, 300}}));
    add(make_session("a\\b", 4, 1));  // typed with a backslash: stored doubled
    session("a\\b").windows.emplace(0, make_window(40, std::nullopt, {{0, 400}}));
    for (const std::string& text : {nul_name + ":0.0", std::string("a\\b:0.0"), std::string("work:5.1")}) {
        // Resolve the typed text once, then resolve what was printed. The second answer must equal
        // its input, or a printed target could not be used again.
        const auto first = resolve_unresolved_target(store, text, P, 0, context);
        ASSERT_TRUE(first) << text;
        const std::string printed = proto::to_string(*first);
        EXPECT_EQ(resolve(printed, P), printed) << text;
    }
    // Each NUL is printed as a backslash and three digits. Giving that text back must not escape
    // the backslashes again.
    EXPECT_EQ(resolve(nul_name, S), "{\\000\\000\\000!last}");
    EXPECT_EQ(resolve("{\\000\\000\\000!last}", S), "{\\000\\000\\000!last}");
}

TEST_F(TargetFindResolution, WindowPartsInASession) {
    // The session has windows 0, 1 and 5, with 5 current and 1 last. Offsets count existing
    // windows, not numbers, so "-2" goes from 5 past 1 to 0. After the colon "$" means the highest
    // window, while before it "$" introduces a session id.
    const std::pair<const char*, const char*> cases[] = {
        {"work:+", "work:0"},       // from the current window 5, wrapping
        {"work:-2", "work:0"},
        {"work:-", "work:1"},
        {"work:^", "work:0"},
        {"work:$", "work:5"},
        {"work:!", "work:1"},
        {"work:{start}", "work:0"},
        {"work:{end}", "work:5"},
        {"work:1", "work:1"},
        {"work:7", "error: invalid target 'work:7': can't find window: 7"},
        {"work:@11", "work:1"},
        {"work:@99", "error: invalid target '@99': can't find window: @99"},
        {"work:@x", "error: invalid target '@x': @ id target must be followed by an unsigned integer"},
        {"work:logs", "work:1"},
        {"work:bu", "work:5"},
        {"work:l*", "work:1"},
        {"work:=bu", "error: invalid target 'bu': can't find window: bu"},
        {"work:=logs", "work:1"},
        {"work:+99999999999", "error: invalid target '+99999999999': offset must fit in a signed integer"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(resolve(text, W), want) << text;

    // Ambiguous names.
    session("work").windows.at(1).name = "editor2";
    // "edit" is a prefix of both "editor" and "editor2". The full name "editor" is also a prefix
    // of "editor2", so exact matches have to be tried first.
    EXPECT_EQ(resolve("work:edit", W), "error: invalid target 'edit': ambiguous window match");
    EXPECT_EQ(resolve("work:editor", W), "work:0");  // the exact name wins
}

TEST_F(TargetFindResolution, WindowIndexFlag) {
    // With this flag the answer is an index where a window may be placed, so it need not exist.
    // "+1" is plain arithmetic, 5 + 1 = 6, without the wrap to 0 seen in the previous test.
    const LookupFlags flags = kWindowIndex;
    EXPECT_EQ(resolve("work:+1", W, flags), "work:6");  // not checked
    EXPECT_EQ(resolve("work:7", W, flags), "work:7");
    EXPECT_EQ(resolve("work:", W, flags), "work:2");  // lowest free index
    EXPECT_EQ(resolve("work:1.0", W, flags), "error: invalid target 'work:1.0': can't specify pane here");
    EXPECT_EQ(resolve("nope:", W, flags), "error: invalid target 'nope': can't find session: nope");
    // The default session "web" uses only index 0, so 1 is free. Once the context names "work",
    // the same text gives 2, since 0 and 1 are taken there.
    EXPECT_EQ(resolve(":", W, flags), "web:1");  // the default session
    context.current = Target{proto::WindowTarget{name_of("work"), 0}};
    EXPECT_EQ(resolve(":", W, flags), "work:2");
    // 5 - 9 falls below zero, and no index can stand for that.
    EXPECT_EQ(resolve("work:-9", W, flags), "error: invalid target '-9': can't find window: -9");
}

TEST_F(TargetFindResolution, CurrentAndDefaultTargets) {
    // Without a context the most recently active session answers.
    EXPECT_EQ(resolve(std::nullopt, P), "web:0.0");
    // Words for the current target also fall back to the default session while the context is
    // empty.
    for (const char* text : {"", ".", "@", "{active}", "{current}"}) EXPECT_EQ(resolve(text, W), "web:0") << text;
    // With flag 0x01 the never-attached session wins even when older.
    Session fresh = make_session("fresh", 4, 10);
    // The window index is 3 and the pane index 2, so the expected "fresh:3.2" cannot come from
    // assuming zeros.
    fresh.windows.emplace(3, make_window(40, std::nullopt, {{2, 400}}, 2));
    fresh.active_window = 3;
    add(std::move(fresh));
    // Giving "web" an attach time leaves "fresh" as the one session never attached. Its activity
    // of 10 is the lowest, so nothing but the flag can make it win.
    session("web").last_attached = 150;
    EXPECT_EQ(resolve(std::nullopt, P, kPreferUnattached), "fresh:3.2");
    EXPECT_EQ(resolve(std::nullopt, P), "web:0.0");
    // A context target that still exists is used and completed.
    context.current = Target{name_of("work")};
    // The context names just a session, so its current window 5 and active pane 1 are added.
    EXPECT_EQ(resolve(std::nullopt, P), "work:5.1");
    // One that no longer exists is dropped in favour of the default session.
    context.current = Target{proto::PaneTarget{name_of("work"), 5, 9}};
    // Window 5 exists but pane 9 does not. The whole context target is given up, not trimmed to
    // its valid part.
    EXPECT_EQ(resolve(std::nullopt, P), "web:0.0");
}

TEST_F(TargetFindResolution, DefaultSessionTieBreaks) {
    SessionStore tied;
    std::uint32_t id = 1;
    // Activity is equal, so the later creation time, 5, rules out "c". Between "b" and "a" the
    // name decides, and "b" goes in first with the lower id to show that neither insertion order
    // nor id does.
    for (auto [name, created] : {std::pair{"b", 5}, {"a", 5}, {"c", 4}}) {
        Session s = make_session(name, id, 7);
        s.created = static_cast<std::uint64_t>(created);
        s.windows.emplace(0, make_window(id, std::nullopt, {{0, id}}));
        ++id;
        ASSERT_TRUE(tied.insert_existing_session(std::move(s)));
    }
    EXPECT_EQ(default_session_name(tied, 0)->str(), "a");
}

TEST_F(TargetFindResolution, NoSessions) {
    // With no sessions there is no default to fall back on, so an omitted target and an explicit
    // pane index end in the same error.
    SessionStore empty;
    EXPECT_EQ(show(resolve_unresolved_target(empty, std::nullopt, S, 0, context)),
              "error: server error: no current target");
    EXPECT_EQ(show(resolve_unresolved_target(empty, "3", P, 0, context)),
              "error: server error: no current target");
}

TEST_F(TargetFindResolution, MouseAndMarked) {
    EXPECT_EQ(resolve("{marked}", P), "error: server error: no marked target");
    EXPECT_EQ(resolve("~", P), resolve("{marked}", P));
    context.marked = Target{proto::PaneTarget{name_of("work"), 0, 0}};
    EXPECT_EQ(resolve("{marked}", P), "work:0.0");
    // The mark is a pane, but a window request keeps just the session and window parts.
    EXPECT_EQ(resolve("~", W), "work:0");
    context.marked.reset();
    EXPECT_EQ(resolve("{mouse}", P),
              "error: server error: target form {mouse} is recognized but deferred until mouse "
              "event state reaches the command queue");
    // with_mouse_target returns a context, so the result has to be assigned. The window target is
    // completed with the active pane, and a lone "=" is shorthand for the mouse, unlike "=name".
    context = context.with_mouse_target(Target{proto::WindowTarget{name_of("work"), 0}});
    EXPECT_EQ(resolve("{mouse}", P), "work:0.0");
    EXPECT_EQ(resolve("=", S), "work");
    context = context.with_mouse_target(Target{proto::WindowTarget{name_of("work"), 9}});
    // A mouse target whose window is gone is an error, whereas a stale current target is replaced
    // by the default session.
    EXPECT_EQ(resolve("=", S), "error: invalid target 'work:9': can't find window: work:9");
}

TEST_F(TargetFindResolution, WindowPartFromContext) {
    context.current = Target{proto::PaneTarget{name_of("work"), 5, 0}};
    // A bare word is tried first as a window of the current session.
    EXPECT_EQ(resolve("logs", W), "work:1");
    EXPECT_EQ(resolve("@20", W), "web:0");          // by id in any session
    // Without a colon a text starting with "@" is not split at the dot, so ".0" counts as part of
    // the id and spoils the number.
    EXPECT_EQ(resolve("@20.0", P), "error: invalid target '@20.0': @ id target must be followed by an unsigned integer");
    EXPECT_EQ(resolve("web", W), "web:0");          // not a window here: a session
    // The leading colon marks the word as a window, which rules out the session match that worked
    // just above.
    EXPECT_EQ(resolve(":web", W), "error: invalid target ':web': can't find window: web");
    EXPECT_EQ(resolve("1.0", P), "work:1.0");
    // Without a context, windows are searched in every session.
    context.current.reset();
    EXPECT_EQ(resolve("logs", W), "work:1");
    // With no current session the search covers both sessions, and each has an "editor".
    EXPECT_EQ(resolve(":editor", W), "error: invalid target ':editor': ambiguous window match");
    // Without a colon a failed search falls back to sessions, then to the
    // context's error.
    EXPECT_EQ(resolve("editor", W), "error: server error: no current target");
    EXPECT_EQ(resolve(":nothing", W), "error: invalid target 'nothing': can't find window: nothing");
    EXPECT_EQ(resolve("nothing", W), "error: server error: no current target");
}

// "=name" for a window or pane means the window or session of exactly that
// name, as it does before a session part.
TEST_F(TargetFindResolution, AnExactNameForAWindowOrPane) {
    // Run with and without a context, since the search begins in the current session in one case
    // and covers the store in the other.
    for (const bool with_context : {true, false}) {
        if (with_context) context.current = Target{proto::PaneTarget{name_of("work"), 5, 0}};
        else context.current.reset();
        EXPECT_EQ(resolve("=web", P), "web:0.0") << with_context;
        EXPECT_EQ(resolve("=web", W), "web:0") << with_context;
        EXPECT_EQ(resolve("=logs", W), "work:1") << with_context;
        // rfind with position 0 succeeds only when the text starts with "error: ", so this asserts
        // a failure without fixing its wording.
        EXPECT_NE(resolve("=we", P).rfind("error: ", 0), std::string::npos) << "no prefix match";
    }
}

TEST_F(TargetFindResolution, PaneParts) {
    context.current = Target{proto::PaneTarget{name_of("work"), 0, 0}};
    // For a pane request a bare number is tried as a pane of the current window first, so this is
    // pane 1 of window 0 and not window 1.
    EXPECT_EQ(resolve("1", P), "work:0.1");
    EXPECT_EQ(resolve("work:0.1", P), "work:0.1");
    EXPECT_EQ(resolve("work:5.", P), "work:5.1");    // an empty pane part is absent
    EXPECT_EQ(resolve("work:.1", P), "work:5.1");     // in the session's current window
    EXPECT_EQ(resolve("work:0.7", P), "error: invalid target 'work:0.7': can't find pane: 7");
    EXPECT_EQ(resolve("%104", P), "work:5.1");        // by id, anywhere
    EXPECT_EQ(resolve("work:.%104", P), "work:5.1");
    // Naming a session limits the search for the id to it, and pane 104 belongs to "work".
    EXPECT_EQ(resolve("web:.%104", P), "error: invalid target '%104': can't find pane: %104");
    // After a colon with no dot the text is a window part, even when it looks like a pane id.
    EXPECT_EQ(resolve("work:%104", P), "error: invalid target 'work:%104': can't find window: %104");
    EXPECT_EQ(resolve("%999", P), "error: invalid target '%999': can't find pane: %999");
    EXPECT_EQ(resolve("{next}", P), "work:0.1");
    // "{right}" is a position, the pane at the window's right edge, and here it happens to be the
    // same pane as "{next}".
    EXPECT_EQ(resolve("{right}", P), "work:0.1");
    // A pane word that is no pane of the current window may be a window.
    EXPECT_EQ(resolve("5", P), "work:5.1");
    // The leading dot says pane, so window 5 is not considered.
    EXPECT_EQ(resolve(".5", P), "error: invalid target '.5': can't find pane: 5");
    EXPECT_EQ(resolve("7", P), "error: invalid target '7': can't find pane: 7");
}

TEST_F(TargetFindResolution, PaneIdInSeveralSessionsIsAmbiguous) {
    Session twin = make_session("twin", 7, 1);
    // The ids repeat those of window 0 in "work", so one pane id is now found in two sessions.
    twin.windows.emplace(0, make_window(10, "editor", {{0, 100}}));
    add(std::move(twin));
    EXPECT_EQ(resolve("%100", P), "error: invalid target '%100': ambiguous pane match");
    context.current = Target{proto::PaneTarget{name_of("twin"), 0, 0}};
    EXPECT_EQ(resolve("%100", P), "twin:0.0");  // unless it is the current pane
}

// ---- Pane lookup inside one window -------------------------------------

TEST(TargetFindPaneLookup, NeighboursSideBySide) {
    // Left pane x 0 width 40, right pane x 41 width 39, in 80 columns.
    Window window = make_window(1, std::nullopt, {{0, 1, 0, 0, 40, 24}, {1, 2, 41, 0, 39, 24}}, 0);
    // Pane 0 covers columns 0 to 39 and column 40 is the separator, so a neighbour on the right
    // has to start at 41.
    EXPECT_EQ(directional_pane(window, "{right-of}"), 1u);
    EXPECT_EQ(directional_pane(window, "{left-of}"), 1u);  // wraps
    EXPECT_EQ(directional_pane(window, "{up-of}"), std::nullopt);
    EXPECT_EQ(directional_pane(window, "{down-of}"), std::nullopt);
    // Direction words must match in exact lower case, and an unknown word yields nothing.
    EXPECT_EQ(directional_pane(window, "{Right-of}"), std::nullopt);
    window.active_pane = 1;
    EXPECT_EQ(directional_pane(window, "{left-of}"), 0u);
}

TEST(TargetFindPaneLookup, NeighbourIsTheMostRecentlySelected) {
    // A tall left pane and three panes stacked on its right.
    Window window = make_window(1, std::nullopt,
                                {{0, 1, 0, 0, 40, 24, 5},
                                 {1, 2, 41, 0, 39, 7, 1},
                                 {2, 3, 41, 8, 39, 7, 9},
                                 {3, 4, 41, 16, 39, 8, 3}},
                                0);
    // Panes 1, 2 and 3 all start at column 41 beside the tall pane. Their stamps are 1, 9 and 3,
    // so pane 2 is chosen.
    EXPECT_EQ(directional_pane(window, "{right-of}"), 2u);
    window.active_pane = 2;
    // Pane 2 begins at row 8 and pane 1 ends at row 6, with the separator on row 7 between them.
    EXPECT_EQ(directional_pane(window, "{up-of}"), 1u);
    EXPECT_EQ(directional_pane(window, "{down-of}"), 3u);
    window.active_pane = 3;
    // Pane 0 touches the top as well and has the newer stamp, 5 against 1, but it shares no
    // columns with pane 3 and so is no candidate.
    EXPECT_EQ(directional_pane(window, "{down-of}"), 1u);  // wraps to the top
    window.active_pane = 1;
    EXPECT_EQ(directional_pane(window, "{up-of}"), 3u);    // wraps to the bottom
}

TEST(TargetFindPaneLookup, OffsetsAndPositions) {
    // Panes 0 and 1 are stacked on the left and pane 2, the active one, fills the right side.
    Window window = make_window(1, std::nullopt,
                                {{0, 1, 0, 0, 40, 11}, {1, 2, 0, 12, 40, 12}, {2, 3, 41, 0, 39, 24}}, 2);
    EXPECT_EQ(cyclic_pane_offset(window, 1), 0u);
    // Offsets wrap over the three panes: 2 - 4 is -2, which is 1 modulo 3.
    EXPECT_EQ(cyclic_pane_offset(window, -4), 1u);
    // Where several panes touch an edge, the earlier one wins: 0 and 2 both reach the top, and 0
    // is returned. The words come without braces and in lower case.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"top", 0u}, {"bottom", 1u}, {"left", 0u}, {"right", 2u},
        {"top-left", 0u}, {"top-right", 2u}, {"bottom-left", 1u}, {"bottom-right", 2u},
        {"Top", std::nullopt}, {"{top}", std::nullopt},
    };
    for (const auto& [word, want] : cases) EXPECT_EQ(pane_description(window, word), want) << word;

    // The result is the pane's index, 4, not its position 0 in the list.
    Window single = make_window(1, std::nullopt, {{4, 1}}, 4);
    EXPECT_EQ(pane_description(single, "top-left"), 4u);
    // No pane exists, so active_pane refers to nothing, and both lookups must report that instead
    // of reading the empty list.
    Window empty = make_window(1, std::nullopt, {});
    EXPECT_EQ(pane_description(empty, "top"), std::nullopt);
    EXPECT_EQ(cyclic_pane_offset(empty, 1), std::nullopt);
}

TEST_F(TargetFindResolution, PaneLookupErrors) {
    // The lookup stays inside window 0 of "work", so an id that exists in window 5 is still not
    // found.
    auto by_id = resolve_pane_in_window(store, "x", name_of("work"), 0, "%104");
    ASSERT_FALSE(by_id);
    EXPECT_EQ(by_id.error().message(), "invalid target '%104': can't find pane: %104");
    auto no_window = resolve_pane_in_window(store, "x", name_of("work"), 3, "0");
    ASSERT_FALSE(no_window);
    EXPECT_EQ(no_window.error().message(), "invalid target 'work:3': can't find window: work:3");
    // "!" means the last active pane, and window 0 has none recorded until last_pane is set below.
    EXPECT_EQ(resolve("work:0.!", P), "error: invalid target '!': can't find pane: !");
    session("work").windows.at(0).last_pane = 1;
    EXPECT_EQ(resolve("work:0.!", P), "work:0.1");
    // Window 5 has two panes and pane 1 is active, so "+" wraps to 0. For "-4" below, 1 - 4 is -3,
    // which is 1 modulo 2.
    EXPECT_EQ(resolve("work:5.+", P), "work:5.0");
    EXPECT_EQ(resolve("work:5.-4", P), "work:5.1");
    EXPECT_EQ(resolve("work:0.{right-of}", P), "work:0.1");
    EXPECT_EQ(resolve("nope:0.1", P), "error: invalid target 'nope': can't find session: nope");
}

}  // namespace
}  // namespace zenk::core::target_find
