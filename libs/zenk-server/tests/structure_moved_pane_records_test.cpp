// A pane that moves to another session's runtime stores takes its exit
// record and its attached submitted line along with its terminal,
// transcript and output channel, whichever operation moves it.
#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"

namespace zenk::server {
namespace {

using proto::PaneTarget;
using proto::WindowTarget;
using testing::error_of;
using testing::name;

// Gives every pane an exit record and a submitted line marked with a number of its own, runs one
// operation that moves panes between sessions, and checks that the records lie under the same
// runtime session as the terminal. The numbers are kept by pane id, because the id survives a move
// while session and index change. build() must run first, since misfiled() looks up the number of
// each pane it meets. The table test does this for each row, with a strict check before the
// operation and one after it.
struct MovedPaneRecordsTest : testing::StructureFixture {
    // Each pane's exit code, as given.
    std::map<std::uint32_t, std::int32_t> codes;

    // a: windows 0 and 1 (two panes); b: window 0. Every pane has records.
    void build() {
        add_session("a");
        add_window("a", 1);
        split("a", 1);
        add_session("b");
        // Counts up across both sessions so that no two panes share a code: a:0 gets 1, the two
        // panes of a:1 get 2 and 3, and b:0 gets 4.
        std::int32_t code = 1;
        for (const char* s : {"a", "b"}) {
            for (const auto& [index, window] : session(s).windows) {
                for (const auto& pane : window.panes) {
                    give_exit_records(state.runtime_session_name_for_window(name(s), index), pane.id, code);
                    codes[pane.id.value] = code++;
                }
            }
        }
    }

    proto::Result<WindowTarget> link(std::string_view from, std::uint32_t s, std::string_view to, std::uint32_t t) {
        proto::LinkWindowRequest request;
        request.source = WindowTarget{name(from), s};
        request.target = WindowTarget{name(to), t};
        // The target session keeps its current window instead of selecting the linked one.
        request.detached = true;
        return state.link_window(request);
    }

    // The first pane shown anywhere whose records are not filed where its
    // terminal is, or an empty text. A resize drops the submitted lines of
    // the panes it reaches (their place on the screen is gone), so after a
    // resizing operation a line may be missing, but never filed elsewhere.
    std::string misfiled(bool lines_kept = true) {
        for (const auto& [session_name, value] : state.sessions.iter()) {
            for (const auto& [index, window] : value.windows) {
                auto runtime = state.runtime_session_name_for_window(session_name, index);
                for (const auto& pane : window.panes) {
                    const std::string where = "%" + std::to_string(pane.id.value) + " under " + runtime.str();
                    if (!state.pane_terminals.find(runtime, pane.id)) return "no terminal for " + where;
                    const auto* exit = filed_record(state.pane_exit_records, runtime, pane.id);
                    const auto* line = filed_record(state.attached_submitted_lines, runtime, pane.id);
                    // at() throws for a pane that build() did not register, so an operation may
                    // move panes but not bring in new ones.
                    const std::int32_t code = codes.at(pane.id.value);
                    // Code and time are both checked against the pane's number, so another pane's
                    // record filed here by mistake is caught: the pane with code 3 must show time
                    // 1003.
                    if (!exit || exit->exit_code != code || exit->time != 1000 + code) return "no exit record for " + where;
                    // A line that is present must always be the pane's own, such as "typed 3". A
                    // missing line counts as an error only when lines_kept is set.
                    if (line ? line->text != "typed " + std::to_string(code) : lines_kept) {
                        return "no submitted line for " + where;
                    }
                    // Records must be moved and not copied, so a second entry for the pane under
                    // any other session is an error even when the right one exists.
                    for (const auto& [other, lines] : state.attached_submitted_lines) {
                        if (other != runtime && lines.contains(pane.id)) return "submitted line left under " + other.str();
                    }
                    for (const auto& [other, records] : state.pane_exit_records) {
                        if (other != runtime && records.contains(pane.id)) return "exit record left under " + other.str();
                    }
                }
            }
        }
        return "";
    }
};

// A pane command's request from `source` to `target`.
template <typename Request>
Request records_request(PaneTarget source, PaneTarget target) {
    Request out;
    out.source = source;
    out.target = target;
    return out;
}

// operation returns "ok" or the error's text. resizes tells whether submitted lines may be missing
// afterwards; it defaults to true, and the two rows that only remove a place of a linked window
// turn it off.
struct MoveCase {
    const char* what;
    std::string (*operation)(MovedPaneRecordsTest&);
    bool resizes = true;
};

PaneTarget records_pane(const char* session, std::uint32_t w, std::uint32_t p) {
    return PaneTarget{name(session), w, p};
}
WindowTarget records_window(const char* session, std::uint32_t w) { return WindowTarget{name(session), w}; }

// What kill-session does with the state lock held.
std::string kill_whole_session(MovedPaneRecordsTest& t, const char* text) {
    // Owner and transfer target are worked out from the session's entry, so both are read before
    // remove_session takes it away. The terminals are then handled last, with the two saved
    // answers.
    auto owner = t.state.sessions.runtime_owner(name(text));
    auto transfer = t.state.sessions.runtime_owner_transfer_target(name(text));
    if (auto gone = t.state.sessions.remove_session(name(text)); !gone) return error_of(gone);
    return error_of(t.state.remove_session_terminals(name(text), owner, transfer));
}

const MoveCase kMoveCases[] = {
    {"joining a pane into another session",
     [](MovedPaneRecordsTest& t) {
         // Takes the second pane of a:1, so the source window lives on with its first pane.
         return error_of(t.state.join_pane(
             records_request<proto::JoinPaneRequest>(records_pane("a", 1, 1), records_pane("b", 0, 0))));
     }},
    {"breaking a pane into another session",
     [](MovedPaneRecordsTest& t) {
         proto::BreakPaneRequest request;
         request.source = records_pane("a", 1, 1);
         request.target = records_window("b", 5);
         return error_of(t.state.break_pane(request));
     }},
    {"swapping panes between sessions",
     [](MovedPaneRecordsTest& t) {
         // Both panes change stores at once: code 2 goes to b while code 4 goes to a.
         return error_of(t.state.swap_pane(
             records_request<proto::SwapPaneRequest>(records_pane("a", 1, 0), records_pane("b", 0, 0))));
     }},
    {"moving a window to another session",
     [](MovedPaneRecordsTest& t) {
         return error_of(t.state.move_window(proto::MoveWindowRequest{
             records_window("a", 1), proto::MoveWindowTarget{records_window("b", 4)}, false, false, false}));
     }},
    {"swapping windows between sessions",
     [](MovedPaneRecordsTest& t) {
         // The windows differ in size, so two panes go one way and one comes back.
         return error_of(t.state.swap_window(records_window("a", 1), records_window("b", 0), false));
     }},
    {"removing the session that ran a linked window's panes",
     [](MovedPaneRecordsTest& t) {
         // The panes of b:3 are filed under a at this point, so removing a must hand them and
         // their records over instead of ending them.
         if (auto linked = t.link("a", 1, "b", 3); !linked) return error_of(linked);
         return kill_whole_session(t, "a");
     },
     false},
    {"unlinking the place a window was linked from",
     [](MovedPaneRecordsTest& t) {
         // Session a survives with window 0, and b:3 is the only place left for the panes. The
         // check takes whichever runtime session the state names for b:3 and asks only that
         // terminal and records agree on it.
         if (auto linked = t.link("a", 1, "b", 3); !linked) return error_of(linked);
         return error_of(t.state.unlink_window(records_window("a", 1), false));
     },
     false},
};

TEST_F(MovedPaneRecordsTest, RecordsFollowTheirPanes) {
    for (const MoveCase& c : kMoveCases) {
        SCOPED_TRACE(c.what);
        holder.emplace();
        // Numbers from the previous row's panes must not stand in for panes of the new state.
        codes.clear();
        build();
        // Shows that everything, lines included, is in order beforehand, so a later mismatch comes
        // from the operation.
        ASSERT_EQ(misfiled(), "");

        ASSERT_EQ(c.operation(*this), "ok");

        EXPECT_EQ(misfiled(!c.resizes), "") << picture();
    }
}

}  // namespace
}  // namespace zenk::server
