#include "zenk/server/queue/pane_layout_parsers.hpp"

#include <optional>
#include <string>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::unexpected_argument;

proto::Result<void> pane_layout_parsers_last_word(const CommandTokens& tokens, std::string_view command) {
    if (const auto* word = tokens.peek()) return proto::fail(unexpected_argument(*word, command));
    return {};
}

proto::Result<void> pane_layout_parsers_take_pane(CommandTokens& tokens, std::string_view command,
                                                  std::string_view label, std::optional<proto::PaneTarget>& field) {
    auto value = tokens.required(label);
    if (!value) return proto::fail(value.error());
    auto pane = parse_pane_target(command, *value);
    if (!pane) return proto::fail(pane.error());
    field = std::move(*pane);
    return {};
}

proto::Result<std::uint32_t> pane_layout_parsers_cells(std::string_view command, std::string_view text) {
    auto cells = text::parse_int<std::uint32_t>(text);
    if (!cells) {
        return proto::fail(proto::ZenkError::server(std::string(command) + " -l expects an unsigned 32-bit integer: " +
                                                    std::string(text::message(cells.error()))));
    }
    return *cells;
}

proto::Result<proto::PaneSplitSize> pane_layout_parsers_size(std::string_view command, std::string_view flag,
                                                             std::string_view text) {
    if (flag == "-l" && !text.ends_with('%')) {
        auto cells = pane_layout_parsers_cells(command, text);
        if (!cells) return proto::fail(cells.error());
        return proto::PaneSplitSize{proto::PaneSplitSize::Cells{*cells}};
    }
    if (flag == "-l") text.remove_suffix(1);
    auto percent = parse_percentage(command, flag, text);
    if (!percent) return proto::fail(percent.error());
    return proto::PaneSplitSize{proto::PaneSplitSize::Percentage{*percent}};
}

template <class TransferRequest>
proto::Result<TransferRequest> parse_join_or_move_pane(std::string_view command, CommandTokens tokens) {
    TransferRequest request;
    std::optional<proto::SplitDirection> direction;
    std::optional<proto::PaneTarget> source;
    std::optional<proto::PaneTarget> target;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-b") {
            request.before = true;
        } else if (*word == "-d") {
            request.detached = true;
        } else if (*word == "-f") {
            request.full_size = true;
        } else if (*word == "-h" || *word == "-v") {
            if (direction) {
                return proto::fail(proto::ZenkError::server(std::string(command) + " accepts only one of -h or -v"));
            }
            direction = *word == "-h" ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;
        } else if (*word == "-l" || *word == "-p") {
            if (request.size) {
                return proto::fail(proto::ZenkError::server(std::string(command) + " accepts only one of -l or -p"));
            }
            auto value = tokens.required(*word == "-l" ? "-l size" : "-p percentage");
            if (!value) return proto::fail(value.error());
            auto size = pane_layout_parsers_size(command, *word, *value);
            if (!size) return proto::fail(size.error());
            request.size = std::move(*size);
        } else if (*word == "-s") {
            taken = pane_layout_parsers_take_pane(tokens, command, "-s target", source);
        } else if (*word == "-t") {
            taken = pane_layout_parsers_take_pane(tokens, command, "-t target", target);
        } else if (*word == "--") {
            taken = pane_layout_parsers_last_word(tokens, command);
        } else {
            return proto::fail(unexpected_argument(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!source) return proto::fail(missing_argument(command, "-s target"));
    if (!target) return proto::fail(missing_argument(command, "-t target"));
    request.source = std::move(*source);
    request.target = std::move(*target);
    request.direction = direction.value_or(proto::SplitDirection::Vertical);
    return request;
}

}  // namespace

proto::Result<std::uint16_t> parse_resize_pane_delta(CommandTokens& tokens, std::string_view flag) {
    const auto* word = tokens.peek();
    if (word == nullptr) return 1;
    if (!word->empty() && word->starts_with('-') && *word != "-") return 1;
    auto amount = *tokens.next();
    return parse_u16("resize-pane", flag, amount);
}

proto::Result<proto::Request> parse_resize_pane(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "resize-pane";
    using Adjustment = proto::ResizePaneAdjustment;
    std::optional<proto::PaneTarget> target;
    std::optional<Adjustment> adjustment;
    while (auto word = tokens.next()) {
        if (*word == "-t") {
            auto taken = pane_layout_parsers_take_pane(tokens, command, "-t target", target);
            if (!taken) return proto::fail(taken.error());
            continue;
        }
        if (*word == "--") {
            auto last = pane_layout_parsers_last_word(tokens, command);
            if (!last) return proto::fail(last.error());
            continue;
        }
        const bool adjusts = *word == "-x" || *word == "-y" || *word == "-Z" || *word == "-U" || *word == "-D" ||
                             *word == "-L" || *word == "-R";
        if (!adjusts) return proto::fail(unexpected_argument(*word, command));
        if (adjustment) return proto::fail(proto::ZenkError::server("resize-pane accepts only one adjustment flag"));
        if (*word == "-Z") {
            adjustment = Adjustment{Adjustment::Zoom{}};
        } else if (*word == "-x" || *word == "-y") {
            auto value = tokens.required(*word == "-x" ? "-x value" : "-y value");
            if (!value) return proto::fail(value.error());
            auto cells = parse_u16(command, *word, *value);
            if (!cells) return proto::fail(cells.error());
            adjustment = *word == "-x" ? Adjustment{Adjustment::AbsoluteWidth{*cells}}
                                       : Adjustment{Adjustment::AbsoluteHeight{*cells}};
        } else {
            auto cells = parse_resize_pane_delta(tokens, *word);
            if (!cells) return proto::fail(cells.error());
            if (*word == "-U") adjustment = Adjustment{Adjustment::Up{*cells}};
            if (*word == "-D") adjustment = Adjustment{Adjustment::Down{*cells}};
            if (*word == "-L") adjustment = Adjustment{Adjustment::Left{*cells}};
            if (*word == "-R") adjustment = Adjustment{Adjustment::Right{*cells}};
        }
    }
    if (!target) {
        auto current = parser_words::implicit_pane(sessions, context, command);
        if (!current) return proto::fail(current.error());
        target = std::move(*current);
    }
    return proto::Request::from(
        proto::ResizePaneRequest{std::move(*target), adjustment.value_or(Adjustment{Adjustment::NoOp{}})});
}

proto::Result<proto::Request> parse_display_panes(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "display-panes";
    proto::DisplayPanesRequest request;
    std::optional<proto::SessionName> target;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-b") {
            request.non_blocking = true;
            tokens.next();
        } else if (*word == "-N") {
            request.no_command = true;
            tokens.next();
        } else if (*word == "-d") {
            tokens.next();
            auto value = tokens.required("-d duration");
            if (!value) return proto::fail(value.error());
            auto duration = parse_u64(command, "-d", *value);
            if (!duration) return proto::fail(duration.error());
            request.duration_ms = *duration;
        } else if (*word == "-t") {
            tokens.next();
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto name = parse_session_name(*value);
            if (!name) return proto::fail(name.error());
            target = std::move(*name);
        } else {
            break;
        }
    }
    if (!tokens.empty()) request.command_template = tokens.remaining_joined();
    if (!target) {
        auto session = implicit_session_name(sessions, context, command);
        if (!session) return proto::fail(session.error());
        target = std::move(*session);
    }
    request.target = std::move(*target);
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_select_layout(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "select-layout";
    std::optional<proto::SelectLayoutTarget> target;
    bool spread = false;
    bool previous = false;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-E") {
            spread = true;
        } else if (*word == "-o") {
            previous = true;
        } else if (*word == "-t") {
            tokens.next();
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto parsed = parse_select_layout_target(*value);
            if (!parsed) return proto::fail(parsed.error());
            target = std::move(*parsed);
            continue;
        } else {
            break;
        }
        tokens.next();
    }
    if (!target) {
        auto window = parser_words::implicit_window(sessions, context, command);
        if (!window) return proto::fail(window.error());
        target = proto::SelectLayoutTarget{std::move(*window)};
    }
    if (spread && previous) {
        return proto::fail(proto::ZenkError::server("select-layout accepts only one of -E or -o"));
    }
    if (spread || previous) {
        auto last = pane_layout_parsers_last_word(tokens, command);
        if (!last) return proto::fail(last.error());
        if (previous) return proto::Request::make<proto::RequestKind::SelectOldLayout>(std::move(*target));
        return proto::Request::from(proto::SpreadLayoutRequest{std::move(*target)});
    }
    auto layout = tokens.required("select-layout layout");
    if (!layout) return proto::fail(layout.error());
    auto last = pane_layout_parsers_last_word(tokens, command);
    if (!last) return proto::fail(last.error());
    auto name = proto::layout_name_from_str(*layout);
    if (!name) return proto::Request::from(proto::SelectCustomLayoutRequest{std::move(*target), std::move(*layout)});
    if (*name == proto::LayoutName::MainHorizontalMirrored || *name == proto::LayoutName::MainVerticalMirrored) {
        return proto::fail(proto::ZenkError::server("invalid layout: " + *layout));
    }
    return proto::Request::from(proto::SelectLayoutRequest{std::move(*target), *name});
}

proto::Result<proto::Request> parse_join_pane(CommandTokens tokens) {
    auto request = parse_join_or_move_pane<proto::JoinPaneRequest>("join-pane", std::move(tokens));
    if (!request) return proto::fail(request.error());
    return proto::Request::from(std::move(*request));
}

proto::Result<proto::Request> parse_move_pane(CommandTokens tokens) {
    auto request = parse_join_or_move_pane<proto::MovePaneRequest>("move-pane", std::move(tokens));
    if (!request) return proto::fail(request.error());
    return proto::Request::from(std::move(*request));
}

}  // namespace zenk::server::queue
