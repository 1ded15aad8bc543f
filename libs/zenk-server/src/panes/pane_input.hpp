// Input written to a pane's program by requests and attached clients.
//
// A write is prepared under the state lock (`prepare_pane_input_write` in
// state/pane_input_targets.hpp: the pane is found and its terminal's master
// duplicated) and carried out after
// the lock is released (`write_bytes_to_target_io`), so a terminal that
// stops reading never holds the state. A small write such as a typed key
// may instead start under the state lock (`start_pane_input_write`): what
// the terminal takes at once goes through the terminal's own master, and
// only a rest is duplicated and finished after the lock
// (`finish_pane_input_write`). Every write to one pane goes through
// that pane's queue in `PaneInputQueues`: writes are carried out one after
// another, in the order they were queued, so the bytes of two requests (or
// of a request, an attached client's typing and the replies the pane's
// emulator owes its program) never interleave and never overtake each
// other. A write to a pane with nothing queued goes to its terminal at once
// for as much as the terminal takes without waiting (a typed key, most
// often all of it); only what is left goes to a blocking worker.
// A popup's program has a queue of its own there and is written to the
// same way.
//
// What a client types is written so that a program that stops reading
// never holds up the client's own keys: what its terminal does not take at
// once waits in the pane's queue without the client waiting for it, up to
// kMaxQueuedTypedBytes (the client waits only for what it types beyond
// that: a fast paste into a slow program is not lost). Once a write has
// waited for the terminal for the write bound (pty/unix_io.hpp) in vain,
// the program has stopped reading: that write's rest is dropped, and so is
// the typed input queued behind it, which is written only as far as the
// terminal then takes it at once. Pane and popup terminals are in non-blocking mode from their
// start, so the write at once does not ask the mode first: every descriptor
// handed to `PaneInputQueues` must be one of theirs (or non-blocking too).
//
// Thread-safety: `PaneInputQueues` is safe from any thread; the prepare
// function needs the state lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/oneshot.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/pty/pty_error.hpp"
#include "zenk/pty/pty_pair.hpp"
#include "panes/pane_input_write.hpp"

namespace zenk::server {

// Which queue a write joins: a pane's, or a popup job's.
struct InputQueueKey {
    enum class Owner : std::uint8_t { Pane, PopupJob };
    Owner owner = Owner::Pane;
    std::uint64_t id = 0;

    static InputQueueKey pane(proto::PaneId pane) { return {Owner::Pane, pane.value}; }
    static InputQueueKey popup_job(std::uint64_t job) { return {Owner::PopupJob, job}; }
    friend bool operator==(const InputQueueKey&, const InputQueueKey&) = default;
};

// One queue per pane (and per popup job), drained by blocking workers
// (started on first use).
class PaneInputQueues {
public:
    PaneInputQueues();
    ~PaneInputQueues();
    PaneInputQueues(const PaneInputQueues&) = delete;
    PaneInputQueues& operator=(const PaneInputQueues&) = delete;

    // Writes all of `bytes` through `master` once every write queued before
    // it for `pane` is done. A worker that failed to run the write gives
    // "pane write task failed: {}".
    boost::asio::awaitable<std::expected<void, pty::IoError>> write(proto::PaneId pane, pty::PtyMaster master,
                                                                    std::string bytes);
    // The same for any queue.
    boost::asio::awaitable<std::expected<void, pty::IoError>> write(InputQueueKey queue, pty::PtyMaster master,
                                                                    std::string bytes);

    // The same without waiting for the outcome (failures are dropped), for
    // the replies a pane's emulator owes its program. `fd` (a master of the
    // pane's terminal) is only borrowed: it is duplicated when something is
    // left for a worker. A pane whose program leaves more than
    // kMaxQueuedReplyBytes of replies unread gets no more until they are.
    void post(proto::PaneId pane, int fd, std::string bytes);
    static constexpr std::size_t kMaxQueuedReplyBytes = 65536;

    // With nothing queued for `pane`, writes what its terminal takes at
    // once through `fd`, borrowed (the caller keeps it open for the call).
    // What is left is queued before the call returns, through a duplicate
    // of its own; its outcome comes on the receiver (none when all went at
    // once). Fails with the immediate write's error.
    using Outcome = async::OneShotReceiver<std::expected<void, pty::IoError>>;
    std::expected<std::optional<Outcome>, pty::IoError> write_now(proto::PaneId pane, int fd, std::string bytes);

    // The same for what a client typed: the rest is queued (joining typed
    // input queued before it that has not started yet) and its outcome is
    // given only when the pane then holds more than kMaxQueuedTypedBytes of
    // typed input, for the caller to wait for. A rest dropped because the
    // program stopped reading fails "pane is not reading its input".
    std::expected<std::optional<Outcome>, pty::IoError> write_typed(proto::PaneId pane, int fd, std::string bytes);
    // As much as the pending input a client may hold (a mebibyte): sixteen
    // pieces of a long paste, the largest bursts a client sends.
    static constexpr std::size_t kMaxQueuedTypedBytes = 1048576;

    // Panes with a write queued or running (tests and diagnostics).
    std::size_t busy_panes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes the bytes (none: closes the duplicate, writes nothing, uses no
// worker). A failure reads "failed to write to pane {session}:{w}.{p}: {}".
boost::asio::awaitable<proto::Result<void>> write_bytes_to_target_io(PaneInputQueues& queues, PaneInputWrite write,
                                                                     std::string bytes);

// What a write started under the state lock left: the failure of its
// immediate write (as write_bytes_to_target_io words it), or the rest the
// terminal did not take at once, queued, when it is to be waited for.
struct PaneInputRest {
    proto::SessionName session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    PaneInputQueues::Outcome outcome;
};
struct PaneInputStarted {
    std::optional<proto::ZenkError> failure;
    std::optional<PaneInputRest> rest;
};

// Under the state lock (`master` was found under it,
// state/pane_input_targets.hpp): writes what a client typed to the pane's
// terminal as far as it takes it at once (nothing for no bytes); the rest
// is queued (PaneInputQueues::write_typed), to be waited for only when the
// pane holds more than its bound of typed input.
PaneInputStarted start_pane_input_write(PaneInputQueues& queues, const PaneInputMaster& master, std::string bytes);

// After the lock: the failure, or the outcome of the queued rest when it is
// to be waited for.
boost::asio::awaitable<proto::Result<void>> finish_pane_input_write(PaneInputStarted started);

}  // namespace zenk::server
