/*
 * Connects the server state to a pane's copy-mode engine. The functions that need a transcript
 * fetch its handle first and do their work inside the `with` callback, so only a bool or a copied
 * screen comes out, never a pointer into the transcript. The context builder gathers options,
 * shell, directory, screen and mouse into one value for a command to run on. The key mapping at
 * the end uses none of that state: it turns one typed key into a command name or a request for the
 * search prompt.
 */
#include "copy_mode/copy_mode_support.hpp"

#include <cstdlib>
#include <utility>

#include "copy_mode/copy_mode_engine.hpp"
#include "panes/pane_transcript.hpp"
#include "panes/terminal_profile.hpp"
#include "state/server_state.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::server::copy_mode_support {

using proto::OptionName;
using proto::PaneTarget;

namespace {

constexpr std::string_view kDefaultWordSeparators = " -_@";

// Null as soon as the session or the window is missing, so the result must be tested before use.
const core::Pane* pane_of(const ServerState& state, const PaneTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
    return window ? window->pane(target.pane_index) : nullptr;
}

}  // namespace

bool target_is_in_copy_mode(const ServerState& state, const PaneTarget& target) {
    auto handle = state.transcript_handle(target);
    if (!handle) return false;
    return (*handle)->with([](PaneTranscript& t) { return engine_in(t) != nullptr; });
}

proto::Result<core::Screen> clone_screen_for_target(const ServerState& state, const PaneTarget& target) {
    auto handle = state.transcript_handle(target);
    // The lookup's own error is passed on unchanged.
    if (!handle) return std::unexpected(handle.error());
    return (*handle)->with([](PaneTranscript& t) { return t.terminal.screen().copy(); });
}

CopyModeCommandContext copy_mode_context(const ServerState& state, const PaneTarget& target,
                                         std::optional<core::Screen> screen,
                                         std::optional<CopyModeMouseContext> mouse) {
    CopyModeCommandContext context;
    auto separators = state.options.resolve(&target.session_name, OptionName::WordSeparators);
    context.word_separators =
        separators && !separators->empty() ? std::string(*separators) : std::string(kDefaultWordSeparators);

    auto profile = state.pane_profile_in_window(target.session_name, target.window_index, target.pane_index);
    // The lookup can fail or can yield a null profile, and both lead to the option and environment
    // fallbacks below.
    if (profile && *profile != nullptr) {
        context.shell = (*profile)->shell;
        context.cwd = (*profile)->working_directory;
    } else {
        auto shell = state.options.resolve(&target.session_name, OptionName::DefaultShell);
        const char* from_environment = std::getenv("SHELL");
        // The first usable source wins: the option, then SHELL, then the built-in fallback. With
        // the option empty and SHELL=/bin/zsh, the shell is /bin/zsh.
        if (shell && !shell->empty()) {
            context.shell = std::string(*shell);
        } else if (from_environment != nullptr) {
            context.shell = from_environment;
        } else {
            context.shell = std::string(kFallbackShell);
        }
        context.cwd.reset();
    }
    // This has to follow the profile branch, because a directory the program announced replaces
    // the one set there. An empty path leaves the earlier value in place.
    if (const core::Pane* pane = pane_of(state, target)) {
        const proto::SessionName runtime =
            state.runtime_session_name_for_window(target.session_name, target.window_index);
        // Screen states are looked up by runtime session name and pane id, not by the target's
        // indexes, which is why the pane had to be found first.
        if (auto screen_state = state.pane_screen_state(runtime, pane->id); screen_state && !screen_state->path.empty()) {
            context.cwd = screen_state->path;
        }
    }
    context.screen = std::move(screen);
    context.mouse = mouse;
    auto keys = state.options.resolve_for_pane(target.session_name, target.window_index, target.pane_index,
                                               OptionName::ModeKeys);
    // An option that does not resolve counts as not vi.
    context.mode_keys_vi = keys && *keys == "vi";
    return context;
}

CopyModeEngine* engine_in(PaneTranscript& transcript) {
    // The slot may be empty or hold another kind of mode; both give null here.
    auto* copy = transcript.mode ? std::get_if<PaneCopyMode>(&*transcript.mode) : nullptr;
    if (copy == nullptr || !copy->state) return nullptr;
    // The slot stores the base class, so the cast yields null for a state that is not this engine.
    // The transcript keeps ownership of what is returned.
    return dynamic_cast<CopyModeEngine*>(copy->state.get());
}

bool transfers_text(std::string_view name) {
    // "pipe" has no hyphen so that the bare command matches as well as names such as
    // pipe-and-cancel.
    return name.starts_with("copy-") || name.starts_with("pipe") || name.starts_with("append-selection");
}

namespace input {

namespace {

using Kind = PromptInputEvent::Kind;

// The character a key stands for: the character itself, or a name of
// exactly one character.
std::optional<char32_t> single_character(const PromptInputEvent& event) {
    if (event.kind == Kind::Char) return event.character;
    // The size is in bytes, so a name holding one multi-byte character is not accepted. The cast
    // to unsigned char keeps a byte above 0x7F from being sign-extended into a huge code point.
    if (event.kind == Kind::Text && event.text.size() == 1) return static_cast<unsigned char>(event.text[0]);
    return std::nullopt;
}

// The action keeps only a view of the command name, so pass text that outlives it, as the string
// literals below do.
CopyModeInputAction run(std::string_view command) {
    return CopyModeInputAction{CopyModeInputAction::Kind::RunCommand, command, true};
}

}  // namespace

CopyModeInputAction attached_copy_mode_input_action(bool mode_keys_vi, const PromptInputEvent& event) {
    switch (event.kind) {
        case Kind::Enter: return run(mode_keys_vi ? "copy-selection-and-cancel" : "copy-selection-no-clear");
        case Kind::Escape: return run(mode_keys_vi ? "cancel-or-clear-selection" : "cancel");
        case Kind::Left: return run("cursor-left");
        case Kind::Right: return run("cursor-right");
        case Kind::Up: return run("cursor-up");
        case Kind::Down: return run("cursor-down");
        default: break;
    }
    // The named key has to be tested here, since its five-letter text would be rejected by
    // single_character.
    if (event.kind == Kind::Text && event.text == "Space") return run("begin-selection");
    auto c = single_character(event);
    if (!c) return {};
    switch (*c) {
        case U' ': return run("begin-selection");
        case U'q': return run("cancel");
        default: break;
    }
    // From here on the keys belong to vi mode only; with other mode keys, `n` or `/` comes back as
    // Unhandled.
    if (!mode_keys_vi) return {};
    switch (*c) {
        case U'/': return CopyModeInputAction{CopyModeInputAction::Kind::StartSearch, {}, true};
        case U'?': return CopyModeInputAction{CopyModeInputAction::Kind::StartSearch, {}, false};
        case U'n': return run("search-again");
        case U'N': return run("search-reverse");
        default: return {};
    }
}

}  // namespace input

}  // namespace zenk::server::copy_mode_support
