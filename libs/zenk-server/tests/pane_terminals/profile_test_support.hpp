// Helpers for the pane terminal tests: process environment overrides that
// are undone at the end of a test, and temporary directories.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zenk::server::testing {

// Sets (or, with nothing, removes) variables of the test process and puts
// the old values back when it goes.
class EnvOverride {
public:
    EnvOverride& set(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
        return *this;
    }
    ~EnvOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/zenk-server-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content, mode_t mode) const {
        std::string file = path + "/" + name;
        std::ofstream(file) << content;
        ::chmod(file.c_str(), mode);
        return file;
    }
};

}  // namespace zenk::server::testing

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string_view>

#include "zenk/proto/identity.hpp"

namespace zenk::server::testing {

using namespace std::chrono_literals;

// A pane command given as one shell text.
inline proto::ProcessCommand shell_text(std::string text) { return {proto::ProcessCommand::Shell{std::move(text)}}; }

// The whole content of a file, empty when it cannot be read.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a pseudo-terminal master until `needle` appears (true), the end of
// output or the deadline.
inline bool read_until(int fd, std::string& collected, std::string_view needle,
                       std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (needle.empty() || collected.find(needle) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;  // EIO: the child side closed
        collected.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

inline std::string read_to_end(int fd, std::chrono::milliseconds limit = 5000ms) {
    std::string collected;
    read_until(fd, collected, "", limit);
    return collected;
}

}  // namespace zenk::server::testing
