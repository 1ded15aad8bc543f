// Small naming rules of the chat subsystem: home-directory expansion of
// paths the user gives, and the identifier-safe form of a label from which
// pairing derives a workspace id.
//
// Pure functions apart from reading HOME and the user database; safe from
// any thread that does not change the environment.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

// "~" and "~/rest" become the home directory (HOME when set and not empty,
// else the user database's entry) and the home directory joined with
// "rest"; any other path, "~user/..." included, comes back unchanged.
// Fails with "unable to resolve home directory".
Result<std::filesystem::path> expanduser_if_needed(const std::filesystem::path& path);

// ASCII letters lower-cased, digits kept, "-" and "_" as "_", anything else
// dropped; a result shorter than 3 characters is "local", a longer one is
// cut to 60 characters. Never fails.
std::string sanitize_id(std::string_view text);

}  // namespace corvane::inbox
