// ContextPackBuild: the prompt handed to an agent together with the ranked
// sources it was built from, as the journal records it.
//
// Plain values; safe to move between threads.
#pragma once

#include <string>
#include <vector>

namespace corvane::inbox {

// One source put in front of a prompt.
struct ContextPackItem {
    std::string source_kind;
    std::string source_id;
    std::string label;
    std::string text;
};

struct ContextPackBuild {
    std::string prompt;                  // the full text handed to the agent
    std::vector<ContextPackItem> items;  // in rank order
};

}  // namespace corvane::inbox
