// Reading and changing pane transcripts under the state lock: each call
// takes the transcript's own lock once and releases it before returning.
#include <type_traits>

#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "state/server_state.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

// Goes from the pane id to the window that holds it, and from there to the session the transcript
// is filed under. The result points at the handle inside pane_transcripts, so it must not be kept
// past a change to that map.
const PaneTranscriptHandle* ServerState::find_transcript(const SessionName& session, PaneId pane) const {
    const core::Session* found = sessions.session(session);
    if (!found) return nullptr;
    auto w = found->window_index_for_pane_id(pane);
    if (!w) return nullptr;
    // Transcripts are keyed by the runtime session of a window, which need not be the session that
    // shows it. Looking under the session's own name could miss the pane of a window it shares.
    return find_runtime_transcript(runtime_session_name_for_window(session, *w), pane);
}

const PaneTranscriptHandle* ServerState::find_runtime_transcript(const SessionName& runtime, PaneId pane) const {
    auto it = pane_transcripts.find(runtime);
    if (it == pane_transcripts.end()) return nullptr;
    auto pane_it = it->second.find(pane);
    return pane_it == it->second.end() ? nullptr : &pane_it->second;
}

// Finds the transcript by window and pane index where find_transcript goes by pane id, and says
// why it fails. The handle is returned by value, so the caller does not hold a pointer into the
// map.
Result<PaneTranscriptHandle> ServerState::transcript_handle(const proto::PaneTarget& target) const {
    SessionName runtime = runtime_session_name_for_window(target.session_name, target.window_index);
    auto pane = pane_id_for_target(sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    if (auto it = pane_transcripts.find(runtime); it != pane_transcripts.end()) {
        if (auto pane_it = it->second.find(*pane); pane_it != it->second.end()) return pane_it->second;
    }
    // The pane exists in the session model at this point but has no transcript filed, which is a
    // different failure from the lookup error above.
    return std::unexpected(missing_pane_terminal(target.session_name, target.window_index, target.pane_index));
}

namespace {

// Runs `fn` on the pane's transcript under its lock; nothing when not found.
template <typename F>
auto with_pane(const ServerState& state, const SessionName& session, PaneId pane, F&& fn)
    -> std::optional<decltype(fn(std::declval<PaneTranscript&>()))> {
    // The result of fn gets wrapped in an optional. When fn returns an optional itself there are
    // two layers: the outer is empty for an unknown pane, the inner for a pane without the thing
    // asked for. Callers below flatten the two.
    const auto* handle = state.find_transcript(session, pane);
    if (!handle) return std::nullopt;
    return (*handle)->with(std::forward<F>(fn));
}

}  // namespace

bool ServerState::pane_in_mode(const SessionName& session, PaneId pane) const {
    // An unknown pane counts as not being in a mode.
    return with_pane(*this, session, pane, [](PaneTranscript& t) { return t.mode.has_value(); }).value_or(false);
}

std::optional<std::string> ServerState::pane_mode_name(const SessionName& session, PaneId pane) const {
    auto name = with_pane(*this, session, pane, [](PaneTranscript& t) -> std::optional<std::string> {
        if (!t.mode) return std::nullopt;
        // The server:: prefix is needed because the member function of the same name hides the
        // free one. The name is copied into a string while the lock is held.
        return std::string(server::pane_mode_name(*t.mode));
    });
    // An unknown pane and a pane in no mode both come out as nothing.
    return name ? *name : std::nullopt;
}

Result<void> ServerState::set_pane_title(const proto::PaneTarget& target, std::string_view title) {
    auto handle = transcript_handle(target);
    if (!handle) return std::unexpected(handle.error());
    (*handle)->with([&](PaneTranscript& t) {
        t.terminal.screen().set_title(title);
        return 0;
    });
    return {};
}

std::optional<PaneScreenState> ServerState::pane_screen_state(const SessionName& session, PaneId pane) const {
    return with_pane(*this, session, pane, [](PaneTranscript& t) {
        const auto& screen = t.terminal.screen();
        std::uint32_t mode = screen.mode();
        // When bit 0x40000 is set, bit 0x8000 is reported as well, so a screen mode of 0x40001
        // goes out as 0x48001. Only the local copy changes; the screen keeps its own mode.
        if (mode & 0x40000) mode |= 0x8000;
        return PaneScreenState{screen.title(), screen.path(), mode, screen.cursor_style(), screen.alternate_active()};
    });
}

std::uint32_t ServerState::pane_modes(const SessionName& session, std::uint32_t window_index, PaneId pane) const {
    const auto screen = pane_screen_state(runtime_session_name_for_window(session, window_index), pane);
    // An unknown pane gives 0, which a caller cannot tell from a screen with no mode bits set.
    return screen ? screen->mode : 0;
}

std::optional<PaneHistoryStats> ServerState::pane_history_stats(const SessionName& session, PaneId pane) const {
    // Limit and size are read under one lock, so the pair describes the same moment.
    return with_pane(*this, session, pane, [](PaneTranscript& t) {
        const auto& screen = t.terminal.screen();
        return PaneHistoryStats{screen.grid().history_limit(), screen.grid().history_size()};
    });
}

std::optional<std::uint64_t> ServerState::pane_history_bytes(const SessionName& session, PaneId pane) const {
    return with_pane(*this, session, pane, [](PaneTranscript& t) { return t.terminal.screen().history_bytes(); });
}

std::optional<std::uint64_t> ServerState::pane_clock_mode_generation(const SessionName& session, PaneId pane) const {
    // Only clock mode carries a generation here, so no mode, another mode and an unknown pane all
    // end as nothing.
    auto generation = with_pane(*this, session, pane, [](PaneTranscript& t) -> std::optional<std::uint64_t> {
        if (!t.mode) return std::nullopt;
        if (const auto* clock = std::get_if<PaneClockMode>(&*t.mode)) return clock->generation;
        return std::nullopt;
    });
    return generation ? *generation : std::nullopt;
}

std::optional<std::uint64_t> ServerState::pane_output_sequence(const SessionName& session, PaneId pane) const {
    return with_pane(*this, session, pane, [](PaneTranscript& t) { return t.output_sequence; });
}

Result<void> ServerState::clear_history(const proto::PaneTarget& target, bool reset_hyperlinks) {
    auto handle = transcript_handle(target);
    if (!handle) return std::unexpected(handle.error());
    (*handle)->with([&](PaneTranscript& t) {
        t.terminal.screen().clear_history_and_hyperlinks(reset_hyperlinks);
        return 0;
    });
    return {};
}

namespace {

// capture-pane's bytes as a text (for a paste buffer) or as a printed
// capture (whole up to `most` bytes); only the screen's capture comes in
// both forms, the rest is small and made as a text.
template <class Captured>
Result<Captured> capture_pane_bytes(PaneTranscript& t, const CaptureOptions& options, std::size_t most) {
    constexpr bool kText = std::is_same_v<Captured, std::string>;
    const auto from_text = [](std::string text) {
        // Text made here goes into a printed capture whole, with the second member left empty; the
        // limit in most is not applied on this path.
        if constexpr (kText)
            return text;
        else
            return core::PrintedCapture{std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt};
    };
    // The sources are tried in a fixed order: pending input, the copy-mode screen, the saved
    // screen, then the live one. Pending input comes first and ignores the range and render flags.
    if (options.pending_input) {
        std::string pending = t.terminal.pending_bytes();
        return from_text(options.escape_pending ? escape_pending_bytes(pending) : std::move(pending));
    }
    auto range = options.range();
    auto flags = options.render_flags();
    if (options.use_mode_screen) {
        // When copy mode gives no capture, the request falls through to the choices below instead
        // of failing.
        if (auto captured = t.capture_copy_mode(range, flags)) return from_text(std::move(*captured));
    }
    const auto& screen = t.terminal.screen();
    if (options.alternate) {
        std::optional<Captured> saved;
        // The two screen calls return different types, so the choice has to be made at compile
        // time; only the branch that fits Captured is compiled.
        if constexpr (kText)
            saved = screen.capture_saved_transcript(range, flags);
        else
            saved = screen.capture_saved_printed(range, flags, most);
        if (saved) return std::move(*saved);
        // With quiet set, a missing saved screen counts as a successful empty capture, so a caller
        // cannot tell it from a saved screen that was blank.
        if (options.quiet) return Captured();
        return std::unexpected(ZenkError::server("no alternate screen"));
    }
    if constexpr (kText)
        return screen.capture_transcript(range, flags);
    else
        return screen.capture_printed(range, flags, most);
}

}  // namespace

Result<std::string> ServerState::capture_transcript(const proto::PaneTarget& target,
                                                    const CaptureOptions& options) const {
    auto handle = transcript_handle(target);
    if (!handle) return std::unexpected(handle.error());
    // The limit of 0 has no effect, since the text form never reads it.
    return (*handle)->with([&](PaneTranscript& t) { return capture_pane_bytes<std::string>(t, options, 0); });
}

Result<core::PrintedCapture> ServerState::capture_printed(const proto::PaneTarget& target,
                                                          const CaptureOptions& options, std::size_t most) const {
    auto handle = transcript_handle(target);
    if (!handle) return std::unexpected(handle.error());
    return (*handle)->with(
        [&](PaneTranscript& t) { return capture_pane_bytes<core::PrintedCapture>(t, options, most); });
}

// Gives one string for each row of the pane, with escapes and trailing spaces kept. The number of
// rows comes from the pane in the session model, not from the terminal screen.
Result<std::vector<std::string>> ServerState::pane_visible_lines(const proto::PaneTarget& target) const {
    auto handle = transcript_handle(target);
    if (!handle) return std::unexpected(handle.error());
    const core::Session* session = sessions.session(target.session_name);
    const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
    const core::Pane* pane = window ? window->pane(target.pane_index) : nullptr;
    // The handle alone is not enough, because the height is read from the pane; a null anywhere in
    // the chain above ends here with the same error as a missing terminal.
    if (!pane) {
        return std::unexpected(missing_pane_terminal(target.session_name, target.window_index, target.pane_index));
    }
    CaptureOptions line_options;
    line_options.escape_ansi = true;
    line_options.trim_spaces = false;
    const auto flags = line_options.render_flags();
    const std::uint32_t height = pane->height;
    // The lock is taken once around the whole loop, so all rows show the same state of the screen
    // even while output is arriving.
    return (*handle)->with([&](PaneTranscript& t) {
        std::vector<std::string> lines;
        lines.reserve(height);
        for (std::uint32_t row = 0; row < height; ++row) {
            // Start and end are the same row, so each capture covers a single line. A pane of
            // height 24 is read as rows 0 to 23 and gives 24 strings.
            core::CaptureRange one{row, row, false, false};
            std::string line = text::decode_utf8_lossy(t.terminal.screen().capture_transcript(one, flags));
            // Just one line end is dropped, so a blank row stays in the list as its own entry and
            // the index of a string remains its row.
            if (line.ends_with('\n')) line.pop_back();
            lines.push_back(std::move(line));
        }
        return lines;
    });
}

std::optional<core::Screen> ServerState::pane_render_screen(const SessionName& session, PaneId pane) const {
    return with_pane(*this, session, pane, [](PaneTranscript& t) {
        const core::Screen& screen = t.terminal.screen();
        const std::size_t history = screen.grid().history_size();
        // The viewport starts right after the history, and the cursor row is counted from the top
        // of the history too: with 100 history lines and the cursor on screen row 5, the call gets
        // 100 and 105.
        return screen.clone_viewport(history, screen.cursor_x(), history + screen.cursor_y(), {.hyperlinks = true});
    });
}

std::optional<core::Screen> ServerState::pane_copy_mode_render_screen(const SessionName& session, PaneId pane) const {
    auto screen = with_pane(*this, session, pane, [](PaneTranscript& t) -> std::optional<core::Screen> {
        const CopyModeState* copy = t.copy_mode_state();
        if (!copy) return std::nullopt;
        return copy->render_screen();
    });
    // No pane and no copy mode both give nothing. The screen is moved out because it sits inside a
    // named optional and would otherwise be copied.
    return screen ? std::move(*screen) : std::nullopt;
}

std::optional<CopyModeSummary> ServerState::pane_copy_mode_summary(const SessionName& session, PaneId pane) const {
    auto summary = with_pane(*this, session, pane, [](PaneTranscript& t) -> std::optional<CopyModeSummary> {
        const CopyModeState* copy = t.copy_mode_state();
        if (!copy) return std::nullopt;
        return copy->summary();
    });
    return summary ? std::move(*summary) : std::nullopt;
}

void ServerState::refresh_transcript_limits_for_scope(const proto::ScopeSelector& scope, proto::OptionName option) {
    using Kind = proto::ScopeSelector::Kind;
    // A history limit set globally reaches every session that has transcripts, and one set on a
    // session reaches that session alone. Other scopes change nothing.
    if (option == proto::OptionName::HistoryLimit) {
        if (scope.kind() == Kind::Global) {
            std::vector<SessionName> names;
            // The names are copied first, so no iterator into pane_transcripts is held while the
            // refresh calls run.
            for (const auto& [name, panes] : pane_transcripts) names.push_back(name);
            for (const auto& name : names) refresh_transcript_limits_for_session(name);
        } else if (scope.kind() == Kind::Session) {
            refresh_transcript_limits_for_session(std::get<SessionName>(scope.value));
        }
        return;
    }
    // The width options take effect here only when set globally; at any other scope the call does
    // nothing.
    if ((option == proto::OptionName::CodepointWidths || option == proto::OptionName::VariationSelectorAlwaysWide) &&
        scope.kind() == Kind::Global) {
        // The settings are read from the options as they stand now, so the new value must be
        // stored before this call. They are built once and given to every transcript, each under
        // its own lock.
        auto config = core::Utf8Config::from_options(core::options::StoreOptionReader(options));
        for (auto& [session, panes] : pane_transcripts) {
            for (auto& [pane, transcript] : panes) {
                transcript->with([&](PaneTranscript& t) {
                    t.set_utf8_config(config);
                    return 0;
                });
            }
        }
    }
}

}  // namespace zenk::server
