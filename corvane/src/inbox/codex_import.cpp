/*
 * Imports messages from session logs in JSON Lines form into the chat journal's memory tables. It
 * finds the sessions directory, collects the log files, optionally only those of one workspace,
 * and reads the newest ones into a list of items. Only then does it open a transaction that
 * inserts the items, their vectors and a summary row for the source. A file that cannot be read at
 * that stage therefore fails the import before the database is touched, while a failure during
 * writing rolls everything back.
 */
#include "corvane/inbox/codex_import.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "corvane/auth/store.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "journal_sql.hpp"
#include "journal_vectors.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBodyLimit = 16000;
// Blank and unparsable lines count towards this bound too.
constexpr std::size_t kMetaLines = 80;

// One message ready to be inserted. source_id joins the session id, or the path hash when there is
// none, with the message's position in its log.
struct Item {
    std::string source_id;
    std::string path_hash;
    std::optional<std::string> mtime;
    std::optional<std::string> workspace_hint;
    std::string role;
    std::string title;
    std::string body;
};

struct Candidate {
    fs::path path;
    std::optional<struct timespec> mtime;
};

// A non-object, a missing key and a non-string value all give nullopt. Callers can compare the
// result with a literal directly, since an empty optional equals no string.
std::optional<std::string> text_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The pointer refers into value, so it is usable only while value lives unchanged. A member
// holding JSON null still gives a non-null pointer.
const nlohmann::json* json_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::optional<nlohmann::json> parse_line(std::string_view line) {
    // The false argument turns parse exceptions off; malformed text comes back as a discarded
    // value instead.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The views point into text, which must outlive them. Inner blank lines are kept, but a final
// newline adds no extra entry: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (end == std::string_view::npos) {
            if (!line.empty()) lines.push_back(line);
            break;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Streams are not required to set errno when opening fails, so EIO stands in when it is zero.
    if (!in) return fail("could not read " + path.string() + ": " + zenk::text::os_error_message(errno ? errno : EIO));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("could not read " + path.string() + ": " + zenk::text::os_error_message(EIO));
    return text.str();
}

// An explicit argument wins, then CODEX_HOME, then .codex in the user's home. A blank or non-UTF-8
// environment value counts as unset rather than as an error. Only the environment value is
// trimmed.
Result<fs::path> codex_sessions_root(std::optional<std::string_view> codex_home) {
    fs::path home;
    if (codex_home) {
        auto expanded = expanduser_if_needed(*codex_home);
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        home = *expanded;
    } else if (const char* env = std::getenv("CODEX_HOME");
               env != nullptr && zenk::text::is_valid_utf8(env) && !zenk::text::trim(env).empty()) {
        auto expanded = expanduser_if_needed(zenk::text::trim(env));
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        home = *expanded;
    } else {
        auto user_home = store::home_dir();
        if (!user_home) return fail("unable to resolve home directory for CODEX_HOME");
        home = *user_home / ".codex";
    }
    return home / "sessions";
}

// The working directory of the log's "session_meta" line among its first
// lines, when it has one.
std::optional<std::string> meta_cwd(const fs::path& path) {
    auto text = read_file(path);
    // A read failure looks the same as a log without a directory, so a filtered search passes over
    // the file instead of failing.
    if (!text) return std::nullopt;
    std::size_t seen = 0;
    for (std::string_view line : lines_of(*text)) {
        // The count is tested before it grows, so exactly the first 80 lines are examined.
        if (seen++ == kMetaLines) break;
        auto value = parse_line(line);
        if (!value || !value->is_object() || text_member(*value, "type") != "session_meta") continue;
        const nlohmann::json* payload = json_member(*value, "payload");
        // The first matching line decides, even if it has no directory; later ones are not
        // consulted.
        return payload ? text_member(*payload, "cwd") : std::nullopt;
    }
    return std::nullopt;
}

bool has_jsonl_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The parameter is unsigned because tolower is undefined for negative values other than EOF.
    // Names such as "A.JSONL" match as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".jsonl";
}

Result<std::vector<Candidate>> collect_codex_memory_paths(const fs::path& root,
                                                          const std::optional<std::string>& workspace) {
    std::vector<Candidate> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) return fail(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return fail(ec.message());
        const fs::path& path = it->path();
        struct stat st{};
        // lstat does not follow links, so a symlinked log is skipped, as is a file that vanished
        // since it was listed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !has_jsonl_extension(path)) continue;
        if (workspace) {
            auto cwd = meta_cwd(path);
            // With a filter set, a log whose directory is unknown is left out; without one, it is
            // accepted without being opened here.
            if (!cwd || !is_workspace_match(*cwd, *workspace)) continue;
        }
        out.push_back(Candidate{path, st.st_mtim});
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop, so its
    // error has to be picked up here.
    if (ec) return fail(ec.message());
    return out;
}

// The title is the last component of the directory: "/srv/app/" gives "app". The root has no such
// component, so "/" gets the generic title, as do dot names and invalid UTF-8.
std::string title_of(const std::optional<std::string>& cwd) {
    if (!cwd) return "Codex session";
    std::string_view dir = *cwd;
    // A trailing separator names the same directory.
    while (dir.size() > 1 && dir.ends_with('/')) dir.remove_suffix(1);
    std::string name = fs::path(dir).filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/" || !zenk::text::is_valid_utf8(name)) {
        return "Codex session";
    }
    return name;
}

}  // namespace

// Accepts two shapes: a typed user or agent message with its own text, and an object with a user
// or assistant role whose text sits in "text" or "content". Everything else, including other
// roles, gives nullopt.
std::optional<PromptContextMessage> codex_item_message(const nlohmann::json& value) {
    auto type = text_member(value, "type");
    if (type == "user_message" || type == "agent_message") {
        auto text = text_member(value, "text");
        // A typed message without text ends here and is not tried as the role shape.
        if (!text) return std::nullopt;
        return PromptContextMessage{type == "user_message" ? "user" : "assistant", std::move(*text)};
    }
    auto role = text_member(value, "role");
    if (role != "user" && role != "assistant") return std::nullopt;
    // A string "text" takes precedence; "content" is looked at only without it.
    if (auto text = text_member(value, "text")) return PromptContextMessage{*role, std::move(*text)};
    const nlohmann::json* content = json_member(value, "content");
    if (content == nullptr) return std::nullopt;
    if (content->is_string()) return PromptContextMessage{*role, content->get<std::string>()};
    if (!content->is_array()) return std::nullopt;
    std::string joined;
    // This flag separates "no text found" from "found, but empty". For ["", "a"] the result is
    // "\na"; testing joined for emptiness instead would drop the separator.
    bool any = false;
    for (const auto& element : *content) {
        std::optional<std::string> piece;
        if (element.is_string()) {
            piece = element.get<std::string>();
        } else {
            piece = text_member(element, "text");
        }
        if (!piece) continue;
        if (any) joined += "\n";
        joined += *piece;
        any = true;
    }
    if (!any) return std::nullopt;
    return PromptContextMessage{*role, std::move(joined)};
}

Result<CodexImportStats> import_codex_memory_into_journal(ChatJournal& journal,
                                                          std::optional<std::string_view> codex_home,
                                                          std::optional<std::string_view> workspace,
                                                          std::size_t limit) {
    std::optional<std::string> filter = resolve_memory_workspace(workspace);
    auto root = codex_sessions_root(codex_home);
    if (!root) return std::unexpected(std::move(root.error()));
    struct stat st{};
    if (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail("Codex sessions dir not found: " + root->string());
    }
    auto candidates = collect_codex_memory_paths(*root, filter);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    // Newest first, with files lacking a time at the end. Two files without a time compare as
    // equal, which keeps the ordering valid for the sort, and stability leaves ties in the order
    // they were found.
    std::stable_sort(candidates->begin(), candidates->end(), [](const Candidate& a, const Candidate& b) {
        if (!a.mtime || !b.mtime) return a.mtime.has_value() && !b.mtime.has_value();
        if (a.mtime->tv_sec != b.mtime->tv_sec) return a.mtime->tv_sec > b.mtime->tv_sec;
        return a.mtime->tv_nsec > b.mtime->tv_nsec;
    });
    // A limit of 0 acts as 1. The cut comes after filtering and sorting, so it keeps the newest
    // matching files.
    if (candidates->size() > std::max<std::size_t>(limit, 1)) candidates->resize(std::max<std::size_t>(limit, 1));

    CodexImportStats stats;
    std::vector<Item> items;
    for (const Candidate& file : *candidates) {
        auto text = read_file(file.path);
        if (!text) return std::unexpected(std::move(text.error()));
        if (auto bad = zenk::text::validate_utf8(*text)) {
            return fail("could not read " + file.path.string() + ": stream did not contain valid UTF-8");
        }
        ++stats.scanned_files;
        // This digests the path, not the contents, so a moved log gets a different hash.
        std::string path_hash = sha256_hex(zenk::text::decode_utf8_lossy(file.path.string()));
        std::optional<std::string> mtime;
        if (file.mtime) {
            auto formatted = format_rfc3339_utc(file.mtime->tv_sec, static_cast<std::uint32_t>(file.mtime->tv_nsec));
            // A time that cannot be formatted leaves the field empty and does not stop the import.
            if (formatted) mtime = std::move(*formatted);
        }
        std::optional<std::string> session_id, cwd;
        std::vector<PromptContextMessage> messages;
        for (std::string_view line : lines_of(*text)) {
            if (zenk::text::trim(line).empty()) continue;
            auto value = parse_line(line);
            // A malformed line, such as a last one only partly written, costs just itself.
            if (!value) continue;
            if (text_member(*value, "type") == "session_meta") {
                if (const nlohmann::json* payload = json_member(*value, "payload")) {
                    // The first id and the first directory found win independently, so they may
                    // come from different lines.
                    if (!session_id) session_id = text_member(*payload, "id");
                    if (!cwd) cwd = text_member(*payload, "cwd");
                }
                continue;
            }
            // One line can yield two messages, one from "item" and one from "payload", in that
            // order. The payload may wrap an item of its own or be the message itself.
            if (const nlohmann::json* item = json_member(*value, "item")) {
                if (auto m = codex_item_message(*item)) messages.push_back(std::move(*m));
            }
            if (const nlohmann::json* payload = json_member(*value, "payload")) {
                const nlohmann::json* inner = json_member(*payload, "item");
                if (auto m = codex_item_message(inner ? *inner : *payload)) messages.push_back(std::move(*m));
            }
        }
        // The key is chosen after the whole log is read, because the session line may come after
        // messages.
        std::string key = session_id.value_or(path_hash);
        std::string title = title_of(cwd);
        for (std::size_t p = 0; p < messages.size(); ++p) {
            std::string body = truncate_context_text(messages[p].text, kBodyLimit);
            // The position still advances past an empty body, so with an empty second message the
            // ids end in ":0" and ":2". Messages appended to the log later do not shift earlier
            // ids.
            if (body.empty()) continue;
            items.push_back(Item{key + ":" + std::to_string(p), path_hash, mtime, cwd, std::move(messages[p].role),
                                 title, std::move(body)});
        }
    }

    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    sqlite3* db = journal.db_;
    auto begun = sql::execute(db, "BEGIN");
    if (!begun) return std::unexpected(std::move(begun.error()));
    // Gathering the writes in one lambda sends every early return to the single rollback below,
    // after both prepared statements have gone out of scope.
    auto write = [&]() -> Result<void> {
        // OR IGNORE passes over a row that breaks a uniqueness constraint instead of raising an
        // error. ?9 fills both timestamps, so they start out equal.
        auto insert = sql::Statement::prepare(db, R"sql(
            INSERT OR IGNORE INTO memory_items (source, source_id, source_path_hash, source_mtime, workspace_hint,
                                                role, title, body, body_sha256, created_at, updated_at)
            VALUES ('codex', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9))sql");
        if (!insert) return std::unexpected(std::move(insert.error()));
        auto vector = sql::Statement::prepare(db, kStoreItemVector);
        if (!vector) return std::unexpected(std::move(vector.error()));
        for (const Item& item : items) {
            // SQLite rejects new bindings on a statement that has been stepped until it is reset.
            insert->reset();
            insert->bind(1, item.source_id)
                .bind(2, item.path_hash)
                .bind(3, item.mtime)
                .bind(4, item.workspace_hint)
                .bind(5, item.role)
                .bind(6, item.title)
                .bind(7, item.body)
                .bind(8, sha256_hex(item.body))
                .bind(9, *now);
            auto inserted = insert->run();
            if (!inserted) return std::unexpected(std::move(inserted.error()));
            // This test must precede the rowid lookup: after an ignored insert, SQLite still
            // reports the rowid of an earlier one, and the vector would be attached to the wrong
            // item.
            if (*inserted == 0) {
                ++stats.skipped_items;
                continue;
            }
            // The vector covers title and body together, whereas the stored digest covers the body
            // alone.
            auto stored = store_item_vector(*vector, insert->last_insert_rowid(), item.title + "\n" + item.body, *now);
            if (!stored) return std::unexpected(std::move(stored.error()));
            ++stats.imported_items;
        }
        // The scanned count is replaced on each import while the imported count adds up: runs
        // importing 10 and then 4 items leave 14. Sharing the transaction keeps that total in step
        // with the inserted rows.
        auto source = sql::execute(db, R"sql(
            INSERT INTO memory_sources (source, last_imported_at, last_status, scanned_files, imported_items)
            VALUES ('codex', ?1, 'ok', ?2, ?3)
            ON CONFLICT(source) DO UPDATE SET last_imported_at = excluded.last_imported_at,
              last_status = excluded.last_status, scanned_files = excluded.scanned_files,
              imported_items = memory_sources.imported_items + excluded.imported_items)sql",
                                   *now, static_cast<std::int64_t>(stats.scanned_files),
                                   static_cast<std::int64_t>(stats.imported_items));
        if (!source) return std::unexpected(std::move(source.error()));
        auto committed = sql::execute(db, "COMMIT");
        if (!committed) return std::unexpected(std::move(committed.error()));
        return {};
    };
    auto written = write();
    if (!written) {
        // Some SQLite errors end the transaction by themselves and restore autocommit mode; a
        // ROLLBACK would then fail. Its own result is dropped so that the first error is the one
        // reported.
        if (sqlite3_get_autocommit(db) == 0) (void)sql::execute(db, "ROLLBACK");
        return std::unexpected(std::move(written.error()));
    }
    return stats;
}

}  // namespace corvane::inbox
