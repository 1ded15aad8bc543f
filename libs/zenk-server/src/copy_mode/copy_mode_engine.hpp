// CopyModeEngine: copy mode itself, the CopyModeState a pane's transcript
// holds while the pane is in copy or view mode. It keeps a private copy of
// the pane's screen and history, taken on entry, with the copy-mode cursor,
// the view, the selection, the mark, the search and the last jump; output
// the pane's program writes meanwhile does not change it. Every copy-mode
// command runs on it by name (execute_command); motions, selections,
// searches and jumps change the state, and copies hand back the chosen text
// for the server to store or pipe.
//
// Thread-safety: none of its own; changed and read only under the lock of
// the transcript that holds it. It never suspends and starts no task.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "copy_mode/copy_mode_command.hpp"
#include "panes/copy_mode_state.hpp"

namespace zenk::server {

struct CopyModeData;

class CopyModeEngine final : public CopyModeState {
public:
    // The view starts at the bottom with the cursor where the pane's cursor
    // is; no selection, mark or search.
    CopyModeEngine(core::Screen screen, proto::PaneTarget source, bool view_mode, const CopyModeCommandContext& context,
                   bool exit_on_scroll, bool show_position);
    ~CopyModeEngine() override;
    CopyModeEngine(CopyModeEngine&&) noexcept;
    CopyModeEngine& operator=(CopyModeEngine&&) noexcept;

    // Runs the copy-mode command `name` with its argument words. Errors are
    // server errors with the command's fixed texts; a failed command leaves
    // the state as it was (but for the options taken from the context, and
    // append-selection, which has already dropped the selection).
    proto::Result<CopyModeCommandOutcome> execute_command(std::string_view name, std::span<const std::string> words,
                                                          const CopyModeCommandContext& context);

    // A new copy of the pane: view at the bottom, cursor at the pane's
    // cursor, no selection, the search's matches found again.
    void refresh_from_screen(core::Screen screen);

    const proto::PaneTarget& source() const;
    void set_source(proto::PaneTarget source);
    bool view_mode() const;
    bool exit_on_scroll() const;
    void set_exit_on_scroll(bool on);
    bool show_position() const;
    void set_show_position(bool on);

    // A count typed before a command (the digits of the copy-mode keys,
    // which end in send -N with no key): the next command runs that many
    // times. Taking it clears it.
    void set_pending_count(std::uint64_t count) { pending_count_ = count; }
    std::optional<std::uint64_t> take_pending_count() { return std::exchange(pending_count_, std::nullopt); }

    // Where the copy stands: its cursor, view, selection, mark and current
    // match. A command that leaves this as it was has moved nothing, and a
    // repeat of it moves nothing either.
    struct Place {
        std::uint64_t top_line = 0;
        CopyPosition cursor;
        std::uint8_t selection_state = 0;
        std::uint8_t selection_mode = 0;
        CopyPosition selection_start;
        CopyPosition selection_end;
        bool rectangle = false;
        std::optional<CopyPosition> mark;
        std::optional<CopyPosition> current_match;
        friend bool operator==(const Place&, const Place&) = default;
    };
    Place place() const;

    // For readers within copy mode and its tests.
    const CopyModeData& data() const { return *data_; }

    // CopyModeState
    core::Screen render_screen() const override;
    CopyModeSummary summary() const override;
    void resize(std::uint16_t cols, std::uint16_t rows) override;
    void set_utf8_config(core::Utf8Config config) override;

private:
    std::unique_ptr<CopyModeData> data_;
    std::optional<std::uint64_t> pending_count_;
};

}  // namespace zenk::server
