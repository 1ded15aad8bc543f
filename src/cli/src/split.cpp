/*
 * Splits a pane on the server and, when a size was asked for, resizes the pane that comes back.
 * The size does not travel with the split: its text is parsed first, a percentage is turned into
 * cells by asking for the window's size, and the resize goes out as a request of its own once the
 * new pane is known. A detached split ends by selecting the target pane again. All requests share
 * one connection and run in this order, and the first failure ends the command without undoing
 * earlier steps.
 */
#include <algorithm>

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/number_text.hpp"
#include "zenk/cli/pane_commands.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using proto::ResponseKind;

// Text made up of white space alone gives an empty string. Once a first other character is found,
// the search for the last one must succeed too, so its result needs no check.
std::string trimmed(std::string text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// Folds two layers of failure into one Outcome: the exchange itself may fail, or a reply may
// arrive that expect_command_success does not accept for the named command.
Outcome check_success(const client::ClientResult<proto::Response>& reply, std::string_view command) {
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    if (auto accepted = cli_response::expect_command_success(*reply, command); !accepted) {
        return std::unexpected(std::move(accepted).error());
    }
    return 0;
}

// The split itself; the new pane comes back.
std::expected<proto::PaneTarget, ExitFailure> send_split(client::Connection& connection,
                                                         const cli_args::SplitWindowArgs& args,
                                                         const proto::PaneTarget& pane) {
    const auto direction = args.horizontal ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical;
    proto::SplitWindowTarget target{pane};
    auto environment = unless_empty(args.environment);
    // The plain request has no place for a command, so the extended one is used as soon as the
    // command has words. Its last three fields stay unset here.
    client::ClientResult<proto::Response> reply = args.command.empty()
        ? connection.roundtrip(proto::Request::from(proto::SplitWindowRequest{target, direction, false, environment}))
        : connection.roundtrip(proto::Request::from(
              proto::SplitWindowExtRequest{target, direction, false, environment, args.command, std::nullopt,
                                           std::nullopt, std::nullopt}));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    // Success has a reply kind of its own that holds the new pane. An Error reply passes on the
    // server's message, and another kind of reply is reported as a mismatch.
    if (const auto* made = reply->get_if<ResponseKind::SplitWindow>()) return made->pane;
    if (const auto* error = reply->get_if<ResponseKind::Error>()) {
        return std::unexpected(ExitFailure::error(error->error.message()));
    }
    return std::unexpected(cli_response::mismatch(*reply, "split-window"));
}

}  // namespace

// Absent text is a success holding no size, which the caller must tell apart from a failure. A
// trailing '%' picks the form: "30%" gives a SplitPercentage of 30, "30" gives SplitCells of 30.
std::expected<std::optional<SplitSize>, ExitFailure> parse_split_size(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string& whole = *text;
    if (!whole.empty() && whole.back() == '%') {
        auto percent = parse_decimal<std::uint8_t>(std::string_view(whole).substr(0, whole.size() - 1));
        if (!percent) return fail("invalid split size percentage '" + whole + "': " + percent.error());
        if (*percent < 1 || *percent > 100) {
            return fail("invalid split size percentage '" + whole + "': must be 1..=100");
        }
        return SplitSize{SplitPercentage{*percent}};
    }
    auto cells = parse_decimal<std::uint16_t>(whole);
    if (!cells) return fail("invalid split size '" + whole + "': " + cells.error());
    // A count of 0 cells is raised to 1, whereas 0% is refused above.
    return SplitSize{SplitCells{std::max<std::uint16_t>(*cells, 1)}};
}

// Expects the width and height with a space between them. For "200 50" and 30 percent, a
// horizontal split gives 200 * 30 / 100 = 60 and a stacked one 50 * 30 / 100 = 15.
std::expected<std::uint16_t, ExitFailure> split_cells_from_window_size(std::string_view reply, bool horizontal,
                                                                       std::uint8_t percent) {
    // The height is read from everything after the first space, so a line end left on the reply
    // would become part of its number.
    const std::string text = trimmed(text::decode_utf8_lossy(reply));
    const auto space = text.find(' ');
    if (space == std::string::npos) return fail("invalid split size response: " + text);
    auto width = parse_decimal<std::uint16_t>(std::string_view(text).substr(0, space));
    if (!width) return fail("invalid split size width '" + text + "': " + width.error());
    auto height = parse_decimal<std::uint16_t>(std::string_view(text).substr(space + 1));
    if (!height) return fail("invalid split size height '" + text + "': " + height.error());
    // A side-by-side split (-h) sizes the new pane's width, a stacked one its
    // height.
    const std::uint32_t product = std::uint32_t{horizontal ? *width : *height} * percent;
    // Dividing a product below 100 would give 0, so it becomes 1: 5 percent of 15 is 75 / 100. The
    // product is held in 32 bits because 16 would overflow, and the quotient fits 16 bits again as
    // long as percent is at most 100, as parse_split_size ensures.
    if (product < 100) return std::uint16_t{1};
    return static_cast<std::uint16_t>(product / 100);
}

Outcome run_split_window(const cli_args::SplitWindowArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto pane = args.target ? tr::resolve_pane_target_spec(*connection, *args.target)
                            : tr::resolve_current_pane_target(*connection);
    if (!pane) return std::unexpected(std::move(pane).error());
    // Kept before the split: the target, which the split may deselect.
    const proto::PaneTarget anchor = *pane;

    // Parsed before the split is sent, so that a bad size text fails without creating a pane.
    auto size = parse_split_size(args.size);
    if (!size) return std::unexpected(std::move(size).error());
    std::optional<std::uint16_t> cells;
    // The outer result was checked above; this tests the optional inside it, which is empty when
    // no size was given.
    if (*size) {
        if (const auto* fixed = std::get_if<SplitCells>(&**size)) {
            cells = fixed->cells;
        } else {
            const auto percent = std::get<SplitPercentage>(**size).percent;
            // The percentage is taken of the whole window that holds the target pane, not of the
            // pane being split.
            auto reply = commands::display_message(
                *connection, {proto::Target{*pane}, true, std::string("#{window_width} #{window_height}")});
            if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
            auto output = cli_response::expect_command_output(*reply, "display-message");
            if (!output) return std::unexpected(std::move(output).error());
            const auto& bytes = (*output)->stdout;
            auto counted = split_cells_from_window_size(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), args.horizontal, percent);
            if (!counted) return std::unexpected(std::move(counted).error());
            cells = *counted;
        }
    }

    auto created = send_split(*connection, args, *pane);
    if (!created) return std::unexpected(std::move(created).error());
    if (cells) {
        // The adjustment starts as a height and is replaced by a width for a horizontal split, the
        // same choice of axis as in split_cells_from_window_size. It is applied to the pane
        // send_split returned, not to the target.
        proto::ResizePaneAdjustment adjustment{proto::ResizePaneAdjustment::AbsoluteHeight{*cells}};
        if (args.horizontal) adjustment.value = proto::ResizePaneAdjustment::AbsoluteWidth{*cells};
        if (auto resized = check_success(commands::resize_pane(*connection, {*created, adjustment}), "resize-pane");
            !resized) {
            return resized;
        }
    }
    if (args.detached) {
        if (auto selected = check_success(commands::select_pane(*connection, {anchor, std::nullopt}), "select-pane");
            !selected) {
            return selected;
        }
    }
    return 0;
}

}  // namespace zenk::cli
