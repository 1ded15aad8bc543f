/*
 * Turns the words of five queued pane and layout commands into protocol requests. Each parser
 * hands its tokens to parse_queued with a constant grammar and a scope naming the command; the
 * finish function of that grammar then builds the request from the collected values. Flags that
 * exclude or replace one another are stored under one shared name, and the finish function asks
 * which of them was given. For resize-pane, display-panes and select-layout the scope also carries
 * the session store and the find context, which supply a current target when -t is absent. Nothing
 * here changes the sessions; the outcome is a request or an error.
 */
#include "queue/pane_layout_parsers.hpp"

#include <optional>
#include <string>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/pane_parsers.hpp"
#include "queue/queue_targets.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;

// resize-pane takes one adjustment: -x or -y with a size, -Z, -M (the
// border under the pointer follows its drag), or a direction with an
// optional amount (1 without).
constexpr QueueFlag kResizePaneFlags[] = {
    Flag::value("-t", "-t target", as_pane_target),
    Flag::value("-x", "-x value", as_u16).into("adjustment"),
    Flag::value("-y", "-y value", as_u16).into("adjustment"),
    Flag::on("-Z").into("adjustment"),
    Flag::on("-M").into("adjustment"),
    Flag::optional_value("-U", as_u16).into("adjustment"),
    Flag::optional_value("-D", as_u16).into("adjustment"),
    Flag::optional_value("-L", as_u16).into("adjustment"),
    Flag::optional_value("-R", as_u16).into("adjustment"),
};
// This exclusion keeps the shared "adjustment" entry unambiguous: with at most one of these flags
// present, the name and the value read back in finish_resize_pane belong together.
constexpr QueueExclusion kResizePaneExclusions[] = {
    {"-x -y -Z -M -U -D -L -R", "resize-pane accepts only one adjustment flag"},
};

// Maps the one adjustment flag and its number to the request's variant. The flag is empty when
// none was given, which falls through to NoOp.
proto::ResizePaneAdjustment resize_pane_adjustment(std::string_view flag, std::optional<std::uint16_t> cells) {
    using Adjustment = proto::ResizePaneAdjustment;
    // The value is dereferenced unchecked here and for -y. That holds because both are declared
    // with Flag::value, which requires a number, unlike the directions, whose amount is optional.
    if (flag == "-x") return Adjustment{Adjustment::AbsoluteWidth{*cells}};
    if (flag == "-y") return Adjustment{Adjustment::AbsoluteHeight{*cells}};
    if (flag == "-Z") return Adjustment{Adjustment::Zoom{}};
    if (flag == "-M") return Adjustment{Adjustment::Mouse{}};
    // Only the directions reach this default: -U with 5 gives Up of 5, and -U alone gives Up of 1.
    const std::uint16_t amount = cells.value_or(1);
    if (flag == "-U") return Adjustment{Adjustment::Up{amount}};
    if (flag == "-D") return Adjustment{Adjustment::Down{amount}};
    if (flag == "-L") return Adjustment{Adjustment::Left{amount}};
    if (flag == "-R") return Adjustment{Adjustment::Right{amount}};
    return Adjustment{Adjustment::NoOp{}};
}

proto::Result<proto::Request> finish_resize_pane(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::PaneTarget>("-t");
    if (!target) {
        // The current pane is looked up only when -t is missing, so an explicit target works even
        // where the context has no current pane.
        auto current = scope.current_pane();
        if (!current) return Failure(std::move(current).error());
        target = std::move(*current);
    }
    // The flag name decides what the number means, a size or a distance. For -Z and -M there is no
    // number, and the take yields an empty optional that resize_pane_adjustment ignores.
    const std::string_view flag = words.which("adjustment");
    return proto::Request::from(proto::ResizePaneRequest{
        std::move(*target), resize_pane_adjustment(flag, words.take<std::uint16_t>("adjustment"))});
}

// Here -t names a session, not a pane, so the fallback in finish_display_panes is the current
// session.
constexpr QueueFlag kDisplayPanesFlags[] = {
    Flag::on("-b"),
    Flag::on("-N"),
    Flag::value("-d", "-d duration", as_u64),
    Flag::value("-t", "-t target", as_session_name),
};
// The template may be a braced block, as the command of a key binding.
constexpr QueueOperand kDisplayPanesOperands[] = {Operand::command_words("template")};

proto::Result<proto::Request> finish_display_panes(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::SessionName>("-t");
    if (!target) {
        auto current = scope.current_session();
        if (!current) return Failure(std::move(current).error());
        target = std::move(*current);
    }
    // The template arrives as command arguments rather than plain strings, since a part may be a
    // braced block; join_command_words turns the parts into one text. An absent template stays
    // empty in the request, which keeps it distinct from an empty text, and an absent -d likewise
    // gets no default here.
    auto parts = words.take_all<core::command_parser::CommandArgument>("template");
    return proto::Request::from(proto::DisplayPanesRequest{
        std::move(*target), words.take<std::uint64_t>("-d"), words.has("-b"), words.has("-N"),
        parts ? std::optional<std::string>(join_command_words(*parts, true)) : std::nullopt});
}

// Reads the target into the wider SelectLayoutTarget type; the fallback in finish_select_layout
// wraps the current window in the same type, so the later steps need not know where the target
// came from.
proto::Result<QueueValue> as_select_layout_target(std::string word, std::string_view, const QueueScope&) {
    auto target = parse_select_layout_target(word);
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

// Any word that is no flag, even "-n", is the layout.
constexpr QueueFlag kSelectLayoutFlags[] = {
    Flag::on("-E"),
    Flag::on("-o"),
    Flag::value("-t", "-t target", as_select_layout_target),
};
constexpr QueueOperand kSelectLayoutOperands[] = {Operand::rest("layout")};

// Picks one of four requests: old layout for -o, spread for -E, a named layout, or a custom layout
// string. The target is settled first, so a missing current window is reported before any fault in
// the flags or the layout words.
proto::Result<proto::Request> finish_select_layout(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::SelectLayoutTarget>("-t");
    if (!target) {
        auto window = scope.current_window();
        if (!window) return Failure(std::move(window).error());
        target = proto::SelectLayoutTarget{std::move(*window)};
    }
    const bool spread = words.has("-E");
    const bool previous = words.has("-o");
    // Checked here because the flag table has no exclusion for this pair. The code below relies on
    // it: previous is tested first and would otherwise silently win over spread.
    if (spread && previous) return Failure(scope.refuse("select-layout accepts only one of -E or -o"));
    auto layout = words.texts("layout");
    // The number of layout words allowed, which is also the index of the first one too many. "-E
    // tiled" allows 0 and reports "tiled"; "tiled extra" allows 1 and reports "extra".
    const std::size_t named = spread || previous ? 0 : 1;
    if (layout && layout->size() > named) return Failure(scope.unexpected((*layout)[named]));
    if (previous) return proto::Request::make<proto::RequestKind::SelectOldLayout>(std::move(*target));
    if (spread) return proto::Request::from(proto::SpreadLayoutRequest{std::move(*target)});
    // Has to follow the -o and -E returns, since those two forms are complete without a layout
    // word.
    if (!layout) return Failure(proto::ZenkError::server("missing select-layout layout"));
    std::string text = std::move(layout->front());
    auto name = proto::layout_name_from_str(text);
    // A word that is no known layout name is taken as a custom layout string and sent on
    // unchecked, so a misspelt name is not refused at this point. The text is moved only in this
    // returning branch, which leaves it intact for the error below.
    if (!name) return proto::Request::from(proto::SelectCustomLayoutRequest{std::move(*target), std::move(text)});
    // The mirrored names are recognised by layout_name_from_str, so they need their own refusal;
    // without it they would go out as ordinary named layouts.
    if (*name == proto::LayoutName::MainHorizontalMirrored || *name == proto::LayoutName::MainVerticalMirrored) {
        return Failure(proto::ZenkError::server("invalid layout: " + text));
    }
    return proto::Request::from(proto::SelectLayoutRequest{std::move(*target), *name});
}

// One table serves both join-pane and move-pane. The two size flags share the entry "size" and the
// same converter, so the finish function reads one PaneSplitSize whichever was used.
constexpr QueueFlag kJoinPaneFlags[] = {
    Flag::on("-b"),
    Flag::on("-d"),
    Flag::on("-f"),
    Flag::on("-h").into("direction"),
    Flag::on("-v").into("direction"),
    Flag::value("-l", "-l size", as_split_size).into("size"),
    Flag::value("-p", "-p percentage", as_split_size).into("size"),
    Flag::value("-s", "-s target", as_pane_target),
    Flag::value("-t", "-t target", as_pane_target),
};
// The texts use {command} instead of a fixed name because both commands share them. At most one
// flag per pair means that "direction" and "size" each have a single source.
constexpr QueueExclusion kJoinPaneExclusions[] = {
    {"-h -v", "{command} accepts only one of -h or -v"},
    {"-l -p", "{command} accepts only one of -l or -p"},
};

// Both transfer requests are filled by this one body, so each request type must offer the same
// fields: source, target, direction, before, detached, full_size and size. A new field has to be
// added to both.
template <class TransferRequest>
proto::Result<proto::Request> finish_join_or_move_pane(QueueWords& words, const QueueScope& scope) {
    auto source = words.take<proto::PaneTarget>("-s");
    // The source has no fallback, and it is checked before the target, so a command lacking both
    // complains about -s.
    if (!source) return Failure(scope.missing("-s target"));
    auto target = words.take<proto::PaneTarget>("-t");
    // Without -t the pane comes to the current pane, as on the command line
    // (`join-pane -s :1` at the prompt).
    if (!target) target = scope.default_pane();
    if (!target) return Failure(scope.missing("-t target"));
    TransferRequest request;
    request.source = std::move(*source);
    request.target = std::move(*target);
    // Anything but -h means vertical, which covers both an explicit -v and no direction flag.
    request.direction =
        words.which("direction") == "-h" ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;
    request.before = words.has("-b");
    request.detached = words.has("-d");
    request.full_size = words.has("-f");
    // Stays empty when neither -l nor -p was given; no default size is chosen here.
    request.size = words.take<proto::PaneSplitSize>("size");
    return proto::Request::from(std::move(request));
}

}  // namespace

constexpr QueueCommand<proto::Request> kResizePaneCommand{
    strict(kResizePaneFlags).with_exclusions(kResizePaneExclusions), finish_resize_pane};
constexpr QueueCommand<proto::Request> kDisplayPanesCommand{leading(kDisplayPanesFlags, kDisplayPanesOperands),
                                                            finish_display_panes};
constexpr QueueCommand<proto::Request> kSelectLayoutCommand{leading(kSelectLayoutFlags, kSelectLayoutOperands),
                                                            finish_select_layout};
constexpr QueueCommand<proto::Request> kJoinPaneCommand{strict(kJoinPaneFlags).with_exclusions(kJoinPaneExclusions),
                                                        finish_join_or_move_pane<proto::JoinPaneRequest>};
constexpr QueueCommand<proto::Request> kMovePaneCommand{strict(kJoinPaneFlags).with_exclusions(kJoinPaneExclusions),
                                                        finish_join_or_move_pane<proto::MovePaneRequest>};

// The scope borrows the store and the context by address for the length of this call, which is why
// the caller's lock has to be held until it returns. The same goes for the next two parsers.
proto::Result<proto::Request> parse_resize_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    return parse_queued(kResizePaneCommand, std::move(tokens), {"resize-pane", &sessions, &context});
}

proto::Result<proto::Request> parse_display_panes(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    return parse_queued(kDisplayPanesCommand, std::move(tokens), {"display-panes", &sessions, &context});
}

proto::Result<proto::Request> parse_select_layout(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    return parse_queued(kSelectLayoutCommand, std::move(tokens), {"select-layout", &sessions, &context});
}

proto::Result<proto::Request> parse_join_pane(CommandTokens tokens) {
    return parse_queued(kJoinPaneCommand, std::move(tokens), {"join-pane"});
}

// Differs from parse_join_pane only in the request type built and in the name that error texts
// carry.
proto::Result<proto::Request> parse_move_pane(CommandTokens tokens) {
    return parse_queued(kMovePaneCommand, std::move(tokens), {"move-pane"});
}

}  // namespace zenk::server::queue
