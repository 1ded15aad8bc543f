// What the server needs around the copy-mode engine: where a pane's state
// lives (its transcript's mode slot), the context every command is given
// (options, the shell and directory of pipes, a fresh screen, the mouse),
// which commands hand text out of the copy, and the built-in keys of an
// attached client in copy mode.
//
// Thread-safety: the functions that take the server state run while the
// caller holds the state lock; they take a pane's transcript lock only for
// the copy they make. The key mapping holds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "copy_mode/copy_mode_command.hpp"
#include "client_modes/prompt_input_event.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerState;
class CopyModeEngine;
struct PaneTranscript;

namespace copy_mode_support {

// True when the pane's slot holds a copy-mode state; false otherwise, also
// for a pane without a transcript.
bool target_is_in_copy_mode(const ServerState& state, const proto::PaneTarget& target);

// A copy of the pane's live screen with its history.
proto::Result<core::Screen> clone_screen_for_target(const ServerState& state, const proto::PaneTarget& target);

// The context of a command on the pane: `word-separators` (" -_@" when
// unset or empty), the pane's shell and directory (the directory its
// program last announced wins), `mode-keys`, and the screen and mouse given.
CopyModeCommandContext copy_mode_context(const ServerState& state, const proto::PaneTarget& target,
                                         std::optional<core::Screen> screen,
                                         std::optional<CopyModeMouseContext> mouse);

// The engine in the transcript's slot, or null when the pane is not in
// copy mode. Call under the transcript's lock.
CopyModeEngine* engine_in(PaneTranscript& transcript);

// Whether the command hands text out of the copy (to a paste buffer or a
// shell command): the copy-*, pipe* and append-selection* families.
bool transfers_text(std::string_view name);

namespace input {

// What a key typed in copy mode does by itself, before any key table.
struct CopyModeInputAction {
    enum class Kind : std::uint8_t { RunCommand, StartSearch, Unhandled };
    Kind kind = Kind::Unhandled;
    std::string_view command;  // RunCommand
    bool forward = true;       // StartSearch

    friend bool operator==(const CopyModeInputAction&, const CopyModeInputAction&) = default;
};

CopyModeInputAction attached_copy_mode_input_action(bool mode_keys_vi, const PromptInputEvent& event);

// The search prompt's texts.
inline constexpr std::string_view kSearchDownPrompt = "(search down) ";
inline constexpr std::string_view kSearchUpPrompt = "(search up) ";
inline constexpr std::string_view kSearchTemplate = "display-message -p -- '%%'";

}  // namespace input

}  // namespace copy_mode_support

}  // namespace zenk::server
