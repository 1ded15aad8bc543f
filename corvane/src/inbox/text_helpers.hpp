// Small text checks the inbox sources share: blank text, and a path shown
// to the user. Internal to corvane's inbox sources.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

// Empty or only white space.
inline bool is_blank(std::string_view text) { return zenk::text::trim(text).empty(); }

// A path as the user reads it: its bytes as UTF-8, invalid sequences replaced.
inline std::string shown(const std::filesystem::path& path) {
    return zenk::text::decode_utf8_lossy(path.native());
}

}  // namespace corvane::inbox
