/*
 * Works out where a menu or popup stands on a client's terminal, how large it is and in which
 * styles it is drawn. Placement runs in steps: overlay_position_context gathers the pane, mouse
 * and status line facts from the state, the size functions give the outer box, and place_overlay
 * turns both into a rectangle. Styles come from the command where it gives them, else from the
 * options of the target's window. These steps only read the server state, and the code here takes
 * no lock itself, so the caller must keep the state steady meanwhile. When a terminal changes
 * size, fit_overlay_to_client adjusts an open overlay in place, along with a popup's surface and
 * job.
 */
#include "overlays/overlay_geometry.hpp"

#include <algorithm>

#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"
#include "state/server_state.hpp"
#include "views/attach_target_composition.hpp"

namespace zenk::server {

namespace {

// Holds large values at 65535 where a bare cast would wrap: 65540 would become 4.
std::uint16_t overlay_clamp_u16(std::uint64_t value) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535)); }

// The window whose options a target's overlay reads.
std::uint32_t overlay_option_window(const core::Session& session, const proto::Target& target) {
    // Window and pane targets name their window themselves; any other target reads the options of
    // the session's active window.
    if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) return window->window_index;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&target.value)) return pane->window_index;
    return session.active_window;
}

// Callers must already know that the session exists: a missing one throws here, whereas
// overlay_position_context returns an error for it.
const core::Session& overlay_session(const ServerState& state, const proto::SessionName& name) {
    const core::Session* session = state.sessions.session(name);
    if (session == nullptr) throw BrokenInvariant("overlay session must exist");
    return *session;
}

// An option with no value reads as empty text, which the style helpers turn into the default
// style.
std::string_view overlay_option(const ServerState& state, const proto::SessionName& session, std::uint32_t window,
                                proto::OptionName option) {
    return state.options.resolve_for_window(session, window, option).value_or(std::string_view{});
}

// Text that does not parse gives the default style, so a bad style option never keeps an overlay
// from opening.
core::Style overlay_plain_style(std::string_view text) {
    if (text.empty()) return core::Style{};
    auto parsed = core::Style::parse(text);
    return parsed ? *parsed : core::Style{};
}

// Expands for the command's target, with the values placement adds.
class OverlayPlacementExpander final : public render::FormatExpander {
public:
    // Keeps only a pointer, so the context must outlive the expander; place_overlay builds one for
    // a single call.
    explicit OverlayPlacementExpander(const RuntimeFormatContext& context) : context_(&context) {}
    std::string expand(std::string_view template_text, const render::FormatTarget& target,
                       bool expand_time) const override {
        // Works on a copy because the context is shared and const. Only the base values are taken
        // from the target, since they carry what placement adds; session, window and pane stay
        // those of the context.
        RuntimeFormatContext context = *context_;
        context.base = target.base;
        return format_runtime::render_runtime_template(template_text, context, expand_time);
    }

private:
    const RuntimeFormatContext* context_;
};

}  // namespace

// Copies the command's context into a format target, so that position texts containing formats
// expand for the same session, window and pane as the rest of the command.
std::optional<render::overlay::OverlayRect> place_overlay(const RuntimeFormatContext& context,
                                                          const render::overlay::OverlayPositionContext& position,
                                                          const std::optional<std::string>& x,
                                                          const std::optional<std::string>& y, OverlaySize size) {
    render::FormatTarget target;
    target.base = context.base;
    target.session = context.session;
    target.window_index = context.window_index;
    target.window = context.window;
    target.pane = context.pane;
    const OverlayPlacementExpander expander(context);
    // A position that was not given stays distinct from one given as empty text. The views point
    // into x and y, which outlive the call.
    const auto text = [](const std::optional<std::string>& given) {
        return given ? std::optional<std::string_view>(*given) : std::nullopt;
    };
    return render::overlay::resolve_overlay_rect(target, position, text(x), text(y), size.columns, size.rows,
                                                 expander);
}

// Gives the widest line in terminal cells, not bytes, without the frame. A shortcut adds its own
// width and one cell of gap: a label of 4 cells with a shortcut of 1 needs 6. Separators add no
// width.
std::uint16_t menu_width(std::string_view title, const std::vector<MenuOverlayItem>& items) {
    const core::Utf8Config& config = core::Utf8Config::defaults();
    std::uint64_t width = core::text_width(title, config);
    for (const MenuOverlayItem& item : items) {
        if (item.separator) continue;
        std::uint64_t row = core::text_width(item.label, config);
        if (item.shortcut) row += core::text_width(*item.shortcut, config) + 1;
        width = std::max(width, row);
    }
    return overlay_clamp_u16(width);
}

// The frame adds 4 columns and 2 rows, and separators count as rows. Width 10 with 5 items gives
// 14 by 7, cut to 12 by 6 on a client of that size. The sums are done in 64 bits so that a width
// near 65535 cannot wrap, and a client size of zero counts as 1.
OverlaySize menu_box_size(std::uint16_t width, std::size_t items, std::uint16_t columns, std::uint16_t rows) {
    const std::uint64_t outer_width = std::uint64_t{width} + 4;
    const std::uint64_t outer_height = std::uint64_t{items} + 2;
    return OverlaySize{overlay_clamp_u16(std::min<std::uint64_t>(outer_width, std::max<std::uint16_t>(columns, 1))),
                       overlay_clamp_u16(std::min<std::uint64_t>(outer_height, std::max<std::uint16_t>(rows, 1)))};
}

// Without a size the popup takes half the room. The result always lies between 1 and the room,
// where a room of zero counts as 1.
std::uint16_t resolve_popup_size(std::optional<queue::PopupSizeSpec> size, std::uint16_t available) {
    const std::uint32_t room = std::max<std::uint16_t>(available, 1);
    std::uint32_t value = 0;
    if (!size) {
        value = std::max<std::uint32_t>(room / 2, 1);
    } else if (size->kind == queue::PopupSizeSpec::Kind::Cells) {
        value = std::max<std::uint32_t>(size->value, 1);
    } else {
        // A percentage, rounded down but never to zero: 50 of 80 columns gives 40, while 20 of 3
        // gives 60 / 100 and so becomes 1. Anything above 100 percent is cut to the room below.
        const std::uint32_t product = room * size->value;
        value = product < 100 ? 1 : product / 100;
    }
    return static_cast<std::uint16_t>(std::min(value, room));
}

// A border takes one cell on each side. A box of 2 cells or fewer has an inner size of 0, as the
// subtraction would otherwise wrap to a huge value.
OverlaySize overlay_inner_size(std::uint16_t width, std::uint16_t height, core::BoxLines lines) {
    if (lines == core::BoxLines::None) return OverlaySize{width, height};
    return OverlaySize{static_cast<std::uint16_t>(width > 2 ? width - 2 : 0),
                       static_cast<std::uint16_t>(height > 2 ? height - 2 : 0)};
}

namespace {

// The size must be cut before the position is moved, because the subtractions rely on the width
// and height not exceeding the client's. With 80 columns, a box 30 wide at column 60 moves to 50.
// A box moved this way keeps its new place when the client grows again; only its size comes back.
void fit_rect(render::overlay::OverlayRect& rect, std::uint16_t width, std::uint16_t height, std::uint16_t columns,
              std::uint16_t rows) {
    rect.width = std::min(columns, width);
    rect.height = std::min(rows, height);
    rect.column = std::min<std::uint16_t>(rect.column, columns - rect.width);
    rect.row = std::min<std::uint16_t>(rect.row, rows - rect.height);
}

// Fitted from the size of its items rather than from its rectangle, so that
// a menu cut by a smaller terminal shows all its items again once the
// terminal grows back.
void fit_menu(MenuOverlayState& menu, std::uint16_t columns, std::uint16_t rows) {
    // The largest possible client size is passed so that nothing is cut here; fit_rect does the
    // cutting.
    const OverlaySize whole = menu_box_size(menu_width(menu.title, menu.items), menu.items.size(), 0xffff, 0xffff);
    fit_rect(menu.rect, whole.columns, whole.rows, columns, rows);
}

}  // namespace

// Handles a menu alone, or a popup with perhaps a menu over it. An overlay without a menu of its
// own must hold a popup, since that pointer is used unchecked.
void fit_overlay_to_client(ClientOverlayState& overlay, std::uint16_t columns, std::uint16_t rows) {
    if (MenuOverlayState* menu = overlay.menu()) {
        fit_menu(*menu, columns, rows);
        return;
    }
    PopupOverlayState& popup = *overlay.popup();
    // Starts from the size first requested, not the current one, so a popup shrunk by a small
    // terminal regains its size later.
    fit_rect(popup.rect, popup.requested_width, popup.requested_height, columns, rows);
    const OverlaySize inner = overlay_inner_size(popup.rect.width, popup.rect.height, popup.border_lines);
    // The surface and the job get the same inner size, so that what the program draws matches the
    // cells kept for it. A failed resize of the job is ignored and the overlay still fits.
    if (popup.surface) popup.surface->resize(inner.columns, inner.rows);
    if (popup.job) (void)popup.job->resize(inner.columns, inner.rows);
    // A menu over a popup is fitted to the client, not to the popup, and may reach beyond the
    // popup's edges.
    if (popup.menu) fit_menu(*popup.menu, columns, rows);
}

// Formats are expanded before parsing, so a style may depend on the target. An expansion that is
// empty or does not parse gives the default style.
core::Style parse_style_with_runtime(std::string_view text, const RuntimeFormatContext& context) {
    if (text.empty()) return core::Style{};
    return overlay_plain_style(format_runtime::render_runtime_template(text, context, true));
}

// Reads the options as plain styles, without expanding formats, unlike menu_styles_for_target. The
// session must exist even when a window is given, because the fallback is evaluated either way.
ResolvedMenuStyles menu_option_styles(const ServerState& state, const proto::SessionName& session,
                                      std::optional<std::uint32_t> window,
                                      std::optional<core::BoxLines> border_lines) {
    const std::uint32_t at = window.value_or(overlay_session(state, session).active_window);
    ResolvedMenuStyles styles;
    styles.style = overlay_plain_style(overlay_option(state, session, at, proto::OptionName::MenuStyle));
    styles.selected_style = overlay_plain_style(overlay_option(state, session, at, proto::OptionName::MenuSelectedStyle));
    styles.border_style = overlay_plain_style(overlay_option(state, session, at, proto::OptionName::MenuBorderStyle));
    styles.border_lines =
        border_lines.value_or(core::BoxLines::parse(overlay_option(state, session, at, proto::OptionName::MenuBorderLines)));
    return styles;
}

ResolvedMenuStyles menu_styles_for_target(const ServerState& state, const proto::Target& target,
                                          const queue::ParsedDisplayMenuCommand& command,
                                          const RuntimeFormatContext& context) {
    const proto::SessionName& session = target.session_name();
    const std::uint32_t window = overlay_option_window(overlay_session(state, session), target);
    // A style given as empty text still counts as given: it yields the default style and hides the
    // option.
    const auto text = [&](const std::optional<std::string>& given, proto::OptionName option) {
        return given ? std::string_view(*given) : overlay_option(state, session, window, option);
    };
    ResolvedMenuStyles styles;
    styles.style = parse_style_with_runtime(text(command.style, proto::OptionName::MenuStyle), context);
    styles.selected_style =
        parse_style_with_runtime(text(command.selected_style, proto::OptionName::MenuSelectedStyle), context);
    styles.border_style = parse_style_with_runtime(text(command.border_style, proto::OptionName::MenuBorderStyle), context);
    // Border lines from the option are parsed as they stand, without format expansion.
    styles.border_lines = command.border_lines.value_or(
        core::BoxLines::parse(overlay_option(state, session, window, proto::OptionName::MenuBorderLines)));
    return styles;
}

// Follows the same order as menu_styles_for_target, command before option, but with the popup
// options and no style for a selected row.
ResolvedPopupStyles popup_styles_for_target(const ServerState& state, const proto::Target& target,
                                            const queue::ParsedDisplayPopupCommand& command,
                                            const RuntimeFormatContext& context) {
    const proto::SessionName& session = target.session_name();
    const std::uint32_t window = overlay_option_window(overlay_session(state, session), target);
    const auto text = [&](const std::optional<std::string>& given, proto::OptionName option) {
        return given ? std::string_view(*given) : overlay_option(state, session, window, option);
    };
    ResolvedPopupStyles styles;
    styles.style = parse_style_with_runtime(text(command.style, proto::OptionName::PopupStyle), context);
    styles.border_style =
        parse_style_with_runtime(text(command.border_style, proto::OptionName::PopupBorderStyle), context);
    styles.border_lines = command.border_lines.value_or(
        core::BoxLines::parse(overlay_option(state, session, window, proto::OptionName::PopupBorderLines)));
    return styles;
}

proto::Result<render::overlay::OverlayPositionContext> overlay_position_context(
    const ServerState& state, const proto::SessionName& client_session, const proto::Target& target,
    std::uint16_t columns, std::uint16_t rows, const std::optional<core::mouse::MouseClassification>& mouse) {
    const core::Session* session = state.sessions.session(client_session);
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(client_session.str()));
    render::overlay::OverlayPositionContext position;

    // The target's pane, else the active pane of its window (or of the
    // client session's current window).
    std::uint32_t window_index = session->active_window;
    std::optional<std::uint32_t> pane_index;
    // Window and pane indexes mean something only within their own session, so a target in another
    // session is passed over and the client's active window is used.
    if (target.session_name() == client_session) {
        if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) window_index = window->window_index;
        if (const auto* pane = std::get_if<proto::PaneTarget>(&target.value)) {
            window_index = pane->window_index;
            pane_index = pane->pane_index;
        }
    }
    if (const core::Window* window = session->window_at(window_index)) {
        // A pane that is no longer in the window falls back to the window's active pane. If the
        // window itself is missing, no pane is recorded.
        const core::Pane* pane = pane_index ? window->pane(*pane_index) : nullptr;
        if (pane == nullptr) pane = window->active();
        if (pane != nullptr) {
            position.pane_known = true;
            position.pane_column = pane->x;
            position.pane_row = pane->y;
            position.pane_width = pane->width;
            position.pane_height = pane->height;
        }
    }

    if (mouse) {
        position.mouse_known = true;
        position.mouse_column = mouse->event.x;
        position.mouse_row = mouse->event.y;
    }

    const auto status = state.options.resolve(&client_session, proto::OptionName::Status);
    // Only the value "off" hides the status line; an option with no value counts as shown.
    position.status_shown = !(status && *status == "off");
    if (position.status_shown) {
        const auto where = state.options.resolve(&client_session, proto::OptionName::StatusPosition);
        const core::Window& current = session->window();
        // One row is added for the status line, in 32 bits so that the largest height cannot wrap.
        // A window 23 high gives 24 rows and, unless the position is "top", status row 23. A
        // height of 0 gives row 0 and no status lines.
        const std::uint32_t window_rows = current.height == 0 ? 0 : std::uint32_t{current.height} + 1;
        position.status_row = where && *where == "top" ? 0 : overlay_clamp_u16(window_rows == 0 ? 0 : window_rows - 1);
        position.status_lines = window_rows == 0 ? 0 : 1;

        // Where the window stands on the status line.
        const std::uint32_t placed =
            mouse && mouse->window_index ? *mouse->window_index : window_index;
        const RuntimeFormatExpander expander(state, 1);
        const core::Session drawn = session_as_drawn(state, *session);
        for (const render::FormatRange& range :
             render::status_line_layout(drawn, state.options, 1, std::nullopt, expander)) {
            // The first matching range gives the column. A window that has no range in the layout
            // leaves the range unset, as does a hidden status line.
            if (range.kind == core::StyleRange::Kind::Window && range.argument == placed) {
                position.window_range_known = true;
                position.window_range_first_column = range.first;
                break;
            }
        }
    }

    position.client_columns = columns;
    position.client_rows = rows;
    return position;
}

}  // namespace zenk::server
