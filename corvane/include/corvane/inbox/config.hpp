// InboxConfig: the pairing configuration that ties this computer and one
// workspace to the paired browser, kept in "chat.json" in the store
// directory ("inbox.json", its legacy name, is read while "chat.json" is
// missing, and never written).
//
// The file holds the poll token and the pairing key, so it is only ever
// written whole as a private file (mode 0600) and never through a symbolic
// link. Every field is required when it is read; other keys are ignored.
//
// Blocking file-system calls; no lock is taken (of two writers the last
// rename wins). A plain value; safe to move between threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"
#include "corvane/inbox/local_names.hpp"  // expanduser_if_needed, for the readers of user paths

namespace corvane::inbox {

inline constexpr std::string_view kConfigFileName = "chat.json";
inline constexpr std::string_view kLegacyConfigFileName = "inbox.json";

struct InboxConfig {
    std::string workspace_id = {};     // what the service files the workspace's jobs under
    std::string workspace_label = {};  // its display label
    std::string workspace_path = {};   // the paired directory, canonical at pairing time
    std::string schema_version = {};   // "{service domain}/chat-pairing-v1"; never checked
    std::string api_base = {};         // without trailing "/"
    std::string device_id = {};        // "dev_" and 32 hexadecimal digits
    std::string poll_token = {};       // never leaves this computer but as a request header
    std::string key_b64 = {};          // the 32-byte AES-256 pairing key, standard base64

    // The record as the file holds it, fields in file order: schema_version,
    // api_base, device_id, poll_token, key_b64, workspace_id,
    // workspace_label, workspace_path.
    nlohmann::ordered_json to_json() const;
    // Fails with the reader's message ("missing field `key_b64`", ...).
    static Result<InboxConfig> from_json(const nlohmann::json& value);
};

// "{service domain}/chat-pairing-v1".
std::string pairing_schema_version();

// The store directory joined with "chat.json", or the store error.
Result<std::filesystem::path> config_path();

// Reads the configuration of the store directory (`read_config_in` of a
// given one): "chat.json", else "inbox.json" when only that exists. Fails
// with "could not read {path}: {reason}" or the JSON reader's message; a
// key given twice is an error.
Result<InboxConfig> read_config();
Result<InboxConfig> read_config_in(const std::filesystem::path& store_dir);

// Writes "chat.json" whole with mode 0600, pretty-printed. Refuses a
// symbolic link in its place: "refusing to write symlinked Corvane Chat
// config: {path}".
Result<void> write_config(const InboxConfig& config);
Result<void> write_config_in(const std::filesystem::path& store_dir, const InboxConfig& config);

}  // namespace corvane::inbox
