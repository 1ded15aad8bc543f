// The store directory and the sign-in record kept in it.
//
// Store directory: CORVANE_HOME, else CORVANE_STORE_DIR (the first of the
// two that is set), trimmed; a blank value means the default, `.corvane` in
// the home directory (HOME, else the user database). Computed anew on every
// call and never created here: each writer creates what it needs.
//
// Sign-in record: "auth.json" in the store directory, an `AuthDoc`. A file
// that is missing, not a regular file (a symbolic link included), not JSON,
// not a complete record or without an access token or API base reads as "not
// signed in". It is written whole as a private file (private_file.hpp);
// writing refuses a symbolic link in its place.
//
// Blocking file-system calls (the renewal request is awaited); no lock is
// taken, so of two processes writing at once the last rename wins. Reads the
// process environment: safe from any thread that does not change it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::store {

inline constexpr std::string_view kAuthFileName = "auth.json";
// The record version that sign-in writes.
inline constexpr std::string_view kAuthSchemaVersion = "1.1";

struct StoredUser {
    std::optional<std::string> id;
    std::optional<std::string> email;
};

// Values as read, untrimmed.
struct AuthDoc {
    std::string schema_version;
    std::string api_base;      // the API base the tokens belong to
    std::string access_token;  // a JSON Web Token; only its payload is ever read
    std::optional<std::string> refresh_token;
    std::optional<StoredUser> user;
};

// Fails with "unable to resolve home directory" when the default is needed
// and no home directory is known.
Result<std::filesystem::path> global_store_dir();

// HOME when set and not empty, else the user database's home directory of
// the current user, when not empty.
std::optional<std::filesystem::path> home_dir();

// The store directory joined with "auth.json".
Result<std::filesystem::path> auth_path();

// Nothing when not signed in (see above); an error when the path cannot be
// inspected (other than not existing) or read, invalid UTF-8 included.
Result<std::optional<AuthDoc>> load_auth_from_path(const std::filesystem::path& path);

// The record as the file holds it: two-space indentation, every key in
// order, null for absent values, a final newline.
std::string auth_doc_text(const AuthDoc& doc);

// Writes the record and returns the path. Refuses a blank `api_base` ("api_base
// is required") or `access_token` ("access_token is required") and a
// symbolic link at `path` ("refusing to write to symlinked auth file: {path}").
Result<std::filesystem::path> save_auth_to_path(const std::filesystem::path& path, const AuthDoc& doc);
Result<std::filesystem::path> save_auth(const AuthDoc& doc);

// Removes a regular sign-in file; a missing one, a symbolic link or a
// directory in its place is left alone and counts as success.
Result<void> clear_auth();

// Whether the token's `exp` (an integer, or a string of decimal digits, in
// the JWT payload) is at most now + margin. Any token that cannot be read
// that far is not due: false.
bool token_needs_refresh(std::string_view access_token, std::int64_t margin_seconds);
// The same at a given time (seconds since the Unix epoch).
bool token_needs_refresh_at(std::string_view access_token, std::int64_t margin_seconds, std::int64_t now_seconds);

// Text trimmed at both ends; nothing when absent or blank.
std::optional<std::string> clean_opt(const std::optional<std::string>& text);

// Loads the sign-in record and, when its access token expires within the
// margin and it has a refresh token, renews it through the service
// (POST /auth/refresh-cli, 20 s) and rewrites the file. A failed renewal, or
// a failed rewrite, is dropped silently: the loaded record is returned.
// `api_base_override` (when not blank) is where the renewal goes instead of
// the record's API base.
Task<Result<std::optional<AuthDoc>>> load_auth_refreshed(std::optional<std::string> api_base_override,
                                                         std::int64_t margin_seconds);
Task<Result<std::optional<AuthDoc>>> load_auth_refreshed_from_path(std::filesystem::path path,
                                                                   std::optional<std::string> api_base_override,
                                                                   std::int64_t margin_seconds);

// The renewed record (tokens replaced, `api_base` the base used without
// trailing "/"), or nothing when the renewal failed in any way.
Task<std::optional<AuthDoc>> refresh_auth_doc(AuthDoc doc, std::optional<std::string> api_base_override);

}  // namespace corvane::store
