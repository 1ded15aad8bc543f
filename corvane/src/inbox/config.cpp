// Reading the pairing configuration. Only the reader lives here; pairing
// writes the file.
#include "corvane/inbox/config.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "corvane/auth/store.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {

namespace {

bool file_exists(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> required_text(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) return fail(std::string("missing field `") + key + "`");
    if (!it->is_string()) return fail(std::string("invalid type for field `") + key + "`: expected a string");
    return it->get<std::string>();
}

}  // namespace

Result<InboxConfig> read_config() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto path = *dir / "chat.json";
    if (!file_exists(path) && file_exists(*dir / "inbox.json")) path = *dir / "inbox.json";

    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        int err = errno != 0 ? errno : EIO;
        return fail("could not read " + path.string() + ": " + zenk::text::os_error_message(err));
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail("invalid type: expected a JSON object for the pairing configuration");
    InboxConfig config;
    auto id = required_text(doc, "workspace_id");
    if (!id) return std::unexpected(std::move(id.error()));
    config.workspace_id = std::move(*id);
    auto label = required_text(doc, "workspace_label");
    if (!label) return std::unexpected(std::move(label.error()));
    config.workspace_label = std::move(*label);
    auto ws_path = required_text(doc, "workspace_path");
    if (!ws_path) return std::unexpected(std::move(ws_path.error()));
    config.workspace_path = std::move(*ws_path);
    return config;
}

Result<std::filesystem::path> expanduser_if_needed(std::string_view path) {
    if (path != "~" && !path.starts_with("~/")) return std::filesystem::path(path);
    auto home = store::home_dir();
    if (!home) return fail("unable to resolve home directory");
    if (path == "~") return *home;
    return *home / path.substr(2);
}

}  // namespace corvane::inbox
