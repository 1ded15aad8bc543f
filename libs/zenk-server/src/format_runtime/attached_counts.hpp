// The attached count of every session, as formats show it: the attached
// clients of the session plus the control-mode clients on it.
//
// Thread-safety: safe from any task; takes the attach registry's lock, then,
// after releasing it, the control registry's. Call it before taking the
// state lock.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "format_runtime/runtime_format_context.hpp"

namespace zenk::server {

class ServerContext;
struct ActiveAttachState;
struct ActiveControlState;

namespace format_runtime {

boost::asio::awaitable<SessionAttachedCounts> collect_attached_counts(const ServerContext& handler);

// The counting itself, over registries already read.
void add_attached_counts(SessionAttachedCounts& counts, const ActiveAttachState& attached);
void add_attached_counts(SessionAttachedCounts& counts, const ActiveControlState& control);

}  // namespace format_runtime
}  // namespace zenk::server
