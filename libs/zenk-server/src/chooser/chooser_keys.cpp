/*
 * Decides what a key or a click does to an open tree chooser. A handler copies the client's
 * chooser state under the registry lock, builds the visible rows from the copy, and changes the
 * copy without holding a lock. Simple moves and toggles end in one shared store and redraw;
 * operations that leave this code store the copy first, because the functions they call are given
 * only the client and must find the new state there. Key names are looked up among the closing
 * keys, the common table and the keys of the chooser's kind, in that order, and what remains is
 * tried as a row's shortcut.
 */
#include "chooser/chooser_keys.hpp"

#include <array>
#include <utility>
#include <vector>

#include "chooser/chooser_accept.hpp"
#include "chooser/chooser_actions.hpp"
#include "chooser/chooser_customize.hpp"
#include "chooser/chooser_questions.hpp"
#include "chooser/chooser_runtime.hpp"
#include "chooser/mode_tree_render.hpp"
#include "chooser/mode_tree_selection.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "client_modes/prompt_key.hpp"
#include "prompt/prompt_state.hpp"
#include "state/server_state.hpp"
#include "chooser/chooser_client_state.hpp"

namespace zenk::server::mode_tree_keys {

namespace asio = boost::asio;
using proto::Result;
using proto::ZenkError;
using Kind = PromptInputEvent::Kind;

namespace {

// The name is a view, so it must point at text that lasts as long as the table, as the string
// literals below do.
struct KeyRow {
    std::string_view name;
    ModeTreeKeyOp op;
};

// Bound in every kind of chooser.
constexpr std::array<KeyRow, 30> kCommonKeys{{
    {"Up", ModeTreeKeyOp::Up},           {"k", ModeTreeKeyOp::Up},
    {"C-p", ModeTreeKeyOp::Up},          {"Down", ModeTreeKeyOp::Down},
    {"j", ModeTreeKeyOp::Down},          {"C-n", ModeTreeKeyOp::Down},
    {"PPage", ModeTreeKeyOp::PageUp},    {"PageUp", ModeTreeKeyOp::PageUp},
    {"PgUp", ModeTreeKeyOp::PageUp},     {"NPage", ModeTreeKeyOp::PageDown},
    {"PageDown", ModeTreeKeyOp::PageDown}, {"PgDn", ModeTreeKeyOp::PageDown},
    {"Home", ModeTreeKeyOp::Home},       {"End", ModeTreeKeyOp::End},
    {"Left", ModeTreeKeyOp::Left},       {"Right", ModeTreeKeyOp::Right},
    {"t", ModeTreeKeyOp::Tag},           {"C-t", ModeTreeKeyOp::TagAll},
    {"n", ModeTreeKeyOp::SearchNext},    {"N", ModeTreeKeyOp::SearchPrevious},
    {"O", ModeTreeKeyOp::CycleSort},     {"o", ModeTreeKeyOp::CycleSort},
    {"r", ModeTreeKeyOp::Reverse},       {"v", ModeTreeKeyOp::CyclePreview},
    {"f", ModeTreeKeyOp::Filter},        {"C-s", ModeTreeKeyOp::SearchDown},
    {"C-r", ModeTreeKeyOp::SearchUp},    {":", ModeTreeKeyOp::Command},
    {"Enter", ModeTreeKeyOp::Accept},    {"F1", ModeTreeKeyOp::Help},
}};

// Consulted only after the common table. Names are compared exactly, so x and X can differ: in a
// tree they kill the current or the tagged rows, while in a buffer chooser both ask about
// deletion. A name that its kind does not bind falls out of the switch as a shortcut, as x does in
// a customize chooser.
ModeTreeKeyOp kind_key(ModeTreeKind kind, std::string_view name) {
    switch (kind) {
        case ModeTreeKind::Tree:
            if (name == "x") return ModeTreeKeyOp::KillCurrent;
            if (name == "X") return ModeTreeKeyOp::KillTagged;
            break;
        case ModeTreeKind::Buffer:
            if (name == "x" || name == "X") return ModeTreeKeyOp::AskDeleteBuffers;
            if (name == "p") return ModeTreeKeyOp::Paste;
            if (name == "P") return ModeTreeKeyOp::PasteAndDelete;
            if (name == "d" || name == "D") return ModeTreeKeyOp::DeleteBuffers;
            break;
        case ModeTreeKind::Client:
            if (name == "x" || name == "X") return ModeTreeKeyOp::AskDetachClients;
            if (name == "d" || name == "D") return ModeTreeKeyOp::DetachClients;
            break;
        case ModeTreeKind::Customize:
            if (name == "s") return ModeTreeKeyOp::CustomizeSet;
            if (name == "u") return ModeTreeKeyOp::CustomizeUnset;
            if (name == "C-x") return ModeTreeKeyOp::CustomizeReset;
            break;
    }
    return ModeTreeKeyOp::Shortcut;
}

// Control characters of a shortcut are shown, and compared, as spaces.
std::string printable_shortcut(std::string text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Tab is the one control byte below 32 that is left as it is; 127 is DEL.
        if ((byte < 32 && byte != '\t') || byte == 127) {
            text[i] = ' ';
            ++i;
            continue;
        }
        // U+0080 to U+009F arrive as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // Two bytes become one, so the text shrinks and the loop has to read its size
                // again on each pass: C2 85 between a and b gives "a b", 3 bytes instead of 4.
                text.replace(i, 2, " ");
                ++i;
                continue;
            }
        }
        ++i;
    }
    return text;
}

ZenkError client_disappeared() { return ZenkError::server("attached client disappeared"); }

// The client's chooser state, or none without a chooser.
asio::awaitable<Result<std::optional<ModeTreeClientState>>> chooser_copy(const ServerContext& server,
                                                                         std::uint32_t client) {
    // The lock is held just for the copy. A missing client is an error, while a client without a
    // chooser gives an empty optional, which the handlers answer with false.
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(client_disappeared());
    co_return chooser_slot(*found).mode_tree;
}

asio::awaitable<Result<bool>> store_and_redraw(const ServerContext& server, std::uint32_t client,
                                               ModeTreeClientState chooser) {
    // Stored before the redraw, since the refresh is given only the client and cannot see this
    // copy; in the other order it would draw the old state.
    auto stored = co_await mode_tree_runtime::store_mode_tree_state(server, client, std::move(chooser));
    if (!stored) co_return std::unexpected(std::move(stored).error());
    auto drawn = co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(server, client);
    if (!drawn) co_return std::unexpected(std::move(drawn).error());
    co_return true;
}

// Saves without drawing, for operations that hand over to a function which goes on from the
// client's stored chooser.
asio::awaitable<Result<void>> store(const ServerContext& server, std::uint32_t client,
                                    ModeTreeClientState chooser) {
    co_return co_await mode_tree_runtime::store_mode_tree_state(server, client, std::move(chooser));
}

// A key whose operation ran: true unless the operation failed.
Result<bool> acted(Result<void> result) {
    if (!result) return std::unexpected(std::move(result).error());
    return true;
}

// The value inside is ignored: an operation that ran without error counts as a used key, even when
// it answered false.
Result<bool> acted(Result<bool> result) {
    if (!result) return std::unexpected(std::move(result).error());
    return true;
}

asio::awaitable<Result<bool>> accept_row(const ServerContext& server, std::uint32_t client,
                                         ModeTreeClientState chooser, std::string key) {
    // The selection has to be stored before the accept call, which gets no row and therefore acts
    // on what the client's chooser has selected.
    chooser.selected = std::move(key);
    auto stored = co_await store(server, client, std::move(chooser));
    if (!stored) co_return std::unexpected(std::move(stored).error());
    co_return acted(co_await mode_tree_accept::accept_mode_tree_selection(server, client));
}

asio::awaitable<Result<bool>> shortcut_key(const ServerContext& server, std::uint32_t client,
                                           ModeTreeClientState chooser, const ModeTreeBuild& build,
                                           const PromptInputEvent& event) {
    std::optional<std::string> key;
    {
        // The state lock is needed while row_shortcut reads the state for each row. The block ends
        // before accept_row, so the lock is not held across the store and the accept.
        auto state = co_await server.state().lock();
        const ServerState& held = *state;
        key = shortcut_match(build, event,
                             [&](std::size_t row) { return mode_tree_render::row_shortcut(held, chooser, row); });
    }
    // No row has this shortcut: the key is reported as unused, and the copy is dropped without a
    // store.
    if (!key) co_return false;
    co_return co_await accept_row(server, client, std::move(chooser), std::move(*key));
}

}  // namespace

std::string key_name(const PromptInputEvent& event) { return prompt::prompt_key_string(event); }

// A key with the meta modifier is named by its full key string, so the modifier is part of the
// name that is compared with the shortcuts; other keys use the normal prompt decoding.
PromptInputEvent key_event_for_code(core::keys::KeyCode key) {
    if ((key & core::keys::kMeta) != 0) {
        return PromptInputEvent::named(core::keys::key_string_lookup_key(key, false));
    }
    return prompt_keys::decode_prompt_key(key);
}

ModeTreeKeyOp key_operation(ModeTreeKind kind, std::string_view name) {
    // These two come before both tables, so no kind of chooser can give them another meaning.
    if (name == "q" || name == "Escape") return ModeTreeKeyOp::Close;
    // The first match ends the search, so a common key hides the same name in kind_key and cannot
    // serve as a shortcut either: t tags in each kind of chooser. A name found nowhere, such as 3,
    // comes back as Shortcut.
    for (const KeyRow& row : kCommonKeys) {
        if (row.name == name) return row.op;
    }
    return kind_key(kind, name);
}

std::optional<std::string> shortcut_match(const ModeTreeBuild& build, const PromptInputEvent& event,
                                          const RowShortcut& shortcut_of) {
    const std::string name = key_name(event);
    // An event without a name must not match, or it would pick the first row whose shortcut is
    // empty.
    if (name.empty()) return std::nullopt;
    for (std::size_t row = 0; row < build.visible.size(); ++row) {
        // Rows are tried from the top, so the first of two rows with the same shortcut wins. The
        // answer is the row's key from build.visible, not its position. Only the shortcut is made
        // printable here; the event's name is compared as it is.
        if (printable_shortcut(shortcut_of(row)) == name) return build.visible[row];
    }
    return std::nullopt;
}

// Answers true when the chooser used the key, false when it had no use for it or no chooser is
// open, and an error when the operation failed. Until one of the store calls runs, changes exist
// only in the local copy.
asio::awaitable<Result<bool>> handle_mode_tree_key_event(const ServerContext& server, std::uint32_t client,
                                                         PromptInputEvent event) {
    auto copied = co_await chooser_copy(server, client);
    if (!copied) co_return std::unexpected(std::move(copied).error());
    if (!*copied) co_return false;
    ModeTreeClientState chooser = std::move(**copied);
    // The operation is worked out before the build because it decides how much row text the build
    // has to prepare.
    const ModeTreeKeyOp op = key_operation(chooser.kind, key_name(event));
    // Searching reads the text of every row.
    const bool searching = op == ModeTreeKeyOp::SearchNext || op == ModeTreeKeyOp::SearchPrevious;
    const ModeTreeBuild build = co_await mode_tree_runtime::build_mode_tree(
        server, chooser, client, searching ? mode_tree_build::RowTexts::All : mode_tree_build::RowTexts::Later);

    // Has to come before the test for visible rows: a chooser whose list is empty could not be
    // closed by key otherwise.
    if (op == ModeTreeKeyOp::Close) {
        auto closed = co_await mode_tree_runtime::dismiss_mode_tree_with_refresh(server, client);
        if (!closed) co_return std::unexpected(std::move(closed).error());
        co_return true;
    }
    // The operations below work on a visible row or on the list, so with no rows each other key is
    // reported as unused.
    if (build.visible.empty()) co_return false;

    namespace sel = mode_tree_selection;
    // Cases that break have changed the copy and share the store and redraw after the switch.
    // Cases that return do their own storing, if they need any, and leave the drawing to what they
    // call.
    switch (op) {
        case ModeTreeKeyOp::Close: break;
        case ModeTreeKeyOp::Up: sel::move_selection(chooser, build, -1, true); break;
        case ModeTreeKeyOp::Down: sel::move_selection(chooser, build, 1, true); break;
        // A page is a fixed 10 rows here, whatever the height of the list.
        case ModeTreeKeyOp::PageUp: sel::move_selection(chooser, build, -10, false); break;
        case ModeTreeKeyOp::PageDown: sel::move_selection(chooser, build, 10, false); break;
        case ModeTreeKeyOp::Home: sel::select_edge(chooser, build, false); break;
        case ModeTreeKeyOp::End: sel::select_edge(chooser, build, true); break;
        case ModeTreeKeyOp::Left: sel::collapse_or_parent(chooser, build); break;
        case ModeTreeKeyOp::Right: sel::expand_or_child(chooser, build); break;
        case ModeTreeKeyOp::Tag: sel::toggle_tag(chooser, build); break;
        case ModeTreeKeyOp::TagAll: sel::tag_all(chooser, build); break;
        // The last argument turns the search around: false repeats it forwards, true backwards.
        case ModeTreeKeyOp::SearchNext: sel::repeat_search(chooser, build, false); break;
        case ModeTreeKeyOp::SearchPrevious: sel::repeat_search(chooser, build, true); break;
        case ModeTreeKeyOp::CycleSort: sel::cycle_sort(chooser); break;
        case ModeTreeKeyOp::Reverse: chooser.reversed = !chooser.reversed; break;
        case ModeTreeKeyOp::CyclePreview:
            // Goes from Off to Big, from Big to Normal and from Normal back to Off. The offset
            // returns to 0 because the old one was meant for a preview of another size.
            chooser.preview = chooser.preview == ModeTreePreview::Off   ? ModeTreePreview::Big
                              : chooser.preview == ModeTreePreview::Big ? ModeTreePreview::Normal
                                                                        : ModeTreePreview::Off;
            chooser.preview_offset = 0;
            break;
        case ModeTreeKeyOp::Help: {
            // Help changes nothing in the chooser, so the copy is dropped without a store.
            auto shown = co_await mode_tree_runtime::show_mode_tree_help(server, client);
            if (!shown) co_return std::unexpected(std::move(shown).error());
            co_return true;
        }
        case ModeTreeKeyOp::Filter:
        case ModeTreeKeyOp::SearchDown:
        case ModeTreeKeyOp::SearchUp:
        case ModeTreeKeyOp::Command: {
            ModeTreePromptCallback callback =
                op == ModeTreeKeyOp::Filter       ? ModeTreePromptCallback::filter()
                : op == ModeTreeKeyOp::SearchDown ? ModeTreePromptCallback::search(ModeTreeSearchDirection::Down)
                : op == ModeTreeKeyOp::SearchUp   ? ModeTreePromptCallback::search(ModeTreeSearchDirection::Up)
                                                  : ModeTreePromptCallback::command();
            // Stored before the prompt opens, so that the prompt starts from this state of the
            // chooser; the copy is moved away here and must not be used afterwards.
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_questions::start_mode_tree_prompt(server, client, std::move(callback)));
        }
        case ModeTreeKeyOp::CustomizeSet: {
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_customize::start_customize_set_prompt(server, client));
        }
        case ModeTreeKeyOp::CustomizeUnset:
        case ModeTreeKeyOp::CustomizeReset: {
            // Both keys share this path, and reset is what tells them apart further on.
            const bool reset = op == ModeTreeKeyOp::CustomizeReset;
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_customize::perform_customize_unset(server, client, reset));
        }
        case ModeTreeKeyOp::Accept: {
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_accept::accept_mode_tree_selection(server, client));
        }
        case ModeTreeKeyOp::KillCurrent:
        case ModeTreeKeyOp::KillTagged:
        case ModeTreeKeyOp::AskDeleteBuffers:
        case ModeTreeKeyOp::AskDetachClients: {
            // Stays empty when there is nothing to ask about, which is tested after the store.
            std::optional<std::string> question;
            // The default fits KillCurrent, so that branch sets only the question while the others
            // replace the action too.
            ModeTreeConfirmAction action = ModeTreeConfirmAction::TreeKillCurrent;
            if (op == ModeTreeKeyOp::KillCurrent) {
                question = sel::current_tree_kill_prompt(chooser, build);
            } else if (op == ModeTreeKeyOp::KillTagged) {
                action = ModeTreeConfirmAction::TreeKillTagged;
                question = sel::tagged_tree_kill_prompt(chooser);
            } else if (op == ModeTreeKeyOp::AskDeleteBuffers) {
                action = ModeTreeConfirmAction::BufferDelete;
                question = "delete selected buffers?";
            } else {
                action = ModeTreeConfirmAction::ClientDetach;
                question = "detach selected clients?";
            }
            // The questions above had to be worded first, because this call moves the chooser
            // away.
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            // With no question there is nothing to confirm: the key counts as unused, although the
            // chooser has been stored.
            if (!question) co_return false;
            std::string text = std::move(*question);
            co_return acted(
                co_await mode_tree_questions::confirm_mode_tree_action(server, client, action, std::move(text)));
        }
        case ModeTreeKeyOp::Paste:
        case ModeTreeKeyOp::PasteAndDelete: {
            const bool delete_after = op == ModeTreeKeyOp::PasteAndDelete;
            // The paste is given no row either, so the chooser with its selection has to be stored
            // before it runs.
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_actions::perform_buffer_paste(server, client, delete_after));
        }
        case ModeTreeKeyOp::DeleteBuffers: {
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_actions::perform_buffer_delete(server, client));
        }
        case ModeTreeKeyOp::DetachClients: {
            auto stored = co_await store(server, client, std::move(chooser));
            if (!stored) co_return std::unexpected(std::move(stored).error());
            co_return acted(co_await mode_tree_actions::perform_client_detach(server, client));
        }
        case ModeTreeKeyOp::Shortcut:
            // The rows built above are passed on, so a shortcut is matched against the same list
            // that this key press started from.
            co_return co_await shortcut_key(server, client, std::move(chooser), build, event);
    }
    co_return co_await store_and_redraw(server, client, std::move(chooser));
}

// Selects the row under the pointer and redraws. It answers false, without storing anything, when
// there is no chooser or the position is not on a visible row.
asio::awaitable<Result<bool>> handle_mode_tree_mouse_event(const ServerContext& server, std::uint32_t client,
                                                           core::mouse::MouseEvent event) {
    auto copied = co_await chooser_copy(server, client);
    if (!copied) co_return std::unexpected(std::move(copied).error());
    if (!*copied) co_return false;
    ModeTreeClientState chooser = std::move(**copied);
    const ModeTreeBuild build =
        co_await mode_tree_runtime::build_mode_tree(server, chooser, client, mode_tree_build::RowTexts::Later);
    if (build.visible.empty()) co_return false;
    // Stays 0 when the session has no window area, so the event's row is then counted from the top
    // of the screen.
    std::size_t top = 0;
    {
        auto state = co_await server.state().lock();
        if (const auto area = mode_tree_render::window_area(*state, chooser.session_name)) top = area->top;
    }
    // The build worked out the list's height for the session's window.
    if (event.y < top) co_return false;
    // The test above keeps this unsigned subtraction from wrapping to a huge row. With a top of 1,
    // an event at y 4 is row 3 of the list, and with a scroll offset of 10 that is entry 13 of the
    // visible rows.
    const std::size_t row = event.y - top;
    // Positions below the list belong to no row, even when more entries follow further down the
    // scrolled list.
    if (row >= chooser.list_height) co_return false;
    const std::size_t index = chooser.scroll_offset + row;
    // A short list may end before its area does, so the space under the last entry selects
    // nothing.
    if (index >= build.visible.size()) co_return false;
    const std::string& key = build.visible[index];
    // A preview scrolled for one row would start at the wrong place for another, so the offset
    // goes back to 0, but only when the selection really changes.
    if (chooser.selected != key) chooser.preview_offset = 0;
    chooser.selected = key;
    co_return co_await store_and_redraw(server, client, std::move(chooser));
}

}  // namespace zenk::server::mode_tree_keys
