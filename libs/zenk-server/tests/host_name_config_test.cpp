/*
 * Checks how the host name is picked from several candidates, which configuration paths are tried
 * for given environment variables, and how several load errors become one. The path test changes
 * the process environment through a scoped guard that puts the old values back.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "daemon/config_load.hpp"
#include "host/host_name.hpp"
#include "queue/command_queue_executor.hpp"

namespace zenk::server {
namespace {

TEST(HostName, FirstNonBlankCandidateWins) {
    using host_name::first_usable_hostname;
    // The candidates are tried in the order system call, environment, file, and the chosen one is
    // trimmed: " env\n" gives "env". If all are missing or blank the result is empty.
    EXPECT_EQ(first_usable_hostname("sys", "env", "file"), "sys");
    EXPECT_EQ(first_usable_hostname(std::nullopt, " env\n", "file"), "env");
    // HOSTNAME of spaces only while the system call failed: the file is used.
    EXPECT_EQ(first_usable_hostname(std::nullopt, "   ", "file\n"), "file");
    EXPECT_EQ(first_usable_hostname(std::nullopt, std::nullopt, " \n"), std::nullopt);
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, since setenv may invalidate the pointer from
        // getenv. A variable that was unset leaves old_ empty, and the destructor then unsets it
        // again.
        if (const char* old = ::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Not copied, so the name must outlive the object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ConfigLoad, DefaultPathsSkipUnsetVariablesAndDuplicates) {
    struct Case {
        const char* home;
        const char* xdg;
        std::vector<std::string> paths;
    };
    // In the second row XDG_CONFIG_HOME leads to the same path as HOME's .config, which is listed
    // once. An empty HOME counts as unset.
    const Case cases[] = {
        {"/h", "/x", {"/etc/zenk.conf", "/h/.zenk.conf", "/x/zenk/zenk.conf", "/h/.config/zenk/zenk.conf"}},
        {"/h", "/h/.config", {"/etc/zenk.conf", "/h/.zenk.conf", "/h/.config/zenk/zenk.conf"}},
        {"", nullptr, {"/etc/zenk.conf"}},
        {nullptr, "/x", {"/etc/zenk.conf", "/x/zenk/zenk.conf"}},
    };
    for (const Case& c : cases) {
        // Both guards end with each iteration, so every row starts from the original environment.
        ScopedEnv home("HOME", c.home);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(default_config_paths(), c.paths);
    }
}

TEST(ConfigLoad, ErrorsAggregateIntoOneServerError) {
    // The start-up load reports through the queue's aggregation: several
    // errors are one server error, each message on its own line.
    EXPECT_TRUE(queue::aggregate_zenk_errors({}));
    EXPECT_EQ(queue::aggregate_zenk_errors({proto::ZenkError::server("x")}).error(), proto::ZenkError::server("x"));
    // The joined error is a server error even though the first one is a plain message.
    EXPECT_EQ(queue::aggregate_zenk_errors({proto::ZenkError::message("a"), proto::ZenkError::server("b")}).error(),
              proto::ZenkError::server("a\nb"));
}

}  // namespace
}  // namespace zenk::server
