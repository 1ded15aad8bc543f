// The context pack put in front of a prompt before an agent sees it: the
// header, the workspace's standing directives, the thread and workspace
// summaries, the repository digest, the recent conversation and last the
// user's request, each section marked with its source.
//
// Pure functions apart from `gather_runner_context`, which reads the
// journal; the journal is used by one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/job_records.hpp"

namespace corvane::inbox {

class ChatJournal;

// One earlier job of a workspace, as the timeline shows it.
struct JournalTimelineEntry {
    std::string created_at;
    std::string status;
    std::string runner;
    std::string model;      // empty when none was reported
    std::string directory;  // empty when none was reported
    std::string prompt;     // trimmed, cut to 1200 bytes
    std::string assistant;  // the newest answer, trimmed, cut to 1800 bytes

    friend bool operator==(const JournalTimelineEntry&, const JournalTimelineEntry&) = default;
};

inline constexpr std::string_view kPersistentContextMode = "persistent live session";
inline constexpr std::string_view kFreshContextMode = "fresh structured run";

// The present, non-blank sections trimmed and joined by a blank line.
std::optional<std::string> combine_context_sections(const std::vector<std::optional<std::string>>& sections);

// The pack text and its sources. With nothing to add, the prompt as it is
// and no source. `recent` falls back to the browser's context messages when
// empty.
ContextPackBuild build_contextual_runner_prompt_with_sources(
    const ParsedPrompt& parsed, std::string_view mode, const std::vector<PromptContextMessage>& recent,
    const std::vector<PromptContextMessage>& directives, const std::optional<PromptContextMessage>& thread_summary,
    const std::optional<PromptContextMessage>& workspace_summary, const std::optional<std::string>& repository);

// "pong" when the prompt is the service's health check and the output holds
// the word, in any letter case; otherwise nothing.
std::optional<std::string> safe_summary_for_prompt(std::string_view prompt, std::string_view output);

// The repository sections for a prompt (workspace changes, symbols, imports,
// calls, test hints), to be joined by `combine_context_sections`. Filled by
// the repository graph; an empty list leaves the pack without a digest.
Result<std::vector<std::optional<std::string>>> repository_context_sections(ChatJournal& journal,
                                                                            std::string_view workspace_id,
                                                                            std::string_view workspace_path,
                                                                            std::string_view prompt);

// What a job's runner is handed, gathered in order: recent messages (with
// the journal timeline appended), the summaries, the directives and the
// repository sections, built into a pack.
struct RunnerContextRequest {
    const ParsedPrompt* parsed = nullptr;
    std::string_view job_id;
    std::string_view workspace_id;
    std::string_view workspace_path;
    std::string_view mode;  // kPersistentContextMode or kFreshContextMode
    bool memory_recall = true;
    bool semantic = false;
};
Result<ContextPackBuild> gather_runner_context(ChatJournal& journal, const RunnerContextRequest& request);

}  // namespace corvane::inbox
