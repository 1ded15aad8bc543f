/*
 * Opens menus and popups on attached clients for queued display commands. Both kinds follow one
 * path: find the client, note what it shows, settle the target, build the overlay under the state
 * lock, install it under the attach registry's lock with a new generation number, then draw it.
 * The two locks are held one at a time, so the client can leave or open something else between
 * steps; each later step therefore looks the client up again, and the generation tells one overlay
 * from its successor. A popup's job is started while building, but its tasks only after the
 * install, because they need the generation.
 */
#include "overlays/overlay_execution.hpp"

#include <limits>

#include <boost/asio/this_coro.hpp>
#include <utility>
#include <variant>

#include "clients/attach_registry.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_targets.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "format_runtime/target_format_context.hpp"
#include "overlays/menu_overlay.hpp"
#include "overlays/overlay_geometry.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"
#include "overlays/popup_tasks.hpp"
#include "panes/pane_runtime.hpp"
#include "panes/terminal_profile.hpp"
#include "state/server_state.hpp"
#include "overlays/overlay_client_state.hpp"
#include "clients/attached_client_queries.hpp"
#include "control/control_registry.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using core::mouse::MouseClassification;
using core::mouse::MouseLocation;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

// Stops at the largest value instead of wrapping to 0, so the counter never returns to a small
// number that an earlier overlay carried.
std::uint64_t overlay_generation_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

proto::ZenkError overlay_client_required(std::string_view command) {
    return proto::ZenkError::server(std::string(command) + " requires an attached client");
}

// An optional "+" and decimal digits fitting 32 bits.
std::optional<std::uint32_t> overlay_client_id(std::string_view text) {
    // Takes off one sign only: "+7" gives 7, while "++7" fails at the second sign and "+" alone is
    // empty.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value before each step fits 32 bits and the
        // multiplication cannot overflow 64 bits, however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// What the client shows when the command starts.
struct NotedOverlay {
    enum class Kind : std::uint8_t { None, Menu, Popup, PopupWithMenu, ModeTree };
    Kind kind = Kind::None;
    // Stays 0 for None and ModeTree. For a popup it lets the menu's install step recognise the
    // same popup later.
    std::uint64_t generation = 0;
};

// An empty result means the client is not attached, which callers report as an error; a client
// showing nothing gives a value of kind None instead.
asio::awaitable<std::optional<NotedOverlay>> note_client_overlay(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::nullopt;
    NotedOverlay noted;
    // Tested before the overlay slot, so a mode that covers the view decides the answer even if a
    // menu or popup is open as well.
    if (client_modes::covers_view_of(*found)) {
        noted.kind = NotedOverlay::Kind::ModeTree;
    } else if (overlay_slot(*found).overlay_state) {
        noted.generation = overlay_slot(*found).overlay_state->generation();
        if (overlay_slot(*found).overlay_state->menu() != nullptr) {
            noted.kind = NotedOverlay::Kind::Menu;
        } else {
            // The pointer is used without a test because the open state holds either a menu or a
            // popup, and the menu case was taken above.
            noted.kind = overlay_slot(*found).overlay_state->popup()->menu ? NotedOverlay::Kind::PopupWithMenu
                                                                           : NotedOverlay::Kind::Popup;
        }
    }
    co_return noted;
}

// What the client's registry entry says when the overlay is built.
struct OverlayClientView {
    // These are copies, since the registry entry may change or vanish as soon as the lock is
    // released, and the overlay is built after that.
    ClientSize size;
    std::optional<MouseClassification> mouse;
    proto::SessionName session;
};

asio::awaitable<proto::Result<OverlayClientView>> read_overlay_client(const ServerContext& server,
                                                                      std::uint32_t client,
                                                                      std::string_view command) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    // Can happen although the client was found earlier, as the caller has waited for other work
    // since then.
    if (found == nullptr) co_return Failure(overlay_client_required(command));
    co_return OverlayClientView{found->size, found->recorded_mouse, found->session_name};
}

// A menu's rows as the target expands them. An item whose label expands to
// nothing is left out, one whose label begins with "-" is shown without it,
// dimmed and not to be chosen; separators stand only between items.
std::vector<MenuOverlayItem> expand_menu_items(const std::vector<queue::ParsedMenuItem>& items,
                                               const RuntimeFormatContext& context) {
    std::vector<MenuOverlayItem> rows;
    rows.reserve(items.size());
    for (const queue::ParsedMenuItem& item : items) {
        if (item.label.empty()) {
            // Drops a separator at the top and a second one in a row. It looks at the rows built
            // so far, so an item left out between two separators does not leave both standing: A,
            // separator, an item expanding to nothing, separator, B gives A, separator, B.
            if (!rows.empty() && !rows.back().separator) {
                rows.push_back(MenuOverlayItem{{}, std::nullopt, std::monostate{}, std::nullopt, true});
            }
            continue;
        }
        std::string label = format_runtime::render_runtime_template(item.label, context, true);
        // Tested after expansion, because a label that is not empty as written can still expand to
        // nothing and so hide its item. An item with an empty label as written was already handled
        // as a separator.
        if (label.empty()) continue;
        MenuOverlayItem row;
        if (label.starts_with('-')) {
            row.disabled = true;
            label.erase(0, 1);
        }
        row.label = std::move(label);
        // The text is shown as given, even for a disabled row or for a key that cannot be parsed;
        // in those cases it has no matching event.
        if (!item.key.empty()) row.shortcut = item.key;
        if (!row.disabled) {
            // The command is expanded while the menu is being built, so it refers to the target as
            // it was then, not when the item is chosen. A disabled row gets neither action nor
            // key.
            row.action = format_runtime::render_runtime_template(item.command, context, false);
            row.key = parse_menu_shortcut(item.key);
        }
        rows.push_back(std::move(row));
    }
    // Whether a separator ends the menu is known only after the last item, since the items
    // following it may all have been left out.
    if (!rows.empty() && rows.back().separator) rows.pop_back();
    return rows;
}

std::optional<std::size_t> initial_menu_selection(const queue::MenuStartingChoice& choice,
                                                  const std::vector<MenuOverlayItem>& items, bool from_mouse) {
    using Kind = queue::MenuStartingChoice::Kind;
    // Counts the expanded rows, separators included, and is taken without a check against the
    // rows; the key handler copes with an index past the end by closing on Enter.
    if (choice.kind == Kind::Index) return static_cast<std::size_t>(choice.index);
    // A menu opened by the mouse starts with no row selected, unless an index was asked for.
    if (choice.kind == Kind::NoSelection || from_mouse) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].selectable()) return i;
    }
    return std::nullopt;
}

// Opens a menu on its own or inside the popup the client already shows. The menu is built from
// copies and attached only at the end, so a failure on the way leaves the client's overlay as it
// was.
asio::awaitable<proto::Result<void>> execute_queued_display_menu(const ServerContext& server,
                                                                 queue::ParsedDisplayMenuCommand command,
                                                                 std::optional<proto::Target> current_target,
                                                                 std::uint32_t requester,
                                                                 std::optional<std::uint32_t> read_only_user) {
    constexpr std::string_view kCommand = "display-menu";
    auto client = co_await resolve_overlay_client(server, kCommand, command.target_client, requester);
    if (!client) co_return Failure(std::move(client).error());
    if (auto own = co_await check_read_only_overlay_client(server, *client, read_only_user); !own) co_return own;
    // Noted before the target and the menu are worked out, and compared again at the install,
    // since both steps wait and the client may change meanwhile.
    const auto noted = co_await note_client_overlay(server, *client);
    if (!noted) co_return Failure(overlay_client_required(kCommand));
    // Over a tree chooser, or over a menu (on its own or over a popup),
    // nothing opens.
    if (noted->kind != NotedOverlay::Kind::None && noted->kind != NotedOverlay::Kind::Popup) {
        // Reported as success, so declining to open does not count as a failed command.
        co_return proto::Result<void>{};
    }
    auto target = co_await resolve_overlay_target(server, command.target, current_target, *client);
    if (!target) co_return Failure(std::move(target).error());
    // Fetched before the state lock is taken; the block below waits for nothing more once it holds
    // that lock.
    const std::uint64_t attached = co_await control::session_client_count(server, target->session_name());
    auto view = co_await read_overlay_client(server, *client, kCommand);
    if (!view) co_return Failure(std::move(view).error());

    MenuOverlayState menu;
    {
        auto state = co_await server.state().lock();
        auto context = format_context::format_context_for_target(*state, *target, attached, read_only_user.has_value());
        if (!context) co_return Failure(std::move(context).error());
        menu.title = format_runtime::render_runtime_template(command.title, *context, true);
        const ResolvedMenuStyles styles = menu_styles_for_target(*state, *target, command, *context);
        menu.items = expand_menu_items(command.items, *context);
        // Measured from the expanded title and rows, so both must be ready before the width, the
        // box size and the position are computed.
        const std::uint16_t width = menu_width(menu.title, menu.items);
        auto position =
            overlay_position_context(*state, view->session, *target, view->size.columns, view->size.rows, view->mouse);
        if (!position) co_return Failure(std::move(position).error());
        const OverlaySize box = menu_box_size(width, menu.items.size(), view->size.columns, view->size.rows);
        auto rect = place_overlay(*context, *position, command.x, command.y, box);
        if (!rect) co_return Failure(proto::ZenkError::server("display-menu does not fit in attached client"));
        menu.rect = *rect;
        menu.style = styles.style;
        menu.selected_style = styles.selected_style;
        menu.border_style = styles.border_style;
        menu.border_lines = styles.border_lines;
    }
    const bool from_mouse = view->mouse.has_value() || command.mouse;
    menu.selected = initial_menu_selection(command.starting_choice, menu.items, from_mouse);
    // Moved only now, because the styles and the position above still read the target.
    menu.target = std::move(*target);
    menu.requesting_client = requester;
    menu.read_only_user = read_only_user;
    menu.stay_open = command.stay_open;
    // A menu opened without a recorded mouse event and without the command's mouse flag ignores
    // the mouse altogether: `menu_handle_mouse` then returns Unhandled for every report.
    menu.mouse_disabled = !view->mouse && !command.mouse;

    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(*client);
        if (found == nullptr) co_return Failure(overlay_client_required(kCommand));
        // Raised before it is known whether the menu will be installed, so a menu that is dropped
        // leaves a gap in the numbers.
        overlay_slot(*found).overlay_generation = overlay_generation_bump(overlay_slot(*found).overlay_generation);
        menu.generation = overlay_slot(*found).overlay_generation;
        if (!overlay_slot(*found).overlay_state) {
            // Nothing open, or the popup noted at the start has gone since.
            overlay_slot(*found).overlay_state = ClientOverlayState{std::move(menu)};
        } else if (PopupOverlayState* popup = overlay_slot(*found).overlay_state->popup();
                   popup != nullptr && noted->kind == NotedOverlay::Kind::Popup &&
                   popup->generation == noted->generation && !popup->menu) {
            popup->menu = std::move(menu);
        }
        // Anything else took the client meanwhile: it stays as it is.
    }
    // Draws whatever is open now, which may be another overlay if the menu was not installed.
    co_return co_await refresh_interactive_overlay_if_active(server, *client);
}

// The command a popup's job runs: its words, else the session's
// default-command; none (an interactive shell) when both are empty.
std::optional<std::string> popup_shell_command(const ServerState& state, const proto::SessionName& session,
                                               const queue::ParsedDisplayPopupCommand& command,
                                               const RuntimeFormatContext& context) {
    // Tested first, so a popup without a job ignores both the command's words and the configured
    // default.
    if (command.without_job) return std::nullopt;
    // The command's own words are returned as they are; only the configured default below is
    // expanded as a format.
    if (command.shell_command) return command.shell_command;
    const auto configured = state.options.resolve(&session, proto::OptionName::DefaultCommand);
    if (!configured || configured->empty()) return std::nullopt;
    return format_runtime::render_runtime_template(*configured, context, false);
}

// Closes what the client shows, or builds a popup, installs it, starts its tasks and draws it.
// Unlike a menu, a popup takes the place of another popup, together with any menu open inside that
// one.
asio::awaitable<proto::Result<void>> execute_queued_display_popup(const ServerContext& server,
                                                                  queue::ParsedDisplayPopupCommand command,
                                                                  std::optional<proto::Target> current_target,
                                                                  std::uint32_t requester,
                                                                  std::optional<std::uint32_t> read_only_user) {
    constexpr std::string_view kCommand = "display-popup";
    auto client = co_await resolve_overlay_client(server, kCommand, command.target_client, requester);
    if (!client) co_return Failure(std::move(client).error());
    if (auto own = co_await check_read_only_overlay_client(server, *client, read_only_user); !own) co_return own;
    // Handled before looking at what is open or resolving a target, so closing needs neither.
    if (command.close_all) {
        // Whatever the client shows goes; nothing open is no error.
        (void)co_await clear_interactive_overlay(server, *client, true);
        co_return proto::Result<void>{};
    }
    auto noted = co_await note_client_overlay(server, *client);
    if (!noted) co_return Failure(overlay_client_required(kCommand));
    // Returns before the target is resolved, so a target that cannot be found raises no error
    // while a tree chooser is shown.
    if (noted->kind == NotedOverlay::Kind::ModeTree) co_return proto::Result<void>{};
    auto target = co_await resolve_overlay_target(server, command.target, current_target, *client);
    if (!target) co_return Failure(std::move(target).error());
    // Looked up again because resolving the target waits, and a menu or tree chooser may have
    // opened in the meantime. This second look is also the one that turns a menu away; a popup,
    // with or without a menu, passes and is replaced.
    noted = co_await note_client_overlay(server, *client);
    if (!noted) co_return Failure(overlay_client_required(kCommand));
    if (noted->kind == NotedOverlay::Kind::Menu || noted->kind == NotedOverlay::Kind::ModeTree) {
        co_return proto::Result<void>{};
    }
    auto built =
        co_await build_display_popup_state(server, command, *target, *client, requester, read_only_user.has_value());
    if (!built) co_return Failure(std::move(built).error());
    PopupOverlayState& popup = built->popup;
    // Keeps a handle of its own, so the job can still be ended or handed to its tasks whatever
    // happens to the installed popup.
    const PopupJobHandle job = popup.job;

    const auto installed = co_await install_popup(server, *client, popup);
    if (!installed) {
        // The job is already running by now but its tasks are not, so it has to be ended here when
        // the client has left.
        if (job) job->terminate();
        co_return Failure(overlay_client_required(kCommand));
    }
    const std::uint64_t generation = installed->generation;
    if (job) {
        // Started only after the install, which assigns the generation; the tasks receive it so
        // that they can tell their popup from one that replaces it.
        auto started = start_popup_tasks(server, built->runtime, *client, generation, popup.surface, job);
        if (!started) co_return Failure(std::move(started).error());
    }
    co_return co_await draw_installed_popup(server, *client, built->session, *installed);
}

}  // namespace

// Works out everything about the popup without touching the client's overlay slot. The result
// carries the executor for the job's tasks and the session the client shows, both needed by the
// caller after the install.
asio::awaitable<proto::Result<BuiltPopup>> build_display_popup_state(const ServerContext& server,
                                                                     const queue::ParsedDisplayPopupCommand& command,
                                                                     const proto::Target& target, std::uint32_t client,
                                                                     std::uint32_t requester, bool read_only) {
    constexpr std::string_view kCommand = "display-popup";
    const std::uint64_t attached = co_await control::session_client_count(server, target.session_name());
    // Read before the state lock is taken, so the registry's lock is not held at the same time.
    auto view = co_await read_overlay_client(server, client, kCommand);
    if (!view) co_return Failure(std::move(view).error());
    // True only while the count of startup configuration loads is zero; passed on to the job's
    // terminal profile.
    const bool terminal = server.startup_config_loads().load() == 0;
    const std::string socket = server.socket_path();

    BuiltPopup built;
    // The fallback for when the state holds no spawn runtime; otherwise it is replaced under the
    // lock below.
    built.runtime = co_await asio::this_coro::executor;
    built.session = view->session;
    PopupOverlayState& popup = built.popup;
    {
        auto state = co_await server.state().lock();
        // The job's tasks outlive a background command thread that opened it.
        if (state->spawn_runtime) built.runtime = state->spawn_runtime->executor;
        auto context = format_context::format_context_for_target(*state, target, attached, read_only);
        if (!context) co_return Failure(std::move(context).error());
        popup.title = format_runtime::render_runtime_template(command.title, *context, true);
        std::optional<std::string> directory;
        if (command.start_directory) {
            directory = format_runtime::render_runtime_template(*command.start_directory, *context, false);
        }
        // Takes the session the client shows, while the styles and formats come from the target,
        // which may belong to another session.
        const std::optional<std::string> shell = popup_shell_command(*state, view->session, command, *context);
        const ResolvedPopupStyles styles = popup_styles_for_target(*state, target, command, *context);
        // Each dimension is resolved against the client's matching one, so the order of columns
        // and rows matters here.
        const OverlaySize size{resolve_popup_size(command.width, view->size.columns),
                               resolve_popup_size(command.height, view->size.rows)};
        auto position =
            overlay_position_context(*state, view->session, target, view->size.columns, view->size.rows, view->mouse);
        if (!position) co_return Failure(std::move(position).error());
        auto rect = place_overlay(*context, *position, command.x, command.y, size);
        if (!rect) co_return Failure(proto::ZenkError::server("display-popup does not fit in attached client"));
        // The space left for content depends on the border lines, so the styles must be resolved
        // first. The surface and the job both get this one size; if they differed, the program
        // would lay out its output for a screen other than the one drawn.
        const OverlaySize inner = overlay_inner_size(rect->width, rect->height, styles.border_lines);
        popup.target = target;
        popup.style = styles.style;
        popup.border_style = styles.border_style;
        popup.border_lines = styles.border_lines;
        popup.rect = *rect;
        popup.surface = make_popup_surface(inner.columns, inner.rows);
        popup.requesting_client = requester;
        // The resolved size is kept beside the placed rectangle, so what was asked for is still
        // known apart from where the box went.
        popup.requested_width = size.columns;
        popup.requested_height = size.rows;
        popup.close_on_exit = command.close_on_exit;
        popup.close_on_success = command.close_on_success;
        popup.close_on_key = command.close_on_key;
        popup.without_job = command.without_job;
        if (!command.without_job) {
            const core::Session* session = state->sessions.session(view->session);
            std::optional<proto::SessionName> session_name;
            std::optional<proto::SessionId> session_id;
            // The session can have gone since the client was read. The profile is then built
            // without a session name or id instead of failing.
            if (session != nullptr) {
                session_name = view->session;
                session_id = session->id;
            }
            auto profile = TerminalProfile::for_run_shell(state->environment, state->options, session_name, session_id,
                                                          socket, terminal, directory);
            if (!profile) co_return Failure(std::move(profile).error());
            // Spawning is the last step that can fail, so no error return in this function leaves
            // a started program behind.
            auto started = spawn_popup_job(inner.columns, inner.rows, *profile, shell, command.environment);
            if (!started) co_return Failure(std::move(started).error());
            popup.job = std::move(*started);
        }
    }
    co_return built;
}

// Stores a copy of the popup in the client's slot and writes the new generation into the caller's
// object as well. An empty result means the client has left; nothing was changed and the caller
// still has to end the job.
asio::awaitable<std::optional<InstalledPopup>> install_popup(const ServerContext& server, std::uint32_t client,
                                                            PopupOverlayState& popup) {
    // Declared outside the locked block so that the old job can be ended after the registry's lock
    // is released.
    PopupJobHandle replaced;
    InstalledPopup installed;
    {
        auto registry = co_await server.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found == nullptr) co_return std::nullopt;
        overlay_slot(*found).overlay_generation = overlay_generation_bump(overlay_slot(*found).overlay_generation);
        installed.generation = overlay_slot(*found).overlay_generation;
        // Must come before the exchange below, which copies the popup; the stored copy would
        // otherwise carry the old number.
        popup.generation = installed.generation;
        std::optional<ClientOverlayState> previous =
            std::exchange(overlay_slot(*found).overlay_state, ClientOverlayState{popup});
        if (previous) {
            // Set for a replaced menu as well, since the area it covered needs drawing again too;
            // only a popup has a job to end.
            installed.replaced = true;
            if (PopupOverlayState* old = previous->popup()) replaced = std::move(old->job);
        }
    }
    // A replaced popup's program is hung up as display-popup -C does; its
    // reader and waiter, finding another generation, then end and reap it.
    if (replaced) replaced->terminate();
    co_return installed;
}

asio::awaitable<proto::Result<void>> draw_installed_popup(const ServerContext& server, std::uint32_t client,
                                                          const proto::SessionName& session,
                                                          const InstalledPopup& installed) {
    // What a replaced overlay covered is drawn again under the new one.
    if (installed.replaced) {
        co_await refresh_attached_client(server, session, client);
        co_return proto::Result<void>{};
    }
    // With nothing replaced, the view under the popup is still on the screen, so drawing the
    // overlay alone is enough.
    co_return co_await refresh_interactive_overlay_if_active(server, client);
}

asio::awaitable<proto::Result<std::uint32_t>> resolve_overlay_client(const ServerContext& server,
                                                                    std::string_view command,
                                                                    const std::optional<std::string>& text,
                                                                    std::uint32_t requester) {
    // Leaving the client out and writing "=" both mean the client that ran the command; any other
    // text must be a number.
    if (!text || *text == "=") co_return co_await resolve_attached_client_pid(server, requester, command);
    const auto id = overlay_client_id(*text);
    if (!id) co_return Failure(proto::ZenkError::server("invalid " + std::string(command) + " client '" + *text + "'"));
    auto registry = co_await server.attached_clients().lock();
    // Tells a well-formed number that no client has from text that is no number, each with its own
    // message. The answer holds only while the lock is held, which is why later steps look the
    // client up again.
    if (registry->find(*id) == nullptr) {
        co_return Failure(proto::ZenkError::server(std::string(command) + " client " + std::to_string(*id) +
                                                   " is not attached"));
    }
    co_return *id;
}

asio::awaitable<proto::Result<proto::Target>> resolve_overlay_target(
    const ServerContext& server, const std::optional<proto::PaneTarget>& target,
    const std::optional<proto::Target>& current_target, std::uint32_t client) {
    // The sources are tried from the most to the least explicit: the command's target, the current
    // target, the client's recorded mouse event, and finally its input pane.
    if (target) co_return proto::Target{*target};
    if (current_target) co_return *current_target;
    std::optional<MouseClassification> mouse;
    {
        // The mouse event is copied and the lock released first, because the steps that follow
        // wait on the server again.
        auto registry = co_await server.attached_clients().lock();
        if (const ActiveAttach* found = registry->find(client)) mouse = found->recorded_mouse;
    }
    if (mouse) {
        auto session = co_await attached_session_name(server, client);
        if (!session) co_return Failure(std::move(session).error());
        // A mouse event that names no target is not an error; the client's input pane is used
        // instead.
        if (auto named = co_await overlay_target_from_mouse(server, mouse, *session)) co_return std::move(*named);
    }
    auto input = co_await attached_input_target(server, client);
    if (!input) co_return Failure(std::move(input).error());
    co_return proto::Target{std::move(*input)};
}

asio::awaitable<std::optional<proto::Target>> overlay_target_from_mouse(
    const ServerContext& server, const std::optional<MouseClassification>& mouse, const proto::SessionName& session) {
    if (!mouse) co_return std::nullopt;
    // A pane target needs both indexes. An event with only a window index, or with a session name
    // that is not valid, goes on to the status line tests.
    if (mouse->window_index && mouse->pane_index) {
        auto name = proto::SessionName::make(mouse->session_name);
        if (name) co_return proto::Target{proto::PaneTarget{std::move(*name), *mouse->window_index, *mouse->pane_index}};
    }
    const MouseLocation location = mouse->location;
    const bool status_line = location == MouseLocation::Status || location == MouseLocation::StatusRight ||
                             location == MouseLocation::StatusDefault;
    // Every other location names no target, so it returns before the state lock is taken.
    if (location != MouseLocation::StatusLeft && !status_line) co_return std::nullopt;
    auto state = co_await server.state().lock();
    if (location == MouseLocation::StatusLeft) co_return proto::Target{session};
    const core::Session* shown = state->sessions.session(session);
    // The window is looked up because it may have been closed since the event was recorded; a
    // target for a missing window is not given out.
    if (shown != nullptr && mouse->window_index && shown->window_at(*mouse->window_index) != nullptr) {
        co_return proto::Target{proto::WindowTarget{session, *mouse->window_index}};
    }
    // Searches by id and returns the name the session has now, so a session renamed since the
    // event is still found.
    for (const auto& [name, candidate] : state->sessions.iter()) {
        if (candidate.id.value == mouse->session_id) co_return proto::Target{name};
    }
    co_return std::nullopt;
}

// Anything that is not a menu is taken to be a popup; `std::get` throws if the command ever holds
// another alternative, so a new overlay command needs its own branch before that line. The current
// target and the read-only user are passed on unchanged.
asio::awaitable<proto::Result<void>> execute_queued_overlay(const ServerContext& server,
                                                            queue::OverlayQueueCommand command,
                                                            std::optional<proto::Target> current_target,
                                                            std::uint32_t requester,
                                                            std::optional<std::uint32_t> read_only_user) {
    if (auto* menu = std::get_if<queue::ParsedDisplayMenuCommand>(&command)) {
        queue::ParsedDisplayMenuCommand owned = std::move(*menu);
        co_return co_await execute_queued_display_menu(server, std::move(owned), std::move(current_target), requester,
                                                       read_only_user);
    }
    queue::ParsedDisplayPopupCommand owned = std::move(std::get<queue::ParsedDisplayPopupCommand>(command));
    co_return co_await execute_queued_display_popup(server, std::move(owned), std::move(current_target), requester,
                                                    read_only_user);
}

}  // namespace zenk::server
