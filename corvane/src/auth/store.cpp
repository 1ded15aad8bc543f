#include "corvane/auth/store.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::store {

namespace {

// The value of `name` when it is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !zenk::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> global_store_dir() {
    auto value = unicode_env("CORVANE_HOME");
    if (!value) value = unicode_env("CORVANE_STORE_DIR");
    if (value) {
        auto trimmed = zenk::text::trim(*value);
        if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
    }
    auto home = home_dir();
    if (!home) return fail("unable to resolve home directory");
    return *home / ".corvane";
}

}  // namespace corvane::store
