#include "daemon/config_load.hpp"

#include <algorithm>
#include <cstdlib>

namespace zenk::server {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Runs the configuration files through the command queue; the queue's
// errors are the result. Until the command queue exists nothing runs.
boost::asio::awaitable<std::vector<proto::ZenkError>> source_config_files(const ServerContext&,
                                                                          const std::vector<std::string>&,
                                                                          const ConfigLoadOptions&) {
    co_return std::vector<proto::ZenkError>{};
}

}  // namespace

std::vector<std::string> default_config_paths() {
    std::vector<std::string> paths{"/etc/zenk.conf"};
    auto home = non_empty_env("HOME");
    if (home) {
        paths.push_back(*home + "/.zenk.conf");
    }
    if (auto xdg = non_empty_env("XDG_CONFIG_HOME")) {
        paths.push_back(*xdg + "/zenk/zenk.conf");
    }
    if (home) {
        paths.push_back(*home + "/.config/zenk/zenk.conf");
    }
    std::vector<std::string> unique;
    for (std::string& path : paths) {
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) {
            unique.push_back(std::move(path));
        }
    }
    return unique;
}

std::optional<proto::ZenkError> aggregate_zenk_errors(std::vector<proto::ZenkError> errors) {
    if (errors.empty()) {
        return std::nullopt;
    }
    if (errors.size() == 1) {
        return std::move(errors.front());
    }
    std::string joined;
    for (const proto::ZenkError& error : errors) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += error.message();
    }
    return proto::ZenkError::message(joined);
}

boost::asio::awaitable<void> load_startup_config(ServerContext handler, ConfigLoadOptions options) {
    handler.startup_config_loads().fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> paths;
    switch (options.selection.kind) {
        case ConfigFileSelection::Kind::NoFiles: break;
        case ConfigFileSelection::Kind::DefaultFiles: paths = default_config_paths(); break;
        case ConfigFileSelection::Kind::Files: paths = options.selection.files; break;
    }
    if (!paths.empty()) {
        auto error = aggregate_zenk_errors(co_await source_config_files(handler, paths, options));
        if (error && options.selection.kind == ConfigFileSelection::Kind::DefaultFiles) {
            co_await handler.add_startup_config_error(std::move(*error));
        }
    }
    handler.startup_config_loads().fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace zenk::server
