// TurnStream: what a persistent turn needs of the daemon's realtime stream
// connection: send one recorded stream chunk, and look for a control
// message from the browser. The daemon implements it over its WebSocket and
// journal; tests record the chunks and script the controls.
//
// Used by one turn at a time from the daemon's task; implementations need
// no synchronization of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/runner/control_prompts.hpp"

namespace corvane::inbox {

class TurnStream {
public:
    virtual ~TurnStream() = default;

    // Cleans the text, skips it when blank (success), else records it in the
    // journal and sends it as one chunk of `kind` under `seq`.
    virtual Result<void> send_chunk(std::string_view kind, std::string_view text, std::int64_t seq) = 0;
    // Waits at most a millisecond for one control message for this job.
    virtual Result<std::optional<RunnerControlPrompt>> poll_control() = 0;
};

// Sends `text` in pieces of at most 12000 bytes cut at character boundaries
// under consecutive numbers from `seq` (with kind "screen" every piece after
// the first goes as "append"); returns the next unused number.
Result<std::int64_t> send_text_chunks(TurnStream& stream, std::int64_t seq, std::string_view kind,
                                      std::string_view text);

}  // namespace corvane::inbox
