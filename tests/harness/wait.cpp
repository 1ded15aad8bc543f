#include "harness/wait.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace zenk::e2e {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = 1ms;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::milliseconds>(pause * 2, 20ms);
    }
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::optional<std::string> wait_for_file(const std::string& path,
                                         const std::function<bool(const std::string&)>& accept,
                                         std::chrono::milliseconds limit) {
    std::optional<std::string> found;
    wait_until(
        [&] {
            found = read_file(path);
            return found && (!accept || accept(*found));
        },
        limit);
    if (found && accept && !accept(*found)) {
        return std::nullopt;
    }
    return found;
}

}  // namespace zenk::e2e
