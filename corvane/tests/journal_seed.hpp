// Seeding the conversation tables directly, as earlier turns would have
// left them: jobs with their thread, messages, turn summaries, continuity
// summaries and directives.
#pragma once

#include <string>

#include "journal_fixture.hpp"

namespace corvane::inbox::testing {

// Values go into the SQL text directly. Most parameters pass through quote(), but those defaulting
// to "NULL" are spliced in as raw SQL, so a caller with a real value must quote it first.
class SeededJournal : public JournalTest {
protected:
    // Doubles each single quote, SQL's escape inside a literal: it's becomes 'it''s'.
    static std::string quote(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'') out += '\'';
            out += c;
        }
        return out + "'";
    }
    // Give model and directory as SQL, for example quote("opus"); a bare opus would be read as a
    // column name.
    void job(const std::string& id, const std::string& prompt, const std::string& at,
             const std::string& thread = "t1", const std::string& workspace = "ws", const std::string& status = "completed",
             const std::string& model = "NULL", const std::string& directory = "NULL") {
        exec("INSERT INTO chat_jobs (job_id, thread_id, workspace_id, runner, mode, prompt, prompt_sha256, "
             "ciphertext_sha256, status, model, directory, created_at, updated_at) VALUES (" +
             quote(id) + ", " + quote(thread) + ", " + quote(workspace) + ", 'codex', 'chat', " + quote(prompt) +
             ", 'p', 'c', " + quote(status) + ", " + model + ", " + directory + ", " + quote(at) + ", " + quote(at) +
             ")");
        // The first job of a thread creates its row; for later ones the insert is ignored, so
        // created_at and the workspace stay as first given.
        exec("INSERT OR IGNORE INTO chat_threads (thread_id, workspace_id, title, created_at, updated_at) VALUES (" +
             quote(thread) + ", " + quote(workspace) + ", 'title', " + quote(at) + ", " + quote(at) + ")");
        // Sets the thread's time to this job's, even when that is earlier, so seed jobs oldest
        // first if updated_at should be the latest.
        exec("UPDATE chat_threads SET updated_at = " + quote(at) + " WHERE thread_id = " + quote(thread));
    }
    void message(const std::string& job_id, const std::string& role, const std::string& text,
                 const std::string& thread = "t1") {
        // The hash column gets the next serial number instead of a real digest, so two messages
        // with equal text still have different values there.
        exec("INSERT INTO chat_messages (thread_id, job_id, role, text, text_sha256, created_at) VALUES (" +
             quote(thread) + ", " + quote(job_id) + ", " + quote(role) + ", " + quote(text) + ", " +
             quote(std::to_string(++serial_)) + ", '2026-01-01T00:00:00Z')");
    }
    void turn_summary(const std::string& job_id, const std::string& summary, const std::string& thread = "t1") {
        exec("INSERT INTO turn_summaries (thread_id, job_id, summary, summary_sha256, created_at) VALUES (" +
             quote(thread) + ", " + quote(job_id) + ", " + quote(summary) + ", " + quote(std::to_string(++serial_)) +
             ", '2026-01-01T00:00:00Z')");
    }
    // source_job is raw SQL: pass quote(id) to link a job, or leave the default for none.
    void thread_summary(const std::string& thread = "t1", const std::string& source_job = "NULL") {
        exec("INSERT INTO thread_summaries (thread_id, workspace_id, title, summary, current_goal, last_user_intent, "
             "last_assistant_outcome, summary_version, source_job_id, updated_at) VALUES (" +
             quote(thread) + ", 'ws', 'Summary title', 'the summary', 'the goal', 'the intent', 'the outcome', 'v1', " +
             source_job + ", '2026-01-02T00:00:00Z')");
    }
    void workspace_summary() {
        exec("INSERT INTO workspace_summaries (workspace_id, summary, current_goal, summary_version, updated_at) "
             "VALUES ('ws', 'ws summary', 'ws goal', 'v1', '2026-01-03T00:00:00Z')");
    }
    // revoked is raw SQL too; the default leaves revoked_at unset, and a revocation time has to be
    // quoted.
    void directive(const std::string& id, const std::string& text, const std::string& at,
                   const std::string& revoked = "NULL") {
        exec("INSERT INTO user_directives (directive_id, workspace_id, scope, text, created_at, revoked_at) VALUES (" +
             quote(id) + ", 'ws', 'workspace', " + quote(text) + ", " + quote(at) + ", " + revoked + ")");
    }

    // Shared by message() and turn_summary(), so a message followed by a summary get '1' and '2'.
    int serial_ = 0;
};

}  // namespace corvane::inbox::testing
