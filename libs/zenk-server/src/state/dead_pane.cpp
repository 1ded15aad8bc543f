// A dead pane's transcript, and the line an attached client submitted last.
#include "state/server_state.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Gives a pointer into the state's own map, valid only while that pane's entry stays filed.
// Callers therefore use it at once, and test it for null, which stands for an unknown session as
// well as an unknown pane.
const PaneTranscriptHandle* runtime_transcript(const ServerState& state, const SessionName& session, PaneId pane) {
    auto it = state.pane_transcripts.find(session);
    if (it == state.pane_transcripts.end()) return nullptr;
    auto pane_it = it->second.find(pane);
    return pane_it == it->second.end() ? nullptr : &pane_it->second;
}

ZenkError missing_transcript(const SessionName& session, PaneId pane) {
    return ZenkError::server("missing pane transcript for pane id " + std::to_string(pane.value) + " in session " +
                             session.str());
}

}  // namespace

// Writes into the pane's terminal as if its program had printed the bytes, but does not send them
// on the pane's output channel. `session` must be the runtime session, since transcripts are filed
// under that name.
Result<void> ServerState::append_bytes_to_runtime_pane_transcript(const SessionName& session, PaneId pane,
                                                                  std::string_view bytes) {
    const auto* transcript = runtime_transcript(*this, session, pane);
    if (!transcript) return std::unexpected(missing_transcript(session, pane));
    (*transcript)->with([&](PaneTranscript& t) {
        // An empty write is still fed to the terminal but does not count as output.
        if (!bytes.empty()) t.count_output_chunk();
        t.terminal.feed(bytes);
        // Bells in a message written by the server are never reported.
        t.terminal.screen().take_bell_count();
        return 0;
    });
    return {};
}

// The transcript itself decides whether it is cleared, and its answer is passed on.
// reset_pane_output sets `clear_on_dead_exit` on the transcripts it creates.
Result<bool> ServerState::clear_runtime_pane_transcript_for_dead_exit_if_marked(const SessionName& session,
                                                                                PaneId pane) {
    const auto* transcript = runtime_transcript(*this, session, pane);
    if (!transcript) return std::unexpected(missing_transcript(session, pane));
    return (*transcript)->with([](PaneTranscript& t) { return t.clear_for_dead_exit_if_marked(); });
}

// The target names the window where the client sees it, while the line is filed under the window's
// runtime session. strip_attached_submitted_line uses one key for both the line and the
// transcript, so the two must agree.
Result<void> ServerState::record_attached_submitted_text(const proto::PaneTarget& target, std::string_view bytes) {
    SessionName runtime = runtime_session_name_for_window(target.session_name, target.window_index);
    auto pane = pane_id_for_target(sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    std::string text = text::decode_utf8_lossy(bytes);
    // An empty submission replaces the earlier one by nothing, so no older line is left to strip.
    if (text.empty()) {
        clear_attached_submitted_line(runtime, *pane);
        return {};
    }
    const auto* transcript = runtime_transcript(*this, runtime, *pane);
    // Without a transcript there is no line number to record, which is not an error; an earlier
    // record stays as it was.
    if (!transcript) return {};
    // Lines are counted from the oldest one in the history: with 120 lines of history and the
    // cursor in row 5, the line is 125.
    std::uint64_t line = (*transcript)->with([](PaneTranscript& t) {
        const auto& screen = t.terminal.screen();
        return static_cast<std::uint64_t>(screen.grid().history_size()) + screen.cursor_y();
    });
    attached_submitted_lines[runtime].insert_or_assign(*pane, AttachedSubmittedLine{std::move(text), line});
    return {};
}

void ServerState::clear_attached_submitted_line(const SessionName& session, PaneId pane) {
    auto it = attached_submitted_lines.find(session);
    if (it == attached_submitted_lines.end()) return;
    it->second.erase(pane);
    // A session's entry goes with its last line, so the map holds no empty sessions after a clear.
    if (it->second.empty()) attached_submitted_lines.erase(it);
}

// True only if a line was deleted from the screen. If none matched, the record is kept and a later
// call can try again; it is dropped when the pane has no transcript.
bool ServerState::strip_attached_submitted_line(const SessionName& session, PaneId pane) {
    auto it = attached_submitted_lines.find(session);
    if (it == attached_submitted_lines.end()) return false;
    auto line_it = it->second.find(pane);
    if (line_it == it->second.end()) return false;
    AttachedSubmittedLine line = line_it->second;
    const auto* transcript = runtime_transcript(*this, session, pane);
    if (!transcript) {
        clear_attached_submitted_line(session, pane);
        return false;
    }
    bool deleted = (*transcript)->with([&](PaneTranscript& t) {
        if (line.text.empty()) return false;
        auto& screen = t.terminal.screen();
        // The recorded position is tried first, as the same text may stand on several lines.
        if (t.absolute_line_matches(line.absolute_line, line.text)) {
            return screen.delete_absolute_line(line.absolute_line);
        }
        // The text may have moved since it was recorded, so the search runs from the bottom and
        // takes the lowest match. With 120 lines of history and a height of 24 it tries 143 down
        // to 0; the test comes before the decrement, so the unsigned counter is never used after
        // wrapping.
        std::uint64_t total = screen.grid().history_size() + screen.grid().height();
        for (std::uint64_t n = total; n-- > 0;) {
            if (t.absolute_line_matches(n, line.text)) return screen.delete_absolute_line(n);
        }
        return false;
    });
    if (deleted) clear_attached_submitted_line(session, pane);
    return deleted;
}

}  // namespace zenk::server
