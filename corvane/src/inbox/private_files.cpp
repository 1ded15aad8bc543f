/*
 * Serializes JSON records as indented text with a closing newline, replacing invalid UTF-8 instead
 * of throwing, and passes them or raw bytes to the shared private-file writer.
 */
#include "corvane/inbox/private_files.hpp"

#include <nlohmann/json.hpp>

#include "corvane/auth/private_file.hpp"

namespace corvane::inbox {

Result<void> write_json_0600(const std::filesystem::path& path, const nlohmann::ordered_json& record) {
    std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return store::write_private_file(path, text);
}

Result<void> write_bytes_0600(const std::filesystem::path& path, std::string_view bytes) {
    return store::write_private_file(path, bytes);
}

}  // namespace corvane::inbox
