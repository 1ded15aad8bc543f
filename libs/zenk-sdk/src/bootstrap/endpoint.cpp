// Where the library finds the server: the builder's endpoint, a checked
// ZENK_SDK_ENDPOINT, or the user's default socket.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "zenk/ipc/endpoint.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk {

namespace {

// The parent directory of an absolute path ("/a/b/" → "/a", "/a" → "/"),
// or nothing for "/".
std::optional<std::string> parent_directory(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (path == "/" || slash == std::string_view::npos) return std::nullopt;
    auto parent = path.substr(0, slash);
    while (parent.ends_with('/')) parent.remove_suffix(1);
    return parent.empty() ? std::string("/") : std::string(parent);
}

// `path` is `directory` or lies below it, comparing whole components.
bool is_within(std::string_view path, std::string_view directory) {
    if (!path.starts_with(directory)) return false;
    return path.size() == directory.size() || directory.ends_with('/') || path[directory.size()] == '/';
}

std::optional<std::string> canonical_directory(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// ZENK_SDK_ENDPOINT when it may name this user's server: an absolute path
// whose parent, links resolved, is the socket directory or below it, naming
// a socket or nothing yet. Anything else could point the library at a
// socket someone else controls, and is ignored.
std::optional<std::string> endpoint_from_environment(const std::string& default_socket) {
    const char* raw = std::getenv(kEndpointVariable);
    if (raw == nullptr || *raw != '/') return std::nullopt;
    std::string value(raw);
    auto parent = parent_directory(value);
    auto socket_directory = parent_directory(default_socket);
    if (!parent || !socket_directory) return std::nullopt;
    auto resolved = canonical_directory(*parent);
    if (!resolved || !is_within(*resolved, *socket_directory)) return std::nullopt;
    struct stat st {};
    if (::lstat(value.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return std::nullopt;
    } else if (errno != ENOENT) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Result<ZenkEndpoint> resolve_endpoint(const std::optional<ZenkEndpoint>& builder_endpoint) {
    if (builder_endpoint) return *builder_endpoint;
    auto default_socket = ipc::endpoint::default_endpoint();
    if (!default_socket) return std::unexpected(Error::transport("resolve zenk SDK endpoint", default_socket.error()));
    if (auto honoured = endpoint_from_environment(*default_socket)) return ZenkEndpoint::unix_socket(*honoured);
    return ZenkEndpoint::unix_socket(*default_socket);
}

}  // namespace zenk::sdk
