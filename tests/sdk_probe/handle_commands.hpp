// The probe's commands on session and pane handles (see main.cpp for the
// list). Each connects or starts a server, runs one step and prints what it
// read; a failing step throws `ProbeFailure` with the library's error text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zenk::sdk_probe {

struct ProbeFailure {
    std::string text;
};

// Runs the handle command `args` (its name first); nothing when `args`
// names no handle command.
std::optional<boost::asio::awaitable<void>> handle_command(const std::vector<std::string>& args);

}  // namespace zenk::sdk_probe
