/*
 * Checks how a server's socket path is chosen from an explicit path, a label, the ZENK variable
 * and ZENK_TMPDIR. Each test points ZENK_TMPDIR somewhere through ScopedEnv and compares the
 * answer with a path built by socket_dir. The environment belongs to the whole process, so these
 * tests depend on each ScopedEnv putting the old value back before the next one runs.
 */
#include "zenk/ipc/endpoint.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zenk/os/identity.hpp"

namespace zenk::ipc {
namespace {

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied, because the setenv below may invalidate the pointer getenv
        // returned. An unset variable leaves old_ empty, which the destructor turns back into
        // unset.
        if (const char* old = ::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Not copied, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/zenk-endpoint-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        base_ = dir;
        ::symlink(base_.c_str(), (base_ + "-link").c_str());
    }
    // rmdir removes only an empty directory, so a test that leaves something in base_ also leaves
    // the directory behind.
    void TearDown() override {
        ::unlink((base_ + "-link").c_str());
        ::rmdir(base_.c_str());
    }
    std::string socket_dir(const std::string& base) const {
        return base + "/zenk-" + std::to_string(os::identity::real_user_id());
    }

    std::string base_;
};

TEST_F(EndpointTest, LabelsLiveInTheUsersSocketDirectory) {
    ScopedEnv tmpdir("ZENK_TMPDIR", (base_ + "-link").c_str());  // canonicalised
    EXPECT_EQ(endpoint::default_endpoint(), socket_dir(base_) + "/default");
    EXPECT_EQ(endpoint::endpoint_for_label("a/b"), socket_dir(base_) + "/a/b");
    EXPECT_EQ(endpoint::endpoint_for_label(""), socket_dir(base_) + "/");
}

TEST_F(EndpointTest, MissingOrEmptyTmpdirFallsBackToTmp) {
    char* tmp = ::realpath("/tmp", nullptr);
    // The expected path needs the resolved name, because /tmp may itself be a symbolic link.
    std::string canonical_tmp = tmp;
    ::free(tmp);
    for (const char* value : {"", "/nonexistent/zenk-dir"}) {
        ScopedEnv tmpdir("ZENK_TMPDIR", value);
        EXPECT_EQ(endpoint::default_endpoint(), socket_dir(canonical_tmp) + "/default") << value;
    }
}

TEST_F(EndpointTest, ResolutionOrder) {
    ScopedEnv tmpdir("ZENK_TMPDIR", base_.c_str());
    const std::string fallback = socket_dir(base_) + "/default";
    struct Case {
        const char* zenk;
        std::optional<std::string> label;
        std::optional<std::string> path;
        std::string expected;
    };
    // A null zenk unsets the variable, while "" sets it to nothing; both must reach the fallback.
    const Case cases[] = {
        {"/x/zenk-5/s,1,2", "l", "/given", "/given"},                // -S wins over everything
        {"/x/zenk-5/s,1,2", "l", std::nullopt, socket_dir(base_) + "/l"},  // then -L
        {"/x/zenk-5/s,1,2", std::nullopt, std::nullopt, "/x/zenk-5/s"},    // then ZENK's first field
        {"/x/zenk-5/s", std::nullopt, std::nullopt, "/x/zenk-5/s"},
        {"/x/other/s,1", std::nullopt, std::nullopt, fallback},  // parent not named zenk-*
        {",/x/zenk-5/s", std::nullopt, std::nullopt, fallback},   // starts with a comma
        {"", std::nullopt, std::nullopt, fallback},
        {nullptr, std::nullopt, std::nullopt, fallback},
    };
    for (const Case& c : cases) {
        // Scoped to one pass, so no case sees the value of the case before.
        ScopedEnv zenk("ZENK", c.zenk);
        EXPECT_EQ(endpoint::resolve_endpoint(c.label, c.path), c.expected) << (c.zenk ? c.zenk : "(unset)");
    }
}

}  // namespace
}  // namespace zenk::ipc
