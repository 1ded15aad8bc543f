/*
 * Keeps a failure as a chain of messages, outermost first, and prints it on one line with
 * chain_text() or as a block with report(). The constructor puts in the first message and
 * context() adds in front, so report() has a front message to take.
 */
#include "corvane/error.hpp"

#include <cstdio>

namespace corvane {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

// Callable on an rvalue, so the chain is moved on into the result and not copied.
Error Error::context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
}

std::string Error::chain_text() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

namespace {

// Appends `text` with every line after the first indented by `indent`, so a
// cause that spans lines stays in its column.
void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

}  // namespace

std::string Error::report() const {
    std::string out = "Error: " + chain_.front();
    auto rest = causes();
    if (!rest.empty()) {
        out += "\n\nCaused by:";
        for (std::size_t i = 0; i < rest.size(); ++i) {
            out += '\n';
            if (rest.size() == 1) {
                out += "    ";
                append_indented(out, rest[i], "    ");
            } else {
                char number[32];
                // A five-wide index plus colon and space fills seven columns, which the
                // seven-space indent of further lines matches.
                std::snprintf(number, sizeof number, "%5zu: ", i);
                out += number;
                append_indented(out, rest[i], "       ");
            }
        }
    }
    out += '\n';
    return out;
}

}  // namespace corvane
