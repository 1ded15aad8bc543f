// Environment changes for one test, undone when the test ends, so a test
// binary run whole (not one process per test) leaves no variable behind.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane_test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);

    // First value of every variable touched, restored in reverse order.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace corvane_test
