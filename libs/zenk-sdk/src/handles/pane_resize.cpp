// Bringing a pane to a wanted size with the fewest requests: one size
// query, then only the resize steps the difference needs, width first.
#include "zenk/types/terminal_size_limit.hpp"
#include "handles/exchange.hpp"
#include "handles/pane_queries.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/sdk/pane.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;
using Adjustment = proto::ResizePaneAdjustment;

namespace {

// The pane's size now; 0 by 0 when it is gone. A by-id handle reads it off
// a snapshot, which follows the id; a slot handle off its details line.
asio::awaitable<Result<TerminalSize>> live_pane_size(Pane pane) {
    if (pane.addressed_id()) {
        auto snapshot = co_await pane.snapshot();
        if (!snapshot) co_return std::unexpected(std::move(snapshot).error());
        co_return TerminalSize{snapshot->cols, snapshot->rows};
    }
    auto details = co_await info::fetch_live_details_or_default(pane.transport(), pane.pane_ref());
    if (!details) co_return std::unexpected(std::move(details).error());
    co_return TerminalSize{details->width, details->height};
}

// The window of the pane when the pane is alone in it. A lone pane fills
// its window, so `resize-pane` cannot change it: its window must be resized
// instead. None when the pane shares its window or is gone (the resize-pane
// requests then report the server's error).
asio::awaitable<Result<std::optional<proto::WindowTarget>>> lone_pane_window(Pane pane) {
    PaneRef slot = pane.pane_ref();
    if (pane.addressed_id()) {
        auto found =
            co_await info::current_pane_ref_for_id(pane.transport(), slot.session_name, pane.addressed_id()->value);
        if (!found) co_return std::unexpected(std::move(found).error());
        if (!*found) co_return std::nullopt;
        slot = std::move(**found);
    }
    auto entries = co_await info::list_pane_entries(pane.transport(), slot.session_name, slot.window_index);
    if (!entries) {
        if (is_gone_error(entries.error(), slot)) co_return std::nullopt;
        co_return std::unexpected(std::move(entries).error());
    }
    if (entries->size() != 1) co_return std::nullopt;
    co_return proto::WindowTarget{slot.session_name, slot.window_index};
}

asio::awaitable<Result<void>> resize_window(TransportClient transport, proto::WindowTarget window, TerminalSize size) {
    auto request =
        proto::Request::from(proto::ResizeWindowRequest{std::move(window), size.cols, size.rows, std::nullopt});
    co_return co_await detail::exchange_ok(std::move(transport), std::move(request), proto::ResponseKind::ResizeWindow,
                                           "resize-window");
}

asio::awaitable<Result<void>> resize_panes_to(Pane pane, TerminalSize wanted) {
    // No window grows past the largest one; asking for more would leave the
    // pane forever short of the size asked for.
    wanted = clamp_terminal_size(wanted);
    auto current = co_await live_pane_size(pane);
    if (!current) co_return std::unexpected(std::move(current).error());
    const bool width_differs = current->cols != wanted.cols;
    const bool height_differs = current->rows != wanted.rows;
    if (!width_differs && !height_differs) {
        Adjustment unchanged{Adjustment::NoOp{}};
        co_return co_await pane.request_resize_pane(unchanged);
    }
    auto lone = co_await lone_pane_window(pane);
    if (!lone) co_return std::unexpected(std::move(lone).error());
    if (*lone) co_return co_await resize_window(pane.transport(), std::move(**lone), wanted);
    if (width_differs) {
        Adjustment width{Adjustment::AbsoluteWidth{wanted.cols}};
        auto done = co_await pane.request_resize_pane(width);
        if (!done) co_return done;
    }
    if (height_differs) {
        Adjustment height{Adjustment::AbsoluteHeight{wanted.rows}};
        co_return co_await pane.request_resize_pane(height);
    }
    co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> Pane::resize_to_size(TerminalSize size) const { return resize_panes_to(*this, size); }

}  // namespace zenk::sdk
