// Every restructuring whose pane terminals cannot be resized leaves the
// whole state (sessions, runtime stores, pseudo-terminal and screen sizes,
// link groups, marks) as it was; when the undo's own resize fails too, the
// error names both failures.
#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"
#include "state/pane_spawning.hpp"

namespace zenk::server {
namespace {

using proto::PaneTarget;
using proto::WindowTarget;
using testing::name;

// Builds one fixed layout of two sessions, against which a table of operations is run three ways:
// with one injected resize failure, with two, and with none. The first run compares picture()
// before and after, the second checks the combined error text, and the third proves that the
// operations work and change the picture when nothing fails.
struct RollbackTest : testing::StructureFixture {
    // a: windows 0, 1 (two panes) and 3; b: windows 0 and 1.
    void build() {
        add_session("a");
        add_window("a", 1);
        split("a", 1);
        // Index 2 is left free so that renumbering has a gap to close; without one it would change
        // nothing and the run without a fault would fail.
        add_window("a", 3);
        add_session("b");
        add_window("b", 1);
        // Many cases move, swap, rotate or resize this window, so its mark has to come back along
        // with it.
        state.mark_auto_named_window(name("a"), 1);
        // Records of dead panes move with their panes, and back.
        std::int32_t code = 1;
        // Every pane gets a different code, counting up from 1, so records that end up with the
        // wrong pane after an undo can be told apart.
        for (const char* s : {"a", "b"}) {
            for (const auto& [index, window] : session(s).windows) {
                for (const auto& pane : window.panes) {
                    give_exit_records(state.runtime_session_name_for_window(name(s), index), pane.id, code++);
                }
            }
        }
        // Settles the terminal sizes before a test takes its picture. It also runs before any
        // failure is injected, so it cannot use one up.
        for (const char* s : {"a", "b"}) ASSERT_TRUE(state.resize_terminals(name(s)));
    }
};

using Operation = std::string (*)(ServerState&);

// The operations return results of different types; turning them into text lets all of them share
// the one Operation signature and be compared with an expected message.
template <typename T>
std::string outcome(const proto::Result<T>& result) {
    return result ? std::string("ok") : result.error().message();
}

using testing::pane_at;
using testing::window_at;

// Only kill varies here. The first flag stays false because it asks for renumbering, which has its
// own case without a source.
proto::MoveWindowRequest move_to(WindowTarget from, WindowTarget to, bool kill = false) {
    return proto::MoveWindowRequest{from, proto::MoveWindowTarget{to}, false, kill, false};
}

// A pane command's request from `source`, to `target` when one is given.
template <typename Request, typename... Target>
Request request(PaneTarget source, Target... target) {
    // With no target the fold below expands to nothing and out.target keeps its default, as when a
    // pane is broken out without a named place.
    Request out;
    out.source = source;
    ((out.target = target), ...);
    return out;
}

// A failed undo names every session it tried to restore, so operations between two sessions expect
// both names even though only b's resize fails.
constexpr const char* kOneSession = "server error: failed to roll back session a after ";
constexpr const char* kBothSessions = "server error: failed to roll back sessions a and b after ";

struct Case {
    const char* what;
    // Where an operation spans both sessions this is b, the target's session; otherwise it is a.
    const char* failing_session;  // whose resize fails
    // A plain function pointer is enough because the lambdas capture nothing; they get the state
    // as an argument, since it is built anew for each case.
    Operation operation;
    // The message of a failed undo begins with this.
    const char* rollback_prefix;
};

const Case kCases[] = {
    {"a session change", "a",
     [](ServerState& s) {
         // The change itself reports success, so the only error can come from the terminal resize
         // that follows it.
         return outcome(s.mutate_session_and_resize_terminals(name("a"), [](core::Session& value) {
             value.resize_terminal(100, 40);
             return proto::Result<void>{};
         }));
     },
     kOneSession},
    {"renumbering", "a",
     [](ServerState& s) {
         return outcome(s.move_window(proto::MoveWindowRequest{std::nullopt, proto::MoveWindowTarget{name("a")}, true,
                                                               false, false}));
     },
     kOneSession},
    {"moving within a session", "a",
     [](ServerState& s) { return outcome(s.move_window(move_to(window_at("a", 1), window_at("a", 5)))); }, kOneSession},
    {"moving onto a window with -k", "a",
     [](ServerState& s) { return outcome(s.move_window(move_to(window_at("a", 1), window_at("a", 0), true))); },
     kOneSession},
    {"moving to another session", "b",
     [](ServerState& s) { return outcome(s.move_window(move_to(window_at("a", 1), window_at("b", 4)))); },
     kBothSessions},
    {"moving onto another session's window with -k", "b",
     [](ServerState& s) { return outcome(s.move_window(move_to(window_at("a", 1), window_at("b", 1), true))); },
     kBothSessions},
    {"swapping within a session", "a",
     [](ServerState& s) { return outcome(s.swap_window(window_at("a", 0), window_at("a", 1), false)); }, kOneSession},
    {"swapping between sessions", "b",
     [](ServerState& s) { return outcome(s.swap_window(window_at("a", 1), window_at("b", 0), false)); }, kBothSessions},
    {"rotating", "a",
     [](ServerState& s) {
         return outcome(s.rotate_window(window_at("a", 1), proto::RotateWindowDirection::Up, false));
     },
     kOneSession},
    {"resizing a window", "a",
     [](ServerState& s) {
         return outcome(s.resize_window(proto::ResizeWindowRequest{window_at("a", 1), 50, 10, std::nullopt}));
     },
     kOneSession},
    {"breaking a pane out", "a",
     [](ServerState& s) { return outcome(s.break_pane(request<proto::BreakPaneRequest>(pane_at("a", 1, 1)))); },
     kOneSession},
    {"breaking a pane into another session", "b",
     [](ServerState& s) {
         return outcome(s.break_pane(request<proto::BreakPaneRequest>(pane_at("a", 1, 1), window_at("b", 7))));
     },
     kBothSessions},
    {"joining a pane", "a",
     [](ServerState& s) {
         // Takes the second of the window's two panes, so the source window keeps one pane and
         // survives the join.
         return outcome(s.join_pane(request<proto::JoinPaneRequest>(pane_at("a", 1, 1), pane_at("a", 0, 0))));
     },
     kOneSession},
    {"joining a pane into another session", "b",
     [](ServerState& s) {
         return outcome(s.join_pane(request<proto::JoinPaneRequest>(pane_at("a", 1, 1), pane_at("b", 0, 0))));
     },
     kBothSessions},
    {"killing a pane", "a", [](ServerState& s) { return outcome(s.kill_pane_with_options(pane_at("a", 1, 1), false)); },
     kOneSession},
    {"swapping panes", "a",
     [](ServerState& s) {
         return outcome(s.swap_pane(request<proto::SwapPaneRequest>(pane_at("a", 1, 0), pane_at("a", 0, 0))));
     },
     kOneSession},
    {"swapping panes between sessions", "b",
     [](ServerState& s) {
         return outcome(s.swap_pane(request<proto::SwapPaneRequest>(pane_at("a", 1, 0), pane_at("b", 0, 0))));
     },
     kBothSessions},
};

// Leaves out the leading "server error: ", which the tests put in front together with the session
// name.
const std::string kInjected = "failed to resize pane terminal for ";

TEST_F(RollbackTest, AFailedResizeLeavesTheWholeStateAsItWas) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        holder.emplace();
        build();
        const std::string before = picture();
        // Set after build() and the picture, so the operation's own resize meets the failure. With
        // a count of 1 the undo's resize goes through, which is what lets the old state return.
        state.injected_resize_failures = ServerState::ResizeFailureInjection{name(c.failing_session), 1};

        // EXPECT instead of ASSERT lets the remaining cases run after a mismatch, and the trace
        // above says which case it was.
        EXPECT_EQ(c.operation(state),
                  "server error: " + kInjected + c.failing_session + ": injected failure");

        EXPECT_EQ(picture(), before);
    }
}

TEST_F(RollbackTest, AFailedUndoNamesBothFailures) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        holder.emplace();
        build();
        // A count of 2 fails the operation's resize and then the undo's. The picture is not
        // compared here, as a failed undo does not promise the old state.
        state.injected_resize_failures = ServerState::ResizeFailureInjection{name(c.failing_session), 2};

        std::string error = c.operation(state);

        const std::string failure = "server error: " + kInjected + c.failing_session + ": injected failure";
        // The same failure text appears twice, first for the operation and then for the undo. For
        // a it reads: failed to roll back session a after, the resize error, a colon, and the
        // resize error again.
        EXPECT_EQ(error, c.rollback_prefix + failure + ": " + failure);
    }
}

// Guards the other two tests: a case that was refused for some other reason, or that changed
// nothing, would make an unchanged picture after a failure prove nothing.
TEST_F(RollbackTest, TheSameOperationsSucceedWithoutAFault) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        holder.emplace();
        build();
        const std::string before = picture();
        EXPECT_EQ(c.operation(state), "ok");
        EXPECT_NE(picture(), before);
    }
}

}  // namespace
}  // namespace zenk::server
