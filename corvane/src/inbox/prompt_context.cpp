/*
 * Builds the prompt a runner receives: a context pack of directives, summaries, repository changes
 * and recent messages, followed by the user's request. The gathering step reads each source from
 * the journal in turn and gives up at the first error, then passes the results to the builder. The
 * builder writes the text and, alongside it, a list of the sources used. When no source has
 * anything, the request goes through unchanged. A separate check recognizes the fixed health-check
 * prompt and reduces its answer to one word.
 */
#include "corvane/inbox/prompt_context.hpp"

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/journal.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// These limits apply to the prompt text only. The source items recorded next to it keep the
// untruncated text.
constexpr std::size_t kMessageShown = 1200;
constexpr std::size_t kDirectiveShown = 800;
constexpr std::size_t kMessagesShown = 6;

constexpr std::string_view kHealthCheckPrompt =
    "Ping. Reply with exactly: pong. Do not inspect files, run commands, print logs, or include environment details.";

void add_section(std::string& text, std::string_view heading, std::string_view body) {
    text.append("\n").append(heading).append(":\n").append(body).append("\n");
}

}  // namespace

// Joins the sections with one blank line between them. Missing and blank ones are skipped without
// leaving a gap, and if nothing is left the result is empty rather than an empty string.
std::optional<std::string> combine_context_sections(const std::vector<std::optional<std::string>>& sections) {
    std::string joined;
    for (const auto& section : sections) {
        if (!section) continue;
        std::string_view trimmed = zenk::text::trim(*section);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += trimmed;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

ContextPackBuild build_contextual_runner_prompt_with_sources(
    const ParsedPrompt& parsed, std::string_view mode, const std::vector<PromptContextMessage>& recent,
    const std::vector<PromptContextMessage>& directives, const std::optional<PromptContextMessage>& thread_summary,
    const std::optional<PromptContextMessage>& workspace_summary, const std::optional<std::string>& repository) {
    // The two histories are alternatives and are never mixed: one journal message is enough to set
    // the browser's history aside. The label and kind follow the same choice, so each source is
    // named correctly.
    const bool from_journal = !recent.empty();
    const auto& messages = from_journal ? recent : parsed.context;
    const std::string_view label = from_journal ? "local SQLite continuity" : "browser chat history";
    const std::string_view kind = from_journal ? "local_sqlite_message" : "browser_context";
    std::optional<std::string_view> repo;
    // A repository text of whitespace alone counts as absent, so it neither adds a section nor
    // forces a pack to be built.
    if (repository && !zenk::text::trim(*repository).empty()) repo = zenk::text::trim(*repository);

    // Without any context the runner gets the bare request, with no pack header and no source
    // items.
    if (messages.empty() && directives.empty() && !thread_summary && !workspace_summary && !repo) {
        return ContextPackBuild{parsed.prompt, {}};
    }

    ContextPackBuild build;
    std::string& text = build.prompt;
    text.append("Corvane context pack\nMode: ").append(mode).append(
        "\nUse the recent context only as conversation history; do not repeat it unless needed.\n\nRecent context:\n");
    const std::string& thread = parsed.thread_id;
    // The journal lists directives newest first; the pack reads oldest first.
    for (auto it = directives.rbegin(); it != directives.rend(); ++it) {
        add_section(text, "Assistant [source: user directive]", truncate_context_text(it->text, kDirectiveShown));
        build.items.push_back({"user_directive", thread, "user directive", it->text});
    }
    if (thread_summary) {
        add_section(text, "Assistant [source: local SQLite thread summary]",
                    truncate_context_text(thread_summary->text, kMessageShown));
        build.items.push_back({"thread_summary", thread, "local SQLite thread summary", thread_summary->text});
    }
    if (workspace_summary) {
        add_section(text, "Assistant [source: local SQLite workspace summary]",
                    truncate_context_text(workspace_summary->text, kMessageShown));
        build.items.push_back(
            {"workspace_summary", "workspace", "local SQLite workspace summary", workspace_summary->text});
    }
    if (repo) {
        add_section(text, "Workspace changes [source: local git]", truncate_context_text(*repo, kMessageShown));
        build.items.push_back({"git", "workspace", "local git", std::string(*repo)});
    }
    // Keeps the newest messages, which stand at the end. With 8 messages first is 2, so indexes 2
    // to 7 are shown; with 6 or fewer it is 0. The comparison comes first because the unsigned
    // subtraction would wrap around for a short list.
    std::size_t first = messages.size() > kMessagesShown ? messages.size() - kMessagesShown : 0;
    for (std::size_t i = first; i < messages.size(); ++i) {
        const auto& message = messages[i];
        // Any role other than "assistant" is shown as the user's.
        std::string heading = message.role == "assistant" ? "Assistant" : "User";
        heading.append(" [source: ").append(label).append("]");
        add_section(text, heading, truncate_context_text(message.text, kMessageShown));
        build.items.push_back({std::string(kind), thread, std::string(label), message.text});
    }
    // The request comes last and is not truncated, unlike the context above it.
    text.append("\nCurrent user request:\n").append(parsed.prompt);
    return build;
}

// Applies only when the trimmed prompt equals the health check exactly. The result is a fixed word
// and not a part of the output, so extra text that the runner printed is not carried into the
// summary.
std::optional<std::string> safe_summary_for_prompt(std::string_view prompt, std::string_view output) {
    if (zenk::text::trim(prompt) != kHealthCheckPrompt) return std::nullopt;
    // Lower-casing ASCII bytes alone cannot make or break "pong", so bytes
    // that are not valid UTF-8 need no replacing first.
    std::string lower(output);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Matches anywhere in the output: "Pong!" is lowered to "pong!" and accepted. An answer
    // without the word gives no summary.
    if (lower.find("pong") == std::string::npos) return std::nullopt;
    return std::string("pong");
}

// The parsed prompt is reached through a pointer that must not be null.
Result<ContextPackBuild> gather_runner_context(ChatJournal& journal, const RunnerContextRequest& request) {
    const ParsedPrompt& parsed = *request.parsed;
    auto recent = journal.recent_context(parsed.thread_id, request.job_id, request.workspace_path, parsed.prompt,
                                         request.memory_recall, request.semantic);
    if (!recent) return std::unexpected(std::move(recent.error()));
    auto timeline = journal.journal_timeline_context(request.workspace_id, request.job_id, 12);
    if (!timeline) return std::unexpected(std::move(timeline.error()));
    // Appended last, so the builder treats it as the newest message and keeps it: after six recent
    // messages the list holds seven, and the oldest one is cut. On its own it also makes the list
    // non-empty, which selects the journal over the browser history.
    if (*timeline) recent->push_back(std::move(**timeline));
    auto thread_summary = journal.thread_summary_context(request.workspace_id, parsed.thread_id);
    if (!thread_summary) return std::unexpected(std::move(thread_summary.error()));
    auto workspace_summary = journal.workspace_summary_context(request.workspace_id);
    if (!workspace_summary) return std::unexpected(std::move(workspace_summary.error()));
    auto directives = journal.user_directive_context(request.workspace_id);
    if (!directives) return std::unexpected(std::move(directives.error()));
    auto sections = repository_context_sections(journal, request.workspace_id, request.workspace_path, parsed.prompt);
    if (!sections) return std::unexpected(std::move(sections.error()));
    // The repository sections are merged into one text here, and the builder's limit then applies
    // to them together.
    return build_contextual_runner_prompt_with_sources(parsed, request.mode, *recent, *directives, *thread_summary,
                                                       *workspace_summary, combine_context_sections(*sections));
}

}  // namespace corvane::inbox
