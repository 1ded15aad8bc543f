// The sizes, styles and placement context of menus and popups: the content
// width of a menu, one popup dimension from its -w/-h value, the inner size
// of a popup, the styles and border lines from the command and the options,
// and what the renderer's placement (`resolve_overlay_rect`) needs to know
// about the client, the target pane, the mouse and the status line.
//
// Thread-safety: the functions that take the state run under the caller's
// hold of the state lock; none waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/core/style/style.hpp"
#include "zenk/core/vis/box_lines.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/render/renderer/overlay.hpp"
#include "overlays/overlay_state.hpp"
#include "queue/overlay_parsers.hpp"

namespace zenk::server {

class ServerState;
class RuntimeFormatContext;

struct ResolvedMenuStyles {
    core::Style style;
    core::Style selected_style;
    core::Style border_style;
    core::BoxLines border_lines = core::BoxLines::Single;
};

struct ResolvedPopupStyles {
    core::Style style;
    core::Style border_style;
    core::BoxLines border_lines = core::BoxLines::Single;
};

struct OverlaySize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const OverlaySize&, const OverlaySize&) = default;
};

// The widest of the title and of every item that is not a separator (its
// label, plus its shortcut and one cell when it has one), in cells; at most
// 65535. Separators never widen a menu.
std::uint16_t menu_width(std::string_view title, const std::vector<MenuOverlayItem>& items);

// The menu's outer size on a client of that size: 4 more than the content
// width and 2 more than the rows, within the client (taken as at least 1 by 1).
OverlaySize menu_box_size(std::uint16_t width, std::size_t items, std::uint16_t columns, std::uint16_t rows);

// One popup dimension against the client's (taken as at least 1): without a
// value half of it (at least 1); cells as given; a percentage rounded down
// (at least 1); never more than the client.
std::uint16_t resolve_popup_size(std::optional<queue::PopupSizeSpec> size, std::uint16_t available);

// The size of a popup's surface and its job's terminal: 2 less in each
// direction inside a border (never below 0), the whole rectangle without one.
OverlaySize overlay_inner_size(std::uint16_t width, std::uint16_t height, core::BoxLines lines);

// Fits an open menu or popup into a client's new size: no larger than the
// client, moved up and left as far as it takes to stay on it. A popup is
// fitted from the size it asked for, so it grows back with its client; its
// surface and its job's terminal follow its new inner size (a job that can
// no longer be resized is left as it is). A menu over the popup is fitted
// too.
void fit_overlay_to_client(ClientOverlayState& overlay, std::uint16_t columns, std::uint16_t rows);

// The style a text gives once expanded (with the time step) for the
// command's target; an empty text, or one that does not parse, is the
// default style. Never an error.
core::Style parse_style_with_runtime(std::string_view text, const RuntimeFormatContext& context);

// Straight from the options (menu-style, menu-selected-style,
// menu-border-style, menu-border-lines) of the session's window, for menus
// that no command built; `window` none: the session's current window.
ResolvedMenuStyles menu_option_styles(const ServerState& state, const proto::SessionName& session,
                                      std::optional<std::uint32_t> window,
                                      std::optional<core::BoxLines> border_lines);

// -s, -H, -S (else the options), expanded for the target; -b, else the option.
ResolvedMenuStyles menu_styles_for_target(const ServerState& state, const proto::Target& target,
                                          const queue::ParsedDisplayMenuCommand& command,
                                          const RuntimeFormatContext& context);
// -s, -S (else popup-style, popup-border-style); -b or -B, else popup-border-lines.
ResolvedPopupStyles popup_styles_for_target(const ServerState& state, const proto::Target& target,
                                            const queue::ParsedDisplayPopupCommand& command,
                                            const RuntimeFormatContext& context);

// The placement context of an overlay over the client (its session and
// size), for the target, with the mouse event behind the command if any.
// The window placed on the status line ("W") is the mouse event's window,
// else the target's, else the session's current window. "session not found"
// when the client's session has gone since its name was read.
proto::Result<render::overlay::OverlayPositionContext> overlay_position_context(
    const ServerState& state, const proto::SessionName& client_session, const proto::Target& target,
    std::uint16_t columns, std::uint16_t rows, const std::optional<core::mouse::MouseClassification>& mouse);

// The rectangle of an overlay of that outer size from the -x and -y texts,
// their formats expanded for the command's target (with the popup_*
// placement values); none when it does not fit the client.
std::optional<render::overlay::OverlayRect> place_overlay(const RuntimeFormatContext& context,
                                                          const render::overlay::OverlayPositionContext& position,
                                                          const std::optional<std::string>& x,
                                                          const std::optional<std::string>& y, OverlaySize size);

}  // namespace zenk::server
