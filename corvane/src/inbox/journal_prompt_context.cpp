// The journal's reads for a prompt's context pack: recent messages, turn
// summaries, memory hits, the continuity summaries, the standing directives
// and the timeline of earlier jobs.
#include <algorithm>
#include <unordered_set>

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "journal_sql.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// These three bounds work together. If six texts each came back from the cut at 1200 bytes they
// would need 7200, so the byte budget would stop the list at five; with shorter texts the message
// count is the bound that applies.
constexpr std::size_t kRecentMessages = 6;
constexpr std::size_t kRecentBytes = 6000;
constexpr std::size_t kRecentCut = 1200;

// The recent list with its byte budget. `admit` answers false once the
// stage that offered the message must stop.
class RecentList {
public:
    bool admit(std::string role, std::string_view text) {
        std::string cut = truncate_context_text(text, kRecentCut);
        // A blank text is passed over at no cost, and the answer true lets the stage go on to its
        // next row.
        if (zenk::text::trim(cut).empty()) return true;
        // The size is added before the test and stays added after a refusal. At 5500 bytes, a text
        // of 800 brings the total to 6300 and is refused; has_room() is then false, so the later,
        // lower-priority stages cannot slip in shorter texts. A refusal for a full list closes
        // them as well, through the message count.
        total_ += cut.size();
        if (total_ > kRecentBytes || messages_.size() > kRecentMessages - 1) return false;
        messages_.push_back(PromptContextMessage{std::move(role), std::move(cut)});
        return true;
    }
    bool has_room() const { return total_ < kRecentBytes && messages_.size() < kRecentMessages; }
    std::size_t size() const { return messages_.size(); }
    std::size_t total() const { return total_; }
    // Moves the messages out, so it must be the last use of the list.
    std::vector<PromptContextMessage> take() { return std::move(messages_); }

private:
    std::vector<PromptContextMessage> messages_;
    std::size_t total_ = 0;
};

struct JobText {
    std::string job_id;
    std::string role;
    std::string text;
};

// Runs one select and copies its rows out. The values are bound to ?1, ?2 and so on in argument
// order, and the column count tells whether the select has a role column; it must agree with the
// SQL text.
template <class... Values>
Result<std::vector<JobText>> job_rows(sqlite3* db, std::string_view sql_text, int columns, const Values&... values) {
    auto stmt = sql::Statement::prepare(db, sql_text);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    int index = 0;
    (stmt->bind(++index, values), ...);
    std::vector<JobText> rows;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return rows;
        // Three columns are job, role and text. Otherwise the text is in column 1 and the role
        // stays empty, as with turn summaries, whose role the caller supplies.
        if (columns == 3) {
            rows.push_back(JobText{stmt->text(0), stmt->text(1), stmt->text(2)});
        } else {
            rows.push_back(JobText{stmt->text(0), {}, stmt->text(1)});
        }
    }
}

// Indents the lines after the first, since the caller puts the first behind a label: "a\nb" with
// two spaces becomes "a\n  b".
std::string indent_lines(std::string_view text, std::string_view indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

}  // namespace

Result<std::vector<PromptContextMessage>> ChatJournal::recent_context(std::string_view thread_id,
                                                                      std::string_view job_id,
                                                                      std::string_view workspace_path,
                                                                      std::string_view prompt, bool memory_recall,
                                                                      bool semantic) {
    // Stays empty when the job is unknown or has no workspace; the reads below then go by thread
    // alone.
    std::optional<std::string> workspace;
    {
        auto stmt = statements_->prepare("SELECT workspace_id FROM chat_jobs WHERE job_id = ?1");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, job_id);
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (*row) workspace = stmt->optional_text(0);
    }

    RecentList list;
    std::unordered_set<std::string> seen_jobs;

    // The current job is left out, so its own messages are not repeated as context. The newest
    // eight rows are read, two more than the list holds, which leaves some slack for blank ones.
    auto messages = workspace ? job_rows(db_, R"sql(
            SELECT m.job_id, m.role, m.text FROM chat_messages m JOIN chat_jobs j ON j.job_id = m.job_id
            WHERE m.thread_id = ?1 AND m.job_id != ?2 AND j.workspace_id = ?3 ORDER BY m.id DESC LIMIT 8)sql",
                                         3, thread_id, job_id, *workspace)
                              : job_rows(db_, R"sql(
            SELECT job_id, role, text FROM chat_messages WHERE thread_id = ?1 AND job_id != ?2
            ORDER BY id DESC LIMIT 8)sql",
                                         3, thread_id, job_id);
    if (!messages) return std::unexpected(std::move(messages.error()));
    // A thread with no earlier messages borrows from the other jobs of the same workspace, in
    // whatever thread they ran. Without a known workspace there is no such fallback, and the list
    // simply starts empty.
    if (messages->empty() && workspace) {
        messages = job_rows(db_, R"sql(
            SELECT m.job_id, m.role, m.text FROM chat_messages m JOIN chat_jobs j ON j.job_id = m.job_id
            WHERE m.job_id != ?1 AND j.workspace_id = ?2 ORDER BY m.id DESC LIMIT 8)sql",
                            3, job_id, *workspace);
        if (!messages) return std::unexpected(std::move(messages.error()));
    }
    // The rows arrive newest first; walking them backwards puts the conversation in the order it
    // happened.
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
        // The job is noted before its text is tested, so even a job with only a blank message gets
        // no turn summary in the next stage.
        seen_jobs.insert(it->job_id);
        if (!list.admit(it->role, it->text)) break;
    }

    if (list.has_room()) {
        auto summaries = workspace ? job_rows(db_, R"sql(
                SELECT s.job_id, s.summary FROM turn_summaries s JOIN chat_jobs j ON j.job_id = s.job_id
                WHERE s.thread_id = ?1 AND s.job_id != ?2 AND j.workspace_id = ?3 ORDER BY s.id DESC LIMIT 12)sql",
                                              2, thread_id, job_id, *workspace)
                                   : job_rows(db_, R"sql(
                SELECT job_id, summary FROM turn_summaries WHERE thread_id = ?1 AND job_id != ?2
                ORDER BY id DESC LIMIT 12)sql",
                                              2, thread_id, job_id);
        if (!summaries) return std::unexpected(std::move(summaries.error()));
        for (auto it = summaries->rbegin(); it != summaries->rend(); ++it) {
            // A job whose messages were already offered needs no summary as well; skipping it
            // leaves the budget to jobs not yet represented.
            if (seen_jobs.contains(it->job_id)) continue;
            // The heading is part of the text when it is cut, so it counts towards both the
            // per-message cut and the total budget.
            if (!list.admit("assistant", "Turn summary:\n" + it->text)) break;
        }
    }

    // Memory comes last and only on request. The search is asked for just the open places, at
    // least one: with four messages listed it may return two. Each hit must still fit the byte
    // budget, so fewer may be added.
    if (memory_recall && list.total() < kRecentBytes && list.size() <= kRecentMessages - 1) {
        auto hits = search_memory_messages(prompt, workspace_path, kRecentMessages - list.size(), semantic);
        if (!hits) return std::unexpected(std::move(hits.error()));
        for (auto& hit : *hits) {
            if (!list.admit(std::move(hit.role), hit.text)) break;
        }
    }
    return list.take();
}

// No stored summary is a normal outcome and gives an empty optional; an error means the read
// itself failed. The caller must tell the two apart.
Result<std::optional<PromptContextMessage>> ChatJournal::thread_summary_context(std::string_view workspace_id,
                                                                                std::string_view thread_id) {
    auto stmt = statements_->prepare(R"sql(
        SELECT summary, current_goal, last_user_intent, last_assistant_outcome, updated_at FROM thread_summaries
        WHERE workspace_id = ?1 AND thread_id = ?2 LIMIT 1)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id).bind(2, thread_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<PromptContextMessage>();
    // The columns are not read in select order: the update time, column 4, goes into the heading,
    // and the summary, column 0, comes last. Reordering the select would mislabel the fields
    // without any error.
    std::string text = "Thread summary [source: local SQLite thread summary, updated " + stmt->text(4) +
                       "]\nCurrent goal: " + stmt->text(1) + "\nLast user intent: " + stmt->text(2) +
                       "\nLast assistant outcome: " + stmt->text(3) + "\nSummary: " + stmt->text(0);
    return PromptContextMessage{"assistant", std::move(text)};
}

// Works like the thread summary but is keyed by workspace alone and has no intent or outcome
// lines. Again an empty optional means there is no row.
Result<std::optional<PromptContextMessage>> ChatJournal::workspace_summary_context(std::string_view workspace_id) {
    auto stmt = statements_->prepare(
        "SELECT summary, current_goal, updated_at FROM workspace_summaries WHERE workspace_id = ?1 LIMIT 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<PromptContextMessage>();
    std::string text = "Workspace summary [source: local SQLite workspace summary, updated " + stmt->text(2) +
                       "]\nCurrent goal: " + stmt->text(1) + "\nSummary: " + stmt->text(0);
    return PromptContextMessage{"assistant", std::move(text)};
}

Result<std::vector<PromptContextMessage>> ChatJournal::user_directive_context(std::string_view workspace_id) {
    // Revoked directives are left out, and of the rest the newest eight are taken, newest first,
    // with rowid deciding equal times. The collation instant is not built into SQLite, so it must
    // be registered on the connection before this statement is prepared.
    auto stmt = statements_->prepare(R"sql(
        SELECT scope, text FROM user_directives WHERE workspace_id = ?1 AND revoked_at IS NULL
        ORDER BY created_at COLLATE instant DESC, rowid DESC LIMIT 8)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, workspace_id);
    std::vector<PromptContextMessage> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return out;
        // The message carries the assistant role although the directive is the user's; the heading
        // is what marks its origin and scope.
        out.push_back(PromptContextMessage{
            "assistant", "User directive [source: user directive, scope: " + stmt->text(0) + "]\n" + stmt->text(1)});
    }
}

Result<std::vector<JournalTimelineEntry>> ChatJournal::workspace_journal_entries(
    std::string_view workspace_id, std::optional<std::string_view> skip_job_id, std::size_t limit) {
    // Keeps the count between 1 and 50: a limit of 0 asks for one entry, and 200 asks for 50.
    const std::size_t wanted = limit == 0 ? 1 : std::min<std::size_t>(limit, 50);
    // The subquery picks the job's latest assistant message by id. COALESCE turns a missing reply,
    // model or directory into empty text, which the timeline then leaves out.
    auto stmt = statements_->prepare(R"sql(
        SELECT j.created_at, j.status, j.runner, COALESCE(j.model, ''), COALESCE(j.directory, ''), j.prompt,
               COALESCE((SELECT m.text FROM chat_messages m WHERE m.job_id = j.job_id AND m.role = 'assistant'
                         ORDER BY m.id DESC LIMIT 1), '')
        FROM chat_jobs j WHERE j.workspace_id = ?1 AND j.job_id != ?2 ORDER BY j.created_at COLLATE instant DESC, j.rowid DESC LIMIT ?3)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Some prompts are rejected below, after SQL has applied its LIMIT, so three times the wanted
    // number is read: 10 entries look at up to 30 jobs. If more than that share is rejected, fewer
    // entries come back.
    stmt->bind(1, workspace_id).bind(2, skip_job_id.value_or("")).bind(3, static_cast<std::int64_t>(wanted * 3));
    std::vector<JournalTimelineEntry> entries;
    while (entries.size() < wanted) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        std::string prompt = stmt->text(5);
        // The trimmed view points into prompt, so that string has to stay alive and unchanged
        // until the entry has been built.
        std::string_view trimmed = zenk::text::trim(prompt);
        if (trimmed.empty() || !should_record_prompt_for_continuity(trimmed)) continue;
        entries.push_back(JournalTimelineEntry{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3),
                                               stmt->text(4), truncate_context_text(trimmed, 1200),
                                               truncate_context_text(stmt->text(6), 1800)});
    }
    // Reading newest first lets the latest jobs win the limited places; the reversal then gives
    // the caller a list that runs from oldest to newest.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

Result<std::optional<PromptContextMessage>> ChatJournal::journal_timeline_context(
    std::string_view workspace_id, std::optional<std::string_view> skip_job_id, std::size_t limit) {
    auto entries = workspace_journal_entries(workspace_id, skip_job_id, limit);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // With no entries there is no message at all, rather than a heading with nothing under it.
    if (entries->empty()) return std::optional<PromptContextMessage>();
    std::string text = "Runner journal timeline [source: local SQLite chat journal for this paired workspace]";
    for (const auto& entry : *entries) {
        // Status and runner are always shown, while model and directory join them only when not
        // blank, so no separator is left hanging.
        std::string tags = entry.status + " \u00b7 " + entry.runner;
        if (!zenk::text::trim(entry.model).empty()) tags += " \u00b7 " + entry.model;
        if (!zenk::text::trim(entry.directory).empty()) tags += " \u00b7 " + entry.directory;
        // Further lines of a prompt are indented to stay under their own entry; otherwise a prompt
        // line starting with "- " would look like a new one.
        text += "\n- " + entry.created_at + " [" + tags + "]\n  User: " + indent_lines(entry.prompt, "  ");
        // A job without a reply, such as one that ended early, is listed with its prompt only.
        if (!zenk::text::trim(entry.assistant).empty()) {
            text += "\n  Assistant: " + indent_lines(entry.assistant, "  ");
        }
    }
    return PromptContextMessage{"assistant", std::move(text)};
}

}  // namespace corvane::inbox
