/*
 * Runs copy-mode commands by name from one sorted, compile-time table. run_copy_mode_command
 * copies the key style and word separators from the context into the copy-mode data, finds the row
 * by binary search, checks it against view mode and calls its function. Plain motions take only
 * the data and leave copy mode open; the other rows get the whole call with words and context, and
 * return their own outcome, which may be an error or a request to leave. After either kind, an
 * active selection is stretched to the new cursor position.
 */
#include "copy_mode/command_table.hpp"

#include <algorithm>
#include <array>

#include "copy_mode/command_args.hpp"
#include "copy_mode/copy_lines.hpp"
#include "copy_mode/jumps.hpp"
#include "copy_mode/motions.hpp"
#include "copy_mode/search.hpp"
#include "copy_mode/selection.hpp"
#include "copy_mode/transfers.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

namespace {

using Outcome = proto::Result<CopyModeCommandOutcome>;
using proto::ZenkError;

Outcome stay() { return CopyModeCommandOutcome{}; }
// The first field stays empty here; only the request to leave copy mode varies.
Outcome leave_if(bool cancel) { return CopyModeCommandOutcome{std::nullopt, cancel}; }

// Looks at the top line of the view, not at the cursor, so a cursor on the last line alone does
// not count as being at the bottom.
bool at_bottom(const CopyModeData& d) { return d.top_line >= d.bottom(); }

// A downward motion that may leave copy mode once the view reaches the
// bottom: always (`and_cancel`) or when exit-on-scroll is on.
Outcome scroll_down_leaving(CopyCommandCall& c, void (*motion)(CopyModeData&), bool and_cancel) {
    // The motion has to come first: the test below looks at the view it leaves behind, so the very
    // scroll that arrives at the bottom also leaves copy mode.
    motion(c.data);
    return leave_if((and_cancel || c.data.exit_on_scroll) && at_bottom(c.data));
}

Outcome cursor_down_and_cancel(CopyCommandCall& c) {
    // Taken before the motion, so that stepping onto the last line does not leave yet. Only a
    // further press, made while already on that line and with the view at the bottom, does.
    const bool on_last_line = c.data.cursor_line >= c.data.last_line();
    copy_motion::cursor_down(c.data);
    return leave_if(on_last_line && at_bottom(c.data));
}

// Moves the cursor to a line counted from 1 at the top of the copied lines. Only the first word is
// read, and a word that does not parse as an unsigned number is answered with the parser's own
// message.
Outcome goto_line(CopyCommandCall& c) {
    CopyModeData& d = c.data;
    if (c.words.empty()) return proto::fail(ZenkError::server("goto-line expects a line"));
    const std::string& word = c.words.front();
    const auto number = zenk::text::parse_int<std::uint64_t>(word);
    if (!number) {
        return proto::fail(ZenkError::server("invalid line number '" + word + "': " +
                                             std::string(zenk::text::message(number.error()))));
    }
    // Turns the number into an index from 0 and holds it to the last line: "10" gives index 9, "0"
    // and "1" both give 0, and a number past the end gives the last line. Testing for 0 first
    // keeps the unsigned subtraction from wrapping.
    const std::uint64_t line = std::min(*number == 0 ? 0 : *number - 1, d.last_line());
    // The old column is passed through the target line's owning_or_zero, as that line need not
    // have the same cells as the one the cursor leaves.
    d.set_cursor({line, copy_line(d.screen, line).owning_or_zero(d.cursor_x)});
    d.make_visible(line);
    return stay();
}

bool only_other_lines(const CopyCommandCall& c) {
    // The flag counts wherever it stands among the words, and other words are ignored without an
    // error.
    return std::ranges::find(c.words, "-o") != c.words.end();
}

// Shared end of both prompt searches: the cursor goes to the first column of the line, then the
// view is moved to show it.
void to_prompt(CopyModeData& d, std::uint64_t line) {
    d.set_cursor({line, 0});
    d.make_visible(line);
}

Outcome next_prompt(CopyCommandCall& c) {
    CopyModeData& d = c.data;
    // Without "-o" the cursor's own line is tested too, so on a prompt line the cursor just goes
    // to column 0. With "-o" the search starts one line lower. When no prompt is found, nothing
    // moves.
    for (std::uint64_t line = d.cursor_line + (only_other_lines(c) ? 1 : 0); line < d.line_count(); ++line) {
        if (prompt_line(d.screen, line)) {
            to_prompt(d, line);
            break;
        }
    }
    return stay();
}

Outcome previous_prompt(CopyCommandCall& c) {
    CopyModeData& d = c.data;
    const std::uint64_t from = only_other_lines(c) && d.cursor_line > 0 ? d.cursor_line - 1 : d.cursor_line;
    for (std::uint64_t line = from + 1; line-- > 0;) {
        if (prompt_line(d.screen, line)) {
            to_prompt(d, line);
            break;
        }
    }
    return stay();
}

Outcome search(CopyCommandCall& c, bool reverse, bool literal) {
    auto text = parse_single_argument("search", c.words);
    if (!text) return proto::fail(text.error());
    // A full search drops the origin of an incremental one. This comes after the argument check,
    // so a rejected command leaves the origin as it was.
    c.data.incremental_origin.reset();
    copy_search::perform_search(c.data, std::move(*text), reverse, literal);
    return stay();
}

Outcome incremental_search(CopyCommandCall& c, bool reverse) {
    auto argument = parse_single_argument("incremental-search", c.words);
    if (!argument) return proto::fail(argument.error());
    copy_search::incremental_search(c.data, *argument, reverse);
    return stay();
}

Outcome jump(CopyCommandCall& c, CopyJumpKind kind) {
    auto argument = parse_single_argument("jump", c.words);
    if (!argument) return proto::fail(argument.error());
    // One empty word passes parse_single_argument, so it has to be caught here, before a character
    // is decoded from it.
    if (argument->empty()) return proto::fail(ZenkError::server("jump command expects a non-empty character"));
    std::size_t at = 0;
    // Decodes from byte 0 and uses only the first character: the argument "ab" jumps to "a".
    // Decoding by character rather than by byte lets a multi-byte UTF-8 character be the target.
    copy_jump::jump(c.data, kind, zenk::text::decode_next_lossy(*argument, at));
    return stay();
}

Outcome selection_mode(CopyCommandCall& c) {
    auto word = parse_single_argument("selection-mode", c.words);
    if (!word) return proto::fail(word.error());
    // The list of valid modes is kept by set_selection_mode; a false result is the only sign that
    // the word was not one of them.
    if (!copy_selection::set_selection_mode(c.data, *word)) {
        return proto::fail(ZenkError::server("invalid selection mode: " + *word));
    }
    return stay();
}

// Joins the words of the call to a fixed form. In the table, `cancel` is true for the
// "-and-cancel" rows. `keep` is true for the "-no-clear" rows and also for all end-of-line and
// line forms.
Outcome transfer(CopyCommandCall& c, const copy_transfer::TransferForm& form, bool keep, bool cancel) {
    return copy_transfer::transfer(c.data, c.words, form, keep, cancel);
}

using SimpleCommand = void (*)(CopyModeData&);
using FullCommand = Outcome (*)(CopyCommandCall&);

// One table entry. Each constructor sets one of the two function pointers and leaves the other
// null, which is how the dispatcher tells the kinds apart. A lambda without captures picks its
// constructor by its parameter type, CopyModeData& or CopyCommandCall&.
struct CommandRow {
    std::string_view name;
    bool in_view_mode;
    SimpleCommand simple = nullptr;
    FullCommand full = nullptr;

    constexpr CommandRow(std::string_view n, bool view, SimpleCommand run) : name(n), in_view_mode(view), simple(run) {}
    constexpr CommandRow(std::string_view n, bool view, FullCommand run) : name(n), in_view_mode(view), full(run) {}
};

constexpr bool kView = true;   // allowed in view mode
constexpr bool kCopy = false;  // copy mode only

namespace m = copy_motion;
namespace s = copy_selection;
namespace t = copy_transfer;

// Sorted by name.
constexpr std::array kCommands{
    CommandRow{"append-selection", kCopy, [](CopyCommandCall& c) { return t::append_selection(c.data, c.words, false); }},
    CommandRow{"append-selection-and-cancel", kCopy, [](CopyCommandCall& c) { return t::append_selection(c.data, c.words, true); }},
    CommandRow{"back-to-indentation", kView, m::back_to_indentation},
    CommandRow{"begin-selection", kCopy, [](CopyCommandCall& c) { s::begin_selection(c.data, c.context.mouse); return stay(); }},
    CommandRow{"bottom-line", kView, m::bottom_line},
    CommandRow{"cancel", kView, [](CopyCommandCall&) { return leave_if(true); }},
    CommandRow{"cancel-or-clear-selection", kCopy, [](CopyCommandCall& c) {
        // Needs two presses to leave when something is selected: the first clears the selection
        // and stays, the second finds none and leaves.
        if (!c.data.has_selection()) return leave_if(true);
        s::clear_selection(c.data);
        return stay();
    }},
    CommandRow{"clear-selection", kCopy, s::clear_selection},
    CommandRow{"copy-end-of-line", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyEndOfLine, true, false); }},
    CommandRow{"copy-end-of-line-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyEndOfLine, true, true); }},
    CommandRow{"copy-line", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyLine, true, false); }},
    CommandRow{"copy-line-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyLine, true, true); }},
    CommandRow{"copy-pipe", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipe, false, false); }},
    CommandRow{"copy-pipe-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipe, false, true); }},
    CommandRow{"copy-pipe-end-of-line", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipeEndOfLine, true, false); }},
    CommandRow{"copy-pipe-end-of-line-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipeEndOfLine, true, true); }},
    CommandRow{"copy-pipe-line", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipeLine, true, false); }},
    CommandRow{"copy-pipe-line-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipeLine, true, true); }},
    CommandRow{"copy-pipe-no-clear", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopyPipe, true, false); }},
    CommandRow{"copy-selection", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopySelection, false, false); }},
    CommandRow{"copy-selection-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopySelection, false, true); }},
    CommandRow{"copy-selection-no-clear", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kCopySelection, true, false); }},
    CommandRow{"cursor-centre-horizontal", kView, m::cursor_centre_horizontal},
    CommandRow{"cursor-centre-vertical", kView, m::scroll_middle},
    CommandRow{"cursor-down", kView, m::cursor_down},
    CommandRow{"cursor-down-and-cancel", kView, cursor_down_and_cancel},
    CommandRow{"cursor-left", kView, m::cursor_left},
    CommandRow{"cursor-right", kView, m::cursor_right},
    CommandRow{"cursor-up", kView, m::cursor_up},
    CommandRow{"end-of-buffer", kCopy, m::history_bottom},
    CommandRow{"end-of-line", kView, m::end_of_line},
    CommandRow{"goto-line", kView, goto_line},
    CommandRow{"halfpage-down", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::halfpage_down, false); }},
    CommandRow{"halfpage-down-and-cancel", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::halfpage_down, true); }},
    CommandRow{"halfpage-up", kView, m::halfpage_up},
    CommandRow{"history-bottom", kView, m::history_bottom},
    CommandRow{"history-top", kView, m::history_top},
    CommandRow{"jump-again", kCopy, copy_jump::jump_again},
    CommandRow{"jump-backward", kCopy, [](CopyCommandCall& c) { return jump(c, CopyJumpKind::Backward); }},
    CommandRow{"jump-forward", kCopy, [](CopyCommandCall& c) { return jump(c, CopyJumpKind::Forward); }},
    CommandRow{"jump-reverse", kCopy, copy_jump::jump_reverse},
    CommandRow{"jump-to-backward", kCopy, [](CopyCommandCall& c) { return jump(c, CopyJumpKind::ToBackward); }},
    CommandRow{"jump-to-forward", kCopy, [](CopyCommandCall& c) { return jump(c, CopyJumpKind::ToForward); }},
    CommandRow{"jump-to-mark", kView, m::jump_to_mark},
    CommandRow{"middle-line", kView, m::middle_line},
    CommandRow{"next-matching-bracket", kView, m::next_matching_bracket},
    CommandRow{"next-paragraph", kView, m::next_paragraph},
    CommandRow{"next-prompt", kView, next_prompt},
    CommandRow{"next-space", kView, m::next_space},
    CommandRow{"next-space-end", kView, m::next_space_end},
    CommandRow{"next-word", kView, m::next_word},
    CommandRow{"next-word-end", kView, m::next_word_end},
    CommandRow{"other-end", kCopy, s::other_end},
    CommandRow{"page-down", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::page_down, false); }},
    CommandRow{"page-down-and-cancel", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::page_down, true); }},
    CommandRow{"page-up", kView, m::page_up},
    CommandRow{"pipe", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kPipe, false, false); }},
    CommandRow{"pipe-and-cancel", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kPipe, false, true); }},
    CommandRow{"pipe-no-clear", kCopy, [](CopyCommandCall& c) { return transfer(c, t::kPipe, true, false); }},
    CommandRow{"previous-matching-bracket", kView, m::previous_matching_bracket},
    CommandRow{"previous-paragraph", kView, m::previous_paragraph},
    CommandRow{"previous-prompt", kView, previous_prompt},
    CommandRow{"previous-space", kView, m::previous_space},
    CommandRow{"previous-word", kView, m::previous_word},
    CommandRow{"rectangle-off", kCopy, s::rectangle_off},
    CommandRow{"rectangle-on", kCopy, s::rectangle_on},
    CommandRow{"rectangle-toggle", kCopy, s::rectangle_toggle},
    CommandRow{"refresh-from-pane", kView, [](CopyCommandCall& c) {
        // Without a screen in the context the command does nothing and still succeeds.
        if (c.context.screen) refresh_copy(c.data, c.context.screen->copy());
        return stay();
    }},
    CommandRow{"scroll-bottom", kView, m::scroll_bottom},
    CommandRow{"scroll-down", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::scroll_down, false); }},
    CommandRow{"scroll-down-and-cancel", kView, [](CopyCommandCall& c) { return scroll_down_leaving(c, m::scroll_down, true); }},
    CommandRow{"scroll-exit-off", kCopy, [](CopyModeData& d) { d.exit_on_scroll = false; }},
    CommandRow{"scroll-exit-on", kCopy, [](CopyModeData& d) { d.exit_on_scroll = true; }},
    CommandRow{"scroll-exit-toggle", kCopy, [](CopyModeData& d) { d.exit_on_scroll = !d.exit_on_scroll; }},
    CommandRow{"scroll-middle", kView, m::scroll_middle},
    CommandRow{"scroll-to-mouse", kView, [](CopyCommandCall& c) {
        // The mouse position is optional, as when the command does not come from a mouse event;
        // the view then stays where it is.
        if (c.context.mouse) m::scroll_to_mouse(c.data, *c.context.mouse);
        return stay();
    }},
    CommandRow{"scroll-top", kView, m::scroll_top},
    CommandRow{"scroll-up", kView, m::scroll_up},
    CommandRow{"search-again", kCopy, copy_search::search_again},
    CommandRow{"search-backward", kCopy, [](CopyCommandCall& c) { return search(c, true, false); }},
    CommandRow{"search-backward-incremental", kCopy, [](CopyCommandCall& c) { return incremental_search(c, true); }},
    CommandRow{"search-backward-text", kCopy, [](CopyCommandCall& c) { return search(c, true, true); }},
    CommandRow{"search-forward", kCopy, [](CopyCommandCall& c) { return search(c, false, false); }},
    CommandRow{"search-forward-incremental", kCopy, [](CopyCommandCall& c) { return incremental_search(c, false); }},
    CommandRow{"search-forward-text", kCopy, [](CopyCommandCall& c) { return search(c, false, true); }},
    CommandRow{"search-reverse", kCopy, copy_search::search_reverse},
    CommandRow{"select-line", kCopy, [](CopyCommandCall& c) { s::select_line(c.data, c.context.mouse); return stay(); }},
    CommandRow{"select-word", kCopy, [](CopyCommandCall& c) { s::select_word(c.data, c.context.mouse); return stay(); }},
    CommandRow{"selection-mode", kCopy, selection_mode},
    CommandRow{"set-mark", kView, m::set_mark},
    CommandRow{"start-of-buffer", kCopy, m::history_top},
    CommandRow{"start-of-line", kView, m::start_of_line},
    CommandRow{"stop-selection", kCopy, s::stop_selection},
    CommandRow{"toggle-position", kView, [](CopyModeData& d) { d.show_position = !d.show_position; }},
    CommandRow{"top-line", kView, m::top_line},
};

// find_command's binary search relies on this order. A row added in the wrong place stops the
// build here instead of becoming a command that cannot be found.
static_assert(std::ranges::is_sorted(kCommands, {}, &CommandRow::name));

const CommandRow* find_command(std::string_view name) {
    const auto it = std::ranges::lower_bound(kCommands, name, {}, &CommandRow::name);
    // lower_bound gives the first name not less than the one asked for, so equality must still be
    // checked: "cursor" lands on "cursor-centre-horizontal" and gives null. The pointer refers to
    // the constant table and stays valid for the whole run.
    return it != kCommands.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

// Runs one command on `d`. The table lookup decides between an error, a silent no-op in view mode,
// and a call of the row's function.
proto::Result<CopyModeCommandOutcome> run_copy_mode_command(CopyModeData& d, std::string_view name,
                                                            std::span<const std::string> words,
                                                            const CopyModeCommandContext& context) {
    // Drops one leading "--" for every command, also for those that read their words directly:
    // goto-line given "--" and "5" sees only "5".
    if (!words.empty() && words.front() == "--") words = words.subspan(1);
    // Set before the command runs, so that it works with the current options and not with those of
    // an earlier call.
    d.mode_keys_vi = context.mode_keys_vi;
    d.word_separators = context.word_separators;
    const CommandRow* row = find_command(name);
    // This test comes before the unknown-name error, so in view mode a copy-only command and an
    // unknown name alike do nothing and report success.
    if (d.view_mode && (!row || !row->in_view_mode)) return stay();
    if (!row) return proto::fail(ZenkError::server("unknown copy-mode command: " + std::string(name)));
    CopyCommandCall call{d, words, context};
    // Simple commands return nothing, so this outcome stands for them; a full command replaces it
    // with its own.
    Outcome outcome = stay();
    if (row->simple) {
        row->simple(d);
    } else {
        outcome = row->full(call);
    }
    // Every motion drags an active selection's end along.
    if (d.selection_state == CopySelectionState::Active) d.selection_end = d.cursor();
    // A failed command also comes this way: its error is returned only after the selection end has
    // been set to the cursor.
    return outcome;
}

}  // namespace zenk::server
