/*
 * Turns live server state into the rows of a chooser. rebuild picks a builder by chooser kind; the
 * tree, buffer and client builders sort their sources, expand a format into each row's text, drop
 * rows the filters reject and hand a map of items plus an ordered list of root keys to
 * mode_tree::finalize. A tree build may leave texts pending, and complete_texts fills them in
 * later from the action stored in each row. Sessions, windows and panes are read through pointers
 * into the server state, so that state must stay unchanged while a build or completion runs.
 */
#include "chooser/mode_tree_build.hpp"

#include <algorithm>
#include <utility>

#include "chooser/mode_tree_customize_build.hpp"
#include "chooser/mode_tree_preview.hpp"
#include "format_runtime/lookup_cache.hpp"
#include "format_runtime/variables.hpp"
#include "chooser/mode_tree_render.hpp"
#include "state/server_state.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/os/process.hpp"
#include "zenk/text/date.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/terminal_size_limit.hpp"

namespace zenk::server::mode_tree_build {

// A chain of condition and value pairs with a final else: pane rows take the first branch, window
// rows the second, session rows the last. A pane title is added only when it is non-empty and
// differs from the short host name, and on a window row only when the window has a single pane. An
// active, unmarked pane running vim with no title gives "vim*", which the row label then turns
// into "0: vim*".
const std::string_view kDefaultTreeRowFormat =
    "#{?pane_format,#{?pane_marked,#[reverse],}#{pane_current_command}#{?pane_active,*,}#{?pane_marked,M,}"
    "#{?#{&&:#{pane_title},#{!=:#{pane_title},#{host_short}}},: \"#{pane_title}\",},window_format,"
    "#{?window_marked_flag,#[reverse],}#{window_name}#{window_flags}"
    "#{?#{&&:#{==:#{window_panes},1},#{&&:#{pane_title},#{!=:#{pane_title},#{host_short}}}},: \"#{pane_title}\",},"
    "#{session_windows} windows#{?session_grouped, (group #{session_group}: #{session_group_list}),}"
    "#{?session_attached, (attached),}}";

namespace {

using format_runtime::render_runtime_template;

// line is the text with time conversions applied, plain_line the same text without them; the
// filters read plain_line, so a clock in the row format cannot change which rows match.
// filter_result stays empty when the chooser has no format filter, which differs from a filter
// that expanded to an empty string.
struct NamedLine {
    std::string line;
    std::string plain_line;
    std::optional<std::string> filter_result;
};

// `default_name` is worked out only when the row format expands to nothing.
template <class DefaultName>
NamedLine render_tree_named_line(const RuntimeFormatContext& context, const std::string& label,
                                 std::string_view row_format, const DefaultName& default_name) {
    const std::string plain = render_runtime_template(row_format, context, false);
    // Time conversions change nothing in a format without "%".
    const bool timed = row_format.find('%') != std::string_view::npos;
    // The second expansion is paid for only when it can differ. The default format contains no
    // "%", so its rows are expanded once and the result serves as both texts.
    const std::string shown = timed ? render_runtime_template(row_format, context, true) : plain;
    std::optional<std::string> fallback;
    auto join = [&](const std::string& text) {
        // The two texts can be empty independently, so the fallback is kept after its first use
        // and not worked out twice.
        if (text.empty() && !fallback) fallback = default_name();
        const std::string& name = text.empty() ? *fallback : text;
        // A label stands alone when even the fallback is empty, without a dangling colon: label
        // "2" and name "vim" give "2: vim", label "2" and no name give "2".
        return name.empty() ? label : label + ": " + name;
    };
    return NamedLine{join(shown), join(plain), std::nullopt};
}

// The texts of the three kinds of tree row, `context` set to the row.
NamedLine pane_row_line(const RuntimeFormatContext& context, std::string_view row_format, const core::Pane& pane) {
    auto default_name = [&] {
        return render_runtime_template("#{pane_current_command}", context, false) +
               render_runtime_template("#{pane_flags}", context, false);
    };
    return render_tree_named_line(context, std::to_string(pane.index), row_format, default_name);
}

NamedLine window_row_line(const RuntimeFormatContext& context, std::string_view row_format, std::uint32_t index,
                          const core::Window& window) {
    auto default_name = [&] {
        return window.name.value_or("") + render_runtime_template("#{window_flags}", context, false);
    };
    return render_tree_named_line(context, std::to_string(index), row_format, default_name);
}

NamedLine session_row_line(const RuntimeFormatContext& context, std::string_view row_format,
                           const core::Session& session) {
    const std::size_t window_count = session.windows.size();
    auto default_name = [&] { return std::to_string(window_count) + " windows"; };
    return render_tree_named_line(context, session.name.str(), row_format, default_name);
}

std::string_view tree_row_format(const ModeTreeClientState& chooser) {
    return chooser.row_format ? std::string_view(*chooser.row_format) : kDefaultTreeRowFormat;
}

// The requester keeps the address of counts, not a copy, so counts must outlive each context made
// from this requester.
FormatRequester tree_requester(const ModeTreeClientState& chooser, const SessionAttachedCounts& counts) {
    return FormatRequester{.attached = &counts, .read_only = chooser.read_only_user.has_value()};
}

// What a tree build works out for a row: its texts when `texts_now`, and
// the format filter's expansion when there is a filter. `line_of` gives the
// texts, `context_of` the row's context.
template <class ContextOf, class LineOf>
NamedLine tree_row(const ModeTreeClientState& chooser, bool texts_now, const ContextOf& context_of,
                   const LineOf& line_of) {
    // Skipping the context here is what makes a deferred build cheap. The empty result is harmless
    // to the text filter, because build_tree_items sets texts_now whenever a non-empty text filter
    // exists.
    if (!texts_now && !chooser.filter_format) return {};
    const RuntimeFormatContext context = context_of();
    NamedLine named;
    if (texts_now) named = line_of(context);
    // The format filter is expanded even when the texts are deferred, since it decides whether the
    // row exists at all.
    if (chooser.filter_format) named.filter_result = render_runtime_template(*chooser.filter_format, context, false);
    return named;
}

// Compares by `key`, inverted when reversed; equal keys fall to `tie`.
template <class Key, class Tie>
bool chooser_order_less(bool reversed, const Key& a, const Key& b, const Tie& tie_a, const Tie& tie_b) {
    // Only the key is inverted; ties stay ascending in both directions. Reversed by width,
    // sessions b (80), a (80) and c (120) come out as c, a, b. Testing for inequality first also
    // keeps this a strict ordering, as std::stable_sort requires: equal elements never compare
    // less than each other.
    if (a != b) return reversed ? b < a : a < b;
    return tie_a < tie_b;
}

std::vector<const core::Session*> ordered_sessions(const ModeTreeClientState& chooser, const ServerState& state) {
    std::vector<const core::Session*> sessions;
    // The pointers refer to sessions owned by the state, so the list is valid only while no
    // session is added or removed.
    for (const auto& [name, session] : state.sessions.iter()) sessions.push_back(&session);
    auto width_of = [](const core::Session& s) -> std::uint64_t {
        const core::Window* window = s.window_at(s.active_window);
        // A session whose active window cannot be found counts as width 0, so it sorts first by
        // size, or last when reversed.
        return window ? window->width : 0;
    };
    std::stable_sort(sessions.begin(), sessions.end(), [&](const core::Session* a, const core::Session* b) {
        const std::string& na = a->name.str();
        const std::string& nb = b->name.str();
        switch (chooser.sort_key) {
            case ModeTreeSortKey::Name: return chooser_order_less(chooser.reversed, na, nb, na, nb);
            case ModeTreeSortKey::Activity:
                return chooser_order_less(chooser.reversed, a->active_window, b->active_window, na, nb);
            case ModeTreeSortKey::Size: return chooser_order_less(chooser.reversed, width_of(*a), width_of(*b), na, nb);
            default: return chooser_order_less(chooser.reversed, a->id.value, b->id.value, na, nb);
        }
    });
    return sessions;
}

std::vector<const core::Pane*> ordered_panes(const ModeTreeClientState& chooser, const core::Window& window) {
    std::vector<const core::Pane*> panes;
    for (const core::Pane& pane : window.panes) panes.push_back(&pane);
    // Panes follow their index whatever the sort key; the reversed flag matters only when sorting
    // by index. Reversing a name or size sort therefore reorders sessions and windows but leaves
    // the panes inside each window ascending.
    const bool descending = chooser.sort_key == ModeTreeSortKey::Index && chooser.reversed;
    std::stable_sort(panes.begin(), panes.end(), [&](const core::Pane* a, const core::Pane* b) {
        return descending ? a->index > b->index : a->index < b->index;
    });
    return panes;
}

// The bytes of one buffer line a preview keeps: 32 for each column of the
// widest window, more than any line but one of dozens of combining marks per
// character takes to fill it.
constexpr std::size_t kPreviewLineBytes = 32 * std::size_t{kMaxTerminalCols};

// `line` cut to at most `limit` bytes before the start of a character.
std::string_view preview_line_bytes(std::string_view line, std::size_t limit) {
    if (line.size() <= limit) return line;
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, and a character has at most three of
    // them, so three steps back reach its first byte. With limit 5, "abcd" followed by a two-byte
    // character has a continuation byte at offset 5; end moves to 4 and the result is "abcd". Text
    // that is not valid UTF-8 cannot make the loop run further. Reading line[end] is in range
    // because the line is longer than the limit here.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80; ++back) --end;
    return line.substr(0, end);
}

// A preview is never taller nor wider than the largest window, and a buffer
// may hold a whole log: decoding and splitting all of it at every redraw of
// the chooser held the server for seconds at each key. A line feed always
// decodes as itself, so the lines decode one by one as the whole would.
std::vector<std::string> split_buffer_lines(std::string_view content) {
    std::vector<std::string> lines;
    while (lines.size() < kMaxTerminalRows) {
        const std::size_t found = content.find('\n');
        // When no line feed is left, found is npos and substr takes the whole remainder. The cut
        // to kPreviewLineBytes comes before decoding, so a huge single line costs no more than a
        // full-width one to decode.
        lines.push_back(text::decode_utf8_lossy(preview_line_bytes(content.substr(0, found), kPreviewLineBytes)));
        if (found == std::string_view::npos) break;
        // Steps past the line feed too. Content ending in a line feed leaves an empty remainder
        // that becomes a last empty line: "a\nb\n" gives "a", "b" and "". Empty content gives one
        // empty line.
        content.remove_prefix(found + 1);
    }
    return lines;
}

// Fills in what the row kinds share; children and preview_lines are left for the caller. The
// filter result in named is not carried over, because callers test the filters before they make
// the item.
ModeTreeItem chooser_row(std::string key, ModeTreeAction action, NamedLine named, std::size_t depth,
                         std::optional<std::string> parent, bool texts_pending = false) {
    ModeTreeItem item;
    item.texts_pending = texts_pending;
    item.action = std::move(action);
    item.key = std::move(key);
    item.line = std::move(named.line);
    item.plain_line = std::move(named.plain_line);
    item.depth = depth;
    item.parent = std::move(parent);
    return item;
}

// Only the tree kind honours texts; the buffer and client builders work out their row texts at
// once.
ModeTreeBuild build_by_kind(const ModeTreeClientState& chooser, const ServerState& state,
                            const SessionAttachedCounts& counts, const std::vector<ClientSnapshot>& clients,
                            std::uint32_t client, std::time_t now, RowTexts texts) {
    switch (chooser.kind) {
        case ModeTreeKind::Tree: return build_tree_items(chooser, state, counts, texts);
        case ModeTreeKind::Buffer: return build_buffer_items(chooser, state);
        case ModeTreeKind::Client: return build_client_items(chooser, state, clients, now);
        case ModeTreeKind::Customize: {
            // Only a chooser whose session has gone fails: it has no rows left
            // (and is being closed with its session).
            auto built = mode_tree_customize_build::build_customize_items(chooser, state, client);
            if (built) return std::move(*built);
            break;
        }
    }
    // Finalizing empty input gives callers an ordinary build with no rows, so they need no
    // separate failure path.
    return mode_tree::finalize({}, {}, chooser);
}

}  // namespace

// Equal keys fall back to the ascending window index. A window without a name sorts as an empty
// name, so it comes before named windows, or after them when reversed.
std::vector<std::uint32_t> ordered_window_indexes(const ModeTreeClientState& chooser, const core::Session& session) {
    std::vector<std::uint32_t> indexes;
    for (const auto& [index, window] : session.windows) indexes.push_back(index);
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::uint32_t a, std::uint32_t b) {
        const core::Window& wa = session.windows.at(a);
        const core::Window& wb = session.windows.at(b);
        switch (chooser.sort_key) {
            case ModeTreeSortKey::Name:
                return chooser_order_less(chooser.reversed, wa.name.value_or(""), wb.name.value_or(""), a, b);
            case ModeTreeSortKey::Activity:
                return chooser_order_less(chooser.reversed, wa.active_pane, wb.active_pane, a, b);
            case ModeTreeSortKey::Size: return chooser_order_less(chooser.reversed, wa.width, wb.width, a, b);
            default: return chooser_order_less(chooser.reversed, a, b, a, b);
        }
    });
    return indexes;
}

// Works from the leaves up: panes are filtered first, then their window, then the session. A
// window or session stays if it matches itself or if something below it stayed, so a matching pane
// keeps its ancestors. The reverse does not hold: a matching window does not bring back panes that
// the filter dropped. The items map is ordered by key, so the chosen sort order lives only in
// roots and in each row's children.
ModeTreeBuild build_tree_items(const ModeTreeClientState& chooser, const ServerState& state,
                               const SessionAttachedCounts& counts, RowTexts texts) {
    const std::string_view row_format = tree_row_format(chooser);
    const FormatRequester requester = tree_requester(chooser, counts);
    // No row's place depends on its texts unless the text filter reads them.
    const bool texts_now = texts == RowTexts::All || (chooser.filter_text && !chooser.filter_text->empty());
    const bool pending = !texts_now;
    // The host name and each pane's process are read once for the build.
    format_runtime::LookupCache lookups;
    std::map<std::string, ModeTreeItem> items;
    std::vector<std::string> roots;
    for (const core::Session* session : ordered_sessions(chooser, state)) {
        const std::string& name = session->name.str();
        RuntimeFormatContext session_context = RuntimeFormatContext::for_session(state, session->name, requester);
        session_context.lookups = &lookups;
        std::vector<ModeTreeItem> rows;
        std::vector<std::string> window_keys;
        for (std::uint32_t index : ordered_window_indexes(chooser, *session)) {
            const core::Window& window = *session->window_at(index);
            const std::string window_row_key = mode_tree::window_key(name, index);
            std::vector<ModeTreeItem> pane_rows;
            std::vector<std::string> pane_keys;
            for (const core::Pane* pane : ordered_panes(chooser, window)) {
                auto context_of = [&] {
                    // Each row starts from its own copy of the session context, so the window and
                    // pane set for one row cannot leak into the next. The copy is made only if
                    // tree_row calls this.
                    RuntimeFormatContext context = session_context;
                    format_runtime::detail::set_window_and_pane(context, index, window, pane);
                    return context;
                };
                auto line_of = [&](const RuntimeFormatContext& context) {
                    return pane_row_line(context, row_format, *pane);
                };
                NamedLine named = tree_row(chooser, texts_now, context_of, line_of);
                if (!mode_tree::matches_filter(chooser, named.plain_line, named.filter_result)) continue;
                std::string key = mode_tree::pane_key(name, index, pane->index);
                pane_keys.push_back(key);
                pane_rows.push_back(chooser_row(std::move(key),
                                                ModeTreeAction::tree(name, index, pane->index, pane->id.value),
                                                std::move(named), 2, window_row_key, pending));
            }
            auto context_of = [&] {
                RuntimeFormatContext context = session_context;
                // The null pane marks this as the context of the window row itself, as opposed to
                // one of its panes.
                format_runtime::detail::set_window_and_pane(context, index, window, nullptr);
                return context;
            };
            auto line_of = [&](const RuntimeFormatContext& context) {
                return window_row_line(context, row_format, index, window);
            };
            NamedLine named = tree_row(chooser, texts_now, context_of, line_of);
            // Panes must be filtered before this test, since a window that does not match is kept
            // for the sake of its surviving panes.
            if (!mode_tree::matches_filter(chooser, named.plain_line, named.filter_result) && pane_rows.empty()) {
                continue;
            }
            ModeTreeItem window_row = chooser_row(window_row_key, ModeTreeAction::tree(name, index), std::move(named),
                                                  1, mode_tree::session_key(name), pending);
            window_row.children = std::move(pane_keys);
            window_keys.push_back(window_row_key);
            rows.push_back(std::move(window_row));
            for (ModeTreeItem& pane_row : pane_rows) rows.push_back(std::move(pane_row));
        }
        auto context_of = [&] { return session_context; };
        auto line_of = [&](const RuntimeFormatContext& context) {
            return session_row_line(context, row_format, *session);
        };
        NamedLine named = tree_row(chooser, texts_now, context_of, line_of);
        // Skipping the session loses no rows: with no window keys, rows is empty as well, because
        // pane rows are added only along with their window.
        if (!mode_tree::matches_filter(chooser, named.plain_line, named.filter_result) && window_keys.empty()) continue;
        ModeTreeItem session_row = chooser_row(mode_tree::session_key(name), ModeTreeAction::tree(name),
                                               std::move(named), 0, std::nullopt, pending);
        session_row.children = std::move(window_keys);
        session_row.preview_lines = {"session " + name, "windows " + std::to_string(session->windows.size())};
        roots.push_back(session_row.key);
        rows.push_back(std::move(session_row));
        for (ModeTreeItem& row : rows) {
            // The map needs a key of its own while the row keeps its copy, so the key is copied
            // before the row is moved away.
            std::string key = row.key;
            items.insert_or_assign(std::move(key), std::move(row));
        }
    }
    return mode_tree::finalize(std::move(items), std::move(roots), chooser);
}

// Finds each row's source again through its action and expands it with the same helpers and row
// format as build_tree_items, so a row reads the same whether its text was made early or late.
// Keys that are not in the build are ignored, and rows already completed are skipped, so passing
// overlapping key lists on successive redraws is cheap.
void complete_texts(ModeTreeBuild& build, const ModeTreeClientState& chooser, const ServerState& state,
                    const SessionAttachedCounts& counts, const std::vector<std::string>& keys) {
    const std::string_view row_format = tree_row_format(chooser);
    const FormatRequester requester = tree_requester(chooser, counts);
    format_runtime::LookupCache lookups;
    for (const std::string& key : keys) {
        auto found = build.items.find(key);
        if (found == build.items.end() || !found->second.texts_pending) continue;
        ModeTreeItem& item = found->second;
        const ModeTreeAction& action = item.action;
        const auto name = proto::SessionName::from_wire(action.session);
        const core::Session* session = name ? state.sessions.session(*name) : nullptr;
        if (session == nullptr) continue;
        RuntimeFormatContext context = RuntimeFormatContext::for_session(state, session->name, requester);
        context.lookups = &lookups;
        NamedLine named;
        // An action without a window belongs to a session row, one with a window but no pane to a
        // window row, and one with both to a pane row.
        if (!action.window) {
            named = session_row_line(context, row_format, *session);
        } else {
            const core::Window* window = session->window_at(*action.window);
            const core::Pane* pane = window && action.pane ? window->pane(*action.pane) : nullptr;
            // A pane that cannot be found must not fall through, or its row would be given the
            // text of its window. The row is left pending instead.
            if (window == nullptr || (action.pane && pane == nullptr)) continue;
            format_runtime::detail::set_window_and_pane(context, *action.window, *window, pane);
            named = pane ? pane_row_line(context, row_format, *pane)
                         : window_row_line(context, row_format, *action.window, *window);
        }
        item.line = std::move(named.line);
        item.plain_line = std::move(named.plain_line);
        // Cleared only after both texts are stored; from then on later calls skip this row.
        item.texts_pending = false;
    }
}

// Produces a flat list: each buffer is a root at depth 0 with no parent. Sort keys other than
// name, activity and size use the buffer's order value, and ties go by name.
ModeTreeBuild build_buffer_items(const ModeTreeClientState& chooser, const ServerState& state) {
    std::vector<core::BufferView> buffers = state.buffers.entries();
    std::stable_sort(buffers.begin(), buffers.end(), [&](const core::BufferView& a, const core::BufferView& b) {
        switch (chooser.sort_key) {
            case ModeTreeSortKey::Name: return chooser_order_less(chooser.reversed, a.name, b.name, a.name, b.name);
            case ModeTreeSortKey::Activity:
                return chooser_order_less(chooser.reversed, a.created, b.created, a.name, b.name);
            case ModeTreeSortKey::Size:
                return chooser_order_less(chooser.reversed, a.content.size(), b.content.size(), a.name, b.name);
            default: return chooser_order_less(chooser.reversed, a.order, b.order, a.name, b.name);
        }
    });
    const std::string_view row_format = chooser.row_format ? std::string_view(*chooser.row_format)
                                                           : std::string_view("#{buffer_name}: #{buffer_sample}");
    std::map<std::string, ModeTreeItem> items;
    std::vector<std::string> roots;
    for (const core::BufferView& buffer : buffers) {
        RuntimeFormatContext context =
            RuntimeFormatContext::for_state(state, FormatRequester{.read_only = chooser.read_only_user.has_value()});
        const std::string sample = buffer.sample();
        // These values belong to this buffer alone, which is why a fresh context is made on each
        // pass. Both the row format and the format filter can use them.
        context.base.add_named_value("buffer_name", std::string(buffer.name));
        context.base.add_named_value("buffer_size", std::to_string(buffer.content.size()));
        context.base.add_named_value("buffer_sample", sample);
        context.base.add_named_value("buffer_created", std::to_string(buffer.created));
        std::string text = render_runtime_template(row_format, context, true);
        // A custom format may expand to nothing, and the row would then be blank. A five-byte
        // buffer named buffer0 holding "hello" falls back to "buffer0 [5 bytes] " followed by its
        // sample.
        if (text.empty()) {
            text = std::string(buffer.name) + " [" + std::to_string(buffer.content.size()) + " bytes] " + sample;
        }
        std::optional<std::string> filter;
        if (chooser.filter_format) filter = render_runtime_template(*chooser.filter_format, context, false);
        // Unlike tree rows, the text tested here is the one displayed, with time conversions
        // applied. Testing before the item is made also spares rejected buffers the splitting of
        // their content into preview lines.
        if (!mode_tree::matches_filter(chooser, text, filter)) continue;
        ModeTreeItem item =
            chooser_row("buffer:" + std::string(buffer.name), ModeTreeAction::for_buffer(std::string(buffer.name)),
                        NamedLine{text, text, std::nullopt}, 0, std::nullopt);
        item.preview_lines = split_buffer_lines(buffer.content);
        roots.push_back(item.key);
        std::string key = item.key;
        items.insert_or_assign(std::move(key), std::move(item));
    }
    return mode_tree::finalize(std::move(items), std::move(roots), chooser);
}

std::string client_activity_text(std::time_t activity, std::time_t now) {
    const std::int64_t age = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(activity);
    // 86400 seconds is one day. An activity time later than now gives a negative age and so also
    // prints as hours and minutes.
    if (age < 86400) return text::format_local_time("%H:%M", activity);
    std::tm then{};
    std::tm current{};
    // localtime_r writes into the caller's struct, so the two broken-down times can be held side
    // by side; localtime would return the same static buffer for both.
    localtime_r(&activity, &then);
    localtime_r(&now, &current);
    const bool same_year = then.tm_year == current.tm_year;
    // 2419200 seconds is 28 days. The age test covers the turn of a month: seen on 10 March, 20
    // February is in another month but recent enough for the weekday form.
    if ((same_year && then.tm_mon == current.tm_mon) || age < 2419200) {
        return text::format_local_time("%a%d", activity);
    }
    // Covers the months before the current one, going back less than a year across the turn of the
    // year. Seen in March, 5 January of the same year gives "05Jan" and 5 November of the year
    // before gives "05Nov". March of the year before fails the strict month test and falls to the
    // month and year form, so a month name without a year is never ambiguous.
    if ((same_year && then.tm_mon < current.tm_mon) ||
        (then.tm_year + 1 == current.tm_year && then.tm_mon > current.tm_mon)) {
        return text::format_local_time("%d%b", activity);
    }
    return text::format_local_time("%b%y", activity);
}

// The client id doubles as the process id whose descriptor 0 is looked up. A path is arbitrary
// bytes, hence the lossy decoding before it is used as text.
std::string attached_client_label(std::uint32_t client) {
    auto path = os::process::fd_path(static_cast<pid_t>(client), 0);
    if (!path) return std::to_string(client);
    return text::decode_utf8_lossy(*path);
}

ModeTreeBuild build_client_items(const ModeTreeClientState& chooser, const ServerState& state,
                                 const std::vector<ClientSnapshot>& clients, std::time_t now) {
    // The caller's snapshot list is const, so the sort works on a copy.
    std::vector<ClientSnapshot> sorted = clients;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ClientSnapshot& a, const ClientSnapshot& b) {
        switch (chooser.sort_key) {
            case ModeTreeSortKey::Name: return chooser_order_less(chooser.reversed, a.name, b.name, a.name, b.name);
            case ModeTreeSortKey::Activity:
                return chooser_order_less(chooser.reversed, a.activity, b.activity, a.name, b.name);
            case ModeTreeSortKey::Size:
                // A pair compares width first and height only between equal widths, so 80x50 comes
                // before 120x10.
                return chooser_order_less(chooser.reversed, std::pair(a.width, a.height), std::pair(b.width, b.height),
                                          a.name, b.name);
            default: return chooser_order_less(chooser.reversed, a.attach_order, b.attach_order, a.name, b.name);
        }
    });
    const core::Utf8Config utf8 = core::Utf8Config::from_options(core::options::StoreOptionReader(state.options));
    std::map<std::string, ModeTreeItem> items;
    std::vector<std::string> roots;
    for (const ClientSnapshot& client : sorted) {
        const std::string session = client.session ? client.session->str() : std::string();
        RuntimeFormatContext context =
            RuntimeFormatContext::for_state(state, FormatRequester{.read_only = chooser.read_only_user.has_value()});
        context.base.add_named_value("client_name", client.name);
        context.base.add_named_value("client_size", std::to_string(client.width) + "x" + std::to_string(client.height));
        context.base.add_named_value("client_activity", std::to_string(client.activity));
        context.base.add_named_value("client_session", session);
        // The session is offered under both names, so a row format or filter written with
        // session_name works for clients too. Both are empty for a client without a session.
        context.base.add_named_value("session_name", session);
        std::string text;
        if (chooser.row_format) {
            text = render_runtime_template(*chooser.row_format, context, true);
            if (text.empty()) text = client.name;
        } else {
            // The default text is built directly, without a format expansion: a client named c1
            // active at 14:05 in session main reads "c1: 14:05: session main". The session part is
            // left out when the client has none.
            text = client.name + ": " + client_activity_text(static_cast<std::time_t>(client.activity), now);
            if (client.session) text += ": session " + session;
        }
        std::optional<std::string> filter;
        if (chooser.filter_format) filter = render_runtime_template(*chooser.filter_format, context, false);
        if (!mode_tree::matches_filter(chooser, text, filter)) continue;
        ModeTreeItem item =
            chooser_row("client:" + std::to_string(client.client_id), ModeTreeAction::for_client(client.client_id),
                        NamedLine{text, text, std::nullopt}, 0, std::nullopt);
        // The session named in the snapshot is looked up again in the current state. If it is
        // absent the client keeps its row but has no preview.
        const core::Session* found = client.session ? state.sessions.session(*client.session) : nullptr;
        if (found != nullptr) {
            const proto::PaneTarget pane{found->name, found->active_window, found->active_pane_index()};
            item.preview_lines = mode_tree_preview::preview_lines_for_target(state, pane, 20, 40, utf8);
        }
        roots.push_back(item.key);
        std::string key = item.key;
        items.insert_or_assign(std::move(key), std::move(item));
    }
    return mode_tree::finalize(std::move(items), std::move(roots), chooser);
}

// Only suggests a key and changes nothing; an empty result means there is no natural row to
// select. For a tree, the chooser's level decides whether the session, its active window or its
// active pane is proposed. Buffer and customize choosers take the first visible row.
std::optional<std::string> default_selection(const ModeTreeClientState& chooser, const ModeTreeBuild& build,
                                             std::uint32_t client, const ServerState& state) {
    std::optional<std::string> candidate;
    switch (chooser.kind) {
        case ModeTreeKind::Tree: {
            const core::Session* session = state.sessions.session(chooser.session_name);
            if (session == nullptr) return std::nullopt;
            const std::string& name = session->name.str();
            switch (chooser.tree_level) {
                case ModeTreeLevel::Sessions: candidate = mode_tree::session_key(name); break;
                case ModeTreeLevel::Windows: candidate = mode_tree::window_key(name, session->active_window); break;
                case ModeTreeLevel::Panes:
                    candidate = mode_tree::pane_key(name, session->active_window, session->active_pane_index());
                    break;
            }
            break;
        }
        case ModeTreeKind::Client: candidate = "client:" + std::to_string(client); break;
        case ModeTreeKind::Buffer:
        case ModeTreeKind::Customize:
            if (build.visible.empty()) return std::nullopt;
            return build.visible.front();
    }
    // The candidate is made from names and indexes alone, and a filter may have dropped that row,
    // so it counts only if the build contains it.
    if (candidate && build.items.contains(*candidate)) return candidate;
    return std::nullopt;
}

ModeTreeBuild rebuild(ModeTreeClientState& chooser, const ServerState& state, const SessionAttachedCounts& counts,
                      const std::vector<ClientSnapshot>& clients, std::uint32_t client, std::time_t now,
                      RowTexts texts) {
    ModeTreeBuild build = build_by_kind(chooser, state, counts, clients, client, now, texts);
    // Only the text filter is lifted for the second try; a format filter that rejects every row
    // still leaves the list empty.
    if (build.visible.empty() && chooser.filter_text && !chooser.filter_text->empty()) {
        std::optional<std::string> text = std::move(chooser.filter_text);
        // Moving from an optional leaves it engaged with a moved-from string, so reset is needed
        // to make the builders see no filter at all.
        chooser.filter_text.reset();
        build = build_by_kind(chooser, state, counts, clients, client, now, texts);
        // The filter is put back so the chooser still holds what was typed, while no_matches
        // records that the rows now present were not selected by it.
        chooser.filter_text = std::move(text);
        build.no_matches = true;
    }
    // Three cases reach settle_after_build: no value when the chooser's session is gone, 0 when
    // the session exists but has no window area, and the row count otherwise.
    std::optional<std::size_t> area;
    if (state.sessions.session(chooser.session_name) != nullptr) {
        const auto window = mode_tree_render::window_area(state, chooser.session_name);
        area = window ? window->rows : 0;
    }
    // Runs last because the default selection must be checked against the final build, which the
    // retry above may have replaced.
    mode_tree::settle_after_build(chooser, build, default_selection(chooser, build, client, state), area);
    return build;
}

}  // namespace zenk::server::mode_tree_build
