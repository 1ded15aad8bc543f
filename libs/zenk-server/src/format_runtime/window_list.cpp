/*
 * Renders a session's windows through a format and returns both structured entries and the joined
 * text. Each window is expanded as its own target, charged to a budget shared by the whole call,
 * then added to both results. An unknown session or an exhausted budget returns an error and drops
 * the lines already rendered.
 */
#include "format_runtime/window_list.hpp"

#include <string_view>

#include "zenk/types/broken_invariant.hpp"
#include "format_runtime/answer_budget.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"

namespace zenk::server::format_runtime {

using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;

namespace {

constexpr std::string_view kDefaultWindowListFormat =
    "#{window_index}: #{window_name}#{window_raw_flags} (#{window_panes} panes) [#{window_width}x#{window_height}]";

}  // namespace

Result<std::pair<std::vector<proto::WindowListEntry>, std::string>> list_windows(
    const ServerState& state, const SessionName& session, const std::optional<std::string>& format,
    std::uint64_t attached_clients, bool read_only) {
    const core::Session* found = state.sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    // Every line is expanded against the live state, so the runtime
    // variables (flags, programs, alerts, links) read as elsewhere.
    const SessionAttachedCounts counts{{session, attached_clients}};
    // The requester holds a pointer to counts, so counts has to stay alive until the last
    // expansion in the loop.
    const FormatRequester requester{.attached = &counts, .read_only = read_only};
    // A given but empty format is used as it is; only an absent one selects the default.
    const std::string_view text = format ? std::string_view(*format) : kDefaultWindowListFormat;
    std::vector<proto::WindowListEntry> entries;
    std::string joined;
    AnswerBudget budget;
    for (const auto& [index, window] : found->windows) {
        const bool active = index == found->active_window;
        const bool last = found->last_window == index;
        std::string rendered = expand_for_target(state, text, proto::Target{WindowTarget{session, index}}, requester);
        if (!budget.add(rendered)) return std::unexpected(AnswerBudget::error());
        // Guards the narrowing cast below, which would otherwise cut a larger count short without
        // notice.
        if (window.panes.size() > UINT32_MAX) throw BrokenInvariant("pane count fits in u32");
        // The test is on entries, not on joined, so an empty first line still gets its separator:
        // lines "" and "b" join to "\nb".
        if (!entries.empty()) joined += "\n";
        joined += rendered;
        // Appended: GCC 12 at -O2 wrongly reports `"@" + std::to_string(...)`
        // as an out-of-bounds copy (-Wstringop-overflow).
        std::string window_id = "@";
        window_id += std::to_string(window.id.value);
        // The rendered line is moved into the entry, so it has to be appended to joined before
        // this.
        entries.push_back(proto::WindowListEntry{WindowTarget{session, index},
                                                 std::move(window_id),
                                                 window.name,
                                                 static_cast<std::uint32_t>(window.panes.size()),
                                                 TerminalSize{window.width, window.height},
                                                 window.layout_name,
                                                 active,
                                                 last,
                                                 std::move(rendered)});
    }
    // Adds the final newline, so "a" and "b" become "a\nb\n"; a single window whose line is empty
    // gives no output rather than a lone newline.
    std::string output = joined.empty() ? std::string() : joined + "\n";
    return std::pair{std::move(entries), std::move(output)};
}

}  // namespace zenk::server::format_runtime
