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

// None for no error, the error itself for one, else one message error with
// the messages joined by line feeds.
std::optional<proto::ZenkError> aggregate_zenk_errors(std::vector<proto::ZenkError> errors);

// Raises the handler's start-up load counter for the duration, loads the
// selected files and, for the default files only, holds the resulting error
// for the first request (errors of files named explicitly are discarded).
// Minimal form: the command queue that runs the files is not there yet, so
// no file is read and no error arises.
boost::asio::awaitable<void> load_startup_config(ServerContext handler, ConfigLoadOptions options);

}  // namespace zenk::server
