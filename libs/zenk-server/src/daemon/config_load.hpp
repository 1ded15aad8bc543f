// The start-up configuration load of the serve task.
//
// Thread-safety: runs on the server's runtime; reads the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/server/daemon_config.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// /etc/zenk.conf, then ~/.zenk.conf, then $XDG_CONFIG_HOME/zenk/zenk.conf,
// then ~/.config/zenk/zenk.conf, each only when its variable (HOME,
// XDG_CONFIG_HOME) is set and not empty; later duplicates dropped.
std::vector<std::string> default_config_paths();

// Raises the handler's start-up load counter for the duration, loads and
// runs the selected files (default or named) and holds the errors of both
// loading and running, as one error, for the first request.
boost::asio::awaitable<void> load_startup_config(ServerContext handler, ConfigLoadOptions options);

}  // namespace zenk::server
