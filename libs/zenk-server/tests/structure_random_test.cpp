// Random sequences of structure operations, session kills and pane kills
// over sessions with linked windows and a session group; after every step
// linked windows and group members agree and every pane runs where its
// window's runtime session says.
#include <random>

#include <gtest/gtest.h>

#include "structure_test_support.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"
#include "state/pane_spawning.hpp"

namespace zenk::server {
namespace {

using proto::WindowTarget;
using testing::name;

// A random walk over four sessions that share linked windows and a session group. Each step draws
// targets from the live state, runs one operation and returns a log line; violation() then
// inspects the whole state. Steps that end a session build it again before returning, because the
// drawing helpers need each name to exist and to have a window. An operation that is refused is
// only logged, since a refusal too must leave the state consistent.
struct RandomStructureTest : testing::StructureFixture, ::testing::WithParamInterface<std::uint32_t> {
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() already works
    // in this initializer. The seed fixes the engine's output, but how uniform_int_distribution
    // maps that output differs between standard libraries, so a failing run repeats exactly only
    // with the same library.
    std::mt19937 random{GetParam()};
    // g0 and g1 form the session group and the s names stay outside it. The rebuilding code tests
    // for these literal names, so a new group member needs changes there too.
    const std::vector<std::string> names{"s0", "s1", "g0", "g1"};

    // Yields 0 to n - 1, so below(4) gives 0, 1, 2 or 3. n must not be zero: n - 1 would wrap to
    // the largest 32-bit value, and callers would index far out of range.
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); }

    // Picks the session first and then one of its windows, so a window in a session with few
    // windows is drawn more often. The window map must not be empty. Indexes can have gaps, which
    // is why the iterator is advanced by a count instead of drawing an index.
    WindowTarget any_window() {
        const auto& session_name = names[below(names.size())];
        const auto& windows = session(session_name).windows;
        auto it = windows.begin();
        std::advance(it, below(windows.size()));
        return WindowTarget{name(session_name), it->first};
    }

    // The index from 0 to 5 is drawn without looking at the session, so the place may be free or
    // taken and operations meet both situations.
    WindowTarget any_place() { return WindowTarget{name(names[below(names.size())]), below(6)}; }

    bool grouped(const proto::SessionName& session) { return state.sessions.session_group_name(session).has_value(); }

    // Looks in the store itself: the runtime session need not show the
    // pane's window (a link group keeps its runtime session after that
    // session's own place has gone).
    template <typename Map>
    static bool filed(const Map& store, const proto::SessionName& runtime, proto::PaneId pane) {
        // A runtime session without an entry counts as not holding the pane; find keeps the check
        // from adding one.
        auto entry = store.find(runtime);
        return entry != store.end() && entry->second.contains(pane);
    }

    // The first broken rule, or nothing.
    std::string violation() {
        // The two link tables must mirror each other. This pass goes from slot to group and
        // catches slots left behind after their group went or dropped them; the next pass goes
        // from group to slot.
        for (const auto& [slot, id] : state.window_link_group_by_slot) {
            auto group = state.window_link_groups.find(id);
            if (group == state.window_link_groups.end()) return "slot names a missing group";
            const auto& slots = group->second.slots;
            if (std::find(slots.begin(), slots.end(), slot) == slots.end()) return "group does not list its slot";
        }
        for (const auto& [id, group] : state.window_link_groups) {
            // A window shown in one place is not linked, so whatever takes a group from two slots
            // to one must dissolve the group and clear the last slot's mapping as well.
            if (group.slots.size() < 2) return "group with fewer than two slots";
            const core::Window* first = nullptr;
            for (const WindowSlot& slot : group.slots) {
                auto found = state.window_link_group_by_slot.find(slot);
                if (found == state.window_link_group_by_slot.end() || found->second != id) return "slot not mapped";
                const core::Session* s = state.sessions.session(slot.session);
                const core::Window* w = s ? s->window_at(slot.window_index) : nullptr;
                if (!w) return "slot without a window: " + slot.session.str() + ":" + std::to_string(slot.window_index);
                if (first && !(*first == *w)) return "linked copies differ at " + slot.session.str();
                // Moves on to the latest window, so each copy is compared with the one before it.
                // With slots A, B and C the checks are A with B, then B with C, which together
                // make all three equal.
                first = w;
            }
        }
        // Compares the whole window maps with the owner's, so members must agree on indexes as
        // well as on window contents. The owner may be listed among the members and then equals
        // itself.
        for (const auto& [group, owner] : state.sessions.groups()) {
            const core::Session* template_session = state.sessions.session(owner);
            for (const auto& member : state.sessions.sessions_in_group(group)) {
                if (template_session->windows != state.sessions.session(member)->windows) {
                    return "group member differs: " + member.str();
                }
            }
        }
        for (const auto& [session_name, s] : state.sessions.iter()) {
            for (const auto& [index, window] : s.windows) {
                // The runtime session can differ from the one being walked, as for a linked or
                // grouped window, so the name is asked for per window. Each pane must then have a
                // terminal, a transcript and an output under that one name; a move that carries
                // over only some of the three is caught here.
                auto runtime = state.runtime_session_name_for_window(session_name, index);
                for (const auto& pane : window.panes) {
                    if (!state.pane_terminals.find(runtime, pane.id) || !filed(state.pane_transcripts, runtime, pane.id) ||
                        !filed(state.pane_outputs, runtime, pane.id)) {
                        return "pane %" + std::to_string(pane.id.value) + " of " + session_name.str() + ":" +
                               std::to_string(index) + " not running under " + runtime.str();
                    }
                }
            }
        }
        return "";
    }

    // What kill-session does with the state lock held; the session comes
    // back at once, fresh, so that every name stays a target.
    std::string kill_and_recreate_session() {
        const std::string text = names[below(names.size())];
        const auto doomed = name(text);
        // Both answers depend on the session still being known, so they are taken before
        // remove_session. remove_session_terminals needs them afterwards to settle what happens to
        // the panes' runtime.
        auto owner = state.sessions.runtime_owner(doomed);
        auto transfer = state.sessions.runtime_owner_transfer_target(doomed);
        // A refused removal returns before options, environment, hooks or terminals are touched,
        // so the session stays whole and needs no rebuilding.
        if (auto gone = state.sessions.remove_session(doomed); !gone) return "kill-session " + text + ": " + outcome(gone);
        state.options.remove_session(doomed);
        state.environment.remove_session(doomed);
        state.hooks.remove_session(doomed);
        std::string result =
            "kill-session " + text + ": " + outcome(state.remove_session_terminals(doomed, owner, transfer));
        // A killed group member rejoins through the survivor, so the group lasts through the walk
        // and takes its windows from there. Only when the other one is missing too does it start
        // as a plain session.
        if (text == "g0" || text == "g1") {
            const std::string other = text == "g0" ? "g1" : "g0";
            if (state.sessions.session(name(other))) {
                add_group_member(text, other);
                return result;
            }
        }
        add_session(text);
        add_window(text, 1);
        return result;
    }

    // kill-pane, the same as a pane whose program ended: the last pane of
    // a window takes it from every place it is linked to, and sessions
    // left without windows go. Gone sessions come back fresh.
    std::string kill_pane() {
        auto window = any_window();
        const auto& panes = session(window.session_name.str()).window_at(window.window_index)->panes;
        // The pane's index is copied into the target here, because the kill may destroy the list
        // that panes refers to.
        const proto::PaneTarget target{window.session_name, window.window_index,
                                       panes[below(panes.size())].index};
        // One kill in four spares the target and ends the other panes of its window instead.
        const bool others = below(4) == 0;
        std::string result = "kill-pane " + place(window) + "." + std::to_string(target.pane_index) +
                             (others ? " -a" : "") + ": " + outcome(state.kill_pane_with_options(target, others));
        // One kill can end several sessions, so all names are checked. The order matters when g0
        // and g1 are both gone: g0 finds no partner and is made fresh, then g1 finds g0 and joins
        // it, which restores the group.
        for (const std::string& text : names) {
            if (state.sessions.session(name(text))) continue;
            const std::string other = text == "g0" ? "g1" : "g0";
            if ((text == "g0" || text == "g1") && state.sessions.session(name(other))) {
                add_group_member(text, other);
            } else {
                add_session(text);
                add_window(text, 1);
            }
            result += " (" + text + " anew)";
        }
        return result;
    }

    std::string step() {
        // Each value from 0 to 9 has its own branch, with 9 falling to default, so every kind of
        // step has a chance of one in ten.
        switch (below(10)) {
        case 7: return kill_and_recreate_session();
        case 8: return kill_pane();
        case 0: {
            proto::LinkWindowRequest request;
            request.source = any_window();
            request.target = any_place();
            request.kill_destination = below(2) == 0;
            request.detached = below(2) == 0;
            // -a / -b: the windows from the place up to the first gap move up.
            const std::uint32_t where = below(4);
            // Values 2 and 3 set neither flag, so half of the links aim at the exact place and the
            // two shifting forms are never asked for together.
            request.after = where == 0;
            request.before = where == 1;
            return "link " + place(request.source) + " -> " + place(request.target) +
                   (request.after ? " -a" : "") + (request.before ? " -b" : "") +
                   (request.kill_destination ? " -k" : "") + ": " + outcome(state.link_window(request));
        }
        case 1: {
            auto window = any_window();
            return "unlink " + place(window) + ": " + outcome(state.unlink_window(window, below(2) == 0));
        }
        case 2: {
            auto window = any_window();
            return "kill " + place(window) + ": " + outcome(state.kill_window(window, false));
        }
        case 3: return "rename " + outcome(state.rename_window(any_window(), "w" + std::to_string(below(100))));
        case 4: {
            auto session_name = name(names[below(names.size())]);
            // Without a source window and with the first flag set, the request concerns the whole
            // session and closes the gaps between its indexes.
            return "renumber " + session_name.str() + ": " + outcome(state.move_window(proto::MoveWindowRequest{
                                     std::nullopt, proto::MoveWindowTarget{session_name}, true, false, false}));
        }
        case 5: {
            auto source = any_window();
            auto target = any_window();
            // Windows of other sessions trade their panes' runtime, which
            // a window shown in more places than one cannot follow.
            if (source.session_name != target.session_name &&
                (state.window_link_count(source.session_name, source.window_index) > 1 ||
                 state.window_link_count(target.session_name, target.window_index) > 1)) {
                // A skipped swap still uses up one of the steps and is followed by the same check.
                return "skip";
            }
            return "swap " + place(source) + " " + place(target) + ": " +
                   outcome(state.swap_window(source, target, below(2) == 0));
        }
        case 6: {
            auto source = any_window();
            auto target = any_place();
            // Replaces the session that any_place() drew, keeping the move inside the source's
            // session; only the drawn index is used.
            target.session_name = source.session_name;
            return "move " + place(source) + " -> " + place(target) + ": " + outcome(state.move_window(proto::MoveWindowRequest{
                                 source, proto::MoveWindowTarget{target}, false, false, below(2) == 0}));
        }
        default: {
            auto window = any_window();
            auto session_name = window.session_name;
            // Windows grow to three panes before they are rotated: one with two panes gets a
            // third, one with three is rotated. The limit keeps repeated splits from running out
            // of rows.
            if (session(session_name.str()).window_at(window.window_index)->panes.size() < 3) {
                auto pane = state.sessions.take_pane_id();
                auto& value = session(session_name.str());
                std::uint32_t active = value.window_at(window.window_index)->active_pane;
                // Changes only this session's copy of the window. The lines below must therefore
                // start the pane under the window's runtime session, then copy the window to its
                // linked slots and finally to the session group; leaving one out would make
                // violation() report a pane that is not running or copies that differ.
                if (!value.split_pane_in_window_with_id_and_direction_before(window.window_index, active, pane,
                                                                             core::Orientation::TopBottom, false)) {
                    return "split refused";
                }
                give_runtime(state.runtime_session_name_for_window(session_name, window.window_index), pane, {80, 12});
                if (auto synced = state.synchronize_linked_window_from_slot(session_name, window.window_index); !synced) {
                    return "split sync " + synced.error().message();
                }
                return "split " + outcome(state.synchronize_session_group_from(session_name));
            }
            return "rotate " + outcome(state.rotate_window(window, proto::RotateWindowDirection::Down, false));
        }
        }
    }

    static std::string place(const WindowTarget& target) {
        return target.session_name.str() + ":" + std::to_string(target.window_index);
    }

    template <typename T>
    static std::string outcome(const proto::Result<T>& result) {
        return result ? std::string("ok") : result.error().message();
    }
};

TEST_P(RandomStructureTest, LinksAndGroupsStayInStep) {
    for (const char* s : {"s0", "s1", "g0"}) {
        add_session(s);
        add_window(s, 1);
    }
    add_group_member("g1", "g0");
    // Checks the starting layout first, so a later failure can be blamed on a step.
    ASSERT_EQ(violation(), "");
    std::vector<std::string> log;
    for (int i = 0; i < 150; ++i) {
        log.push_back(step());
        std::string broken = violation();
        if (!broken.empty()) {
            std::string trail;
            for (const auto& line : log) trail += line + "\n";
            // FAIL leaves the test at the first broken rule, so the last line of the trail is the
            // step that broke it. Steps count from 0: a failure after step 12 comes with 13 log
            // lines.
            FAIL() << broken << " after step " << i << ":\n" << trail << picture();
        }
    }
}

// Each seed becomes a test of its own with a fresh fixture, so one failing sequence can be run
// alone and does not hide the others.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomStructureTest, ::testing::Values(20261214u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 31u, 34u));

}  // namespace
}  // namespace zenk::server
