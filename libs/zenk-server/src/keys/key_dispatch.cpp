#include "keys/key_dispatch.hpp"

#include "context/server_context.hpp"

namespace zenk::server::key_dispatch {

namespace asio = boost::asio;

asio::awaitable<proto::Result<bool>> dispatch_attached_key_inner(const ServerContext&, proto::PaneTarget,
                                                                 std::optional<proto::Target>,
                                                                 std::optional<proto::Target>, core::keys::KeyCode,
                                                                 std::uint32_t, std::uint32_t, bool) {
    co_return false;
}

asio::awaitable<proto::Result<bool>> dispatch_attached_key(const ServerContext& server, proto::PaneTarget input_target,
                                                           core::keys::KeyCode key, std::uint32_t client,
                                                           std::uint32_t copy_mode_client) {
    auto command_target = std::optional<proto::Target>{};
    auto mouse_target = std::optional<proto::Target>{};
    co_return co_await dispatch_attached_key_inner(server, std::move(input_target), std::move(command_target),
                                                   std::move(mouse_target), key, client, copy_mode_client, true);
}

}  // namespace zenk::server::key_dispatch
