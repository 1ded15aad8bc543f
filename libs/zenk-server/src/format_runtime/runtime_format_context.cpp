// Building runtime format contexts, the lookup order of a variable name, and
// the expansion entry point.
#include "format_runtime/runtime_format_context.hpp"

#include <ranges>

#include "format_runtime/content_search.hpp"
#include "format_runtime/variables.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/time.hpp"
#include "state/server_state.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

using proto::SessionName;

namespace {

// A requester without counts and a session missing from them both read as 0, so callers need not
// tell the two apart.
std::uint64_t requester_attached(const FormatRequester& requester, const SessionName& session) {
    if (!requester.attached) return 0;
    auto it = requester.attached->find(session);
    return it == requester.attached->end() ? 0 : it->second;
}

// Must run after the base is complete: the builders assign a whole new base from the session,
// which would discard named values added earlier.
void add_requester_values(RuntimeFormatContext& context, const FormatRequester& requester) {
    for (const auto& [name, value] : requester.client_values) context.base.add_named_value(name, value);
}

}  // namespace

namespace format_runtime::detail {

void add_pane_values(core::FormatContext& base, const core::Pane& pane, bool active) {
    base.pane_index = pane.index;
    base.pane_id = pane.id;
    base.pane_size = TerminalSize{pane.width, pane.height};
    base.pane_active = active;
}

// The context must already have its session, which is dereferenced here. A null pane is allowed
// and gives a context about the window alone. The window and pane are kept as pointers, so they
// must outlive the context.
void set_window_and_pane(RuntimeFormatContext& context, std::uint32_t index, const core::Window& window,
                         const core::Pane* pane) {
    const core::Session& session = *context.session;
    const bool last = session.last_window && *session.last_window == index;
    // with_window consumes the old base and returns the extended one, so the result has to be
    // assigned back before pane values are added to it.
    context.base = std::move(context.base).with_window(index, window, index == session.active_window, last);
    if (pane) add_pane_values(context.base, *pane, pane->index == window.active_pane);
    context.window_index = index;
    context.window = &window;
    context.pane = pane;
}

}  // namespace format_runtime::detail

namespace {

// The stores and the requester's settings; named values come last, once the
// base is built.
RuntimeFormatContext with_stores(const ServerState& state, const FormatRequester& requester) {
    RuntimeFormatContext context;
    context.state = &state;
    context.options = &state.options;
    // Leaving the pointer null is what enforces the read-only rule: the lookup by name and the
    // home fall-back both test it before they consult the environment.
    context.environment = requester.read_only ? nullptr : &state.environment;
    context.sessions = &state.sessions;
    context.buffers = &state.buffers;
    context.client_size = requester.client_size;
    context.hook_values = requester.hook_values;
    return context;
}

}  // namespace

RuntimeFormatContext RuntimeFormatContext::for_state(const ServerState& state, const FormatRequester& requester) {
    RuntimeFormatContext context = with_stores(state, requester);
    add_requester_values(context, requester);
    return context;
}

RuntimeFormatContext RuntimeFormatContext::for_session(const ServerState& state, const SessionName& session,
                                                       const FormatRequester& requester) {
    RuntimeFormatContext context = with_stores(state, requester);
    if (const core::Session* found = state.sessions.session(session)) {
        context.base = core::FormatContext::from_session(*found);
        context.base.session_attached = requester_attached(requester, session);
        context.session = found;
    }
    add_requester_values(context, requester);
    return context;
}

// Narrows step by step, from session to window to pane, and stops at the first part that is not
// found, leaving the later pointers null. The requester's values are added in all cases, even when
// the session is missing.
RuntimeFormatContext RuntimeFormatContext::for_target(const ServerState& state, const proto::Target& target,
                                                      const FormatRequester& requester) {
    RuntimeFormatContext context = with_stores(state, requester);
    const core::Session* session = state.sessions.session(target.session_name());
    if (session) {
        context.base = core::FormatContext::from_session(*session);
        context.base.session_attached = requester_attached(requester, session->name);
        context.session = session;
        // A session target matches neither alternative below and keeps the active window; window
        // and pane targets replace the index with their own.
        std::uint32_t index = session->active_window;
        if (const auto* window_target = std::get_if<proto::WindowTarget>(&target.value)) {
            index = window_target->window_index;
        } else if (const auto* pane_target = std::get_if<proto::PaneTarget>(&target.value)) {
            index = pane_target->window_index;
        }
        if (const core::Window* window = session->window_at(index)) {
            const core::Pane* pane = window->active();
            if (const auto* pane_target = std::get_if<proto::PaneTarget>(&target.value)) {
                // A pane target replaces the active pane even when the lookup finds nothing, so a
                // wrong pane index yields a context without a pane rather than one about another
                // pane.
                pane = window->pane(pane_target->pane_index);
            }
            format_runtime::detail::set_window_and_pane(context, index, *window, pane);
        }
    }
    add_requester_values(context, requester);
    return context;
}

// The count is read back through the base by name, as text, which lets loop items inherit it
// although the requester's table is not kept in the context.
std::uint64_t RuntimeFormatContext::session_attached_count() const {
    auto text = base.format_value_by_name("session_attached");
    if (!text) return 0;
    return text::parse_int<std::uint64_t>(*text).value_or(0);
}

std::optional<std::string> RuntimeFormatContext::pane_start_path() const {
    if (!state || !pane) return std::nullopt;
    auto it = state->pane_lifecycles.find(pane->id);
    if (it == state->pane_lifecycles.end() || !it->second.start_path) return std::nullopt;
    return text::decode_utf8_lossy(*it->second.start_path);
}

// The first source that has a value wins, and presence is what counts, not content: an empty text
// from an earlier source ends the search. Moving a step changes which value shadows which.
std::optional<std::string> RuntimeFormatContext::format_value_by_name(std::string_view name) const {
    if (auto value = format_runtime::detail::live_override(*this, name)) return value;
    if (auto value = base.format_value_by_name(name)) return value;
    // The span holds the latest value last, so it is walked backwards: with the pairs (x, 1) and
    // (x, 2), the name x gives 2.
    for (const auto& [key, value] : std::views::reverse(hook_values)) {
        if (key == name) return value;
    }
    if (auto value = format_runtime::detail::runtime_variable(*this, name)) return value;
    if (options) {
        std::optional<std::string> option;
        // The missing parts of the context choose the scope: no session asks globally, no window
        // index asks the session, no pane asks the window, and a full context asks the pane.
        if (!session) {
            option = options->resolve_name_for_format(nullptr, name);
        } else if (!window_index) {
            option = options->resolve_name_for_format(&session->name, name);
        } else if (!pane) {
            option = options->resolve_name_for_window_format(session->name, *window_index, name);
        } else {
            option = options->resolve_name_for_pane_format(session->name, *window_index, pane->index, name);
        }
        if (option) return option;
    }
    if (environment) {
        auto scope = session ? std::optional<SessionName>(session->name) : std::nullopt;
        if (auto value = environment->resolve(scope, name)) return value;
    }
    // An empty text tells the caller that the name is known but has no value here; no value at all
    // means that the name is unknown.
    if (core::formats::is_known_format_variable_name(name)) return std::string();
    return std::nullopt;
}

// The window name is the one variable handled here. The automatic name takes precedence, and when
// there is none the stored name comes from the base like the other values.
std::optional<std::string> RuntimeFormatContext::format_value(core::FormatVariable variable) const {
    if (variable == core::FormatVariable::WindowName) {
        if (auto name = automatic_window_name()) return name;
    }
    return base.format_value(variable);
}

std::optional<std::string> RuntimeFormatContext::automatic_window_name() const {
    if (!automatic_names || !state || !session || !window_index || !window) return std::nullopt;
    const bool tracked = format_runtime::detail::tracks_auto_named_window(*state, session->name, *window_index);
    // A window that is not tracked, has its automatic flag off and carries a stored name keeps
    // that name. Any one of tracking, the flag or a missing name lets the expansion go ahead.
    if (!tracked && !window->automatic_name && window->name) return std::nullopt;
    if (!options) return std::nullopt;
    auto format = options->resolve_for_window(session->name, *window_index, proto::OptionName::AutomaticRenameFormat);
    if (!format || format->empty()) return std::nullopt;
    // Inside the expansion `window_name` is the stored name (or the caller's
    // named value), and no loop item or name test computes another
    // automatic name, so the format cannot recurse into itself.
    RuntimeFormatContext inner = *this;
    // The flag is cleared on a copy, so this context goes on naming windows automatically. The
    // copy also carries the lookups pointer and therefore uses the same cache.
    inner.automatic_names = false;
    core::FormatExpandState expansion;
    std::string name = core::formats::format_expand1(expansion, *format, inner);
    if (name.empty()) return std::nullopt;
    return name;
}

// Kind 's' tests sessions, 'w' or no kind tests the windows of the context's session, and any
// other kind gives no answer, which differs from the answer false.
std::optional<bool> RuntimeFormatContext::format_name_exists(std::optional<char> kind, std::string_view name) const {
    if (kind == 's') {
        if (name.empty()) return false;
        // The text must first form a valid session name; one that does not make a SessionName
        // cannot name a session, and the answer is false.
        auto session_name = SessionName::make(name);
        return session_name && sessions && sessions->contains_session(*session_name);
    }
    if (kind && *kind != 'w') return std::nullopt;
    if (!session || !state) return false;
    auto windows = loop_items('W');
    if (!windows) return false;
    for (const auto& item : *windows) {
        // Compares the name a user would see: the automatic one if it applies, else the stored
        // one. Inside the expansion of an automatic name the items inherit the cleared flag, so
        // the stored names are compared.
        auto shown = item.automatic_window_name();
        if (!shown) shown = item.base.window_name;
        if (shown == name) return true;
    }
    return false;
}

// Carrying over automatic_names keeps the recursion guard in force for nested loops, and carrying
// over lookups lets the items share one cache. The item keeps a pointer to the session passed in,
// which must outlive it.
RuntimeFormatContext RuntimeFormatContext::item_for(const core::Session& item_session, std::uint64_t attached) const {
    RuntimeFormatContext item;
    item.state = state;
    item.options = options;
    item.environment = environment;
    item.sessions = sessions;
    item.buffers = buffers;
    item.hook_values = hook_values;
    item.automatic_names = automatic_names;
    item.lookups = lookups;
    item.base = core::FormatContext::from_session(item_session);
    item.base.session_attached = attached;
    item.session = &item_session;
    return item;
}

// Builds the contexts a loop body is expanded against. No value means that the loop cannot run in
// this context; an empty list means that it runs over nothing.
std::optional<std::vector<RuntimeFormatContext>> RuntimeFormatContext::loop_items(char letter) const {
    using format_runtime::detail::set_window_and_pane;
    const std::uint64_t attached = session_attached_count();
    std::vector<RuntimeFormatContext> items;
    switch (letter) {
        case 'S': {
            if (!state || !sessions) return std::nullopt;
            for (const auto& [name, each] : sessions->iter()) {
                const bool own = session && session->name == name;
                RuntimeFormatContext item = item_for(each, own ? attached : 0);
                const core::Window& current = each.window();
                // Each session is represented by its current window and that window's active pane,
                // so window and pane variables also have values inside a session loop.
                set_window_and_pane(item, each.active_window, current, current.active());
                items.push_back(std::move(item));
            }
            break;
        }
        case 'W': {
            if (!state || !session) return std::nullopt;
            for (const auto& [index, each] : session->windows) {
                RuntimeFormatContext item = item_for(*session, attached);
                set_window_and_pane(item, index, each, each.active());
                items.push_back(std::move(item));
            }
            break;
        }
        case 'P': {
            if (!state || !session) return std::nullopt;
            // The context's own window is preferred, and the session's active window stands in
            // when the context names none. The index follows the same rule, so that it belongs to
            // the looped window.
            const std::uint32_t index = window_index.value_or(session->active_window);
            const core::Window* looped = window ? window : session->window_at(index);
            if (!looped) return std::nullopt;
            for (const core::Pane& each : looped->panes) {
                RuntimeFormatContext item = item_for(*session, attached);
                set_window_and_pane(item, index, *looped, &each);
                items.push_back(std::move(item));
            }
            break;
        }
        default:
            return std::nullopt;
    }
    // The flag is added once the list is complete, because the last item is not known before. With
    // three items, i = 2 gives 3 == 3 and "1", and the other two get "0".
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].base.add_named_value("loop_last_flag", format_runtime::bool_string(i + 1 == items.size()));
    }
    return items;
}

std::optional<std::string> RuntimeFormatContext::format_loop(char letter, const core::FormatLoopBody& body,
                                                             bool count_only) const {
    // Counting reads the container sizes and builds no item contexts. The conditions for giving
    // nothing mirror those of loop_items, so a change to one needs the same change in the other.
    if (count_only) {
        switch (letter) {
            case 'S':
                if (!state || !sessions) return std::nullopt;
                return std::to_string(sessions->iter().size());
            case 'W':
                if (!state || !session) return std::nullopt;
                return std::to_string(session->windows.size());
            case 'P': {
                if (!state || !session) return std::nullopt;
                const core::Window* looped =
                    window ? window : session->window_at(window_index.value_or(session->active_window));
                if (!looped) return std::nullopt;
                return std::to_string(looped->panes.size());
            }
            default:
                return std::nullopt;
        }
    }
    auto items = loop_items(letter);
    if (!items) return std::nullopt;
    std::string out;
    // Each item acts as the variable source for one expansion of the body, and the results are
    // joined without a separator. A loop over nothing therefore gives an empty text, not a missing
    // value.
    for (const auto& item : *items) out += body.expand(item);
    return out;
}

// Needs a pane, unlike the pane loop, which can fall back to the active window. A failed capture
// gives no value; otherwise the answer is whatever first_line_holding finds in the captured text.
std::optional<std::uint64_t> RuntimeFormatContext::format_search_content(std::string_view pattern, bool regex,
                                                                         bool ignore_case) const {
    if (!state || !session || !pane) return std::nullopt;
    const proto::PaneTarget target{session->name, window_index.value_or(session->active_window), pane->index};
    CaptureOptions whole;
    whole.start_is_absolute = true;
    whole.end_is_absolute = true;
    auto text = state->capture_transcript(target, whole);
    if (!text) return std::nullopt;
    return format_runtime::first_line_holding(*text, pattern, regex, ignore_case);
}

namespace format_runtime {

std::string render_runtime_template(std::string_view template_text, const RuntimeFormatContext& context,
                                    bool expand_time) {
    // Declared outside the branch because template_text may become a view into it, and that view
    // must stay valid until the expansion below has finished.
    std::string timed;
    if (expand_time) {
        // Time tokens are replaced before the variables, so a percent sign inside a variable's
        // value, such as a pane title, is not taken for a time token.
        timed = core::formats::expand_time_tokens(template_text);
        template_text = timed;
    }
    core::FormatExpandState expansion;
    return core::formats::format_expand1(expansion, template_text, context);
}

std::optional<std::string> render_automatic_window_name(const RuntimeFormatContext& context) {
    return context.automatic_window_name();
}

std::string expand_for_target(const ServerState& state, std::string_view template_text, const proto::Target& target,
                              const FormatRequester& requester, bool expand_time) {
    // The temporary context lives until the call returns, and the result owns its text, so nothing
    // borrowed from the state remains in what the caller receives.
    return render_runtime_template(template_text, RuntimeFormatContext::for_target(state, target, requester),
                                   expand_time);
}

}  // namespace format_runtime
}  // namespace zenk::server
