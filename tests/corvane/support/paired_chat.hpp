// What the chat end-to-end tests pair and queue with: the pairing a paired
// workspace holds, and jobs sealed with its key as the service lists them.
//
// Header only (it is all JSON building); throws as browser_peer.hpp does.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser_peer.hpp"

namespace corvane_test {

// The pairing ("chat.json") of workspace "ws_repo" labelled "repo" on device
// "dev_1" with poll token "poll-secret".
inline nlohmann::json chat_pairing(const std::string& workspace_path, const std::string& api_base,
                                   std::string_view key) {
    return {{"workspace_id", "ws_repo"},
            {"workspace_label", "repo"},
            {"workspace_path", workspace_path},
            {"schema_version", "corvane.chat/chat-pairing-v1"},
            {"api_base", api_base},
            {"device_id", "dev_1"},
            {"poll_token", "poll-secret"},
            {"key_b64", b64(key)}};
}

// A queued job of workspace "ws_repo", its prompt sealed with `key` and `iv`.
inline nlohmann::json queued_job(std::string_view key, std::string_view iv, const std::string& id,
                                 const std::string& prompt, const std::string& mode = "review") {
    std::string sealed = gcm_seal(key, iv, prompt);
    return {{"id", id},
            {"workspace_id", "ws_repo"},
            {"mode", mode},
            {"prompt_sha256", sha256_hex(prompt)},
            {"ciphertext_sha256", sha256_hex(sealed)},
            {"ciphertext", b64(sealed)},
            {"iv", b64(iv)}};
}

}  // namespace corvane_test
