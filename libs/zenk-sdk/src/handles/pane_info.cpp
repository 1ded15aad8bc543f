// The pane handle's reads of the server's records: whether the pane exists
// (its id) and its session, window and pane records.
#include "handles/pane_queries.hpp"
#include "zenk/sdk/pane.hpp"

namespace zenk::sdk {

namespace asio = boost::asio;

namespace {

// With an id, the slot's indexes are ignored: the id is searched for in the whole session and
// returned if still listed. Without one, the pane now at the slot supplies its id. A missing pane
// is an empty optional, not an error.
asio::awaitable<Result<std::optional<proto::PaneId>>> pane_id_of(TransportClient transport, PaneRef slot,
                                                                 std::optional<proto::PaneId> id) {
    if (id) {
        auto found = co_await info::current_pane_ref_for_id(std::move(transport), slot.session_name, id->value);
        if (!found) co_return std::unexpected(std::move(found).error());
        co_return *found ? id : std::nullopt;
    }
    auto entry = co_await info::current_pane_entry(std::move(transport), std::move(slot));
    if (!entry) co_return std::unexpected(std::move(entry).error());
    if (!*entry) co_return std::nullopt;
    co_return proto::PaneId{(*entry)->pane_id};
}

asio::awaitable<Result<InfoSnapshot>> info_of(TransportClient transport, PaneRef slot,
                                              std::optional<proto::PaneId> id) {
    // Without an id, a missing pane can still leave session and window records in the snapshot.
    // With an id that is not found, the snapshot below is entirely empty.
    if (!id) co_return co_await info::pane_info_snapshot(std::move(transport), std::move(slot));
    auto found = co_await info::current_pane_ref_for_id(transport, slot.session_name, id->value);
    if (!found) co_return std::unexpected(std::move(found).error());
    if (!*found) co_return InfoSnapshot{};
    // The snapshot works by slot, so it gets the slot where the id was just found, not the
    // handle's stored one.
    co_return co_await info::pane_info_snapshot(std::move(transport), std::move(**found));
}

}  // namespace

asio::awaitable<Result<std::optional<proto::PaneId>>> Pane::id() const { return pane_id_of(transport_, slot_, id_); }

asio::awaitable<Result<InfoSnapshot>> Pane::info() const { return info_of(transport_, slot_, id_); }

}  // namespace zenk::sdk
