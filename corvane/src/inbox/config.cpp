/*
 * Loads and saves the chat pairing configuration as a JSON file in the store directory. Reading
 * picks the current file name or, failing that, the legacy one, checks the text for UTF-8, parses
 * it strictly and maps it onto InboxConfig. Writing goes to the current name only. read_config and
 * write_config merely look up the global store directory and pass it to the variants that take a
 * directory.
 */
#include "corvane/inbox/config.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "corvane/auth/store.hpp"
#include "corvane/inbox/private_files.hpp"
#include "corvane/json_record.hpp"
#include "corvane/service.hpp"
#include "inbox/text_helpers.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

// False means that stat failed for whatever reason, not just that the file is missing. Links are
// followed, so a dangling one counts as unreadable.
bool metadata_readable(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_text(const std::filesystem::path& path) {
    auto could_not_read = [&](std::string reason) { return fail("could not read " + shown(path) + ": " + reason); };
    std::ifstream in(path, std::ios::binary);
    if (!in) return could_not_read(zenk::text::os_error_message(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return could_not_read(zenk::text::os_error_message(errno));
    // A directory opens but cannot be read.
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return could_not_read(zenk::text::os_error_message(EISDIR));
    }
    std::string content = std::move(text).str();
    if (!zenk::text::is_valid_utf8(content)) return could_not_read("stream did not contain valid UTF-8");
    return content;
}

}  // namespace

// The keys must match those from_json reads, or a saved configuration would not load again.
nlohmann::ordered_json InboxConfig::to_json() const {
    return nlohmann::ordered_json{
        {"schema_version", schema_version}, {"api_base", api_base},
        {"device_id", device_id},           {"poll_token", poll_token},
        {"key_b64", key_b64},               {"workspace_id", workspace_id},
        {"workspace_label", workspace_label}, {"workspace_path", workspace_path},
    };
}

Result<InboxConfig> InboxConfig::from_json(const nlohmann::json& value) {
    JsonFields fields(value);
    InboxConfig config;
    config.schema_version = fields.string("schema_version");
    config.api_base = fields.string("api_base");
    config.device_id = fields.string("device_id");
    config.poll_token = fields.string("poll_token");
    config.key_b64 = fields.string("key_b64");
    config.workspace_id = fields.string("workspace_id");
    config.workspace_label = fields.string("workspace_label");
    config.workspace_path = fields.string("workspace_path");
    // The field reads above return plain values and report nothing themselves; finish is where
    // their errors surface, so it has to follow the last read.
    if (auto done = fields.finish(); !done) return std::unexpected(std::move(done.error()));
    return config;
}

std::string pairing_schema_version() { return std::string(kServiceDomain) + "/chat-pairing-v1"; }

Result<std::filesystem::path> config_path() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / kConfigFileName;
}

Result<InboxConfig> read_config() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return read_config_in(*dir);
}

Result<InboxConfig> read_config_in(const std::filesystem::path& store_dir) {
    std::filesystem::path path = store_dir / kConfigFileName;
    if (!metadata_readable(path)) {
        std::filesystem::path legacy = store_dir / kLegacyConfigFileName;
        // The legacy name is taken only if it can be reached. When neither file can, path keeps
        // the current name, and the read error mentions that one.
        if (metadata_readable(legacy)) path = legacy;
    }
    auto text = read_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    // A current file with malformed contents is an error and does not lead to the legacy file.
    auto value = parse_json_strict(*text);
    if (!value) return std::unexpected(std::move(value.error()));
    return InboxConfig::from_json(*value);
}

Result<void> write_config(const InboxConfig& config) {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return write_config_in(*dir, config);
}

// Once this has succeeded, read_config_in finds the current name first, so a legacy file left
// beside it no longer has an effect.
Result<void> write_config_in(const std::filesystem::path& store_dir, const InboxConfig& config) {
    std::filesystem::path path = store_dir / kConfigFileName;
    struct stat info{};
    // lstat looks at the link itself; stat would follow it and never report one. If lstat fails,
    // as on the first save when no file exists, the write goes ahead.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return fail("refusing to write symlinked Corvane Chat config: " + shown(path));
    }
    return write_json_0600(path, config.to_json());
}

}  // namespace corvane::inbox
