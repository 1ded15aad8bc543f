// The seam between the prompt context and the repository graph: the graph
// supplies the sections a prompt's pack shows under "Workspace changes".
#include "corvane/inbox/prompt_context.hpp"

namespace corvane::inbox {

Result<std::vector<std::optional<std::string>>> repository_context_sections(ChatJournal&, std::string_view,
                                                                            std::string_view, std::string_view) {
    return std::vector<std::optional<std::string>>{};
}

}  // namespace corvane::inbox
