/*
 * Each change first records the variable's current value, and the destructor writes the recorded
 * values back.
 */
#include "scoped_env.hpp"

#include <cstdlib>

namespace corvane_test {

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // An empty optional means the variable did not exist, which differs from one set to an
        // empty string.
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::remember(const std::string& name) {
    for (const auto& entry : saved_) {
        if (entry.first == name) return;
    }
    // Copied at once, since a later setenv may invalidate the pointer.
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

}  // namespace corvane_test
