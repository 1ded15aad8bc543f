/*
 * Works out the socket path that client and server agree on. resolve_endpoint tries its sources in
 * a fixed order and stops at the first that applies; when neither an explicit path nor ZENK
 * supplies one, endpoint_for_label joins base directory, user id and label. Nothing here creates
 * or checks the socket or its directory; only the base has to exist.
 */
#include "zenk/ipc/endpoint.hpp"

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>

#include "zenk/os/identity.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::ipc::endpoint {

namespace {

std::optional<std::string> canonical(const char* path) {
    // realpath fails for a path that does not exist, so nullopt also covers an absent directory.
    // It allocates the result, which is copied and freed here.
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The final name of the path's parent directory, if the path has a parent.
std::optional<std::string_view> parent_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    // For "/tmp/zenk-1000/default" the parent is "/tmp/zenk-1000" and the result "zenk-1000", a
    // view into the caller's bytes.
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        // A bare name: its parent is the empty path, which has no name.
        return std::nullopt;
    }
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') {
        parent.remove_suffix(1);
    }
    std::size_t start = parent.rfind('/');
    return start == std::string_view::npos ? parent : parent.substr(start + 1);
}

}  // namespace

IoResult<std::string> endpoint_for_label(std::string_view label) {
    std::uint32_t uid = os::identity::real_user_id();
    std::optional<std::string> base;
    if (const char* tmpdir = std::getenv("ZENK_TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
        base = canonical(tmpdir);
    }
    if (!base) {
        base = canonical("/tmp");
    }
    if (!base) {
        return io_fail(IoError::custom(IoErrorKind::NotFound, "no suitable zenk socket directory"));
    }
    std::string path = *base;
    // Of canonical paths only the root ends in a slash: base "/" gives "/zenk-1000/default",
    // without a doubled slash.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += "zenk-" + std::to_string(uid);
    path += '/';
    path.append(label);
    return path;
}

IoResult<std::string> default_endpoint() { return endpoint_for_label(kDefaultLabel); }

IoResult<std::string> resolve_endpoint(const std::optional<std::string>& label,
                                       const std::optional<std::string>& socket_path) {
    if (socket_path) {
        return *socket_path;
    }
    if (label) {
        return endpoint_for_label(*label);
    }
    if (const char* zenk = std::getenv("ZENK"); zenk != nullptr && *zenk != '\0' && *zenk != ',') {
        std::string_view value(zenk);
        // Without a comma, find returns npos and substr keeps the whole value.
        std::string_view first = value.substr(0, value.find(','));
        auto parent = parent_name(first);
        if (parent && text::is_valid_utf8(*parent) && parent->starts_with("zenk-")) {
            return std::string(first);
        }
    }
    // A ZENK value that fails the test above is passed over without an error.
    return default_endpoint();
}

}  // namespace zenk::ipc::endpoint
