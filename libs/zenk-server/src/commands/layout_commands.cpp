// select-layout (named, custom string, old layout, spread), next-layout,
// previous-layout and resize-pane: the geometry of one window's panes
// changes through one session mutation, which resizes the pane terminals
// and puts the session back when a step fails.
#include <functional>

#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "attach/mouse_drags.hpp"
#include "state/pane_by_id.hpp"
#include "hooks/hook_runtime.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::LayoutName;
using proto::Response;
using proto::Result;
using proto::SelectLayoutTarget;
using proto::SessionName;
using proto::WindowTarget;
using road::error_response;

namespace {

// A main-pane size option as cells: an optional "+" and decimal digits up to
// 65535; anything else (a percentage among them) counts as unset.
std::optional<std::uint16_t> layout_main_pane_cells(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // Only one sign is dropped: "+80" gives 80, while "++80" fails at the second sign.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Catches both an empty value and a lone "+", which would otherwise come out as 0.
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        // One bad character rejects the whole text: "50%" reads 5, then 50, and is given up at the
        // percent sign, not taken as 50 cells.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after every digit, so the value is at most 65535 before the next step and 65535
        // * 10 + 9 = 655359 after it, far inside 32 bits. "65536" goes from 6553 to 65536 and is
        // refused here, which also keeps the narrowing below lossless.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Each side is optional by itself: a window may have a usable width and no usable height. Empty
// means that the option was unset or could not be read as cells.
struct LayoutMainPaneSize {
    std::optional<std::uint16_t> width;
    std::optional<std::uint16_t> height;
};

// Resolves both options for the given window, so the caller must hold the state lock and know the
// window index already.
LayoutMainPaneSize layout_main_pane_size_for_window(const core::options::OptionStore& options,
                                                    const SessionName& session, std::uint32_t window) {
    return LayoutMainPaneSize{
        layout_main_pane_cells(options.resolve_for_window(session, window, proto::OptionName::MainPaneWidth)),
        layout_main_pane_cells(options.resolve_for_window(session, window, proto::OptionName::MainPaneHeight))};
}

// The result refers into the target, so it is valid only as long as the target is neither moved
// nor destroyed.
const SessionName& layout_target_session(const SelectLayoutTarget& target) {
    if (const auto* window = std::get_if<WindowTarget>(&target.value)) return window->session_name;
    return std::get<SessionName>(target.value);
}

// The window a target addresses in `session` now: a session target means
// its current window.
std::uint32_t layout_target_window(const core::Session& session, const SelectLayoutTarget& target) {
    // A window target is returned as given, without checking that the window exists; a session
    // target depends on the session's state at the time of the call.
    if (const auto* window = std::get_if<WindowTarget>(&target.value)) return window->window_index;
    return session.active_window;
}

// The layout name the window records after a change.
Result<LayoutName> recorded_layout_name(const core::Session& session, std::uint32_t window) {
    // Meant for use after a successful change to the same window. A missing window is therefore a
    // broken invariant and throws, instead of becoming an error response.
    const core::Window* changed = session.window_at(window);
    if (!changed) throw BrokenInvariant("selected layout window exists");
    return changed->layout_name;
}

// What a select-layout form does to the window (the old layout saved first
// where the form saves it).
using LayoutChange = std::function<Result<LayoutName>(core::Session&, std::uint32_t, const LayoutMainPaneSize&)>;

// The window whose layout changed, for the event: a session target names its
// current window at this later moment; none when the session is gone.
asio::awaitable<std::optional<WindowTarget>> layout_change_target_from_select_target(const ServerContext& handler,
                                                                                     const SelectLayoutTarget& target) {
    // A window target needs no lock, since it already names its window.
    if (const auto* window = std::get_if<WindowTarget>(&target.value)) co_return *window;
    const SessionName& name = std::get<SessionName>(target.value);
    // The lock is taken a second time because the change has already released it. The current
    // window may have moved on in between, for example from window 2 to window 3, and the event
    // then names window 3.
    co_return co_await road::under_state_lock(handler, [&](ServerState& state) -> std::optional<WindowTarget> {
        const core::Session* session = state.sessions.session(name);
        if (!session) return std::nullopt;
        return WindowTarget{name, session->active_window};
    });
}

// Shared by the four select-layout forms. The caller supplies the change as a function; this
// supplies the lock, the optional main-pane size, the event, the redraw and the answer. The target
// is owned by the frame because it is used again after the lock is released.
template <typename Answer>
asio::awaitable<Response> run_select_layout_form(const ServerContext& handler, SelectLayoutTarget target,
                                                 bool with_main_size, LayoutChange change, HookRuntime hooks) {
    const SessionName session = layout_target_session(target);
    auto changed = co_await road::under_state_lock(handler, [&](ServerState& state) -> Result<LayoutName> {
        LayoutMainPaneSize size;
        if (with_main_size) {
            // A missing session is no error at this point: the size stays empty and the mutation
            // below has to deal with the name.
            if (const core::Session* found = state.sessions.session(session)) {
                size = layout_main_pane_size_for_window(state.options, session, layout_target_window(*found, target));
            }
        }
        // The window is looked up inside the mutation, from the session being changed, in the same
        // lock hold that read the sizes. Both therefore speak of the same current window.
        return state.mutate_session_and_resize_terminals(
            session, [&](core::Session& value) { return change(value, layout_target_window(value, target), size); });
    });
    if (!changed) co_return error_response(changed.error());
    // Without a window to name, when the session has gone since, the event is left out, but the
    // refresh and the successful answer still follow because the change was made.
    if (auto window = co_await layout_change_target_from_select_target(handler, target)) {
        core::LifecycleEvent event = core::lifecycle::WindowLayoutChanged{*window};
        co_await emit(handler, std::move(event), hooks);
    }
    co_await refresh_attached_session(handler, session);
    co_return Response::from(Answer{*changed});
}

// The cycling counterpart of run_select_layout_form. Its target always names a window, so the
// event uses that target directly and needs no second lookup under the lock.
template <typename Answer>
asio::awaitable<Response> run_layout_cycle(const ServerContext& handler, WindowTarget target, bool forward,
                                           HookRuntime hooks) {
    auto chosen = co_await road::under_state_lock(handler, [&](ServerState& state) -> Result<LayoutName> {
        // Read before the mutation but in the same lock hold, so the options cannot change between
        // reading them and laying out the panes.
        const LayoutMainPaneSize size =
            layout_main_pane_size_for_window(state.options, target.session_name, target.window_index);
        return state.mutate_session_and_resize_terminals(
            target.session_name, [&](core::Session& value) -> Result<LayoutName> {
                // Saved before the cycle moves on; saving afterwards would record the new layout
                // as the old one. A failed save ends the mutation before any new layout is chosen.
                if (auto saved = value.save_old_layout_in_window(target.window_index); !saved) {
                    return std::unexpected(saved.error());
                }
                return forward ? value.next_layout_in_window_with_main_pane_size(target.window_index, size.width,
                                                                                 size.height)
                               : value.previous_layout_in_window_with_main_pane_size(target.window_index, size.width,
                                                                                     size.height);
            });
    });
    // A failed cycle returns here, so neither the event nor the redraw happens for it.
    if (!chosen) co_return error_response(chosen.error());
    core::LifecycleEvent event = core::lifecycle::WindowLayoutChanged{target};
    co_await emit(handler, std::move(event), hooks);
    co_await refresh_attached_session(handler, target.session_name);
    co_return Response::from(Answer{*chosen});
}

}  // namespace

asio::awaitable<HandleOutcome> commands::select_layout(const ServerContext& server, proto::SelectLayoutRequest request,
                                                       const RequestOrigin& origin) {
    // Copied out so that the change holds the name itself and does not depend on the request.
    const LayoutName name = request.layout;
    LayoutChange change = [name](core::Session& session, std::uint32_t window,
                                 const LayoutMainPaneSize& size) -> Result<LayoutName> {
        // The save has to come first, because the old layout is whatever the window shows at this
        // moment and select_old_layout goes back to it.
        if (auto saved = session.save_old_layout_in_window(window); !saved) return std::unexpected(saved.error());
        if (auto selected = session.select_layout_in_window_with_main_pane_size(window, name, size.width, size.height);
            !selected) {
            return std::unexpected(selected.error());
        }
        // Answers with the name that was asked for, where the other three forms read back what the
        // window recorded.
        return name;
    };
    // The only form that passes true: a named layout is given the main-pane width and height from
    // the options.
    auto response = co_await run_select_layout_form<proto::SelectLayoutResponse>(server, std::move(request.target),
                                                                                 true, std::move(change), origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::select_custom_layout(const ServerContext& server,
                                                              proto::SelectCustomLayoutRequest request,
                                                              const RequestOrigin& origin) {
    std::string text = std::move(request.layout);
    // The text is captured by value, so the change owns its copy. The main-pane size is ignored,
    // in line with the false passed below, which keeps the options from being read.
    LayoutChange change = [text](core::Session& session, std::uint32_t window,
                                 const LayoutMainPaneSize&) -> Result<LayoutName> {
        if (auto saved = session.save_old_layout_in_window(window); !saved) return std::unexpected(saved.error());
        if (auto selected = session.select_custom_layout_in_window(window, text); !selected) {
            return std::unexpected(selected.error());
        }
        // The request carries only a layout string, so the name for the answer has to come from
        // the window.
        return recorded_layout_name(session, window);
    };
    auto response = co_await run_select_layout_form<proto::SelectLayoutResponse>(
        server, std::move(request.target), false, std::move(change), origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::select_old_layout(const ServerContext& server, SelectLayoutTarget target,
                                                           const RequestOrigin& origin) {
    // The one form that does not save first: a save here would replace the very layout that is
    // about to be put back.
    LayoutChange change = [](core::Session& session, std::uint32_t window,
                             const LayoutMainPaneSize&) -> Result<LayoutName> {
        if (auto reapplied = session.reapply_old_layout_in_window(window); !reapplied) {
            return std::unexpected(reapplied.error());
        }
        return recorded_layout_name(session, window);
    };
    auto response = co_await run_select_layout_form<proto::SelectLayoutResponse>(server, std::move(target), false,
                                                                                 std::move(change), origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::spread_layout(const ServerContext& server, proto::SpreadLayoutRequest request,
                                                       const RequestOrigin& origin) {
    // Saves like a layout selection does, so a spread can be undone with select_old_layout. The
    // name reported is the one the window holds afterwards.
    LayoutChange change = [](core::Session& session, std::uint32_t window,
                             const LayoutMainPaneSize&) -> Result<LayoutName> {
        if (auto saved = session.save_old_layout_in_window(window); !saved) return std::unexpected(saved.error());
        if (auto spread = session.spread_layout_in_window(window); !spread) return std::unexpected(spread.error());
        return recorded_layout_name(session, window);
    };
    auto response = co_await run_select_layout_form<proto::SelectLayoutResponse>(
        server, std::move(request.target), false, std::move(change), origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::next_layout(const ServerContext& server, proto::NextLayoutRequest request,
                                                     const RequestOrigin& origin) {
    // Differs from previous_layout only in the direction flag and the answer type; the saving,
    // event and redraw are those of run_layout_cycle.
    auto response =
        co_await run_layout_cycle<proto::NextLayoutResponse>(server, std::move(request.target), true, origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::previous_layout(const ServerContext& server,
                                                         proto::PreviousLayoutRequest request,
                                                         const RequestOrigin& origin) {
    auto response = co_await run_layout_cycle<proto::PreviousLayoutResponse>(server, std::move(request.target), false,
                                                                             origin.hooks);
    co_return response;
}

namespace {

// Must be called with the state lock held. Both resize requests use it, one with a target given
// directly and one with a target resolved just before.
Result<proto::ResizePaneResponse> resize_pane_under_lock(ServerState& state, const proto::PaneTarget& target,
                                                         const proto::ResizePaneAdjustment& adjustment) {
    return state.mutate_session_and_resize_terminals(
        target.session_name, [&](core::Session& session) -> Result<proto::ResizePaneResponse> {
            if (auto resized = session.resize_pane_in_window(target.window_index, target.pane_index, adjustment);
                !resized) {
                return std::unexpected(resized.error());
            }
            // Echoes the target and the adjustment as requested, not the size the pane ended up
            // with. resize_pane_follow_up reads both from this answer.
            return proto::ResizePaneResponse{target, adjustment};
        });
}

// Runs after the lock is released. It takes the answer by value and moves it into the response
// only at the end, since the event and the redraw still need its target.
asio::awaitable<Response> resize_pane_follow_up(const ServerContext& handler, proto::ResizePaneResponse answer,
                                                HookRuntime hooks) {
    // Nothing changed yet for a drag: the border moves as the pointer does.
    const auto kind = answer.adjustment.kind();
    // A no-op is skipped as well as a drag, so neither raises a layout event nor redraws the
    // clients; both are still answered as successes.
    if (kind != proto::ResizePaneAdjustment::Kind::NoOp && kind != proto::ResizePaneAdjustment::Kind::Mouse) {
        core::LifecycleEvent event =
            core::lifecycle::WindowLayoutChanged{WindowTarget{answer.target.session_name, answer.target.window_index}};
        co_await emit(handler, std::move(event), hooks);
        co_await refresh_attached_session(handler, answer.target.session_name);
    }
    co_return Response::from(std::move(answer));
}

}  // namespace

asio::awaitable<HandleOutcome> commands::resize_pane(const ServerContext& server, proto::ResizePaneRequest request,
                                                     const RequestOrigin& origin) {
    // The resize comes first for every kind, so a target that the session rejects is reported
    // before a drag is set up.
    auto resized = co_await road::under_state_lock(
        server, [&](ServerState& state) { return resize_pane_under_lock(state, request.target, request.adjustment); });
    if (!resized) co_return error_response(resized.error());
    if (request.adjustment.kind() == proto::ResizePaneAdjustment::Kind::Mouse) {
        // Done outside the state lock and tied to the client that sent the request. If the border
        // cannot be held, the error replaces the resize answer and the follow-up does not run.
        auto held = co_await mouse_drags::hold_drag_on_border(server, origin.client_id, request.target, origin.hooks);
        if (!held) co_return error_response(held.error());
    }
    auto response = co_await resize_pane_follow_up(server, std::move(*resized), origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::pane_resize_ref(const ServerContext& server, proto::PaneResizeRequest request,
                                                         const RequestOrigin& origin) {
    auto resized =
        co_await road::under_state_lock(server, [&](ServerState& state) -> Result<proto::ResizePaneResponse> {
            // The reference is resolved in the same lock hold as the resize, so the pane cannot
            // move to another window or index in between. The answer carries the resolved target,
            // which the event and the redraw then use.
            auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
            if (!target) return std::unexpected(target.error());
            return resize_pane_under_lock(state, *target, request.adjustment);
        });
    if (!resized) co_return error_response(resized.error());
    auto response = co_await resize_pane_follow_up(server, std::move(*resized), origin.hooks);
    co_return response;
}

}  // namespace zenk::server
