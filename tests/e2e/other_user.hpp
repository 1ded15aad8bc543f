// Another user on the server: the tests run as root, and uid 65534
// ("nobody") stands for someone else.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "harness/raw_client.hpp"

namespace zenk::e2e {

inline constexpr uid_t kOtherUser = 65534;

// Lets the other user reach a socket: the test's directories and the socket
// itself are the owner's only.
inline ::testing::AssertionResult open_socket_to_others(const std::string& test_dir, const std::string& socket_dir,
                                                        const std::string& socket) {
    const std::pair<const std::string*, mode_t> modes[] = {{&test_dir, 0711}, {&socket_dir, 0711}, {&socket, 0666}};
    for (const auto& [path, mode] : modes) {
        if (::chmod(path->c_str(), mode) != 0) return ::testing::AssertionFailure() << "chmod " << *path;
    }
    return ::testing::AssertionSuccess();
}

// A raw client of the other user (a closed one when it cannot connect).
inline RawClient connect_as_other(const std::string& socket) {
    auto client = RawClient::connect_as(socket, kOtherUser, kOtherUser);
    EXPECT_TRUE(client) << client.error();
    return client ? std::move(*client) : RawClient::disconnected();
}

}  // namespace zenk::e2e
