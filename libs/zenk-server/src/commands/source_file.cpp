// source-file: reads the files and runs them through the command queue for
// the requester (queue/source_runtime.hpp).
#include <utility>

#include "handling/road.hpp"
#include "queue/source_runtime.hpp"

namespace zenk::server {

boost::asio::awaitable<HandleOutcome> commands::source_file(const ServerContext& server,
                                                            proto::SourceFileRequest request,
                                                            const RequestOrigin& origin) {
    const HookRuntime hooks = origin.hooks;
    proto::Response response =
        co_await queue::handle_source_file(server, std::move(request), origin.client_id, hooks, origin.departure);
    co_return HandleOutcome{std::move(response)};
}

}  // namespace zenk::server
