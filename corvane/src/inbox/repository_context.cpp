// The repository sections of a prompt's pack, from the newest snapshot of the
// workspace's graph. A section that fails or finds nothing is left out: the
// pack is still worth sending without it.
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/prompt_context.hpp"
#include "corvane/inbox/repo_graph.hpp"

namespace corvane::inbox {

namespace {

std::optional<std::string> section_or_nothing(Result<std::optional<std::string>> section) {
    return section ? std::move(*section) : std::nullopt;
}

}  // namespace

Result<std::vector<std::optional<std::string>>> repository_context_sections(ChatJournal& journal,
                                                                            std::string_view workspace_id,
                                                                            std::string_view workspace_path,
                                                                            std::string_view prompt) {
    std::vector<std::optional<std::string>> sections;
    sections.push_back(workspace_git_context(workspace_path));
    sections.push_back(section_or_nothing(journal.repo_symbol_context(workspace_id, prompt)));
    sections.push_back(section_or_nothing(journal.repo_import_context(workspace_id, prompt)));
    sections.push_back(section_or_nothing(journal.repo_call_context(workspace_id, prompt)));
    sections.push_back(section_or_nothing(journal.repo_test_hint_context(workspace_id, prompt)));
    return sections;
}

}  // namespace corvane::inbox
