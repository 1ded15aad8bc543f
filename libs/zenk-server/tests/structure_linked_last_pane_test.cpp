// The last pane of a window linked into other places goes (killed, or its
// program ended): the window goes from every place, as kill-window takes
// it, and a session left without windows goes too; no place keeps a window
// whose pane runs nothing.
#include <signal.h>

#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "state/pane_spawning.hpp"

namespace zenk::server {
namespace {

using proto::PaneTarget;
using proto::WindowTarget;
using testing::name;

// Links one window into several places, kills a pane through one of them, and compares the report
// and what is left with what is expected. The helpers read the state's stores directly: sessions
// for what is shown, pane_terminals, pane_transcripts and pane_lifecycles for what is filed. A
// linked window's panes may be filed under another session than the one showing them, so a place
// is first turned into its runtime session and only then used as a key. The table test runs its
// rows through these helpers, and the later tests cover windows that survive the kill and kills
// that are refused.
struct LinkedLastPaneTest : testing::StructureFixture {
    // These cases link without selecting the linked window.
    void link(std::string_view from, std::uint32_t s, std::string_view to, std::uint32_t t) {
        link_window_at(from, s, to, t, true);
    }

    // The window indexes of every session, e.g. "a:0,1 b:0".
    std::string layout_of_sessions() {
        // Sorting by session name keeps the text independent of the order in which iter() yields
        // the sessions.
        std::map<std::string, std::string> listed;
        for (const auto& [session_name, value] : state.sessions.iter()) {
            std::string indexes;
            for (const auto& [index, window] : value.windows) {
                indexes += (indexes.empty() ? "" : ",") + std::to_string(index);
            }
            // A session without windows is still listed, as "a:" with nothing after the colon, so
            // one that wrongly stays behind shows up in the comparison.
            listed[session_name.str()] = indexes;
        }
        std::string text;
        for (const auto& [session_name, indexes] : listed) text += (text.empty() ? "" : " ") + session_name + ":" + indexes;
        return text;
    }

    // Every pane shown anywhere runs under its place's runtime session.
    bool every_shown_pane_runs() {
        for (const auto& [session_name, value] : state.sessions.iter()) {
            for (const auto& [index, window] : value.windows) {
                auto runtime = state.runtime_session_name_for_window(session_name, index);
                for (const auto& pane : window.panes) {
                    const PaneTerminal* terminal = state.pane_terminals.find(runtime, pane.id);
                    // Signal 0 delivers nothing and only asks whether the process exists, so a
                    // terminal still on file whose process is gone fails here.
                    if (!terminal || terminal->terminating() || ::kill(terminal->pid(), 0) != 0) return false;
                }
            }
        }
        return true;
    }

    // No store still files the pane under any session.
    bool pane_gone_everywhere(proto::PaneId pane) {
        // The keys of pane_transcripts serve as the runtime sessions under which the terminal is
        // looked up too.
        for (const auto& [runtime, panes] : state.pane_transcripts) {
            if (panes.contains(pane) || state.pane_terminals.find(runtime, pane)) return false;
        }
        // Lifecycles are keyed by the pane id alone, so one lookup covers all sessions.
        return !state.pane_lifecycles.contains(pane);
    }
};

// One layout, the pane to kill in it, and the expected outcome. The target's own session and
// window are reported by flags, not in the two lists. A window that goes because its whole session
// goes is not listed either: when b vanishes, "b" is in other_sessions_removed and its window is
// in neither list.
struct LastPaneCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture and reach the state
    // only through the fixture they are given.
    void (*build)(LinkedLastPaneTest&);
    PaneTarget doomed;
    const char* sessions_after;
    bool target_session_removed;
    std::vector<std::string> other_sessions_removed;
    std::vector<std::string> other_windows_removed;  // "session:index"
};

PaneTarget pane_at(const char* session, std::uint32_t w, std::uint32_t p) { return PaneTarget{name(session), w, p}; }

const LastPaneCase kLastPaneCases[] = {
    {"the session's only window, linked into another session",
     [](LinkedLastPaneTest& t) {
         // a:0 and b:1 show one window. Killing its pane empties a, which goes, while b keeps its
         // own window 0.
         t.add_session("a");
         t.add_session("b");
         t.link("a", 0, "b", 1);
     },
     pane_at("a", 0, 0), "b:0", true, {}, {"b:1"}},
    {"one of the session's windows, linked into another session",
     [](LinkedLastPaneTest& t) {
         t.add_session("a");
         t.add_window("a", 1);
         t.add_session("b");
         t.link("a", 1, "b", 3);
     },
     pane_at("a", 1, 0), "a:0 b:0", false, {}, {"b:3"}},
    {"the pane killed through the place it was linked to",
     [](LinkedLastPaneTest& t) {
         // The same layout as the row above, entered from the other side: the pane is killed
         // through b:3 although it is filed under a, so a:1 is now the window reported as the
         // other one.
         t.add_session("a");
         t.add_window("a", 1);
         t.add_session("b");
         t.link("a", 1, "b", 3);
     },
     pane_at("b", 3, 0), "a:0 b:0", false, {}, {"a:1"}},
    {"the other session's only window",
     [](LinkedLastPaneTest& t) {
         t.add_session("a");
         t.add_window("a", 1);
         t.add_session("b");
         t.link("a", 1, "b", 1);
         // With b:0 gone, the link at b:1 is all that b has, so losing it must take the session as
         // well. ASSERT_TRUE returns from the enclosing function, here the lambda, which must
         // therefore return void.
         ASSERT_TRUE(t.state.kill_window(WindowTarget{name("b"), 0}, false));
     },
     pane_at("a", 1, 0), "a:0", false, {"b"}, {}},
    {"the window shown twice in its session",
     [](LinkedLastPaneTest& t) {
         // Both places lie in a, so a ends up empty and goes. Session b only has to stay
         // untouched.
         t.add_session("a");
         t.add_session("b");
         t.link("a", 0, "a", 1);
     },
     pane_at("a", 1, 0), "b:0", true, {}, {}},
    {"a window of a session group linked out",
     [](LinkedLastPaneTest& t) {
         // Both group members show the window, so the kill through g1 empties g0 too: g1 is the
         // target's session and g0 the other one removed.
         t.add_session("g0");
         t.add_group_member("g1", "g0");
         t.add_session("s");
         t.link("g0", 0, "s", 2);
     },
     pane_at("g1", 0, 0), "s:0", true, {"g0"}, {"s:2"}},
};

TEST_F(LinkedLastPaneTest, TheWindowGoesFromEveryPlace) {
    for (const LastPaneCase& c : kLastPaneCases) {
        SCOPED_TRACE(c.what);
        // The rows reuse the same session names, so each needs a state of its own.
        holder.emplace();
        c.build(*this);
        // The id has to be read before the kill, since the place is gone afterwards. Each row
        // dooms pane 0, hence the first entry.
        const proto::PaneId pane = panes_of(c.doomed.session_name.str(), c.doomed.window_index)[0];

        auto killed = state.kill_pane_with_options(c.doomed, false);
        ASSERT_TRUE(killed) << killed.error();

        EXPECT_EQ(layout_of_sessions(), c.sessions_after);
        EXPECT_TRUE(killed->window_removed);
        EXPECT_EQ(killed->session_removed, c.target_session_removed);
        // The pane was shown in two or more places but is reported once.
        EXPECT_EQ(killed->killed_pane_ids, std::vector<proto::PaneId>{pane});
        std::vector<std::string> sessions_removed;
        for (const auto& gone : killed->other_removed_sessions) sessions_removed.push_back(gone.session_name.str());
        EXPECT_EQ(sessions_removed, c.other_sessions_removed);
        std::vector<std::string> windows_removed;
        for (const auto& gone : killed->other_removed_windows) {
            windows_removed.push_back(gone.session_name.str() + ":" + std::to_string(gone.window_index));
        }
        EXPECT_EQ(windows_removed, c.other_windows_removed);
        EXPECT_TRUE(pane_gone_everywhere(pane));
        // Each row links a single window, so with it gone neither a link group nor a slot pointing
        // to one may remain.
        EXPECT_TRUE(state.window_link_groups.empty());
        EXPECT_TRUE(state.window_link_group_by_slot.empty());
        EXPECT_TRUE(every_shown_pane_runs()) << picture();
    }
}

// A pane that is not the last: every place shows the window without it.
TEST_F(LinkedLastPaneTest, KillingOneOfSeveralPanesChangesEveryPlace) {
    add_session("a");
    add_window("a", 1);
    add_session("b");
    link("a", 1, "b", 3);
    split("a", 1);
    // The split was made at a:1 only. This carries the second pane to b:3, so the kill through b:3
    // starts from two panes.
    ASSERT_TRUE(state.synchronize_linked_window_from_slot(name("a"), 1));
    const proto::PaneId kept = panes_of("a", 1)[1];

    auto killed = state.kill_pane_with_options(pane_at("b", 3, 0), false);
    ASSERT_TRUE(killed) << killed.error();

    EXPECT_EQ(panes_of("a", 1), std::vector<proto::PaneId>{kept});
    EXPECT_EQ(*session("a").window_at(1), *session("b").window_at(3));
    EXPECT_EQ(state.window_link_count(name("b"), 3), 2u);
    EXPECT_TRUE(every_shown_pane_runs());
}

// The window is shown at two indexes of the pane's session: both show the
// kill before the session's terminals are resized, and a failed resize
// puts everything back where it was filed.
TEST_F(LinkedLastPaneTest, KillingAPaneOfAWindowShownTwiceInItsSession) {
    for (bool resize_fails : {false, true}) {
        SCOPED_TRACE(resize_fails ? "resize fails" : "resize succeeds");
        holder.emplace();
        add_session("a");
        add_window("a", 1);
        add_session("b");
        link("a", 1, "b", 2);
        // Linking from the linked place gives three places, a:1, b:2 and b:4, with the panes still
        // filed under a. The kill therefore goes through a session that does not own the
        // terminals.
        link("b", 2, "b", 4);
        split("b", 2);
        ASSERT_TRUE(state.synchronize_linked_window_from_slot(name("b"), 2));
        ASSERT_EQ(state.runtime_session_name_for_window(name("b"), 4), name("a"));
        // The sizes a rollback's resize puts back.
        ASSERT_TRUE(state.resize_terminals(name("b")));
        const std::string before = picture();
        // Set after the setup's own resize, so that the failure meets the one made by the kill.
        if (resize_fails) state.injected_resize_failures = ServerState::ResizeFailureInjection{name("b"), 1};

        auto killed = state.kill_pane_with_options(pane_at("b", 4, 0), false);

        if (resize_fails) {
            ASSERT_FALSE(killed);
            EXPECT_EQ(picture(), before);
            continue;
        }
        ASSERT_TRUE(killed) << killed.error();
        EXPECT_EQ(panes_of("b", 2).size(), 1u);
        EXPECT_EQ(*session("b").window_at(2), *session("b").window_at(4));
        EXPECT_EQ(*session("a").window_at(1), *session("b").window_at(4));
        EXPECT_TRUE(every_shown_pane_runs()) << picture();
    }
}

// Nothing changes when a place's pane terminal is missing.
TEST_F(LinkedLastPaneTest, AMissingPaneTerminalRefusesTheKillBeforeAnythingGoes) {
    add_session("a");
    add_session("b");
    link("a", 0, "b", 1);
    const proto::PaneId pane = panes_of("a", 0)[0];
    // The terminal is kept in a local so that it can be put back at the end. The pane itself stays
    // listed in a:0 and b:1.
    auto terminal = state.pane_terminals.remove_pane(name("a"), pane);
    ASSERT_TRUE(terminal);
    const std::string before = picture();

    auto killed = state.kill_pane_with_options(pane_at("a", 0, 0), false);

    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().message(),
              "server error: missing pane terminal for pane id " + std::to_string(pane.value) + " in session a");
    EXPECT_EQ(picture(), before);
    ASSERT_TRUE(state.pane_terminals.insert_pane(name("a"), pane, 0, 0, std::move(*terminal)));
}

}  // namespace
}  // namespace zenk::server
