/*
 * Keeps the login in one JSON file in the user's store directory and renews its access token when
 * that is about to expire. load_auth_refreshed finds the path, reads the document, checks the
 * expiry inside the token and, when due, trades the refresh token for a new one, saves the result
 * and reads it back. A failed refresh is not an error: the caller gets the document as it was
 * loaded. Loading separates a real failure, returned as an error, from having no usable login,
 * returned as nullopt.
 */
#include "corvane/auth/store.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "corvane/api/auth.hpp"
#include "corvane/auth/private_file.hpp"
#include "corvane/base64.hpp"
#include "corvane/json_record.hpp"
#include "corvane/service.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::store {

namespace {

constexpr auto kRefreshTimeout = std::chrono::seconds(20);

// The value of `name` when it is set and valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !zenk::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string shown(const std::filesystem::path& path) { return zenk::text::decode_utf8_lossy(path.native()); }

bool is_blank(std::string_view text) { return zenk::text::trim(text).empty(); }

std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

Result<StoredUser> stored_user_from_json(const nlohmann::json& value) {
    JsonFields f(value);
    StoredUser user{f.opt_string("id"), f.opt_string("email")};
    if (auto done = f.finish(); !done) return std::unexpected(std::move(done.error()));
    return user;
}

// Text that does not parse, or fields that do not fit, give nullopt without a reason, so
// load_auth_from_path treats a damaged file like a missing login.
std::optional<AuthDoc> auth_doc_from_text(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value) return std::nullopt;
    JsonFields f(*value);
    AuthDoc doc;
    doc.schema_version = f.string("schema_version");
    doc.api_base = f.string("api_base");
    doc.access_token = f.string("access_token");
    doc.refresh_token = f.opt_string("refresh_token");
    if (const nlohmann::json* user = f.opt_value("user")) {
        auto read = stored_user_from_json(*user);
        if (!read) return std::nullopt;
        doc.user = std::move(*read);
    }
    // The fields read above count only once finish() succeeds; otherwise the whole document is
    // dropped.
    if (!f.finish()) return std::nullopt;
    return doc;
}

// The whole file into `out`; 0, or the errno of the failure.
int read_file(const std::filesystem::path& path, std::string& out) {
    // O_NOFOLLOW makes the open fail if a symlink has taken the file's place since the caller's
    // lstat.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    char buffer[8192];
    int error = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved before close, which may change errno. Bytes read so far stay in `out`, so the
            // caller must look at the result first.
            error = errno;
            break;
        }
    }
    ::close(fd);
    return error;
}

// An absent text is written as null, so the key itself stays in the file.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// A non-empty HOME wins; otherwise the password database is asked for the real user id. Gives
// nullopt when neither names a directory.
std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, hence the fixed fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are checked.
    // pw_dir points into `buffer`, so the path is built while that is alive.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// CORVANE_HOME is looked up before CORVANE_STORE_DIR, and `.corvane` in the home directory is the
// default. A value that is not valid UTF-8 counts as unset. The second variable is read only when
// the first is unset; a blank value leads to the default.
Result<std::filesystem::path> global_store_dir() {
    auto value = unicode_env("CORVANE_HOME");
    if (!value) value = unicode_env("CORVANE_STORE_DIR");
    if (value) {
        auto trimmed = zenk::text::trim(*value);
        if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
    }
    auto home = home_dir();
    if (!home) return fail("unable to resolve home directory");
    return *home / ".corvane";
}

Result<std::filesystem::path> auth_path() {
    auto dir = global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / kAuthFileName;
}

// Trims the text and turns a blank one into nullopt, so callers test for presence only once: `  a
// ` becomes `a`, and three spaces become nullopt.
std::optional<std::string> clean_opt(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto trimmed = zenk::text::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Returns an error when the file cannot be inspected or read or is not UTF-8. A missing file,
// something other than a regular file, a malformed document or a blank access token or api_base
// gives nullopt instead.
Result<std::optional<AuthDoc>> load_auth_from_path(const std::filesystem::path& path) {
    struct stat info{};
    // lstat looks at the link itself, so a symlink fails the regular-file test below even when its
    // target is a regular file.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(Error(zenk::text::os_error_message(errno))
                                   .context("failed to inspect `" + shown(path) + "`"));
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;

    std::string contents;
    if (int error = read_file(path, contents); error != 0) {
        return std::unexpected(Error(zenk::text::os_error_message(error)).context("failed to read `" + shown(path) + "`"));
    }
    if (auto bad = zenk::text::validate_utf8(contents)) {
        return std::unexpected(Error(bad->describe()).context("failed to read `" + shown(path) + "`"));
    }
    auto doc = auth_doc_from_text(contents);
    if (!doc || is_blank(doc->access_token) || is_blank(doc->api_base)) return std::nullopt;
    return doc;
}

// The ordered JSON type keeps the keys in the order they are set here; the text is indented by two
// spaces and ends with a newline.
std::string auth_doc_text(const AuthDoc& doc) {
    nlohmann::ordered_json user = nullptr;
    if (doc.user) {
        user = nlohmann::ordered_json::object();
        user["id"] = optional_text(doc.user->id);
        user["email"] = optional_text(doc.user->email);
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["schema_version"] = doc.schema_version;
    value["api_base"] = doc.api_base;
    value["access_token"] = doc.access_token;
    value["refresh_token"] = optional_text(doc.refresh_token);
    value["user"] = std::move(user);
    // Texts that are not UTF-8 cannot come from JSON or the command line;
    // should one appear, it is written with replacement characters.
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Refuses documents that load_auth_from_path would treat as no login, then hands the text to
// write_private_file. Returns the path that was written.
Result<std::filesystem::path> save_auth_to_path(const std::filesystem::path& path, const AuthDoc& doc) {
    if (is_blank(doc.api_base)) return fail("api_base is required");
    if (is_blank(doc.access_token)) return fail("access_token is required");
    std::error_code ignored;
    // A missing file is not a symlink, so a first save passes this test and the error code can be
    // ignored.
    if (std::filesystem::is_symlink(path, ignored)) return fail("refusing to write to symlinked auth file: " + shown(path));
    if (!path.has_filename()) return fail("auth path has no parent: " + shown(path));
    if (auto written = write_private_file(path, auth_doc_text(doc)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return path;
}

Result<std::filesystem::path> save_auth(const AuthDoc& doc) {
    auto path = auth_path();
    if (!path) return std::unexpected(std::move(path.error()));
    return save_auth_to_path(*path, doc);
}

// Succeeds when there is nothing to remove, so logging out twice is fine. A path that is not a
// regular file, such as a symlink, is left in place, just as loading ignores it.
Result<void> clear_auth() {
    auto path = auth_path();
    if (!path) return std::unexpected(std::move(path.error()));
    struct stat info{};
    if (::lstat(path->c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(Error(zenk::text::os_error_message(errno))
                                   .context("failed to inspect `" + shown(*path) + "`"));
    }
    if (!S_ISREG(info.st_mode)) return {};
    if (::unlink(path->c_str()) != 0) {
        return std::unexpected(Error(zenk::text::os_error_message(errno))
                                   .context("failed to remove `" + shown(*path) + "`"));
    }
    return {};
}

// Reads the `exp` claim from the middle part of a JWT without checking the signature. A token
// whose expiry cannot be read gives false, so opaque tokens are not refreshed. With exp 1000 and
// margin 60, now 939 gives limit 999 and false; now 940 gives limit 1000 and true.
bool token_needs_refresh_at(std::string_view access_token, std::int64_t margin_seconds, std::int64_t now_seconds) {
    auto first_dot = access_token.find('.');
    if (first_dot == std::string_view::npos) return false;
    std::string_view payload = access_token.substr(first_dot + 1);
    // Without a second dot, find returns npos and the payload runs to the end.
    payload = payload.substr(0, payload.find('.'));

    // JWT parts normally carry no padding; the padded form is tried second.
    auto bytes = base64::decode(payload, base64::Alphabet::UrlSafe, base64::Padding::Without);
    if (!bytes) bytes = base64::decode(payload, base64::Alphabet::UrlSafe, base64::Padding::With);
    if (!bytes) return false;
    auto claims = parse_json(*bytes);
    if (!claims || !claims->is_object()) return false;
    auto exp_member = claims->find("exp");
    if (exp_member == claims->end()) return false;

    std::optional<std::int64_t> exp;
    if (exp_member->is_number_unsigned()) {
        auto value = exp_member->get<std::uint64_t>();
        // A larger value would not fit the signed type; `exp` then stays empty and the token
        // counts as not due.
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) exp = static_cast<std::int64_t>(value);
    } else if (exp_member->is_number_integer()) {
        exp = exp_member->get<std::int64_t>();
    } else if (exp_member->is_string()) {
        if (auto parsed = zenk::text::parse_int<std::int64_t>(exp_member->get_ref<const std::string&>())) exp = *parsed;
    }
    if (!exp) return false;

    std::int64_t now = std::max<std::int64_t>(now_seconds, 0);
    std::int64_t margin = std::max<std::int64_t>(margin_seconds, 0);
    std::int64_t limit = 0;
    // A sum beyond the range is capped, which makes any expiry count as due.
    if (__builtin_add_overflow(now, margin, &limit)) limit = INT64_MAX;
    return *exp <= limit;
}

// The system clock is used because `exp` counts seconds since the Unix epoch.
bool token_needs_refresh(std::string_view access_token, std::int64_t margin_seconds) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return token_needs_refresh_at(access_token, margin_seconds, now.count());
}

// Asks the service for a new access token and builds the document to store, without saving it.
// Gives nullopt when there is no refresh token, the client cannot be made, the call fails or the
// reply has a blank access token. The base address comes from the override, else the document,
// else the default.
Task<std::optional<AuthDoc>> refresh_auth_doc(AuthDoc doc, std::optional<std::string> api_base_override) {
    auto refresh_token = clean_opt(doc.refresh_token);
    if (!refresh_token) co_return std::nullopt;
    std::string base;
    if (auto override_base = clean_opt(api_base_override)) base = *override_base;
    else if (auto stored = clean_opt(doc.api_base)) base = *stored;
    else base = std::string(kDefaultApiBase);

    auto client = api::ApiClient::create(base, std::nullopt, std::nullopt, kRefreshTimeout);
    if (!client) co_return std::nullopt;
    auto reply = co_await api::auth::refresh_cli(*client, *refresh_token);
    if (!reply) co_return std::nullopt;
    auto access_token = clean_opt(reply->access_token);
    if (!access_token) co_return std::nullopt;

    AuthDoc renewed;
    renewed.schema_version = std::move(doc.schema_version);
    renewed.api_base = without_trailing_slashes(base);
    renewed.access_token = std::move(*access_token);
    auto new_refresh = clean_opt(reply->refresh_token);
    // A reply without a refresh token keeps the old one, so that the next refresh is still
    // possible.
    renewed.refresh_token = new_refresh ? std::move(new_refresh) : std::move(refresh_token);
    // The stored user is carried over, since nothing is read about it from the reply.
    renewed.user = std::move(doc.user);
    co_return renewed;
}

Task<Result<std::optional<AuthDoc>>> load_auth_refreshed_from_path(std::filesystem::path path,
                                                                   std::optional<std::string> api_base_override,
                                                                   std::int64_t margin_seconds) {
    auto loaded = load_auth_from_path(path);
    // Passes on both a load error and the absence of a login.
    if (!loaded || !*loaded) co_return loaded;
    const AuthDoc& doc = **loaded;
    bool due = clean_opt(doc.refresh_token) && !is_blank(doc.access_token) &&
               token_needs_refresh(zenk::text::trim(doc.access_token), margin_seconds);
    if (!due) co_return loaded;

    // `doc` refers into `loaded` and is copied for the call, so `loaded` stays whole for the
    // fallback returns.
    auto renewed = co_await refresh_auth_doc(doc, std::move(api_base_override));
    if (!renewed) co_return loaded;
    if (!save_auth_to_path(path, *renewed)) co_return loaded;
    auto reread = load_auth_from_path(path);
    if (!reread) co_return reread;
    // The file may have vanished or become unusable since the save, for instance through a logout
    // in another process; this caller still gets the renewed login.
    if (!*reread) co_return std::optional<AuthDoc>(std::move(*renewed));
    co_return reread;
}

Task<Result<std::optional<AuthDoc>>> load_auth_refreshed(std::optional<std::string> api_base_override,
                                                         std::int64_t margin_seconds) {
    auto path = auth_path();
    if (!path) co_return std::unexpected(std::move(path.error()));
    co_return co_await load_auth_refreshed_from_path(std::move(*path), std::move(api_base_override), margin_seconds);
}

}  // namespace corvane::store
