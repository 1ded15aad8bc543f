/*
 * Works out which configuration files the server reads at start-up, has them sourced and stores
 * what went wrong as one error. The load task picks its paths by selection kind, calling
 * default_config_paths only for the default kind, and hands the list to the queue. A counter in
 * the server context goes up before the paths are chosen and comes down after the error is stored.
 */
#include "daemon/config_load.hpp"

#include <algorithm>
#include <cstdlib>

#include "queue/command_queue_executor.hpp"
#include "queue/source_runtime.hpp"

namespace zenk::server {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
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
        // Keeps the first of equal paths, so a file is not sourced twice. With HOME=/root and
        // XDG_CONFIG_HOME=/root/.config, the last two candidates are both
        // /root/.config/zenk/zenk.conf and three of the four paths remain.
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) {
            unique.push_back(std::move(path));
        }
    }
    return unique;
}

boost::asio::awaitable<void> load_startup_config(ServerContext handler, ConfigLoadOptions options) {
    handler.startup_config_loads().fetch_add(1, std::memory_order_relaxed);
    std::vector<std::string> paths;
    switch (options.selection.kind) {
        case ConfigFileSelection::Kind::NoFiles: break;
        case ConfigFileSelection::Kind::DefaultFiles: paths = default_config_paths(); break;
        case ConfigFileSelection::Kind::Files: paths = options.selection.files; break;
    }
    // An empty list, from NoFiles or from a named selection without files, skips the queue.
    if (!paths.empty()) {
        std::vector<proto::ZenkError> errors =
            co_await queue::source_config_files(handler, std::move(paths), options.quiet, options.cwd);
        // Files named explicitly report their errors as the default files
        // do: a half-loaded configuration is never silent.
        if (auto error = queue::aggregate_zenk_errors(std::move(errors)); !error) {
            co_await handler.add_startup_config_error(std::move(error).error());
        }
    }
    handler.startup_config_loads().fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace zenk::server
