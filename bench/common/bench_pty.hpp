// A shell script on a pseudo-terminal of zenk-pty's, for the benchmarks that
// feed the server's pane output path without a server: started or the
// benchmark ends, and reaped when its output is read.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "zenk/pty/child_command.hpp"

namespace bench {

inline zenk::pty::SpawnedPty spawn_script(const std::string& script) {
    auto spawned = zenk::pty::ChildCommand("/bin/sh").arg("-c").arg(script).size({80, 24}).spawn();
    if (!spawned) {
        std::fprintf(stderr, "spawn failed: %s\n", spawned.error().message().c_str());
        std::exit(1);
    }
    return std::move(*spawned);
}

inline void reap(zenk::pty::PtyChild& child) {
    while (child.try_wait().value_or(0) == std::nullopt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace bench
