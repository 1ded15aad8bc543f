// Error: corvane's error value, a message with the chain of causes behind it.
//
// Operations that can fail return `Result<T>` (std::expected<T, Error>). A
// caller that adds meaning wraps the error with `context`, which keeps the
// earlier message as the first cause. The program entry prints `report()`
// on standard error:
//
//   Error: cannot open the journal
//
//   Caused by:
//       permission denied
//
// Messages are lower-case without a final full stop; names and values in
// them go in backquotes.
//
// A value type; safe to move between threads, not to share for writing.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvane {

class Error {
public:
    explicit Error(std::string message);

    // This error under a new outer message; the current chain becomes its causes.
    Error context(std::string outer) &&;

    const std::string& message() const { return chain_.front(); }
    // The underlying causes, outermost first, innermost last.
    std::span<const std::string> causes() const { return std::span(chain_).subspan(1); }

    // The message and every cause joined by ": ", for matching on words.
    std::string chain_text() const;

    // What the program prints before exiting with status 1: "Error: ", the
    // message, and under "Caused by:" one line per cause; ends with a newline.
    std::string report() const;

private:
    std::vector<std::string> chain_;  // never empty; [0] is the outermost message
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

}  // namespace corvane
