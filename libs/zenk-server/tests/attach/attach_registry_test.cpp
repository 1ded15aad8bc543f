/*
 * Checks how the registry of attached clients answers questions about them, directly on its state
 * with no server or attach task behind it. The fixture registers clients under chosen process ids
 * and holds the receiving ends of their channels. The tests then resolve a client from a
 * requester's id, and count, list, rename and toggle clients through the registry's free
 * functions.
 */
#include "clients/attach_registry.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

using namespace attach_registry;

proto::SessionName registry_session(const char* text) { return *proto::SessionName::make(text); }

struct RegistryFixture : ::testing::Test {
    ActiveAttachState state;
    // Keeps the receiving ends alive, so the registered clients do not look like ones whose task
    // has gone.
    std::vector<async::Receiver<AttachControl>> receivers;

    void add(std::uint32_t pid, const char* session) {
        auto [tx, rx] = async::unbounded_channel<AttachControl>();
        receivers.push_back(std::move(rx));
        state.register_client(pid, ActiveAttach{registry_session(session), pid, 0, AccessMode::ReadWrite, {}, {}, {},
                                                std::move(tx), {}, 0, std::nullopt});
    }
};

TEST_F(RegistryFixture, ResolvingTheCurrentClient) {
    EXPECT_EQ(resolve_attached_client_pid(state, 9, "lock-client").error().message(),
              "server error: lock-client requires an attached client");
    // Having no client is an ordinary answer here, an empty session, where resolving a client
    // reports an error.
    EXPECT_EQ(session_for_attached_client(state, 9, "display-message").value(), std::nullopt);
    add(20, "one");
    EXPECT_EQ(resolve_attached_client_pid(state, 9, "lock-client").value(), 20u) << "the only client";
    add(10, "two");
    // Process 9 is not attached itself, so it may stand for a client only while there is exactly
    // one. An attached process, such as 10 below, resolves to itself however many there are.
    EXPECT_EQ(resolve_attached_client_pid(state, 9, "lock-client").error().message(),
              "server error: lock-client requires an unambiguous attached client");
    EXPECT_EQ(resolve_attached_client_pid(state, 10, "lock-client").value(), 10u);
    EXPECT_EQ(session_for_attached_client(state, 10, "x").value(), registry_session("two"));
}

TEST_F(RegistryFixture, CountsListsRenamesAndReadOnly) {
    add(30, "one");
    add(10, "one");
    add(20, "two");
    state.find_mut(30)->suspended = true;
    state.find_mut(20)->last_session = registry_session("one");
    EXPECT_EQ(attached_count(state, registry_session("one")), 1u) << "a suspended client is not counted";
    // Listing includes the suspended client that counting leaves out, and the ids come in
    // ascending order although 30 was registered first.
    EXPECT_EQ(attached_client_pids_for_session(state, registry_session("one"), std::nullopt),
              (std::vector<std::uint32_t>{10, 30}));
    // The last argument names a client to leave out.
    EXPECT_EQ(attached_client_pids_for_session(state, registry_session("one"), 10u), (std::vector<std::uint32_t>{30}));
    EXPECT_EQ(attached_client_pids_except(state, 20), (std::vector<std::uint32_t>{10, 30}));

    rename_session(state, registry_session("one"), registry_session("uno"));
    EXPECT_EQ(state.find(10)->session_name, registry_session("uno"));
    // A rename follows the name into the last session of clients showing something else, or they
    // could not switch back.
    EXPECT_EQ(last_session_for_client(state, 20).value(), registry_session("uno"));
    EXPECT_EQ(last_session_for_client(state, 99).error().message(), "server error: attached client disappeared");

    state.find_mut(10)->flags = ClientFlags(ClientFlags::kIgnoreSize);
    EXPECT_EQ(toggle_read_only(state, 10).value().bits(), ClientFlags::kReadOnly | ClientFlags::kIgnoreSize);
    // Toggling off clears both bits, including the ignore-size flag that was set before the first
    // toggle.
    EXPECT_EQ(toggle_read_only(state, 10).value().bits(), 0);
    EXPECT_FALSE(toggle_read_only(state, 99));
}

}  // namespace
}  // namespace zenk::server
