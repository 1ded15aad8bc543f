/*
 * Checks how an endpoint is chosen from the builder's value, the environment variable and the
 * per-user default. The fixture builds a real directory tree with links, a plain file and a
 * listening socket, because the decision depends on what the path leads to on disk. Each case sets
 * the variable for one call to resolve_endpoint and compares the resulting text. A refused value
 * gives no error: the result is the default socket.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "sdk_test_support.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class SdkEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(socket_dir.c_str(), 0700);
        ::mkdir((socket_dir + "/sub").c_str(), 0700);
        ::mkdir((outside.path() + "/sub").c_str(), 0700);
        ::symlink((outside.path() + "/sub").c_str(), (socket_dir + "/away").c_str());
        ::symlink((socket_dir + "/sub").c_str(), (socket_dir + "/inside").c_str());
        ::symlink((socket_dir + "/missing").c_str(), (socket_dir + "/link").c_str());
        // A plain file where a socket is expected; its case must fall back to the default even
        // though it lies in the right directory.
        std::ofstream(socket_dir + "/file") << "x";
        listener = testing::listen_on(socket_dir + "/live");
        ASSERT_TRUE(listener);
    }

    std::string resolved(const std::optional<std::string>& variable) {
        // Holds the variable only for this call, so one case does not leak into the next.
        ScopedEnv env(kEndpointVariable, variable);
        auto endpoint = resolve_endpoint(std::nullopt);
        if (!endpoint) return endpoint.error().message();
        return endpoint->text();
    }

    // Members are initialised in the order they are declared, and tmpdir and socket_dir both read
    // base, so base must stay first.
    TempDir base;
    TempDir outside;
    ScopedEnv tmpdir{"ZENK_TMPDIR", base.path()};
    std::string socket_dir = base.path() + "/zenk-" + std::to_string(::getuid());
    std::string default_socket = socket_dir + "/default";
    pty::UniqueFd listener;
};

TEST_F(SdkEndpoint, VariableIsHonouredOnlyInsideTheSocketDirectory) {
    struct Case {
        std::string value;
        bool honoured;
    };
    const Case cases[] = {
        {socket_dir + "/new", true},
        {socket_dir + "/sub/new", true},
        {socket_dir + "/live", true},
        // A link inside the directory that stays inside it.
        {socket_dir + "/inside/new", true},
        {"zenk-" + std::to_string(::getuid()) + "/new", false},
        {outside.path() + "/new", false},
        {outside.path() + "/sub/new", false},
        {socket_dir + "/away/new", false},
        {socket_dir + "/file", false},
        {socket_dir + "/link", false},
        {socket_dir + "/sub", false},
        {socket_dir + "/none/new", false},
        {base.path() + "/zenk-" + std::to_string(::getuid()) + "x/new", false},
        {"/", false},
    };
    for (const auto& c : cases) {
        // An honoured value comes back as it was written: the path through "inside" is not
        // replaced by the "sub" path it leads to.
        EXPECT_EQ(resolved(c.value), c.honoured ? c.value : default_socket) << c.value;
    }
    EXPECT_EQ(resolved(std::nullopt), default_socket);
    EXPECT_EQ(resolved(""), default_socket);
}

// The variable holds a value that would be honoured by itself, so getting "x" back shows that an
// explicit endpoint wins and skips the directory check.
TEST_F(SdkEndpoint, BuilderEndpointIsUsedAsGiven) {
    ScopedEnv env(kEndpointVariable, socket_dir + "/new");
    auto endpoint = resolve_endpoint(ZenkEndpoint::unix_socket("x"));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(*endpoint, ZenkEndpoint::unix_socket("x"));
}

}  // namespace
}  // namespace zenk::sdk
