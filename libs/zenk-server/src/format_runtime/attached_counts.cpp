/*
 * Tallies clients per session by walking the attach registry and then the control registry into
 * one map. The first lock is released before the second is taken, so the two halves may reflect
 * slightly different moments. A session without clients gets no entry, which readers must take as
 * zero.
 */
#include "format_runtime/attached_counts.hpp"

#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server::format_runtime {

namespace {

template <typename Record>
void add_registry(SessionAttachedCounts& counts, const ClientRegistry<Record>& registry) {
    for (const auto& [client, record] : registry.clients()) {
        const proto::SessionName* session = record.session();
        if (!session) continue;  // a control client on no session
        // The first client of a session creates its entry at 0, and the count stops at the maximum
        // instead of wrapping.
        auto& count = counts[*session];
        if (count != UINT64_MAX) ++count;
    }
}

}  // namespace

void add_attached_counts(SessionAttachedCounts& counts, const ActiveAttachState& attached) {
    add_registry(counts, attached);
}

void add_attached_counts(SessionAttachedCounts& counts, const ActiveControlState& control) {
    add_registry(counts, control);
}

boost::asio::awaitable<SessionAttachedCounts> collect_attached_counts(const ServerContext& handler) {
    SessionAttachedCounts counts;
    {
        auto attached = co_await handler.attached_clients().lock();
        add_attached_counts(counts, *attached);
    }
    {
        auto control = co_await handler.control_clients().lock();
        add_attached_counts(counts, *control);
    }
    co_return counts;
}

}  // namespace zenk::server::format_runtime
