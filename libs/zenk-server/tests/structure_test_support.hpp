// A server state with real pane programs (each pane a `sleep` on its own
// pseudo-terminal, with a transcript and an output channel filed under its
// runtime session), and a printable picture of everything the structure
// operations may change, so a test can compare the state before and after.
#pragma once

#include <sys/ioctl.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "pane_terminals/profile_test_support.hpp"
#include "session_names.hpp"
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "panes/pane_terminal_reaper.hpp"
#include "panes/process_environment.hpp"
#include "zenk/proto/request_records_session.hpp"

namespace zenk::server::testing {

using namespace std::chrono_literals;

using session_names::name;

// Success turns into the fixed text "ok", so one string comparison can cover both the outcome and
// the exact message of a failure.
inline std::string error_of(const proto::Result<void>& result) {
    return result ? std::string("ok") : result.error().message();
}

template <typename T>
std::string error_of(const proto::Result<T>& result) {
    return result ? std::string("ok") : result.error().message();
}

inline proto::WindowTarget window_at(std::string_view session, std::uint32_t index) {
    return proto::WindowTarget{name(session), index};
}
inline proto::PaneTarget pane_at(std::string_view session, std::uint32_t window_index, std::uint32_t index) {
    return proto::PaneTarget{name(session), window_index, index};
}

// Member order matters here: `reaper` is built from the executor of `runtime`, and the state is
// built after both. `state` is bound to the object inside `holder`; a test that wants a fresh
// start calls `holder.emplace()`, which builds the new state in the same storage, so `state` then
// names the new one.
struct StructureFixture : ::testing::Test {
    TempDir dir;
    boost::asio::io_context runtime;
    std::shared_ptr<PaneTerminalReaper> reaper = PaneTerminalReaper::create(runtime.get_executor(), {100ms, 100ms});
    std::optional<ServerState> holder{std::in_place};
    ServerState& state = *holder;

    // The state is destroyed first, so its terminals are let go before the reaper is drained;
    // `state` must not be used after the reset. The loop runs for at most 10 seconds, and returns
    // sooner once it has no work left. The completion handler ignores the exception pointer, so
    // `drained` only tells that the drain ended in time.
    ~StructureFixture() override {
        holder.reset();
        bool drained = false;
        boost::asio::co_spawn(runtime, reaper->drain(), [&](std::exception_ptr) { drained = true; });
        runtime.run_for(10s);
        EXPECT_TRUE(drained);
    }

    // The result of the lookup is dereferenced unchecked, so the session must exist; tests create
    // it with add_session or add_group_member first.
    core::Session& session(std::string_view text) { return *state.sessions.session_mut(name(text)); }

    // Links window `from`:`s` into session `to` at `t`, as link-window does.
    void link_window_at(std::string_view from, std::uint32_t s, std::string_view to, std::uint32_t t,
                        bool detached = false) {
        proto::LinkWindowRequest request;
        request.source = window_at(from, s);
        request.target = window_at(to, t);
        request.detached = detached;
        // A failed ASSERT_TRUE returns from this helper only. The calling test records the failure
        // and carries on with its next line.
        auto linked = state.link_window(request);
        ASSERT_TRUE(linked) << linked.error();
    }

    // Files a running program, a transcript and an output channel for a pane
    // under `runtime_session`.
    void give_runtime(const proto::SessionName& runtime_session, proto::PaneId pane, TerminalSize size) {
        // `exec` has the shell replaced by `sleep` instead of waiting on it as a child. The
        // program ends by itself after 60 seconds, which bounds how long a test can count on the
        // pane running.
        TerminalProfile profile{dir.path, "/bin/sh", current_process_environment()};
        auto terminal = open_pane_terminal(size, profile, "sh",
                                           proto::ProcessCommand{proto::ProcessCommand::Shell{"exec sleep 60"}}, reaper);
        ASSERT_TRUE(terminal) << terminal.error().message();
        // The first pane filed for a session opens the session's entry in the terminal store;
        // later panes are added to that entry. The terminal is moved in just one of the two
        // branches and is spent afterwards.
        if (state.pane_terminals.contains_session(runtime_session)) {
            ASSERT_TRUE(state.pane_terminals.insert_pane(runtime_session, pane, 0, 0, std::move(*terminal)));
        } else {
            ASSERT_TRUE(state.pane_terminals.insert_session(runtime_session, pane, std::move(*terminal)));
        }
        // The transcript gets the same columns and rows as the terminal, so the `pty` and `screen`
        // sizes in picture() agree until an operation resizes one of them.
        state.pane_transcripts[runtime_session].insert_or_assign(
            pane, make_shared_pane_transcript(2000, size.cols, size.rows));
        state.pane_outputs[runtime_session].insert_or_assign(pane, pane_output_channel());
        state.pane_output_generations[runtime_session].insert_or_assign(pane, 1);
        // Lifecycles are looked up by pane id alone, unlike the stores above, which are filed by
        // session first. That is why the spawn record is given no session name here.
        state.record_pane_lifecycle_spawn(PaneLifecycleSpawn{{}, {}, {}, PaneRunning{1}, 0, 0, pane, size.cols,
                                                             size.rows});
    }

    // The exit record and the submitted line a dead pane keeps, filed
    // under `runtime_session` as if its program had ended.
    void give_exit_records(const proto::SessionName& runtime_session, proto::PaneId pane, std::int32_t code) {
        // Every value is derived from `code`, so records of different panes can be told apart
        // after a move. With code 3, picture() prints `exit=3@1003` and `line=typed 3@3`. The line
        // number is unsigned, so a negative code would wrap to a huge value.
        state.pane_exit_records[runtime_session].insert_or_assign(pane, PaneExitMetadata{code, std::nullopt, 1000 + code});
        state.attached_submitted_lines[runtime_session].insert_or_assign(
            pane, AttachedSubmittedLine{"typed " + std::to_string(code), std::uint64_t(code)});
    }

    // Looks with `find` on both levels, because `operator[]` would create an empty session entry
    // just by looking and so change the state under test. Null means that either the session or
    // the pane has no record.
    template <typename T>
    static const T* filed_record(const PerSessionPaneMap<T>& store, const proto::SessionName& runtime_session,
                                 proto::PaneId pane) {
        auto entry = store.find(runtime_session);
        if (entry == store.end()) return nullptr;
        auto it = entry->second.find(pane);
        return it == entry->second.end() ? nullptr : &it->second;
    }

    // A session with one window at 0 whose pane runs.
    void add_session(std::string_view text, TerminalSize size = {80, 24}) {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name(text), size, 0));
        const auto& created = session(text);
        // The program starts at the size the layout gave the pane. A pane width of 0 means there
        // is no such size to use, and the size asked for the session is taken instead.
        give_runtime(name(text), *created.active_pane_id(), created.window().panes[0].width == 0
                                                                 ? size
                                                                 : TerminalSize{created.window().panes[0].width,
                                                                                created.window().panes[0].height});
    }

    // A member of `target`'s group; it shares the owner's runtime.
    void add_group_member(std::string_view text, std::string_view target) {
        // give_runtime is left out on purpose: the panes already run under the owner's name, and
        // calling it would start a second program for each of them.
        ASSERT_TRUE(state.sessions.create_grouped_session_with_base_index(name(text), {80, 24}, 0, name(target)));
    }

    // A new window at `index` (or the lowest free one) whose pane runs.
    std::uint32_t add_window(std::string_view text, std::optional<std::uint32_t> index = std::nullopt) {
        // The id is taken from the session store and not from the one session, since lifecycles
        // are keyed by pane id alone and two sessions must not end up with the same id.
        auto pane = state.sessions.take_pane_id();
        core::Session& s = session(text);
        TerminalSize size{s.window().width, s.window().height};
        std::uint32_t at = 0;
        if (index) {
            // EXPECT is used because this function returns a value, and a failing ASSERT needs a
            // function returning void. After a failure the code still goes on with the requested
            // index.
            EXPECT_TRUE(s.insert_window_with_initial_pane_with_id(*index, size, pane));
            at = *index;
        } else {
            // The search starts at 0, which makes it the lowest free index; the first part of the
            // returned pair is the index that was chosen.
            at = s.create_window_at_or_above_with_pane_id(size, 0, pane).value().first;
        }
        // The runtime name is looked up only now that the window exists at `at`. For a group
        // member it can be another session's name, and the pane has to be filed there to be found
        // again.
        give_runtime(state.runtime_session_name_for_window(name(text), at), pane, size);
        return at;
    }

    // Splits the active pane of window `w`; the new pane runs.
    void split(std::string_view text, std::uint32_t w) {
        auto pane = state.sessions.take_pane_id();
        core::Session& s = session(text);
        // This is the pane's index within the window, not its id; the split below takes the index
        // for the old pane and the id for the new one.
        std::uint32_t active = s.window_at(w)->active_pane;
        ASSERT_TRUE(s.split_pane_in_window_with_id_and_direction_before(w, active, pane,
                                                                        core::Orientation::LeftRight, false));
        // The size is a fixed 40x24, whatever the layout gave the new pane, so its `pty` size may
        // differ from its pane line in picture(). Other places showing a linked window are not
        // updated here; a test does that with synchronize_linked_window_from_slot.
        give_runtime(state.runtime_session_name_for_window(name(text), w), pane, {40, 24});
    }

    // Ids come in the order the window stores its panes. The window must exist, since the pointer
    // from `window_at` is not checked.
    std::vector<proto::PaneId> panes_of(std::string_view text, std::uint32_t w) {
        std::vector<proto::PaneId> ids;
        for (const auto& pane : session(text).window_at(w)->panes) ids.push_back(pane.id);
        return ids;
    }

    // The pseudo-terminal size of a pane filed under `runtime_session`.
    std::string pty_size(const proto::SessionName& runtime_session, proto::PaneId pane) {
        const PaneTerminal* terminal = state.pane_terminals.find(runtime_session, pane);
        if (!terminal) return "none";
        winsize ws{};
        // Asks the kernel for the size the terminal really has, rather than a size the state
        // remembers. Columns come first, as in "80x24".
        if (::ioctl(terminal->master().fd(), TIOCGWINSZ, &ws) != 0) return "unreadable";
        return std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row);
    }

    // Everything the structure operations touch, as text.
    std::string picture() {
        std::ostringstream out;
        // Ordered sets merge the sources and fix the printing order, so two pictures of an equal
        // state are equal strings.
        std::set<std::string> names;
        std::set<std::uint32_t> pane_ids;
        for (const auto& [n, s] : state.sessions.iter()) {
            names.insert(n.str());
            for (const auto& [i, w] : s.windows) {
                for (const auto& p : w.panes) pane_ids.insert(p.id.value);
            }
        }
        // Names and pane ids are also gathered from the transcripts, so what is left behind under
        // a removed session still shows up in the picture.
        for (const auto& [n, m] : state.pane_transcripts) {
            names.insert(n.str());
            for (const auto& [p, t] : m) pane_ids.insert(p.value);
        }
        for (const auto& [p, r] : state.pane_lifecycles) pane_ids.insert(p.value);
        for (const auto& n : names) {
            // Null for a name known only from the transcripts. The session lines are then skipped,
            // while the runtime lines below are still printed.
            const core::Session* s = state.sessions.session(name(n));
            if (s) {
                out << "session " << n << " id=" << s->id.value << " group=" << s->group.value_or("-")
                    << " active=" << s->active_window << " last=" << (s->last_window ? std::to_string(*s->last_window) : "-")
                    << " next_pane=" << s->next_pane_id << "\n";
                for (const auto& [i, w] : s->windows) {
                    out << "  window " << i << " @" << w.id.value << " " << w.name.value_or("-") << " auto="
                        << w.automatic_name << " " << w.width << "x" << w.height << " zoom=" << w.zoomed
                        << " active=" << w.active_pane << " last="
                        << (w.last_pane ? std::to_string(*w.last_pane) : "-") << " layout=" << w.layout_dump()
                        << " alerts=" << int(s->winlink_alert_flags(i)) << "\n";
                    for (const auto& p : w.panes) {
                        out << "    pane " << p.index << " %" << p.id.value << " " << p.x << "," << p.y << " "
                            << p.width << "x" << p.height << "\n";
                    }
                }
            }
            // Each pane id is tried under each name, not just under the session that shows it. A
            // pane filed under two sessions, or moved to another one, therefore changes the text.
            for (std::uint32_t id : pane_ids) {
                proto::PaneId pane{id};
                const PaneTerminal* terminal = state.pane_terminals.find(name(n), pane);
                // The stores as filed, not as a session's windows lead to them.
                const PaneTranscriptHandle* transcript = nullptr;
                if (auto filed = state.pane_transcripts.find(name(n)); filed != state.pane_transcripts.end()) {
                    if (auto it = filed->second.find(pane); it != filed->second.end()) transcript = &it->second;
                }
                bool output = state.pane_outputs.contains(name(n)) && state.pane_outputs.at(name(n)).contains(pane);
                const PaneExitMetadata* exit = filed_record(state.pane_exit_records, name(n), pane);
                const AttachedSubmittedLine* line = filed_record(state.attached_submitted_lines, name(n), pane);
                if (!terminal && !transcript && !output && !exit && !line) continue;
                // The pid tells a pane that kept its program from one whose program was started
                // anew; 0 stands for no terminal.
                out << "  runtime %" << id << " pid=" << (terminal ? terminal->pid() : 0)
                    << " pty=" << pty_size(name(n), pane) << " output=" << output
                    << " generation=" << state.pane_output_generation(name(n), pane);
                if (transcript) {
                    (*transcript)->with([&](PaneTranscript& t) {
                        // The screen size of the transcript is printed beside the `pty` size, so a
                        // resize that reached only one of them is visible.
                        out << " screen=" << t.terminal.screen().screen_size_x() << "x" << t.terminal.screen().screen_size_y();
                        return 0;
                    });
                }
                // An exit record without a code prints as -1.
                if (exit) out << " exit=" << exit->exit_code.value_or(-1) << "@" << exit->time;
                if (line) out << " line=" << line->text << "@" << line->absolute_line;
                out << "\n";
            }
        }
        for (std::uint32_t id : pane_ids) {
            if (auto it = state.pane_lifecycles.find(proto::PaneId{id}); it != state.pane_lifecycles.end()) {
                out << "lifecycle %" << id << " " << it->second.cols << "x" << it->second.rows << "\n";
            }
        }
        std::vector<std::string> marks;
        for (const auto& slot : state.auto_named_windows) {
            marks.push_back(slot.session.str() + ":" + std::to_string(slot.window_index));
        }
        // Sorting makes the text independent of the container's own order. It is a plain text
        // sort, so "a:10" comes before "a:2"; only a repeatable order is needed.
        std::sort(marks.begin(), marks.end());
        for (const auto& mark : marks) out << "auto-named " << mark << "\n";
        std::map<std::uint64_t, std::string> groups;
        for (const auto& [id, group] : state.window_link_groups) {
            std::string text = "runtime=" + group.runtime_session.str();
            // Slots are printed in the order the group holds them, so a mere reordering counts as
            // a change; the map sorts the groups themselves by id.
            for (const auto& slot : group.slots) text += " " + slot.session.str() + ":" + std::to_string(slot.window_index);
            groups[id] = text;
        }
        for (const auto& [id, text] : groups) out << "link group " << id << " " << text << "\n";
        std::vector<std::string> slots;
        // The way back from slot to group is printed apart from the groups, so a slot missing from
        // one side, or pointing at another group, shows as a difference.
        for (const auto& [slot, id] : state.window_link_group_by_slot) {
            slots.push_back(slot.session.str() + ":" + std::to_string(slot.window_index) + "->" + std::to_string(id));
        }
        std::sort(slots.begin(), slots.end());
        for (const auto& slot : slots) out << "link slot " << slot << "\n";
        // Copied into an ordered map so that the session groups print sorted by name.
        std::map<std::string, proto::SessionName> owners(state.sessions.groups().begin(), state.sessions.groups().end());
        for (const auto& [group, owner] : owners) out << "session group " << group << " owner=" << owner.str() << "\n";
        out << "marked=" << (state.marked_pane ? std::to_string(state.marked_pane->value) : "-") << "\n";
        return out.str();
    }
};

}  // namespace zenk::server::testing
