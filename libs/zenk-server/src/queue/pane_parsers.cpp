/*
 * Turns the words of queued pane commands into protocol requests. Each parse function hands its
 * tokens, a QueueCommand table and a QueueScope to parse_queued; the table pairs the flag and
 * operand descriptions with a finish function that builds the result. Converters such as
 * as_split_size turn a flag's word into a typed value, and the finish function takes it out again
 * by flag or slot name, so the type asked of take must match what the converter stored.
 * split-window yields a QueuedSplitWindow instead of a bare request, because a size and a pane to
 * reselect travel beside it.
 */
#include "queue/pane_parsers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "queue/queue_targets.hpp"
#include "queue_commands.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {

// Stores a PaneSplitSize that is either cells or a percentage, and leaves the conversion to real
// cells to split_size, since no window is known here. "-l 40" gives Cells{40}, "-l 40%" gives
// Percentage{40}, and a flag other than -l is read as a percentage whatever its text looks like.
proto::Result<QueueValue> as_split_size(std::string word, std::string_view flag, const QueueScope& scope) {
    std::string_view text = word;
    if (flag == "-l" && !text.ends_with('%')) {
        // Zero passes this check, as it is a valid unsigned number; split_size raises it to 1
        // later.
        auto cells = text::parse_int<std::uint32_t>(text);
        if (!cells) {
            return std::unexpected(proto::ZenkError::server(
                std::string(scope.command) +
                " -l expects an unsigned 32-bit integer: " + std::string(text::message(cells.error()))));
        }
        return queue_value(proto::PaneSplitSize{proto::PaneSplitSize::Cells{*cells}});
    }
    // Only -l has its "%" cut off, and the branch above has already returned for -l without one,
    // so the view is not empty here. For another flag the text reaches parse_percentage unchanged.
    if (flag == "-l") text.remove_suffix(1);
    auto percent = parse_percentage(scope.command, flag, text);
    if (!percent) return std::unexpected(std::move(percent).error());
    return queue_value(proto::PaneSplitSize{proto::PaneSplitSize::Percentage{*percent}});
}

namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;

// finish functions read these words back under the name "command", so the name here and the one in
// their texts("command") calls must stay the same.
constexpr QueueOperand kPaneCommandWords[] = {Operand::rest("command")};

constexpr QueueFlag kPipePaneFlags[] = {
    Flag::on("-I"),
    Flag::on("-O"),
    Flag::on("-o"),
    Flag::value("-t", "-t target", as_pane_target),
};

// No implicit target: a pipe is only opened on a pane named for it.
proto::Result<proto::Request> finish_pipe_pane(QueueWords& words, const QueueScope& scope) {
    proto::PipePaneRequest request;
    auto target = words.take<proto::PaneTarget>("-t");
    // The pane is required here because parse_pipe_pane hands over no session store or context
    // from which a current pane could be found.
    if (!target) return std::unexpected(scope.missing("-t target"));
    request.target = std::move(*target);
    // With neither -I nor -O, stdin is false and stdout true; -I -O together sets both.
    request.stdin = words.has("-I");
    // Without -O, -I alone turns the pane's output off.
    request.stdout = words.has("-O") || !request.stdin;
    request.once = words.has("-o");
    // The separate words are put back together as one shell command; respawn-pane and split-window
    // pass theirs on as a list. Without command words the field keeps its default.
    if (auto command = words.texts("command")) request.command = rebuild_shell_command(std::move(*command));
    return proto::Request::from(std::move(request));
}

// -D and -U both fill the slot "direction": has("direction") tells whether either was given and
// which("direction") tells which one.
constexpr QueueFlag kSwapPaneFlags[] = {
    Flag::on("-d"),
    Flag::on("-D").into("direction"),
    Flag::on("-U").into("direction"),
    Flag::value("-s", "-s target", as_pane_target),
    Flag::value("-t", "-t target", as_pane_target),
    Flag::on("-Z"),
};
// The shared slot is read as a single choice in finish_swap_pane, so the pair has to be refused
// before that function interprets it.
constexpr QueueExclusion kSwapPaneExclusions[] = {{"-D -U", "swap-pane accepts only one of -D or -U"}};

// Settles on one of two forms: a direction with no source, or a source pane with no direction. The
// source comes from -s first and from the marked pane second, and the checks run in that order so
// that a mark never conflicts with -D or -U.
proto::Result<proto::Request> finish_swap_pane(QueueWords& words, const QueueScope& scope) {
    auto current = scope.current_pane();
    // A failed lookup ends the command at once, even if -t was given and the current pane would
    // not have been used.
    if (!current) return std::unexpected(std::move(current).error());
    auto given = words.take<proto::PaneTarget>("-t");
    proto::PaneTarget target = given ? std::move(*given) : std::move(*current);
    std::optional<proto::SwapPaneDirection> direction;
    if (words.has("direction")) {
        direction = words.which("direction") == "-D" ? proto::SwapPaneDirection::Down : proto::SwapPaneDirection::Up;
    }
    auto source = words.take<proto::PaneTarget>("-s");
    // This must come before the marked pane is considered, so that only a source the user typed is
    // refused.
    if (direction && source) return std::unexpected(scope.refuse("swap-pane -D/-U does not accept -s"));
    // Without either, the marked pane is the source: the pane menu's "Swap
    // Marked" is a plain swap-pane.
    if (!direction && !source && scope.context != nullptr && scope.context->marked) {
        // The mark may hold another kind of target; then source stays empty and the command is
        // refused below, just as with no mark.
        if (const auto* marked = std::get_if<proto::PaneTarget>(&scope.context->marked->value)) source = *marked;
    }
    if (!direction && !source) {
        return std::unexpected(scope.refuse("swap-pane requires -s source-pane unless -D/-U is used"));
    }
    // With -D or -U the request carries the target in both places, so "-D" on pane 2 sends pane 2
    // as source and target. The copy is made here because target is moved away in the next
    // statement.
    proto::PaneTarget from = source ? std::move(*source) : target;
    return proto::Request::from(
        proto::SwapPaneRequest{std::move(from), std::move(target), direction, words.has("-d"), words.has("-Z")});
}

constexpr QueueFlag kBreakPaneFlags[] = {
    Flag::on("-a"),
    Flag::on("-b"),
    Flag::on("-d"),
    Flag::value("-F", "-F format"),
    Flag::value("-n", "-n name"),
    Flag::on("-P"),
    Flag::value("-s", "-s target", as_pane_target),
    Flag::value("-t", "-t target", as_window_target),
};
constexpr QueueExclusion kBreakPaneExclusions[] = {{"-a -b", "break-pane accepts only one of -a or -b", true}};

// The current pane is looked up even when -s names another.
proto::Result<proto::Request> finish_break_pane(QueueWords& words, const QueueScope& scope) {
    // Without a current pane the command fails, even when -s would have supplied the source.
    auto current = scope.current_pane();
    if (!current) return std::unexpected(std::move(current).error());
    auto source = words.take<proto::PaneTarget>("-s");
    // -t is passed on as an optional window: when it is absent nothing is filled in here, whereas
    // a missing -s falls back to the current pane.
    return proto::Request::from(proto::BreakPaneRequest{
        source ? std::move(*source) : std::move(*current), words.take<proto::WindowTarget>("-t"), words.text("-n"),
        words.has("-d"), words.has("-a"), words.has("-b"), words.has("-P"), words.text("-F")});
}

// The four direction flags share one slot, which select_pane_direction turns into an enum value;
// -m, -M and -T keep their own entries because they are checked against that slot.
constexpr QueueFlag kSelectPaneFlags[] = {
    Flag::on("-D").into("direction"),
    Flag::on("-L").into("direction"),
    Flag::on("-M"),
    Flag::on("-m"),
    Flag::on("-R").into("direction"),
    Flag::value("-T", "-T title"),
    Flag::value("-t", "-t target", as_pane_target),
    Flag::on("-U").into("direction"),
};

// Any text other than the four flags means no direction, and finish_select_pane relies on that to
// tell a move to a neighbour from the other forms.
std::optional<proto::PaneDirection> select_pane_direction(std::string_view flag) {
    if (flag == "-D") return proto::PaneDirection::Down;
    if (flag == "-L") return proto::PaneDirection::Left;
    if (flag == "-R") return proto::PaneDirection::Right;
    if (flag == "-U") return proto::PaneDirection::Up;
    return std::nullopt;
}

// Only here is the current pane looked up just when -t is absent.
proto::Result<proto::Request> finish_select_pane(QueueWords& words, const QueueScope& scope) {
    // Everything except the target is read first, so that clashing flags are reported before any
    // lookup of the current pane can fail with a different error.
    const bool mark = words.has("-m");
    const bool clear_mark = words.has("-M");
    auto title = words.text("-T");
    const auto direction = select_pane_direction(words.which("direction"));
    if (mark && clear_mark) return std::unexpected(scope.refuse("select-pane flags -m and -M cannot be used together"));
    // The request for a neighbouring pane has no place for a title or a mark, so these
    // combinations are refused instead of dropping a flag silently.
    if (direction && (mark || clear_mark || title)) {
        return std::unexpected(scope.refuse("select-pane -U/-D/-L/-R cannot be combined with -m, -M, or -T"));
    }
    auto target = words.take<proto::PaneTarget>("-t");
    if (!target) {
        auto current = scope.current_pane();
        if (!current) return std::unexpected(std::move(current).error());
        target = std::move(*current);
    }
    // One of three request types is chosen: a direction wins, then a mark change, then plain
    // selection. The checks above guarantee that a direction arrives here without mark or title.
    if (direction) return proto::Request::from(proto::SelectPaneAdjacentRequest{std::move(*target), *direction});
    if (mark || clear_mark) {
        // The boolean is true for -M and false for -m; since both together were refused,
        // clear_mark alone is enough to tell them apart. A title given with -T travels along.
        return proto::Request::from(proto::SelectPaneMarkRequest{std::move(*target), clear_mark, std::move(title)});
    }
    return proto::Request::from(proto::SelectPaneRequest{std::move(*target), std::move(title)});
}

constexpr QueueFlag kKillPaneFlags[] = {
    Flag::on("-a"),
    Flag::value("-t", "-t target", as_pane_target),
};

// The current pane is looked up even when -t names another.
proto::Result<proto::Request> finish_kill_pane(QueueWords& words, const QueueScope& scope) {
    auto current = scope.current_pane();
    if (!current) return std::unexpected(std::move(current).error());
    auto target = words.take<proto::PaneTarget>("-t");
    return proto::Request::from(
        proto::KillPaneRequest{target ? std::move(*target) : std::move(*current), words.has("-a")});
}

constexpr QueueFlag kRespawnPaneFlags[] = {
    Flag::value("-c", "-c start-directory"),
    Flag::values("-e", "-e environment"),
    Flag::on("-k"),
    Flag::value("-t", "-t target", as_pane_target),
};

// The current pane is looked up even when -t names another.
proto::Result<proto::Request> finish_respawn_pane(QueueWords& words, const QueueScope& scope) {
    auto current = scope.current_pane();
    if (!current) return std::unexpected(std::move(current).error());
    auto target = words.take<proto::PaneTarget>("-t");
    // The words after the flags stay a list, and -e is collected with texts because it may be
    // repeated, while -c yields a single optional text.
    return proto::Request::from(proto::RespawnPaneRequest{target ? std::move(*target) : std::move(*current),
                                                          words.has("-k"), words.text("-c"), words.texts("-e"),
                                                          words.texts("command"), std::nullopt});
}

// Adapts parse_split_window_target to the converter signature; flag and scope are not needed, and
// the parser's own error is passed on unchanged.
proto::Result<QueueValue> as_split_window_target(std::string word, std::string_view, const QueueScope&) {
    auto target = parse_split_window_target(word);
    if (!target) return std::unexpected(std::move(target).error());
    return queue_value(std::move(*target));
}

// -h and -v fill the slot "direction". Neither is required: finish_split_window treats anything
// but -h as vertical.
constexpr QueueFlag kSplitWindowFlags[] = {
    Flag::on("-b"),
    Flag::value("-c", "-c start-directory"),
    Flag::on("-d"),
    Flag::values("-e", "-e name=value"),
    Flag::on("-h").into("direction"),
    Flag::value("-l", "-l size", as_split_size),
    Flag::value("-t", "-t target", as_split_window_target),
    Flag::on("-v").into("direction"),
};
constexpr QueueExclusion kSplitWindowExclusions[] = {{"-h -v", "split-window accepts only one of -h or -v"}};

// Returns a reference into target, so it must not be used after target is moved or destroyed. A
// value that holds no pane must hold a session name, or std::get throws.
const proto::SessionName& split_session_of(const proto::SplitWindowTarget& target) {
    const auto* pane = std::get_if<proto::PaneTarget>(&target.value);
    return pane != nullptr ? pane->session_name : std::get<proto::SessionName>(target.value);
}

// The window a split lands in: the target pane's, or the session's current one.
const core::Window* split_window_of(const proto::SplitWindowTarget& target, const QueueScope& scope) {
    // A null result means the window is unknown, and callers must allow for it: a missing store,
    // an unknown session and a window index that is not found all end this way.
    if (scope.sessions == nullptr) return nullptr;
    const core::Session* session = scope.sessions->session(split_session_of(target));
    if (session == nullptr) return nullptr;
    const auto* pane = std::get_if<proto::PaneTarget>(&target.value);
    return pane != nullptr ? session->window_at(pane->window_index) : &session->window();
}

// -l in cells of the new pane's side: its width beside the old pane (-h),
// else its height. A percentage counts the window's cells.
std::optional<proto::ResizePaneAdjustment> split_size(const proto::PaneSplitSize& size, bool horizontal,
                                                      const core::Window* window) {
    // Fixed cells are used as they stand; a percentage is worked out from the window's side. 30%
    // of an 80-column window with -h gives 80 * 30 / 100 = 24 columns.
    std::uint32_t cells = 0;
    if (const auto* fixed = std::get_if<proto::PaneSplitSize::Cells>(&size.value)) {
        cells = fixed->cells;
    } else {
        // A percentage has nothing to be measured against here, so the size is left out and the
        // split goes on without one. A size in cells does not need the window.
        if (window == nullptr) return std::nullopt;
        const std::uint32_t side = horizontal ? window->width : window->height;
        // Multiplying before dividing keeps the precision, and the 32-bit side leaves room for
        // products such as 1000 * 90 = 90000. The division rounds down: 50% of 81 is 40.
        cells = side * std::get<proto::PaneSplitSize::Percentage>(size.value).percent / 100;
    }
    // The request holds 16 bits, so the value is limited before the cast, which would otherwise
    // wrap: 70000 becomes 65535 instead of 4464, and 0 becomes 1.
    const auto clamped = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(cells, 1, UINT16_MAX));
    if (horizontal) return proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::AbsoluteWidth{clamped}};
    return proto::ResizePaneAdjustment{proto::ResizePaneAdjustment::AbsoluteHeight{clamped}};
}

// The current pane is looked up even when -t names another.
proto::Result<QueuedSplitWindow> finish_split_window(QueueWords& words, const QueueScope& scope) {
    auto current = scope.current_pane();
    if (!current) return std::unexpected(std::move(current).error());
    auto given = words.take<proto::SplitWindowTarget>("-t");
    // current is moved only when -t is absent, which makes the target either the typed one or the
    // current pane.
    proto::SplitWindowTarget target = given ? std::move(*given) : proto::SplitWindowTarget{std::move(*current)};
    const bool horizontal = words.which("direction") == "-h";
    const auto direction = horizontal ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;

    QueuedSplitWindow queued;
    // The window, the size and the reselect target are all derived from target, so these steps
    // must stay ahead of the moves of target into a request below.
    const core::Window* window = split_window_of(target, scope);
    if (auto size = words.take<proto::PaneSplitSize>("-l")) queued.size = split_size(*size, horizontal, window);
    const core::Pane* active = window != nullptr ? window->active() : nullptr;
    // -d is not part of either request; it is carried out through reselect. What is recorded is
    // the window's active pane, not the split target: with pane 0 active and a split of pane 2, it
    // holds the id of pane 0. With no window or no active pane it stays unset.
    if (words.has("-d") && active != nullptr) {
        queued.reselect = proto::PaneTargetRef{proto::PaneTargetRef::Id{split_session_of(target), active->id}};
    }

    auto command = words.texts("command");
    auto directory = words.text("-c");
    // The extended request is needed when there are command words or a start directory, because
    // the plain one carries neither. So -c alone is enough to select it.
    if (!command && !directory) {
        queued.request = proto::Request::from(
            proto::SplitWindowRequest{std::move(target), direction, words.has("-b"), words.texts("-e")});
        return queued;
    }
    proto::SplitWindowExtRequest request;
    request.target = std::move(target);
    request.direction = direction;
    request.before = words.has("-b");
    request.environment = words.texts("-e");
    request.command = std::move(command);
    request.start_directory = std::move(directory);
    queued.request = proto::Request::from(std::move(request));
    return queued;
}

}  // namespace

constexpr QueueCommand<proto::Request> kPipePaneCommand{leading(kPipePaneFlags, kPaneCommandWords), finish_pipe_pane};
constexpr QueueCommand<proto::Request> kSwapPaneCommand{strict(kSwapPaneFlags).with_exclusions(kSwapPaneExclusions),
                                                        finish_swap_pane};
// The finish function passes -a and -b on as two separate booleans, so this exclusion is what
// keeps both from being set.
constexpr QueueCommand<proto::Request> kBreakPaneCommand{strict(kBreakPaneFlags).with_exclusions(kBreakPaneExclusions),
                                                         finish_break_pane};
constexpr QueueCommand<proto::Request> kSelectPaneCommand{strict(kSelectPaneFlags), finish_select_pane};
constexpr QueueCommand<proto::Request> kKillPaneCommand{strict(kKillPaneFlags), finish_kill_pane};
constexpr QueueCommand<proto::Request> kRespawnPaneCommand{leading(kRespawnPaneFlags, kPaneCommandWords),
                                                           finish_respawn_pane};
// A word beginning with "-" must be a flag until the command words begin:
// a flag split-window does not know is refused, not run as the program.
constexpr QueueCommand<QueuedSplitWindow> kSplitWindowCommand{{.flags = kSplitWindowFlags,
                                                               .operands = kPaneCommandWords,
                                                               .exclusions = kSplitWindowExclusions,
                                                               .strays = Strays::unexpected_if_dash},
                                                              finish_split_window};

// The scope holds just the command name for error texts; finish_pipe_pane consults neither
// sessions nor context.
proto::Result<proto::Request> parse_pipe_pane(CommandTokens tokens) {
    return parse_queued(kPipePaneCommand, std::move(tokens), {"pipe-pane"});
}

proto::Result<proto::Request> parse_swap_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                              const core::target_find::TargetFindContext& context) {
    return parse_queued(kSwapPaneCommand, std::move(tokens), {"swap-pane", &sessions, &context});
}

proto::Result<proto::Request> parse_break_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                               const core::target_find::TargetFindContext& context) {
    return parse_queued(kBreakPaneCommand, std::move(tokens), {"break-pane", &sessions, &context});
}

proto::Result<proto::Request> parse_select_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    return parse_queued(kSelectPaneCommand, std::move(tokens), {"select-pane", &sessions, &context});
}

// The command name comes from the caller and goes into the scope, so errors built from
// scope.command show that name. The grammar is the kill-pane one whatever name is passed.
proto::Result<proto::Request> parse_pane_request(CommandTokens tokens, std::string_view command,
                                                 const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    return parse_queued(kKillPaneCommand, std::move(tokens), {command, &sessions, &context});
}

proto::Result<proto::Request> parse_respawn_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    return parse_queued(kRespawnPaneCommand, std::move(tokens), {"respawn-pane", &sessions, &context});
}

// The session store is read while finishing, for the current pane and for window size and active
// pane, so size and reselect reflect the state at the time of this call.
proto::Result<QueuedSplitWindow> parse_split_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                    const core::target_find::TargetFindContext& context) {
    return parse_queued(kSplitWindowCommand, std::move(tokens), {"split-window", &sessions, &context});
}

}  // namespace zenk::server::queue
