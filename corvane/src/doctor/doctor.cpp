/*
 * Runs six checks in a fixed order and renders them as JSON or plain text. A finding becomes a
 * DoctorCheck with a status, while a Result that carries an error ends the whole report.
 * build_doctor_payload gathers the checks, hands the login that auth_check accepted on to
 * api_check, and derives the overall ok from the statuses. payload_json and render_human_output
 * just read the finished payload.
 */
#include "corvane/doctor/doctor.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "captured_run.hpp"
#include "corvane/api/client.hpp"
#include "corvane/auth/store.hpp"
#include "corvane/service.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::doctor {

namespace fs = std::filesystem;

namespace {

using Details = std::map<std::string, nlohmann::ordered_json>;

// A path may hold arbitrary bytes, but nlohmann's dump throws by default on text that is not
// UTF-8, so paths are decoded lossily before they reach a summary or detail.
std::string shown(const fs::path& path) { return zenk::text::decode_utf8_lossy(path.native()); }

Error os_failure(int errnum, std::string what) {
    return Error(zenk::text::os_error_message(errnum)).context(std::move(what));
}

Error fs_failure(const std::error_code& code, std::string what) {
    return Error(zenk::text::os_error_message(code)).context(std::move(what));
}

DoctorCheck check(std::string name, CheckStatus status, std::string summary, std::optional<Details> details) {
    return DoctorCheck{std::move(name), status, std::move(summary), std::move(details)};
}

const char* status_name(CheckStatus status) {
    switch (status) {
        case CheckStatus::Ok: return "ok";
        case CheckStatus::Warn: return "warn";
        case CheckStatus::Error: return "error";
    }
    return "error";
}

// --- config --------------------------------------------------------------

DoctorCheck config_check() {
    std::optional<fs::path> dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored and the home directory decides instead. With
    // /x the result is /x/corvane; the directory itself is not looked at, so it need not exist.
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        dir = fs::path(xdg) / "corvane";
    } else if (auto home = store::home_dir()) {
        dir = *home / ".config" / "corvane";
    }
    if (!dir) return check("config", CheckStatus::Warn, "config dir could not be resolved", std::nullopt);
    return check("config", CheckStatus::Ok, "config dir resolved: " + shown(*dir), Details{{"config_dir", shown(*dir)}});
}

// --- auth ----------------------------------------------------------------

// The check, and whether it found a usable record.
Result<std::pair<DoctorCheck, bool>> auth_check(const fs::path& auth_file) {
    Details details{{"auth_path", shown(auth_file)}};
    if (auth_file.has_parent_path()) {
        details["store_dir"] = shown(auth_file.parent_path());
    } else if (auto dir = store::global_store_dir()) {
        details["store_dir"] = shown(*dir);
    }
    auto result = [&](CheckStatus status, std::string summary, bool found) {
        return std::pair{check("auth", status, std::move(summary), details), found};
    };

    struct stat info{};
    // lstat looks at the path itself, which lets the symlink test below see a link and not its
    // target. A missing file is an ordinary finding; another errno ends the report.
    if (::lstat(auth_file.c_str(), &info) != 0) {
        if (errno == ENOENT) return result(CheckStatus::Warn, "no saved login found", false);
        return std::unexpected(os_failure(errno, "failed to inspect `" + shown(auth_file) + "`"));
    }
    if (S_ISLNK(info.st_mode)) return result(CheckStatus::Error, "auth file is a symlink", false);
    if (!S_ISREG(info.st_mode)) return result(CheckStatus::Warn, "auth path exists but is not a file", false);

    auto doc = store::load_auth_from_path(auth_file);
    if (!doc) return std::unexpected(std::move(doc.error()));
    // The load yields an error, an empty optional or a record. An empty one is a warning, because
    // the file is there but gives no record.
    if (!*doc) return result(CheckStatus::Warn, "auth file is invalid or incomplete", false);
    const store::AuthDoc& record = **doc;
    details["api_base"] = record.api_base;
    // The report says whether a refresh token is present; neither token's text is copied into the
    // details.
    details["has_refresh_token"] = store::clean_opt(record.refresh_token).has_value();
    if (record.user && record.user->id) details["user_id"] = *record.user->id;
    if (record.user && record.user->email) details["user_email"] = *record.user->email;
    return result(CheckStatus::Ok, "saved login found", true);
}

// --- api -----------------------------------------------------------------

DoctorCheck api_check(const std::optional<store::AuthDoc>& doc) {
    // The default base stands unless a saved login brings one that clean_opt keeps. Without a
    // login the check still runs, as anonymous.
    std::string base(kDefaultApiBase);
    if (doc) {
        if (auto stored = store::clean_opt(doc->api_base)) base = *stored;
    }
    bool bearer = doc && !zenk::text::trim(doc->access_token).empty();
    Details details{{"api_base", base}, {"auth_mode", bearer ? "bearer" : "anonymous"}};
    auto normalized = api::normalize_api_base(base);
    if (!normalized) {
        return check("api", CheckStatus::Error, "invalid api base: " + normalized.error().to_string(), details);
    }
    details["normalized_api_base"] = *normalized;
    return check("api", CheckStatus::Ok, "api base ready: " + *normalized, details);
}

// --- workspace -----------------------------------------------------------

// Whether `path` exists, following links; a dangling link does not.
bool exists_followed(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

Result<DoctorCheck> workspace_check(const fs::path& workspace) {
    std::error_code ec;
    // canonical resolves links and fails when the path does not exist, so the climb below goes
    // through real, absolute directories.
    fs::path cwd = fs::canonical(workspace, ec);
    if (ec) return std::unexpected(fs_failure(ec, "failed to resolve `" + shown(workspace) + "`"));

    fs::path root = cwd;
    // Climbs to the nearest directory that holds .git or .corvane. From /w/repo/src with
    // /w/repo/.git it stops at /w/repo and using_repo_root is true; when no marker turns up, root
    // stays equal to cwd.
    for (fs::path dir = cwd;; dir = dir.parent_path()) {
        if (exists_followed(dir / ".git") || exists_followed(dir / ".corvane")) {
            root = dir;
            break;
        }
        // The parent of / is / again, so without the second test the climb would not end.
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    }
    Details details{{"cwd", shown(cwd)}, {"workspace_root", shown(root)}, {"using_repo_root", root != cwd}};

    fs::path marker = root / ".corvane";
    // The marker is followed first and then inspected with lstat, so a link that leads somewhere
    // is an error, which turns the whole report to not ok.
    if (exists_followed(marker)) {
        struct stat info{};
        if (::lstat(marker.c_str(), &info) != 0) {
            return std::unexpected(os_failure(errno, "failed to inspect `" + shown(marker) + "`"));
        }
        if (S_ISLNK(info.st_mode)) {
            return check("workspace", CheckStatus::Error, "workspace .corvane path is a symlink", details);
        }
    }
    details["runs_dir"] = shown(root / ".runs");
    return check("workspace", CheckStatus::Ok, "workspace ready: " + shown(root), details);
}

// --- runner-codex-cli ----------------------------------------------------

// The first line of the output, trimmed; empty when there is none.
std::string first_line(const std::string& bytes) {
    // Trimming the whole text first drops leading blank lines, so a blank line followed by " v1 "
    // and more text gives "v1". Without a newline, find returns npos and substr takes everything.
    // The result is copied out because the views point into the local `text`.
    std::string text = zenk::text::decode_utf8_lossy(bytes);
    std::string_view trimmed = zenk::text::trim(text);
    std::string_view line = trimmed.substr(0, trimmed.find('\n'));
    return std::string(zenk::text::trim(line));
}

// A child ended by a signal has no exit code and gives 0 here, so success has to be asked of
// succeeded().
int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 0; }

bool succeeded(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

// Runs the CLI twice, for its version and then for the help of its exec command, and looks for
// three flags in the help text. Every shortfall is a warning, so a missing or older CLI does not
// by itself make the report fail.
DoctorCheck codex_cli_check() {
    const std::string name = "runner-codex-cli";
    Details details{{"program", "codex"}, {"runner", "Codex"}, {"fresh_command", "codex exec --json"}};

    auto version = run_captured({"codex", "--version"});
    if (!version) {
        if (version.error() == ENOENT) return check(name, CheckStatus::Warn, "Codex CLI not found on PATH", details);
        details["error"] = zenk::text::os_error_message(version.error());
        return check(name, CheckStatus::Warn, "Codex CLI could not be checked", details);
    }
    if (!succeeded(version->wait_status)) {
        details["exit_code"] = exit_code(version->wait_status);
        return check(name, CheckStatus::Warn, "Codex CLI did not return a usable version", details);
    }
    // Standard error is tried when standard output gave no text, and a fixed phrase fills in last,
    // so `version` does not end up empty.
    std::string line = first_line(version->out);
    if (line.empty()) line = first_line(version->err);
    if (line.empty()) line = "version output unavailable";
    details["version"] = line;

    const std::string help_failed = "Codex CLI exec help could not be checked";
    auto help = run_captured({"codex", "exec", "--help"});
    if (!help) {
        details["exec_help_error"] = zenk::text::os_error_message(help.error());
        return check(name, CheckStatus::Warn, help_failed, details);
    }
    if (!succeeded(help->wait_status)) {
        details["exec_help_exit_code"] = exit_code(help->wait_status);
        return check(name, CheckStatus::Warn, help_failed, details);
    }
    // Both streams are searched, as help may go to either; the newline keeps a flag from forming
    // across the seam.
    std::string text = zenk::text::decode_utf8_lossy(help->out) + "\n" + zenk::text::decode_utf8_lossy(help->err);
    bool json = text.find("--json") != std::string::npos;
    bool ignore_rules = text.find("--ignore-rules") != std::string::npos;
    bool ephemeral = text.find("--ephemeral") != std::string::npos;
    details["supports_exec_json"] = json;
    details["supports_ignore_rules"] = ignore_rules;
    details["supports_ephemeral"] = ephemeral;
    if (json && ignore_rules && ephemeral) {
        return check(name, CheckStatus::Ok, "Codex CLI detected with fresh-run support", details);
    }
    return check(name, CheckStatus::Warn, "Codex CLI is installed but lacks required fresh-run flags", details);
}

// --- codex-sessions ------------------------------------------------------

Result<fs::path> codex_home() {
    // CODEX_HOME wins when it is valid UTF-8 and not blank. A leading ~/ is expanded by hand,
    // since no shell does it here: with HOME=/h, ~/cx gives /h/cx. When HOME is unset the text is
    // taken as it stands.
    const char* value = std::getenv("CODEX_HOME");
    if (value != nullptr && zenk::text::is_valid_utf8(value)) {
        std::string_view trimmed = zenk::text::trim(value);
        if (!trimmed.empty()) {
            const char* home = std::getenv("HOME");
            if (trimmed.starts_with("~/") && home != nullptr) return fs::path(home) / trimmed.substr(2);
            return fs::path(std::string(trimmed));
        }
    }
    auto home = store::home_dir();
    if (!home) return fail("unable to resolve home directory for CODEX_HOME");
    return *home / ".codex";
}

// Compares without regard to ASCII case, so a.JSONL counts. The length of six includes the dot; a
// file named just .jsonl has no extension by the rules of std::filesystem and does not count.
bool is_jsonl(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.size() != 6) return false;
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == ".jsonl";
}

Result<DoctorCheck> codex_sessions_check(const std::optional<fs::path>& agent_home) {
    const std::string name = "codex-sessions";
    fs::path home;
    if (agent_home) {
        home = *agent_home;
    } else {
        auto found = codex_home();
        if (!found) return std::unexpected(std::move(found.error()));
        home = std::move(*found);
    }
    fs::path root = home / "sessions";
    Details details{{"codex_home", shown(home)}, {"sessions_root", shown(root)}};

    struct stat info{};
    // stat follows links, so `sessions` may itself be a link to a directory. A missing directory
    // is a warning, something else in its place an error.
    if (::stat(root.c_str(), &info) != 0) {
        if (errno == ENOENT) return check(name, CheckStatus::Warn, "Codex sessions dir not found", details);
        return std::unexpected(os_failure(errno, "failed to inspect `" + shown(root) + "`"));
    }
    if (!S_ISDIR(info.st_mode)) {
        return check(name, CheckStatus::Error, "Codex sessions path exists but is not a directory", details);
    }

    std::uint64_t count = 0;
    std::optional<fs::path> latest;
    fs::file_time_type latest_time;
    std::error_code ec;
    auto walk_error = [&](const std::error_code& code) {
        return std::unexpected(fs_failure(code, "failed to walk `" + shown(root) + "`"));
    };
    // Without the option to follow them, links to directories are not descended into, so a loop of
    // links cannot trap the walk.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return walk_error(ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return walk_error(ec);
        // symlink_status judges the entry itself, so a link to a session file is not counted.
        auto status = it->symlink_status(ec);
        if (ec) return walk_error(ec);
        if (!fs::is_regular_file(status) || !is_jsonl(it->path())) continue;
        auto modified = it->last_write_time(ec);
        // A time that cannot be read counts as the start of the epoch.
        if (ec) {
            modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
            ec.clear();
        }
        // latest_time holds no usable value until `latest` is set, hence the test of `latest`
        // first. On equal times the file met earlier stays.
        if (!latest || modified > latest_time) {
            latest = it->path();
            latest_time = modified;
        }
        ++count;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop without
    // another pass through its body, so that error is caught here.
    if (ec) return walk_error(ec);

    details["session_count"] = count;
    if (latest) details["latest_session"] = shown(*latest);
    if (count == 0) return check(name, CheckStatus::Warn, "no Codex session files found", details);
    return check(name, CheckStatus::Ok, "found " + std::to_string(count) + " Codex session file(s)", details);
}

}  // namespace

// Paths the caller leaves out are filled in before the first check runs. The order of the
// push_back calls is the order of the output, and an error on the way drops the checks already
// gathered.
Result<DoctorPayload> build_doctor_payload(const std::optional<fs::path>& workspace,
                                           const std::optional<fs::path>& auth_file,
                                           const std::optional<fs::path>& agent_home) {
    fs::path dir;
    if (workspace) {
        dir = *workspace;
    } else {
        std::error_code ec;
        dir = fs::current_path(ec);
        if (ec) return std::unexpected(fs_failure(ec, "failed to read the current directory"));
    }
    fs::path auth_path;
    if (auth_file) {
        auth_path = *auth_file;
    } else {
        auto found = store::auth_path();
        if (!found) return std::unexpected(std::move(found.error()));
        auth_path = std::move(*found);
    }

    DoctorPayload payload;
    payload.checks.push_back(config_check());

    auto auth = auth_check(auth_path);
    if (!auth) return std::unexpected(std::move(auth.error()));
    payload.checks.push_back(std::move(auth->first));
    // Stays empty unless auth_check accepted the file, so a symlinked auth file does not supply
    // the API base.
    std::optional<store::AuthDoc> doc;
    if (auth->second) {
        // Read again; a failure now is a record that is not there.
        if (auto again = store::load_auth_from_path(auth_path)) doc = std::move(*again);
    }
    payload.checks.push_back(api_check(doc));

    auto workspace_result = workspace_check(dir);
    if (!workspace_result) return std::unexpected(std::move(workspace_result.error()));
    payload.checks.push_back(std::move(*workspace_result));

    payload.checks.push_back(codex_cli_check());

    auto sessions = codex_sessions_check(agent_home);
    if (!sessions) return std::unexpected(std::move(sessions.error()));
    payload.checks.push_back(std::move(*sessions));

    // Warnings leave ok true; a single error makes it false.
    payload.ok = true;
    for (const auto& c : payload.checks) {
        if (c.status == CheckStatus::Error) payload.ok = false;
    }
    return payload;
}

// ordered_json keeps the order of insertion, so name, status, summary and details come out in that
// order, while the keys inside details are sorted by their std::map. A check without details lacks
// the key and does not show null.
nlohmann::ordered_json payload_json(const DoctorPayload& payload) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& c : payload.checks) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["name"] = c.name;
        entry["status"] = status_name(c.status);
        entry["summary"] = c.summary;
        if (c.details) {
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            for (const auto& [key, value] : *c.details) details[key] = value;
            entry["details"] = std::move(details);
        }
        checks.push_back(std::move(entry));
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["apiVersion"] = std::string(kServiceDomain) + "/doctor-v0.3";
    value["ok"] = payload.ok;
    value["checks"] = std::move(checks);
    return value;
}

// Details are left out of the text form. Each check line begins with its newline, and the text
// ends without one, so a caller that wants a final newline adds it.
std::string render_human_output(const DoctorPayload& payload) {
    std::string out = "Corvane doctor";
    for (const auto& c : payload.checks) {
        out += "\n[" + std::string(status_name(c.status)) + "] " + c.name + ": " + c.summary;
    }
    out += "\n\n";
    out += payload.ok ? "overall: ok" : "overall: issues found";
    return out;
}

}  // namespace corvane::doctor
