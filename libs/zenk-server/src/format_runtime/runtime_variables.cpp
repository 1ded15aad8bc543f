// The runtime variables: server, session, window, pane, copy-mode, client and
// buffer values answered from the live state after the base and hook values.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

#include "format_runtime/variables.hpp"
#include "format_runtime/copy_mode_summary.hpp"
#include "format_runtime/lookup_cache.hpp"
#include "format_runtime/pane_process.hpp"
#include "state/server_state.hpp"
#include "host/host_name.hpp"
#include "panes/terminal_profile.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::format_runtime::detail {

namespace {

using Value = std::optional<std::string>;
using Context = RuntimeFormatContext;

// Takes a signed 64-bit value, so a negative exit code or a time before the epoch keeps its minus
// sign in the text.
std::string signed_decimal(std::int64_t n) { return std::to_string(n); }

// Set once, the first time a format reads it, and the same ever after.
std::int64_t server_start_time() {
    // Whole seconds since the Unix epoch. The initialiser of a function-local static runs once
    // even when two threads arrive together, so later reads need no lock and cannot disagree.
    static const std::int64_t start =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return start;
}

// Gives no value when the variable is unset or holds bytes that are not valid UTF-8, so raw
// environment bytes never reach a format. The text is copied because getenv returns a pointer into
// the environment, which a later change to it may overwrite.
Value process_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Hands the cache a function instead of a finished name, which leaves it to the cache whether the
// system is asked at all. A context without a cache asks the system on each call.
Value host(const Context& c) {
    if (c.lookups) return c.lookups->host([] { return host_name::local_hostname(); });
    return host_name::local_hostname();
}

// Reads the flag from the base values instead of working it out again. A base without the flag
// compares unequal to "1", so a missing value counts as not active.
bool window_active(const Context& c) { return c.base.format_value_by_name("window_active") == "1"; }

// ---- Sessions --------------------------------------------------------------

std::optional<std::string> group_name(const Context& c) {
    // The session store is asked first, and the group recorded on the session itself answers only
    // when there is no store or the store has no group for that name.
    if (!c.session) return std::nullopt;
    if (c.sessions) {
        if (auto name = c.sessions->session_group_name(c.session->name)) return name;
    }
    return c.session->group;
}

// Without a store the session stands as its own sole member, giving a group size of 1. Without a
// session the list is empty, giving size 0 and an empty session_group_list.
std::vector<proto::SessionName> group_members(const Context& c) {
    if (!c.session) return {};
    if (!c.sessions) return {c.session->name};
    return c.sessions->session_group_members(c.session->name);
}

// ---- Windows -----------------------------------------------------------------

Value window_edge_flag(const Context& c, bool start) {
    // No window index means the question makes no sense, hence no value; a missing or empty
    // session still answers "0". The emptiness test must come before begin() and rbegin(), which
    // may not be dereferenced on an empty container.
    if (!c.window_index) return std::nullopt;
    if (!c.session || c.session->windows.empty()) return "0";
    // The container is keyed by window index, so its two ends are the lowest and highest index,
    // whatever gaps lie between. With windows 1, 3 and 7, the start flag is "1" for window 1 and
    // the end flag for window 7.
    const std::uint32_t edge = start ? c.session->windows.begin()->first : c.session->windows.rbegin()->first;
    return bool_string(*c.window_index == edge);
}

bool window_zoomed(const Context& c) { return c.window && c.window->zoomed; }

// ---- Panes -------------------------------------------------------------------

bool has_pane(const Context& c) { return c.state && c.session && c.pane; }
// Needed by the lookups that find a pane by window index and pane index; the other state lookups
// go by pane id and do with has_pane.
bool has_pane_slot(const Context& c) { return has_pane(c) && c.window_index; }

std::optional<PaneScreenState> screen_state(const Context& c) {
    if (!has_pane(c)) return std::nullopt;
    return c.state->pane_screen_state(c.session->name, c.pane->id);
}

// One set bit of the mask is enough. The 0x1060 of mouse_any_flag is 0x1000, 0x40 and 0x20 joined,
// so a mode of 0x240 gives 0x40 under that mask and answers "1". A pane without a screen state
// gives no value instead of "0".
Value mode_flag(const Context& c, std::uint32_t mask) {
    auto screen = screen_state(c);
    if (!screen) return std::nullopt;
    return bool_string((screen->mode & mask) != 0);
}

std::optional<PaneHistoryStats> history(const Context& c) {
    if (!has_pane(c)) return std::nullopt;
    return c.state->pane_history_stats(c.session->name, c.pane->id);
}

// The history of the text a pane in view mode shows instead of its own.
std::optional<std::uint64_t> view_history(const Context& c) {
    // Not worth a summary (a copy mode's search count among it) otherwise.
    if (!has_pane(c) || c.state->pane_mode_name(c.session->name, c.pane->id) != "view-mode") return std::nullopt;
    // The mode name was read separately, so the summary must confirm view mode itself before its
    // history size may replace the pane's own.
    auto summary = c.state->pane_copy_mode_summary(c.session->name, c.pane->id);
    if (!summary || !summary->view_mode) return std::nullopt;
    return summary->history_size;
}

// Found by pane id alone, so it also answers for a context without a session. The pointer refers
// to the entry inside the state's own map: use it at once and do not keep it past a change to that
// map.
const PaneLifecycleState* lifecycle(const Context& c) {
    if (!c.state || !c.pane) return nullptr;
    auto it = c.state->pane_lifecycles.find(c.pane->id);
    return it == c.state->pane_lifecycles.end() ? nullptr : &it->second;
}

// The presence of a record is what makes pane_dead "1". Its signal and exit code are optional by
// themselves, so callers have to test each before reading it.
std::optional<PaneExitMetadata> exit_record(const Context& c) {
    if (!has_pane(c)) return std::nullopt;
    return c.state->pane_exit_metadata(c.session->name, c.pane->id);
}

// The cursor of the screen the pane shows: copy mode's while in copy mode.
Value cursor(const Context& c, bool x) {
    if (!has_pane(c)) return std::nullopt;
    // Order matters: the pane's own screen is asked for only when there is no copy-mode screen.
    // Swapping the two would report the cursor hidden behind copy mode.
    auto screen = c.state->pane_copy_mode_render_screen(c.session->name, c.pane->id);
    if (!screen) screen = c.state->pane_render_screen(c.session->name, c.pane->id);
    if (!screen) return std::nullopt;
    return decimal(x ? screen->cursor_x() : screen->cursor_y());
}

// ---- Buffers -----------------------------------------------------------------

std::optional<core::ShownBuffer> buffer_head(const Context& c) {
    // Shared by the four buffer variables. No buffer name is passed, so the store picks the one to
    // show, and a failed lookup turns into no value instead of an error.
    if (!c.buffers) return std::nullopt;
    auto shown = c.buffers->show(std::nullopt);
    if (!shown) return std::nullopt;
    return std::move(*shown);
}

// Steps one decoded character at a time, so the cut never falls inside a multi-byte sequence. For
// "aéb" and a count of 2, the position goes from 0 to 1 to 3, and the three bytes of "aé" are
// returned. Text shorter than the count comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::decode_next_lossy(text, pos);
    return std::string(text.substr(0, pos));
}

// The getter is a plain function pointer, which only a lambda without captures converts to. That
// keeps the table a compile-time constant and means whatever a getter needs about its target must
// come through the context.
struct Variable {
    std::string_view name;
    Value (*value)(const Context&);
};

// Sorted by name.
constexpr std::array<Variable, 88> kVariables{{
    {"active_window_index",
     [](const Context& c) -> Value {
         if (!c.session) return std::nullopt;
         return decimal(c.session->active_window);
     }},
    {"alternate_on",
     [](const Context& c) -> Value {
         // Separates an unknown screen from a known one: no screen state gives no value, while a
         // screen not on the alternate buffer gives a definite answer.
         auto screen = screen_state(c);
         if (!screen) return std::nullopt;
         return bool_string(screen->alternate_on);
     }},
    {"bracket_paste_flag", [](const Context& c) { return mode_flag(c, 0x400); }},
    {"buffer_full",
     [](const Context& c) -> Value {
         auto head = buffer_head(c);
         if (!head) return std::nullopt;
         // Buffers hold raw bytes, and a format needs valid text, so malformed sequences are
         // replaced here. The result can therefore differ in length from buffer_size.
         return text::decode_utf8_lossy(head->content);
     }},
    {"buffer_name",
     [](const Context& c) -> Value {
         auto head = buffer_head(c);
         if (!head) return std::nullopt;
         return head->name;
     }},
    {"buffer_sample",
     [](const Context& c) -> Value {
         auto head = buffer_head(c);
         if (!head) return std::nullopt;
         // Decoding comes before cutting, so the limit of 50 counts characters of the repaired
         // text, not bytes of the stored content.
         return first_characters(text::decode_utf8_lossy(head->content), 50);
     }},
    {"buffer_size",
     [](const Context& c) -> Value {
         auto head = buffer_head(c);
         if (!head) return std::nullopt;
         // Counts the stored bytes before any decoding: a buffer holding just "é" has size 2.
         return decimal(head->content.size());
     }},
    {"client_height",
     [](const Context& c) -> Value {
         if (!c.client_size) return std::nullopt;
         return decimal(c.client_size->rows);
     }},
    {"client_width",
     [](const Context& c) -> Value {
         if (!c.client_size) return std::nullopt;
         return decimal(c.client_size->cols);
     }},
    {"config_files", [](const Context&) -> Value { return std::string(); }},
    {"cursor_x", [](const Context& c) { return cursor(c, true); }},
    {"cursor_y", [](const Context& c) { return cursor(c, false); }},
    {"history_bytes",
     [](const Context& c) -> Value {
         if (!has_pane(c)) return std::nullopt;
         auto bytes = c.state->pane_history_bytes(c.session->name, c.pane->id);
         if (!bytes) return std::nullopt;
         return decimal(*bytes);
     }},
    {"history_limit",
     [](const Context& c) -> Value {
         auto stats = history(c);
         if (!stats) return std::nullopt;
         return decimal(stats->limit);
     }},
    {"history_size",
     [](const Context& c) -> Value {
         // The text shown in view mode takes precedence over the pane's own history. history_limit
         // has no such step and keeps reporting the pane's own limit.
         if (auto view = view_history(c)) return decimal(*view);
         auto stats = history(c);
         if (!stats) return std::nullopt;
         return decimal(stats->size);
     }},
    {"host", [](const Context& c) { return host(c); }},
    {"host_short",
     [](const Context& c) -> Value {
         auto name = host(c);
         if (!name) return std::nullopt;
         // Without a dot, find returns npos and substr then keeps the whole name: "node7.lab"
         // gives "node7", and "node7" stays as it is.
         return name->substr(0, name->find('.'));
     }},
    {"last_window_index",
     [](const Context& c) -> Value {
         if (!c.session || c.session->windows.empty()) return std::nullopt;
         // The highest index in use, not the number of windows: windows 0 and 5 give 5.
         return decimal(c.session->windows.rbegin()->first);
     }},
    {"mouse_all_flag", [](const Context& c) { return mode_flag(c, 0x1000); }},
    {"mouse_any_flag", [](const Context& c) { return mode_flag(c, 0x1060); }},
    {"mouse_button_flag", [](const Context& c) { return mode_flag(c, 0x40); }},
    {"mouse_sgr_flag", [](const Context& c) { return mode_flag(c, 0x200); }},
    {"mouse_standard_flag", [](const Context& c) { return mode_flag(c, 0x20); }},
    {"mouse_utf8_flag", [](const Context& c) { return mode_flag(c, 0x100); }},
    {"next_session_id",
     [](const Context& c) -> Value {
         if (!c.sessions) return std::nullopt;
         return decimal(c.sessions->next_session_id());
     }},
    {"pane_at_left",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         return bool_string(c.pane->x == 0);
     }},
    {"pane_at_right",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         // The sum is the column just past the pane. A pane at x 40 with width 40 reaches 80 and
         // so touches the right edge of a window 80 wide. A context without a window answers "0",
         // not no value.
         return bool_string(c.window && sum16(c.pane->x, c.pane->width) >= c.window->width);
     }},
    {"pane_at_top",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         return bool_string(c.pane->y == 0);
     }},
    {"pane_current_command", [](const Context& c) { return process::pane_current_command(c); }},
    {"pane_current_path", [](const Context& c) { return process::pane_path_or_session_home(c); }},
    {"pane_dead", [](const Context& c) -> Value { return bool_string(exit_record(c).has_value()); }},
    {"pane_dead_signal",
     [](const Context& c) -> Value {
         // Exit details answer with an empty string when there is nothing to report, unlike most
         // pane variables here, which give no value. A live pane and a pane that ended without a
         // signal look the same; pane_dead tells them apart.
         auto record = exit_record(c);
         if (!record || !record->signal) return std::string();
         return signed_decimal(*record->signal);
     }},
    {"pane_dead_status",
     [](const Context& c) -> Value {
         auto record = exit_record(c);
         if (!record || !record->exit_code) return std::string();
         return signed_decimal(*record->exit_code);
     }},
    {"pane_dead_time",
     [](const Context& c) -> Value {
         auto record = exit_record(c);
         if (!record) return std::string();
         return signed_decimal(record->time);
     }},
    {"pane_flags",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         std::string flags;
         // The order of the tests fixes the order of the letters: the active pane of a zoomed
         // window gives "*Z", and a pane with neither property gives an empty string, which is
         // still a value.
         if (c.base.format_value_by_name("pane_active") == "1") flags += '*';
         // window_zoomed also proves that the window is present, so it must stay on the left of
         // the dereference. Only the window's active pane gets the letter, not its hidden
         // neighbours.
         if (window_zoomed(c) && c.window->active_pane == c.pane->index) flags += 'Z';
         return flags;
     }},
    {"pane_format", [](const Context& c) -> Value { return bool_string(c.pane != nullptr); }},
    {"pane_generation",
     [](const Context& c) -> Value {
         // Reads the same field as pane_lifecycle_generation, so the two names have to change
         // together; pane_revision and pane_lifecycle_revision are paired in the same way.
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return decimal(record->generation);
     }},
    {"pane_in_mode",
     [](const Context& c) -> Value {
         // has_pane guards the three pointers used on its right, so a context without a pane
         // answers "0" instead of giving no value.
         return bool_string(has_pane(c) && c.state->pane_in_mode(c.session->name, c.pane->id));
     }},
    {"pane_last",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         return bool_string(c.window && c.window->last_pane == c.pane->index);
     }},
    {"pane_left",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         return decimal(c.pane->x);
     }},
    {"pane_lifecycle_generation",
     [](const Context& c) -> Value {
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return decimal(record->generation);
     }},
    {"pane_lifecycle_revision",
     [](const Context& c) -> Value {
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return decimal(record->revision);
     }},
    {"pane_marked",
     [](const Context& c) -> Value {
         // An incomplete target gives no value, but a complete one with no mark set anywhere gives
         // a plain "0".
         if (!c.session || !c.window_index || !c.pane) return std::nullopt;
         if (!c.state || !c.state->marked_pane) return "0";
         // The mark is stored as a pane id while the target names a slot, so the slot is first
         // resolved to the id it holds now. A slot that resolves to nothing counts as unmarked.
         auto id = pane_id_for_target(c.state->sessions, c.session->name, *c.window_index, c.pane->index);
         return bool_string(id && *id == *c.state->marked_pane);
     }},
    {"pane_marked_set",
     [](const Context& c) -> Value { return bool_string(c.state && c.state->marked_pane_target().has_value()); }},
    {"pane_mode",
     [](const Context& c) -> Value {
         if (!has_pane(c)) return std::nullopt;
         return c.state->pane_mode_name(c.session->name, c.pane->id);
     }},
    {"pane_output_sequence",
     [](const Context& c) -> Value {
         if (!c.state || !c.pane) return std::nullopt;
         // The live sequence needs a session name. Without a session, or when the state has no
         // live answer, the number kept in the lifecycle record is used instead.
         if (c.session) {
             if (auto sequence = c.state->pane_output_sequence(c.session->name, c.pane->id)) return decimal(*sequence);
         }
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return decimal(record->output_sequence);
     }},
    {"pane_path", [](const Context& c) { return process::pane_path_or_session_home(c); }},
    {"pane_pid",
     [](const Context& c) -> Value {
         if (!has_pane_slot(c)) return std::nullopt;
         auto pid = c.state->pane_pid_in_window(c.session->name, *c.window_index, c.pane->index);
         if (!pid) return std::nullopt;
         return decimal(*pid);
     }},
    {"pane_revision",
     [](const Context& c) -> Value {
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return decimal(record->revision);
     }},
    {"pane_right",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         std::uint16_t end = sum16(c.pane->x, c.pane->width);
         // The last column inside the pane, so one less than the sum: x 40 and width 40 give 79.
         // The test for zero keeps a pane of no width at column 0 from yielding -1.
         return decimal(end == 0 ? 0 : end - 1);
     }},
    {"pane_start_command",
     [](const Context& c) -> Value {
         const auto* record = lifecycle(c);
         if (!record) return std::nullopt;
         return record->encoded_command();
     }},
    {"pane_start_path", [](const Context& c) { return process::pane_start_path_or_session_home(c); }},
    {"pane_title",
     [](const Context& c) -> Value {
         auto screen = screen_state(c);
         if (!screen) return std::nullopt;
         // The screen state is this lambda's own local, so its title can be moved out without
         // touching the pane.
         return std::move(screen->title);
     }},
    {"pane_top",
     [](const Context& c) -> Value {
         if (!c.pane) return std::nullopt;
         return decimal(c.pane->y);
     }},
    {"pane_tty",
     [](const Context& c) -> Value {
         if (!has_pane_slot(c)) return std::nullopt;
         auto path = c.state->pane_tty_path_in_window(c.session->name, *c.window_index, c.pane->index);
         // An empty path is treated like a missing one, so a format never receives a blank
         // terminal name as if it were real.
         if (!path || path->empty()) return std::nullopt;
         return std::move(*path);
     }},
    {"pane_zoomed_flag", [](const Context& c) -> Value { return bool_string(window_zoomed(c)); }},
    {"pid", [](const Context&) -> Value { return decimal(static_cast<std::uint64_t>(::getpid())); }},
    {"server_sessions",
     [](const Context& c) -> Value {
         if (!c.sessions) return std::nullopt;
         return decimal(c.sessions->iter().size());
     }},
    {"session_active", [](const Context& c) -> Value { return bool_string(c.session != nullptr); }},
    {"session_created",
     [](const Context& c) -> Value {
         if (!c.session) return std::nullopt;
         return decimal(c.session->created);
     }},
    {"session_format",
     [](const Context& c) -> Value { return bool_string(c.session && !c.window && !c.pane); }},
    {"session_group", [](const Context& c) -> Value { return group_name(c).value_or(std::string()); }},
    {"session_group_attached", [](const Context& c) -> Value { return decimal(c.session_attached_count()); }},
    {"session_group_attached_list",
     [](const Context& c) -> Value {
         // Yields the session's own name once, however many clients are attached, and does not
         // walk the rest of the group.
         if (!c.session || c.session_attached_count() == 0) return std::string();
         return c.session->name.str();
     }},
    {"session_group_list",
     [](const Context& c) -> Value {
         std::string out;
         for (const auto& member : group_members(c)) {
             // The separator goes in only once something has been written, so members "a" and "b"
             // give "a,b" with no comma at either end.
             if (!out.empty()) out += ',';
             out += member.str();
         }
         return out;
     }},
    {"session_group_many_attached",
     [](const Context& c) -> Value { return bool_string(c.session_attached_count() > 1); }},
    {"session_group_size", [](const Context& c) -> Value { return decimal(group_members(c).size()); }},
    {"session_grouped", [](const Context& c) -> Value { return bool_string(group_name(c).has_value()); }},
    {"session_id",
     [](const Context& c) -> Value {
         if (!c.session) return std::nullopt;
         return proto::to_string(c.session->id);
     }},
    {"session_last_attached",
     [](const Context& c) -> Value {
         // Two cases share the answer of no value: no session at all, and a session with no
         // recorded attach time.
         if (!c.session || !c.session->last_attached) return std::nullopt;
         return decimal(*c.session->last_attached);
     }},
    {"session_many_attached", [](const Context& c) -> Value { return bool_string(c.session_attached_count() > 1); }},
    {"session_marked",
     [](const Context& c) -> Value {
         return bool_string(c.state && c.session && c.state->session_has_marked_pane(c.session->name));
     }},
    {"session_path", [](const Context& c) { return process::pane_path_or_session_home(c); }},
    {"socket_path", [](const Context&) -> Value { return std::string(); }},
    {"start_time", [](const Context&) -> Value { return signed_decimal(server_start_time()); }},
    {"uid", [](const Context&) { return process_variable("UID"); }},
    {"user", [](const Context&) { return process_variable("USER"); }},
    {"version", [](const Context&) -> Value { return std::string(kTermProgramVersion); }},
    {"window_active_clients",
     [](const Context& c) -> Value { return decimal(window_active(c) ? c.session_attached_count() : 0); }},
    {"window_active_sessions", [](const Context& c) -> Value { return bool_string(window_active(c)); }},
    {"window_bigger", [](const Context&) -> Value { return std::string("0"); }},
    {"window_end_flag", [](const Context& c) { return window_edge_flag(c, false); }},
    {"window_format", [](const Context& c) -> Value { return bool_string(c.window && !c.pane); }},
    {"window_marked_flag",
     [](const Context& c) -> Value {
         if (!c.state || !c.session || !c.window_index) return "0";
         auto marked = c.state->marked_pane_target();
         // Both parts must match, since another session can have a window with the same index. The
         // test of marked comes first because the target is empty when nothing is marked.
         return bool_string(marked && marked->session_name == c.session->name &&
                            marked->window_index == *c.window_index);
     }},
    {"window_offset_x", [](const Context&) -> Value { return std::string("0"); }},
    {"window_offset_y", [](const Context&) -> Value { return std::string("0"); }},
    {"window_start_flag", [](const Context& c) { return window_edge_flag(c, true); }},
    {"window_zoomed_flag", [](const Context& c) -> Value { return bool_string(window_zoomed(c)); }},
}};

// The binary search below relies on this order, so a misplaced entry stops the build instead of
// making names unfindable. An array size larger than the list fails here too, as the spare entries
// have empty names after the last real one. Two equal names side by side would pass, and the
// search would always answer with the first.
static_assert(std::ranges::is_sorted(kVariables, {}, &Variable::name));

}  // namespace

// Table names are settled by the table: when a getter gives no value, that is the final answer and
// copy mode is not tried.
std::optional<std::string> runtime_variable(const RuntimeFormatContext& context, std::string_view name) {
    auto it = std::ranges::lower_bound(kVariables, name, {}, &Variable::name);
    // lower_bound returns the first name not less than the one asked, which for an unknown name is
    // its neighbour or the end. Both tests are needed, the end test first.
    if (it != kVariables.end() && it->name == name) return it->value(context);
    // The name is checked before the summary is built, so an unknown name costs no work on the
    // pane's copy mode.
    if (!is_copy_mode_variable(name) || !has_pane(context)) return std::nullopt;
    auto summary = context.state->pane_copy_mode_summary(context.session->name, context.pane->id);
    if (!summary) return std::nullopt;
    return copy_mode_variable(*summary, name);
}

}  // namespace zenk::server::format_runtime::detail
