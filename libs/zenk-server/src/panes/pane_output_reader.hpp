// The reader of one pane program's output: a detached task on the server's
// runtime that reads the pane's pseudo-terminal, feeds each chunk to the
// pane's transcript and publishes it on the pane's output channel; the
// chunks read in one go (until the terminal is empty or the reader lets
// other work run) are told to the chunk callback as one notice, after the
// last of them. At end of file (or EIO) it publishes the end mark and
// tells the exit callback. What the emulator answers the program (device
// attributes, cursor position and the like) goes back to the program through
// the reply callback, in the order the queries came. It never takes the
// server state's lock; it holds the transcript lock and the ring lock one
// after the other, never together, and no lock while a callback runs.
//
// A reader belongs to one program of its pane (its generation): chunks read
// after the pane's program was replaced are dropped without touching the
// emulator.
//
// Thread-safety: the callbacks run on the runtime's thread and must not
// block (they queue work and return).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/ids.hpp"
#include "zenk/pty/pty_pair.hpp"
#include "panes/pane_output.hpp"
#include "panes/pane_transcript.hpp"
#include "panes/executor_fwd.hpp"

namespace zenk::server {

// Output of the pane was published: one or more chunks, with the bells
// they rang between them.
struct PaneOutputNotice {
    std::optional<std::uint64_t> generation;
    proto::SessionName session_name;
    std::uint64_t bell_count = 0;
    std::uint32_t pane_id = 0;
};

struct PaneExitNotice {
    std::optional<std::uint64_t> generation;
    proto::SessionName session_name;
    std::uint32_t pane_id = 0;
};

using PaneOutputCallback = std::function<void(const PaneOutputNotice&)>;
using PaneExitCallback = std::function<void(const PaneExitNotice&)>;
// Given the replies the pane's emulator owes its program for one chunk (the
// answers to device-attribute, status, cursor-position, mode, setting,
// version and window-size queries) and a master of the pane's terminal,
// borrowed for the call; writes them to the program in turn with its other
// input, without waiting.
using PaneReplyCallback = std::function<void(proto::PaneId pane, int master_fd, std::string bytes)>;

struct PaneOutputReaderArgs {
    proto::SessionName session_name;
    proto::PaneId pane_id;
    std::optional<std::uint64_t> generation;
    PaneTranscriptHandle transcript;
    PaneOutputSender sender;
    pty::PtyMaster reader;  // a clone of the pane's master, owned by the reader
    PaneOutputCallback on_chunk;
    PaneExitCallback on_exit;
    PaneReplyCallback on_replies;
};

// Starts the reader on `executor` and returns at once.
void spawn_pane_output_reader(const boost::asio::any_io_executor& executor, PaneOutputReaderArgs args);

// What publishing one chunk came to.
struct PublishedChunk {
    bool published = false;   // fed and sent (not a replaced program's chunk)
    std::uint64_t bells = 0;  // the bells it rang
    std::string replies;      // what the emulator owes the program for it
};

// The chunks published since the chunk callback was last told.
class PaneOutputTally {
public:
    void add(const PublishedChunk& chunk);
    // The notice for them, none when none was published; starts afresh.
    std::optional<PaneOutputNotice> take(const proto::SessionName& session_name, proto::PaneId pane_id,
                                         std::optional<std::uint64_t> generation);

private:
    bool any_ = false;
    std::uint64_t bells_ = 0;
};

// One chunk (never null): generation check, transcript feed, publication.
PublishedChunk publish_pane_chunk(const PaneTranscriptHandle& transcript, const PaneOutputSender& sender,
                                  std::optional<std::uint64_t> generation, core::events::OutputBytes bytes,
                                  PaneOutputWake wake = PaneOutputWake::Later);
// One chunk told to the chunk callback on its own; the replies the emulator
// owes the program for it.
std::string publish_pane_bytes(const proto::SessionName& session_name, proto::PaneId pane_id,
                               const PaneTranscriptHandle& transcript, const PaneOutputSender& sender,
                               std::optional<std::uint64_t> generation, const PaneOutputCallback& on_chunk,
                               std::vector<std::uint8_t> bytes);

}  // namespace zenk::server
