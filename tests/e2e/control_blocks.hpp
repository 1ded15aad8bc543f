// The guard blocks of a control client's output: each command's answer
// between "%begin" and "%end" or "%error", with its closing word and lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zenk::e2e {

struct ControlBlock {
    std::string closing;  // "end" or "error"
    std::vector<std::string> lines;

    friend bool operator==(const ControlBlock&, const ControlBlock&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ControlBlock& block) {
    os << block.closing << " {";
    for (const auto& line : block.lines) os << " '" << line << "'";
    return os << " }";
}

// Every block of `out` in order; lines outside blocks (notifications) are
// passed over, and so is pane output, which may come between a command's
// guard lines whenever the pane's program writes.
inline std::vector<ControlBlock> control_blocks(const std::string& out) {
    std::vector<ControlBlock> blocks;
    bool open = false;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.starts_with("%begin ")) {
            open = true;
            blocks.emplace_back();
        } else if (open && (line.starts_with("%end ") || line.starts_with("%error "))) {
            open = false;
            blocks.back().closing = line.substr(1, line.find(' ') - 1);
        } else if (open && !line.starts_with("%output ")) {
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

}  // namespace zenk::e2e
