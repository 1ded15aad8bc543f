// The repository graph in the journal: taking a snapshot of a workspace,
// and reading the newest one back as prompt context and statistics.
#include <algorithm>
#include <map>
#include <set>

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/repo_extract.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "journal_sql.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::trim;

// Limits for one snapshot: at most 512 files, and per file at most 200 symbols, 200 imports and
// 300 calls. That bounds a snapshot at 512 file rows and 512 * 700 = 358,400 rows below them.
constexpr std::size_t kMaxFiles = 512;
constexpr std::size_t kMaxSymbolsPerFile = 200;
constexpr std::size_t kMaxImportsPerFile = 200;
constexpr std::size_t kMaxCallsPerFile = 300;

// Lines of `git` output without their carriage returns. They are not
// trimmed: a path may begin with a blank, and an unstaged status line does.
std::vector<std::string_view> output_lines(std::string_view text) {
    // The views point into `text`, so the caller must keep that string alive while it uses them.
    // "a\r\n\nb\n" gives "a", "" and "b": an empty line in the middle is kept, and the final
    // newline adds none.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // The last line needs its own case: npos + 1 wraps to 0, and the loop would start over on
        // the same text without end.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// What one file contributes to a snapshot, read and extracted before
// anything is written.
struct FileRows {
    std::string path;
    std::string status;
    // Stays unset when the content could not be read; the file's row is written all the same.
    std::optional<std::string> digest = {};
    std::vector<RepoSymbol> symbols = {};
    std::vector<RepoImport> imports = {};
    std::vector<RepoCall> calls = {};
};

// Has no error result. A path whose content cannot be read still yields a row with its path and
// status, so one such file does not stop the snapshot.
FileRows read_file_rows(std::string_view directory, const std::string& path, const std::string& status) {
    FileRows rows{.path = path, .status = status};
    // One read serves the hash and the three extractions: the text is the
    // file's bytes when they are UTF-8. A symbolic link is hashed as its
    // target text and has no symbols: what it points to is not read.
    auto content = read_repo_file_content(directory, path);
    if (!content) return rows;
    // Hashed before the UTF-8 test, so a binary file has a digest even though it gets no symbols,
    // imports or calls.
    rows.digest = sha256_hex(content->bytes);
    if (content->kind != RepoFileContent::Kind::File || !zenk::text::is_valid_utf8(content->bytes)) return rows;
    const std::string& bytes = content->bytes;
    rows.symbols = repo_file_symbols(path, bytes);
    rows.imports = repo_file_imports(path, bytes);
    rows.calls = repo_file_calls(path, bytes);
    // Taking the minimum makes resize only ever shorten. With the bare limit, a file with 3
    // symbols would be padded with 197 empty ones. The entries kept are the first in the order the
    // extractor returned them.
    rows.symbols.resize(std::min(rows.symbols.size(), kMaxSymbolsPerFile));
    rows.imports.resize(std::min(rows.imports.size(), kMaxImportsPerFile));
    rows.calls.resize(std::min(rows.calls.size(), kMaxCallsPerFile));
    return rows;
}

class SnapshotWriter {
public:
    // Prepares the four inserts once, so that `write` can reuse them for every file. `write` picks
    // them by position: 0 is files, 1 symbols, 2 imports and 3 calls, so a change to the order of
    // `texts` must be made there too.
    static Result<SnapshotWriter> prepare(sqlite3* db) {
        SnapshotWriter w;
        const char* texts[] = {
            "INSERT OR REPLACE INTO repo_files (snapshot_id, path, status, file_sha256, created_at) "
            "VALUES (?, ?, ?, ?, ?)",
            "INSERT OR REPLACE INTO repo_symbols (snapshot_id, path, name, kind, line, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            "INSERT OR REPLACE INTO repo_imports (snapshot_id, path, target, kind, line, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            "INSERT OR REPLACE INTO repo_calls (snapshot_id, path, caller, callee, line, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
        };
        for (const char* text : texts) {
            auto stmt = sql::Statement::prepare(db, text);
            if (!stmt) return std::unexpected(std::move(stmt.error()));
            w.statements_.push_back(std::move(*stmt));
        }
        return w;
    }

    // Inserts the file's own row, then its symbols, imports and calls, and stops at the first
    // insert that fails. It undoes nothing itself: the transaction belongs to the caller.
    Result<void> write(std::string_view snapshot_id, const FileRows& file, std::string_view now) {
        auto& files = statements_[0];
        // SQLite refuses new bindings on a statement that has been stepped and not reset, and this
        // one was stepped for the previous file.
        files.reset();
        files.bind(1, snapshot_id).bind(2, file.path).bind(3, file.status).bind(4, file.digest).bind(5, now);
        if (auto ran = files.run(); !ran) return std::unexpected(std::move(ran.error()));
        for (const RepoSymbol& s : file.symbols) {
            if (auto ran = row(statements_[1], snapshot_id, s.path, s.name, s.kind, s.line, now); !ran) return ran;
        }
        for (const RepoImport& m : file.imports) {
            if (auto ran = row(statements_[2], snapshot_id, m.path, m.target, m.kind, m.line, now); !ran) return ran;
        }
        for (const RepoCall& c : file.calls) {
            if (auto ran = row(statements_[3], snapshot_id, c.path, c.caller, c.callee, c.line, now); !ran) return ran;
        }
        return {};
    }

private:
    SnapshotWriter() = default;

    // Serves three tables because their inserts share one shape: snapshot, path, two texts, line
    // and time. The two texts are name and kind, target and kind, or caller and callee, in the
    // column order of each insert.
    static Result<void> row(sql::Statement& stmt, std::string_view snapshot_id, std::string_view path,
                            std::string_view a, std::string_view b, std::uint64_t line, std::string_view now) {
        stmt.reset();
        stmt.bind(1, snapshot_id).bind(2, path).bind(3, a).bind(4, b).bind(5, static_cast<std::int64_t>(line)).bind(6, now);
        auto ran = stmt.run();
        if (!ran) return std::unexpected(std::move(ran.error()));
        return {};
    }

    std::vector<sql::Statement> statements_;
};

// --- context sections ---------------------------------------------------------

using zenk::text::ascii_lower;

// The prompt's lower-cased words of two or more bytes and each pair of
// neighbouring words.
std::set<std::string> prompt_tokens(std::string_view prompt) {
    // The set drops repeated tokens, and lets repo_symbol_context look up a whole name with
    // `contains`.
    auto tokens = memory_tokens(prompt);
    return std::set<std::string>(tokens.begin(), tokens.end());
}

// Matches anywhere inside the text, not just at word borders: the token "log" matches
// "src/Login.cpp". Only `text` is lowered here, so the tokens must be lower case already. With no
// tokens the answer is false.
bool any_token_in(const std::set<std::string>& tokens, std::string_view text) {
    std::string lower = ascii_lower(text);
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const std::string& token) { return lower.find(token) != std::string::npos; });
}

using Row = std::vector<std::string>;

// The query must have one parameter, the snapshot id, and must select `columns` values. A query of
// four columns must put the line number last, because that column is read as an integer.
// Everything comes back as text, ready to be joined into a section.
Result<std::vector<Row>> read_rows(sqlite3* db, std::string_view query, std::string_view snapshot_id, int columns) {
    auto stmt = sql::Statement::prepare(db, query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, snapshot_id);
    std::vector<Row> rows;
    for (;;) {
        auto more = stmt->step();
        // A step that fails part way drops the rows already gathered; the caller gets the error
        // and no partial list.
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return rows;
        Row row;
        for (int c = 0; c < columns; ++c) {
            // A line stored below 1 shows as 1.
            if (c == columns - 1 && columns == 4) {
                row.push_back(std::to_string(std::max<std::int64_t>(stmt->integer(c), 1)));
            } else {
                row.push_back(stmt->text(c));
            }
        }
        rows.push_back(std::move(row));
    }
}

// The rows that match, up to `shown`; the first `shown` rows when none does.
std::vector<const Row*> select_rows(const std::vector<Row>& rows, std::size_t shown, auto&& matches) {
    // The pointers refer to elements of `rows`, so that vector must outlive the result and stay
    // unchanged.
    std::vector<const Row*> picked;
    for (const Row& row : rows) {
        if (picked.size() == shown) break;
        if (matches(row)) picked.push_back(&row);
    }
    // The fallback is all or nothing. One match among 96 rows gives one row; it is not filled up
    // to `shown` with others.
    if (picked.empty()) {
        for (std::size_t i = 0; i < rows.size() && i < shown; ++i) picked.push_back(&rows[i]);
    }
    return picked;
}

// Puts a newline before each line and none at the end: header "H" with "a" and "b" gives
// "H\na\nb".
std::string section(std::string_view header, const std::vector<std::string>& lines) {
    std::string text(header);
    for (const auto& line : lines) text += "\n" + line;
    return text;
}

}  // namespace

// There are three outcomes: an id, an error from recording, or an empty optional when no git state
// could be captured. The last one counts as success, so callers must test both layers.
Result<std::optional<std::string>> ChatJournal::record_repo_snapshot(std::string_view workspace_id,
                                                                     std::string_view directory) {
    auto state = capture_repo_git_state(directory);
    if (!state) return std::optional<std::string>{};
    auto id = record_repo_snapshot_of(workspace_id, directory, *state);
    if (!id) return std::unexpected(std::move(id.error()));
    return std::optional<std::string>(std::move(*id));
}

// Takes head, status and diff from `state`, but lists and reads the files from `directory` itself,
// so both must describe the same checkout. The work runs in a fixed order: id, file list, file
// contents, then the transaction.
Result<std::string> ChatJournal::record_repo_snapshot_of(std::string_view workspace_id, std::string_view directory,
                                                         const RepoGitState& state) {
    // The untrimmed output is kept for parsing. Trimming would remove the leading blank of a first
    // line such as " M a.cpp" and shift its columns. The trimmed copies serve the id and the
    // stored texts.
    const std::string& status_output = state.status;
    std::string status_text(trim(status_output));
    std::string diff_stat(trim(state.diff_stat));
    const std::optional<std::string>& head = state.head;
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));

    // The time is part of the key, so an unchanged workspace gets a new snapshot at each new time
    // stamp. If all four parts are equal the id is equal too, and the inserts replace the earlier
    // rows.
    std::string key = std::string(workspace_id) + "\n" + status_text + "\n" + diff_stat + "\n" + *now;
    // Keeps 24 of the 64 hexadecimal digits, which is 96 bits; with the prefix the id is 29
    // characters long.
    std::string snapshot_id = "repo_" + sha256_hex(key).substr(0, 24);

    // Byte order of the path, each path once.
    std::map<std::string, std::string> files;
    // A failed listing is not an error: the snapshot then holds only the paths that the status
    // output names.
    if (auto listed = git_capture(directory, {"ls-files"})) {
        for (std::string_view line : output_lines(*listed)) {
            auto path = parse_repo_listed_path(line);
            if (path && repo_path_allowed(*path)) files[std::move(*path)] = "tracked";
        }
    }
    // Must come after the listing, because it overwrites. A listed path starts as "tracked" and
    // takes its reported status here; a path that only the status output names is added.
    for (std::string_view line : output_lines(status_output)) {
        auto entry = parse_repo_status_line(line);
        if (entry && repo_path_allowed(entry->path)) files[entry->path] = entry->status;
    }
    // Files are read and parsed before the journal is locked for writing,
    // so other writers wait only for the inserts.
    std::vector<FileRows> read;
    for (const auto& [path, status] : files) {
        // The map is in path order, so the files left out are those that sort after the first 512,
        // whatever their status.
        if (read.size() == kMaxFiles) break;
        read.push_back(read_file_rows(directory, path, status));
    }

    // One transaction for the thousands of rows; a failure still keeps (and
    // commits) the rows written before it.
    if (auto begun = sql::execute(*statements_, "BEGIN IMMEDIATE"); !begun) return std::unexpected(std::move(begun.error()));
    // Run as a lambda so that an early return ends only the inserts: control still reaches COMMIT
    // below with the outcome held in `written`.
    auto written = [&]() -> Result<void> {
        // The stored texts are shortened to the limits given here, whereas the id was hashed from
        // the full ones, so it cannot be recomputed from a shortened row.
        auto inserted = sql::execute(*statements_,
                                     "INSERT OR REPLACE INTO repo_snapshots (snapshot_id, workspace_id, git_head, "
                                     "status_text, diff_stat, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                                     snapshot_id, workspace_id, head, truncate_context_text(status_text, 8000),
                                     truncate_context_text(diff_stat, 4000), *now);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
        // Lives inside the lambda, so its statements are gone before COMMIT runs.
        auto writer = SnapshotWriter::prepare(db_);
        if (!writer) return std::unexpected(std::move(writer.error()));
        for (const FileRows& file : read) {
            if (auto ok = writer->write(snapshot_id, file, *now); !ok) return ok;
        }
        return {};
    }();
    auto committed = sql::execute(*statements_, "COMMIT");
    // A COMMIT that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail, so it is rolled back. If an insert had failed as well, that earlier error
    // is the one reported.
    if (!committed) {
        (void)sql::execute(*statements_, "ROLLBACK");
        if (written) return std::unexpected(std::move(committed.error()));
    }
    if (!written) return std::unexpected(std::move(written.error()));
    return snapshot_id;
}

// `instant` is not one of SQLite's built-in collations, so the connection must have it registered
// before this runs. A workspace without snapshots gives an empty optional, not an error.
Result<std::optional<std::string>> ChatJournal::latest_repo_snapshot_id(std::string_view workspace_id) {
    auto stmt = statements_->prepare("SELECT snapshot_id FROM repo_snapshots WHERE workspace_id = ? "
                                        "ORDER BY created_at COLLATE instant DESC LIMIT 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>(stmt->text(0));
}

Result<std::optional<std::string>> ChatJournal::repo_symbol_context(std::string_view workspace_id,
                                                                    std::string_view prompt) {
    auto snapshot = latest_repo_snapshot_id(workspace_id);
    // Passes on both an error and "no snapshot" unchanged, since the two functions return the same
    // type.
    if (!snapshot || !*snapshot) return snapshot;
    // The limit applies before the prompt is looked at: matches are sought only among the first 96
    // symbols by path and line.
    auto rows = read_rows(db_,
                          "SELECT path, name, kind, line FROM repo_symbols WHERE snapshot_id = ? "
                          "ORDER BY path, line LIMIT 96",
                          **snapshot, 4);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::optional<std::string>{};
    auto tokens = prompt_tokens(prompt);
    auto picked = select_rows(*rows, 16, [&](const Row& r) {
        // A name must equal a whole token, while a path need only contain one. For the prompt word
        // "parse", the symbol "Parse" matches, but "parse_line" does so only through its path.
        return tokens.contains(ascii_lower(r[1])) || any_token_in(tokens, r[0]);
    });
    std::vector<std::string> lines;
    // Columns are path, name, kind and line, printed as "path:line kind name".
    for (const Row* r : picked) lines.push_back((*r)[0] + ":" + (*r)[3] + " " + (*r)[2] + " " + (*r)[1]);
    return std::optional(section("Repo symbols [source: local repo graph]:", lines));
}

Result<std::optional<std::string>> ChatJournal::repo_import_context(std::string_view workspace_id,
                                                                    std::string_view prompt) {
    auto snapshot = latest_repo_snapshot_id(workspace_id);
    if (!snapshot || !*snapshot) return snapshot;
    auto rows = read_rows(db_,
                          "SELECT path, target, kind, line FROM repo_imports WHERE snapshot_id = ? "
                          "ORDER BY path, line LIMIT 96",
                          **snapshot, 4);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::optional<std::string>{};
    auto tokens = prompt_tokens(prompt);
    // Targets are matched by substring, unlike symbol names, because a target is often a longer
    // path: "digests" finds "corvane/inbox/digests.hpp".
    auto picked = select_rows(*rows, 16, [&](const Row& r) {
        return any_token_in(tokens, r[1]) || any_token_in(tokens, r[0]);
    });
    std::vector<std::string> lines;
    for (const Row* r : picked) lines.push_back((*r)[0] + ":" + (*r)[3] + " " + (*r)[2] + " " + (*r)[1]);
    return std::optional(section("Repo imports [source: local repo graph]:", lines));
}

Result<std::optional<std::string>> ChatJournal::repo_call_context(std::string_view workspace_id,
                                                                  std::string_view prompt) {
    auto snapshot = latest_repo_snapshot_id(workspace_id);
    if (!snapshot || !*snapshot) return snapshot;
    auto rows = read_rows(db_,
                          "SELECT path, caller, callee, line FROM repo_calls WHERE snapshot_id = ? "
                          "ORDER BY path, line LIMIT 160",
                          **snapshot, 4);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::optional<std::string>{};
    auto tokens = prompt_tokens(prompt);
    // Testing both ends means that a function named in the prompt brings up the calls it makes as
    // well as the calls made to it.
    auto picked = select_rows(*rows, 18, [&](const Row& r) {
        return any_token_in(tokens, r[0]) || any_token_in(tokens, r[1]) || any_token_in(tokens, r[2]);
    });
    std::vector<std::string> lines;
    // Printed as "path:line caller -> callee", for example "src/a.cpp:40 main -> run".
    for (const Row* r : picked) lines.push_back((*r)[0] + ":" + (*r)[3] + " " + (*r)[1] + " -> " + (*r)[2]);
    return std::optional(section("Repo calls [source: local repo graph]:", lines));
}

// Picks up to 12 file paths as the other sections do, then turns each into candidate test names.
// Nothing here checks a candidate against the snapshot's files, so the lines are hints and not a
// list of existing tests.
Result<std::optional<std::string>> ChatJournal::repo_test_hint_context(std::string_view workspace_id,
                                                                       std::string_view prompt) {
    auto snapshot = latest_repo_snapshot_id(workspace_id);
    if (!snapshot || !*snapshot) return snapshot;
    auto rows = read_rows(db_, "SELECT path FROM repo_files WHERE snapshot_id = ? ORDER BY path LIMIT 96",
                          **snapshot, 1);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::optional<std::string>{};
    auto tokens = prompt_tokens(prompt);
    auto picked = select_rows(*rows, 12, [&](const Row& r) { return any_token_in(tokens, r[0]); });
    std::vector<std::string> lines;
    for (const Row* r : picked) {
        for (std::string& hint : impacted_test_candidates((*r)[0])) {
            // Leaves only the inner loop. The remaining paths are still visited, but each stops at
            // its first candidate, so the total stays at 24.
            if (lines.size() == 24) break;
            lines.push_back(std::move(hint));
        }
    }
    // `picked` is not empty here, but its paths may have yielded no candidates; this avoids a
    // header with nothing below it.
    if (lines.empty()) return std::optional<std::string>{};
    return std::optional(section("Impacted test hints [source: local repo graph]:", lines));
}

Result<std::uint64_t> ChatJournal::repo_graph_count(std::string_view table, std::string_view snapshot_id) {
    // SQLite cannot bind a table name, so it is joined into the text. Pass only fixed names, as
    // repo_graph_stats does.
    auto stmt = statements_->prepare("SELECT COUNT(*) FROM " + std::string(table) + " WHERE snapshot_id = ?");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, snapshot_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // Clamped before the cast, since a negative number would turn into a huge unsigned one.
    std::int64_t count = *row ? stmt->integer(0) : 0;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
}

Result<std::optional<RepoGraphStats>> ChatJournal::repo_graph_stats(std::string_view workspace_id) {
    // Reads the id and the time from one row, so they belong together; the counts then use that
    // id, even if a newer snapshot appears meanwhile.
    auto stmt = statements_->prepare("SELECT snapshot_id, created_at FROM repo_snapshots WHERE workspace_id = ? "
                                        "ORDER BY created_at COLLATE instant DESC LIMIT 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<RepoGraphStats>{};
    RepoGraphStats stats{.snapshot_id = stmt->text(0), .created_at = stmt->text(1)};
    // The two arrays are parallel: entry i of `tables` is counted into entry i of `counts`, so
    // keep their order the same.
    std::uint64_t* counts[] = {&stats.files, &stats.symbols, &stats.imports, &stats.calls};
    const char* tables[] = {"repo_files", "repo_symbols", "repo_imports", "repo_calls"};
    for (int i = 0; i < 4; ++i) {
        auto count = repo_graph_count(tables[i], stats.snapshot_id);
        if (!count) return std::unexpected(std::move(count.error()));
        *counts[i] = *count;
    }
    return std::optional(std::move(stats));
}

}  // namespace corvane::inbox
