// DaemonConfig: what one server process is started with: the socket to
// bind, the configuration to load at start-up, and the limits of
// client-library output subscriptions.
//
// Plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/ipc/io_error.hpp"

namespace zenk::server {

// 16 subscriptions per connection, 64 per pane, 64 events per cursor read,
// stale after 300 s untouched.
using SubscriptionLimits = core::events::SubscriptionLimits;

struct ConfigFileSelection {
    enum class Kind { NoFiles, DefaultFiles, Files };
    Kind kind = Kind::NoFiles;
    std::vector<std::string> files;  // Files only, in the order given

    static ConfigFileSelection no_files() { return {}; }
    static ConfigFileSelection default_files() { return {Kind::DefaultFiles, {}}; }
    static ConfigFileSelection given(std::vector<std::string> paths) { return {Kind::Files, std::move(paths)}; }

    friend bool operator==(const ConfigFileSelection&, const ConfigFileSelection&) = default;
};

struct ConfigLoadOptions {
    std::optional<std::string> cwd;  // working directory of the load
    ConfigFileSelection selection;
    bool quiet = true;  // load as `source-file -q` does

    friend bool operator==(const ConfigLoadOptions&, const ConfigLoadOptions&) = default;
};

struct DaemonConfig {
    std::string socket_path;
    ConfigLoadOptions config;
    SubscriptionLimits subscription_limits;

    // The given socket, no configuration, quiet, default limits.
    static DaemonConfig for_socket_path(std::string socket_path);
    // The same for the default endpoint; its error when it cannot be resolved.
    static ipc::IoResult<DaemonConfig> with_default_socket_path();

    DaemonConfig with_config_files(std::vector<std::string> files, bool quiet, std::optional<std::string> cwd) &&;
    DaemonConfig with_default_config_load(bool quiet, std::optional<std::string> cwd) &&;
};

}  // namespace zenk::server
