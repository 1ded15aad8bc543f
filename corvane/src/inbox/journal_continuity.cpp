// Continuity answers: questions about the session that the journal answers
// without an agent, and the history snapshot of `/threads`.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/continuity.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "inbox/text_helpers.hpp"
#include "journal_sql.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::ascii_lower;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool contains_any_part(std::string_view text, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// Lets a text of several lines sit inside a list item or quote. With "\n> " as the replacement,
// "a\nb" becomes "a\n> b"; the first line gets no prefix, so the caller writes that one itself.
std::string replace_line_feeds(std::string_view text, std::string_view with) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

// Journal text may hold bytes that are not valid UTF-8. They are replaced here, where a plain dump
// would throw.
std::string utf8_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Expects text that is already in lower case. "what was my last prompt" matches, but "repeat my
// last prompt" does not, because it has neither "what" nor "which".
bool asks_for_previous_prompt(std::string_view lower) {
    return (contains(lower, "last prompt") || contains(lower, "previous prompt")) &&
           (contains(lower, "what") || contains(lower, "which"));
}

// Needs both a subject and a scope, each matched as a substring of lower-case text. "summarize
// this session" has both; "summarize this file" has no scope and is left to other handling.
bool asks_for_journal_recap(std::string_view lower) {
    static constexpr std::array<std::string_view, 8> subjects{
        "what happened", "summarize", "summary", "recap", "journal", "log", "history", "prompts and answers"};
    static constexpr std::array<std::string_view, 7> scopes{"today",     "session", "recent", "workspace",
                                                             "all",       "we did",  "we worked"};
    bool subject = contains_any_part(lower, subjects) || (contains(lower, "prompt") && contains(lower, "answer"));
    return subject && contains_any_part(lower, scopes);
}

// Returns up to `limit` prompts, newest first. The job to skip is normally the one asking, whose
// own prompt would otherwise come out as the latest.
Result<std::vector<std::string>> ChatJournal::previous_user_prompts(std::string_view workspace_id,
                                                                    std::optional<std::string_view> skip_job_id,
                                                                    std::size_t limit) {
    auto stmt = statements_->prepare(R"sql(
        SELECT m.text FROM chat_messages m JOIN chat_jobs j ON j.job_id = m.job_id
        WHERE j.workspace_id = ?1 AND m.role = 'user' AND m.job_id != ?2 ORDER BY m.id DESC LIMIT ?3)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Reads three times as many rows as wanted, because the filter below drops some. For a limit
    // of 5 that is 15 rows, and if fewer than 5 of them pass, the list is simply shorter.
    stmt->bind(1, workspace_id).bind(2, skip_job_id.value_or("")).bind(3, static_cast<std::int64_t>(limit * 3));
    std::vector<std::string> prompts;
    while (prompts.size() < limit) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        std::string text = stmt->text(0);
        std::string_view trimmed = zenk::text::trim(text);
        // The filter runs on the full trimmed text, before the cut to 1000, so its decision does
        // not depend on the truncation.
        if (trimmed.empty() || !should_record_prompt_for_continuity(trimmed)) continue;
        prompts.push_back(truncate_context_text(trimmed, 1000));
    }
    return prompts;
}

// An empty optional means that there are no entries, which lets local_continuity_answer try its
// later checks. It is not an error.
Result<std::optional<std::string>> ChatJournal::workspace_journal_answer(std::string_view workspace_id,
                                                                         std::optional<std::string_view> skip_job_id) {
    auto entries = workspace_journal_entries(workspace_id, skip_job_id, 12);
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (entries->empty()) return std::optional<std::string>();
    std::string text = "Local runner journal for this paired workspace, from SQLite:";
    for (const auto& entry : *entries) {
        text += "\n\n- " + entry.created_at + " \u00b7 " + entry.status + " \u00b7 " + entry.runner +
                "\n  User: " + replace_line_feeds(entry.prompt, "\n  ");
        // A turn without a reply shows only the user's line. The reply is cut to 700 before it is
        // indented, so the added spaces do not use up the limit.
        if (!is_blank(entry.assistant)) {
            text += "\n  Assistant: " + replace_line_feeds(truncate_context_text(entry.assistant, 700), "\n  ");
        }
    }
    return std::optional<std::string>(std::move(text));
}

// Builds a handoff text from the stored summary of the current thread, saves it and returns it
// with its id. The first word starting with "@" names the target runner; the source is the session
// last seen in the workspace.
Result<std::string> ChatJournal::create_local_handoff_answer(const ParsedPrompt& parsed,
                                                             std::string_view workspace_id) {
    std::string summary, goal, intent, outcome;
    std::optional<std::string> source_job;
    {
        auto stmt = statements_->prepare(R"sql(
            SELECT summary, current_goal, last_user_intent, last_assistant_outcome, source_job_id
            FROM thread_summaries WHERE workspace_id = ?1 AND thread_id = ?2 LIMIT 1)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, workspace_id).bind(2, parsed.thread_id);
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        // Having no summary is an ordinary answer for the user, not a failure, and no handoff row
        // is written.
        if (!*row) return std::string("No local thread summary exists yet, so there is nothing reliable to hand off.");
        summary = stmt->text(0);
        goal = stmt->text(1);
        intent = stmt->text(2);
        outcome = stmt->text(3);
        source_job = stmt->optional_text(4);
    }
    // The summary goes last, so an overlong handoff loses the end of the summary before it loses
    // the goal or the intent. The stored row, the id and the answer all use this shortened text.
    std::string handoff = truncate_context_text("Current goal: " + goal + "\nLast user intent: " + intent +
                                                    "\nLast assistant outcome: " + outcome + "\nSummary: " + summary,
                                                4000);
    std::string source_runner;
    {
        auto stmt = statements_->prepare(R"sql(
            SELECT runner_handle FROM runner_sessions WHERE workspace_id = ?1
            ORDER BY last_seen_at COLLATE instant DESC, rowid DESC LIMIT 1)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, workspace_id);
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (*row) source_runner = stmt->text(0);
    }
    // Stays unset when no word starts with "@". In "/handoff @helper, please" the first such word
    // is "@helper,", which is stored as "@helper".
    std::optional<std::string> target;
    for (std::string_view word : zenk::text::split_whitespace(parsed.prompt)) {
        if (!word.starts_with("@")) continue;
        while (!word.empty() && (word.front() == ',' || word.front() == ';')) word.remove_prefix(1);
        while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.remove_suffix(1);
        target = std::string(word);
        break;
    }
    // The time is not part of the hash, so asking again while the summary is unchanged gives the
    // same id.
    std::string id = "hnd_" + sha256_hex(std::string(workspace_id) + "\n" + parsed.thread_id + "\n" + handoff)
                                  .substr(0, 24);
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // The source job fills both parent_job_id and source_job_id, and the thread id fills both
    // thread columns. The lists are stored as empty JSON arrays, and the authority is fixed to
    // review-only whatever the prompt says.
    auto stored = sql::execute(*statements_, R"sql(
        INSERT OR REPLACE INTO handoff_summaries
          (handoff_id, parent_job_id, source_runner_handle, target_runner_handle, workspace_id, thread_id,
           source_thread_id, source_job_id, summary, files_json, decisions_json, risks_json, tests_json,
           write_authority, created_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?2, ?7, '[]', '[]', '[]', '[]', 'review-only', ?8))sql",
                               id, source_job, source_runner, target, workspace_id, parsed.thread_id, handoff, *now);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return "Created local handoff summary `" + id + "` with review-only write authority.\n\n" + handoff;
}

// Collects threads with their recent turns, runner sessions and memory counts into one JSON text,
// and records that text before returning it. A call therefore writes to the journal as well as
// reading from it.
Result<std::string> ChatJournal::history_snapshot_json(std::string_view workspace_id,
                                                       std::optional<std::string_view> browser_key_id,
                                                       std::size_t thread_limit, std::size_t turn_limit) {
    // Both limits are brought into the range 1 to 100: 0 becomes 1 and 250 becomes 100. This
    // bounds the size of the snapshot.
    thread_limit = thread_limit == 0 ? 1 : std::min<std::size_t>(thread_limit, 100);
    turn_limit = turn_limit == 0 ? 1 : std::min<std::size_t>(turn_limit, 100);

    // Holds one row of the thread query, so that query is read to its end before the turns of each
    // thread are fetched.
    struct ThreadRow {
        std::string thread_id, title, summary, updated_at;
        std::int64_t message_count, job_count;
    };
    std::vector<ThreadRow> thread_rows;
    {
        // A non-empty title from the summary wins over the thread's own, and the time shown also
        // prefers the summary's. The sort uses the qualified t.updated_at, so it goes by the
        // thread's own time and can differ from the order of the times shown. Both counts cover
        // the whole thread within this workspace, not just the turns included below.
        auto stmt = statements_->prepare(R"sql(
            SELECT t.thread_id, COALESCE(NULLIF(ts.title, ''), t.title) AS title,
                   COALESCE(ts.summary, '') AS summary, COALESCE(ts.updated_at, t.updated_at) AS updated_at,
                   (SELECT COUNT(*) FROM chat_messages m JOIN chat_jobs j ON j.job_id = m.job_id
                     WHERE j.workspace_id = ?1 AND m.thread_id = t.thread_id) AS message_count,
                   (SELECT COUNT(*) FROM chat_jobs j WHERE j.workspace_id = ?1 AND j.thread_id = t.thread_id)
                     AS job_count
            FROM chat_threads t
            LEFT JOIN thread_summaries ts ON ts.workspace_id = t.workspace_id AND ts.thread_id = t.thread_id
            WHERE t.workspace_id = ?1 ORDER BY t.updated_at COLLATE instant DESC, t.rowid DESC LIMIT ?2)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, workspace_id).bind(2, static_cast<std::int64_t>(thread_limit));
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            thread_rows.push_back(ThreadRow{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3),
                                            stmt->integer(4), stmt->integer(5)});
        }
    }
    nlohmann::json threads = nlohmann::json::array();
    std::vector<std::string> thread_ids;
    // Prepared once and run again for each thread, with a reset before the new bindings.
    auto turns_stmt = statements_->prepare(R"sql(
        SELECT m.job_id, m.role, m.text, m.created_at FROM chat_messages m JOIN chat_jobs j ON j.job_id = m.job_id
        WHERE j.workspace_id = ?1 AND m.thread_id = ?2 ORDER BY m.id DESC LIMIT ?3)sql");
    if (!turns_stmt) return std::unexpected(std::move(turns_stmt.error()));
    for (const ThreadRow& t : thread_rows) {
        turns_stmt->reset();
        turns_stmt->bind(1, workspace_id).bind(2, t.thread_id).bind(3, static_cast<std::int64_t>(turn_limit));
        nlohmann::json turns = nlohmann::json::array();
        for (;;) {
            auto row = turns_stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            // Rows arrive newest first so that LIMIT keeps the latest turns. Inserting each at the
            // front restores reading order: ids 9, 8, 7 end up as 7, 8, 9.
            turns.insert(turns.begin(), nlohmann::json{{"created_at", turns_stmt->text(3)},
                                                       {"job_id", turns_stmt->text(0)},
                                                       {"role", turns_stmt->text(1)},
                                                       {"text", truncate_context_text(turns_stmt->text(2), 2400)}});
        }
        threads.push_back(nlohmann::json{{"job_count", t.job_count},
                                         {"message_count", t.message_count},
                                         {"recent_turns", std::move(turns)},
                                         {"summary", t.summary},
                                         {"thread_id", t.thread_id},
                                         {"title", t.title},
                                         {"updated_at", t.updated_at}});
        thread_ids.push_back(t.thread_id);
    }
    auto sessions = list_runner_sessions(workspace_id, 20);
    if (!sessions) return std::unexpected(std::move(sessions.error()));
    nlohmann::json runners = nlohmann::json::array();
    for (const auto& s : *sessions) {
        // A session without a recorded model gets an explicit null, so the key is present for each
        // runner.
        runners.push_back(nlohmann::json{{"handle", s.runner_handle},
                                         {"kind", s.runner_kind},
                                         {"last_seen_at", s.last_seen_at},
                                         {"mode", s.runner_mode},
                                         {"model", s.model ? nlohmann::json(*s.model) : nlohmann::json(nullptr)},
                                         {"write_authority", s.write_authority}});
    }
    auto stats = memory_stats();
    if (!stats) return std::unexpected(std::move(stats.error()));
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // The same time value goes into the id and into the recorded row. The number of threads is
    // hashed, not their ids.
    std::string snapshot_id =
        "hydr_" +
        sha256_hex(std::string(workspace_id) + "\n" + *now + "\n" + std::to_string(thread_ids.size())).substr(0, 24);
    // nlohmann's objects keep their keys sorted, which is the order wanted.
    nlohmann::json snapshot{{"active_runners", std::move(runners)},
                            {"hydration_snapshot_id", snapshot_id},
                            {"memory_status",
                             {{"codex_items", stats->codex_items},
                              {"semantic_items", stats->semantic_items},
                              {"total_items", stats->total_items},
                              {"vector_items", stats->vector_items}}},
                            {"threads", std::move(threads)},
                            {"type", "history.snapshot"},
                            {"workspace_id", workspace_id}};
    // Serialized once. The same string is hashed, stored and returned, so the recorded digest and
    // byte count describe exactly what the caller gets.
    std::string text = utf8_json(snapshot);
    auto recorded = record_browser_hydration_snapshot(snapshot_id, browser_key_id.value_or("unknown"), workspace_id,
                                                      thread_ids, text, static_cast<std::int64_t>(thread_ids.size()),
                                                      *now);
    // If the snapshot cannot be recorded, the call fails, and the finished text is not handed out.
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    return text;
}

// Tries its checks from top to bottom, and the first one that produces an answer wins, so their
// order is part of the behaviour. An empty optional means that the journal has nothing to say
// about this prompt. An error means that the journal could not be read or written.
Result<std::optional<std::string>> ChatJournal::local_continuity_answer(const ParsedPrompt& parsed,
                                                                        std::string_view workspace_id,
                                                                        std::string_view job_id,
                                                                        std::string_view workspace_path) {
    using Answer = std::optional<std::string>;
    // L is searched for phrases anywhere in the prompt, while C, which is also trimmed, is
    // compared with whole commands. P keeps the original case for queries and thread ids. ASCII
    // lowering does not change the length, so an offset found in C is valid in P.
    const std::string L = ascii_lower(parsed.prompt);
    const std::string_view P = zenk::text::trim(parsed.prompt);
    const std::string C = ascii_lower(P);
    // Passed as the job to skip, so that the question being asked is not listed among the earlier
    // prompts.
    const std::optional<std::string_view> job = job_id;

    if (C == "/threads") {
        // The answer is the snapshot's raw JSON, not prose, with up to 50 threads and 40 turns in
        // each.
        auto snapshot = history_snapshot_json(workspace_id, parsed.browser_key_id, 50, 40);
        if (!snapshot) return std::unexpected(std::move(snapshot.error()));
        return Answer(std::move(*snapshot));
    }

    // Stays unset when the prompt is no memory search. A bare "/memory" sets it to an empty view
    // instead, which leads to the usage line below.
    std::optional<std::string_view> memory_query;
    // The sentence form is accepted only with these two spellings of its first letter. Both
    // prefixes are 18 bytes long, hence the substr.
    if (P.starts_with("Search memory for ") || P.starts_with("search memory for ")) {
        memory_query = P.substr(18);
    } else if (C == "/memory") {
        memory_query = std::string_view();
    } else if (C.starts_with("/memory ")) {
        memory_query = P.substr(8);
    }
    if (memory_query) {
        std::string_view query = zenk::text::trim(*memory_query);
        if (query.empty()) return Answer("Usage: `/memory <query>` searches local Corvane Chat SQLite memory.");
        auto results = search_memory(query, 8, false, workspace_path);
        if (!results) return std::unexpected(std::move(results.error()));
        // Shortened only for showing it in the answer; the search above used the whole query.
        std::string q = truncate_context_text(query, 120);
        if (results->empty()) return Answer("No local memory matches found for `" + q + "` in this workspace.");
        std::string text = "Local memory matches for `" + q + "`:\n";
        for (const auto& r : *results) {
            text += "\n- " + r.title + " [" + r.source + " " + r.role + "]: " + truncate_context_text(r.body, 500);
        }
        return Answer(std::move(text));
    }

    // The space in the second test keeps a word such as "/forgetful" from matching. What follows
    // the 7 bytes of "/forget" is the argument, so "/forget thread T1" leaves "thread T1" and then
    // "T1".
    if (C == "/forget" || C.starts_with("/forget ")) {
        std::string_view arg = zenk::text::trim(P.substr(std::min<std::size_t>(7, P.size())));
        std::string arg_lower = ascii_lower(arg);
        if (arg_lower == "workspace" || arg_lower == "--workspace") {
            auto n = forget_workspace(workspace_id);
            if (!n) return std::unexpected(std::move(n.error()));
            return Answer("Forgot " + std::to_string(*n) + " local continuity row(s) for workspace `" +
                          std::string(workspace_id) + "`.");
        }
        // Cut from the argument in its original case, since a thread id may contain capitals.
        std::string_view thread;
        if (arg.starts_with("thread ")) {
            thread = zenk::text::trim(arg.substr(7));
        } else if (arg.starts_with("--thread ")) {
            thread = zenk::text::trim(arg.substr(9));
        }
        // A plain "/forget" names no thread, so it applies to the one the prompt was sent in.
        if (thread.empty()) thread = parsed.thread_id;
        auto n = forget_thread(workspace_id, thread);
        if (!n) return std::unexpected(std::move(n.error()));
        return Answer("Forgot " + std::to_string(*n) + " local continuity row(s) for thread `" + std::string(thread) +
                      "`.");
    }

    if (contains(L, "what workspace") || contains(L, "which workspace")) {
        return Answer("This runner is paired to workspace `" + std::string(workspace_id) + "`.");
    }

    static constexpr std::array<std::string_view, 7> list_phrases{
        "last few prompts", "last prompts", "recent prompts", "previous prompts", "all prompts", "all the prompts",
        "our prompts"};
    static constexpr std::array<std::string_view, 6> list_words{"what", "which", "list", "show", "all", "today"};
    // This check must stay ahead of the one for a single prompt. "what were my last prompts" also
    // contains "last prompt" and "what", so the later check would take it and answer with just
    // one.
    bool names_list = contains_any_part(L, list_phrases) || (contains(L, "prompt") && contains(L, "today"));
    if (names_list && contains_any_part(L, list_words)) {
        static constexpr std::array<std::string_view, 4> long_words{"all", "list", "show", "today"};
        // "what were my last few prompts" has none of the long words and gets 5, while "show
        // recent prompts" gets 25.
        std::size_t limit = contains_any_part(L, long_words) ? 25 : 5;
        auto prompts = previous_user_prompts(workspace_id, job, limit);
        if (!prompts) return std::unexpected(std::move(prompts.error()));
        if (prompts->empty()) return Answer("I don't have previous prompts recorded for this workspace yet.");
        std::string text = "Your last few prompts were:\n";
        // Prompts come newest first, so number 1 is the latest. Further lines of a prompt are
        // indented to stay within its item.
        for (std::size_t i = 0; i < prompts->size(); ++i) {
            text += "\n" + std::to_string(i + 1) + ". " + replace_line_feeds((*prompts)[i], "\n   ");
        }
        return Answer(std::move(text));
    }

    if (asks_for_previous_prompt(L)) {
        auto prompts = previous_user_prompts(workspace_id, job, 1);
        if (!prompts) return std::unexpected(std::move(prompts.error()));
        if (prompts->empty()) return Answer("I don't have a previous prompt recorded for this workspace yet.");
        // Each further line gets its own quote mark, so a prompt of several lines stays one quote.
        return Answer("Your previous prompt was:\n\n> " + replace_line_feeds(prompts->front(), "\n> "));
    }

    if (asks_for_journal_recap(L)) {
        auto recap = workspace_journal_answer(workspace_id, job);
        if (!recap) return std::unexpected(std::move(recap.error()));
        // Unlike most branches, this one does not have to return: with an empty journal the prompt
        // goes on to the checks below.
        if (*recap) return recap;
    }

    bool model_question = contains(L, "what model") || contains(L, "which model");
    if (model_question || contains(L, "what runners") || contains(L, "which runners") || C == "/runners") {
        auto sessions = list_runner_sessions(workspace_id, model_question ? 5 : 20);
        if (!sessions) return std::unexpected(std::move(sessions.error()));
        std::string text;
        // A question about the model wins when the prompt also asks about runners. It lists at
        // most the 5 sessions requested above instead of 20, and a session with no recorded model
        // is shown as "CLI default".
        if (model_question) {
            text = "Recorded local runner model state:\n\n";
            if (sessions->empty()) text += "No local runner model is recorded yet.";
            for (std::size_t i = 0; i < sessions->size(); ++i) {
                const auto& s = (*sessions)[i];
                if (i > 0) text += "\n";
                text += s.runner_handle + ": " + s.model.value_or("CLI default") + " (" + s.runner_mode + ")";
            }
            return Answer(std::move(text));
        }
        if (sessions->empty()) return Answer("No local runner sessions are recorded for this workspace.");
        text = "Recorded local runners:\n\n";
        for (std::size_t i = 0; i < sessions->size(); ++i) {
            const auto& s = (*sessions)[i];
            if (i > 0) text += "\n";
            text += s.runner_handle + ": " + s.runner_kind + " " + s.runner_mode + " write=" + s.write_authority +
                    " last_seen=" + s.last_seen_at;
        }
        return Answer(std::move(text));
    }

    if (contains(L, "what directives") || C == "/directives") {
        auto directives = user_directive_context(workspace_id);
        if (!directives) return std::unexpected(std::move(directives.error()));
        if (directives->empty()) return Answer("No active local user directives are recorded.");
        std::string text = "Active local user directives:";
        for (const auto& d : *directives) text += "\n\n" + d.text;
        return Answer(std::move(text));
    }

    // Matched as a prefix because a target and other words may follow. create_local_handoff_answer
    // gets the parsed prompt itself, so the target keeps its case.
    if (zenk::text::trim_start(L).starts_with("/handoff")) {
        auto answer = create_local_handoff_answer(parsed, workspace_id);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return Answer(std::move(*answer));
    }

    static constexpr std::array<std::string_view, 4> recap_commands{"/context", "/summary", "/refresh", "/continue"};
    static constexpr std::array<std::string_view, 4> recap_phrases{"what were we doing", "where did we leave off",
                                                                   "current context", "continue work"};
    // Commands must make up the whole trimmed prompt, but the phrases may stand anywhere in it.
    if (std::find(recap_commands.begin(), recap_commands.end(), C) != recap_commands.end() ||
        contains_any_part(L, recap_phrases)) {
        auto thread = thread_summary_context(workspace_id, parsed.thread_id);
        if (!thread) return std::unexpected(std::move(thread.error()));
        auto workspace = workspace_summary_context(workspace_id);
        if (!workspace) return std::unexpected(std::move(workspace.error()));
        auto timeline = journal_timeline_context(workspace_id, job, 10);
        if (!timeline) return std::unexpected(std::move(timeline.error()));
        // With none of the three parts there is nothing to recall, so no answer is given rather
        // than a bare heading.
        if (!*thread && !*workspace && !*timeline) return Answer();
        std::string text = "Local continuity from this runner's SQLite journal:";
        // Walks over pointers to the three optionals, which avoids copying their text. The order
        // is fixed as thread, workspace, then timeline, and absent parts are skipped.
        for (const auto* part : {&*thread, &*workspace, &*timeline}) {
            if (*part) text += "\n\n" + (*part)->text;
        }
        return Answer(std::move(text));
    }
    // No check matched, or the recap found nothing, so the caller has to deal with the prompt in
    // another way.
    return Answer();
}

}  // namespace corvane::inbox
