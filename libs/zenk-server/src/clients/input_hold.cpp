/*
 * Lets a caller hold back the keys of an attached client for a while and hand them on later in the
 * order typed. A hold is a number stored on the client's registry entry; while it is not zero,
 * input passed to keep_while_held collects in held_input. Releasing clears the number and notifies
 * the client's task, but leaves the collected text in place until keep_while_held or
 * take_held_input picks it up. The coroutines do their work under the attach registry lock.
 */
#include "clients/input_hold.hpp"

#include <string>
#include <utility>

#include "clients/attach_control.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"

namespace zenk::server::input_hold {

namespace asio = boost::asio;

asio::awaitable<std::optional<std::uint64_t>> hold_input(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    if (found == nullptr) co_return std::nullopt;
    // Zero stands for no hold.
    found->input_hold_counter = found->input_hold_counter + 1 == 0 ? 1 : found->input_hold_counter + 1;
    // The counter keeps running after a release, so an old number does not match a newer hold. A
    // second hold replaces the first: after holds 4 and 5, releasing 4 changes nothing.
    found->input_hold = found->input_hold_counter;
    co_return found->input_hold;
}

asio::awaitable<void> release_input(const ServerContext& server, std::uint32_t client, std::uint64_t hold) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    if (found != nullptr && found->input_hold == hold) release_input_hold(*found);
}

// Takes no lock itself, so the caller must hold the registry lock that guards the entry.
void release_input_hold(ActiveAttach& client) {
    // Without a hold no message is sent, which also covers a release called with the number 0.
    if (client.input_hold == 0) return;
    client.input_hold = 0;
    // A task that has gone has nothing left to route.
    (void)client.control.send(AttachControl::input_released());
}

asio::awaitable<bool> input_held(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    co_return found != nullptr && found->input_hold != 0;
}

asio::awaitable<bool> keep_while_held(const ServerContext& server, std::uint32_t client, std::string& pending,
                                      std::string& bytes) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    if (found == nullptr) co_return false;
    if (found->input_hold != 0) {
        // Pending text came before the new bytes, so it is stored first. True tells the caller
        // that both were taken, though only pending is cleared.
        found->held_input += pending;
        found->held_input += bytes;
        pending.clear();
        co_return true;
    }
    // Held text is older than pending: "ab" held and "c" pending become "abc". The new bytes stay
    // untouched for the caller to process after it.
    if (!found->held_input.empty()) pending = std::exchange(found->held_input, {}) + pending;
    co_return false;
}

asio::awaitable<std::string> take_held_input(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    ActiveAttach* found = registry->find_mut(client);
    if (found == nullptr || found->input_hold != 0) co_return std::string{};
    co_return std::exchange(found->held_input, {});
}

}  // namespace zenk::server::input_hold
