// What a pane's output leaves behind once it stops: the chunks its output
// channel keeps for readers that come late are packed, the pane reader lets
// go of the read buffers it kept for reuse, and the heap that frees goes
// back to the system.
//
// The pane reader tells the settler of every chunk it publishes and of every
// time it is about to wait for more output. Once enough has been published
// since the last settling, the settler arms one timer; when it fires and the
// output has been quiet (or slow) since, it settles; while output floods in,
// it looks again a moment later. So a flood costs no work per byte, an idle
// pane costs no wake-up, and a pane that only echoes keys seldom arms it.
//
// Thread-safety: used by one pane reader, on the runtime's thread, where the
// timer runs too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "panes/executor_fwd.hpp"
#include "panes/pane_output.hpp"

namespace zenk::server {

class PaneOutputSettler {
public:
    // `let_go` runs after each packing, before the heap is trimmed: the
    // reader drops the buffers it kept.
    PaneOutputSettler(const boost::asio::any_io_executor& executor, PaneOutputSender sender,
                      std::function<void()> let_go);
    ~PaneOutputSettler();
    PaneOutputSettler(const PaneOutputSettler&) = delete;
    PaneOutputSettler& operator=(const PaneOutputSettler&) = delete;

    // One chunk of `bytes` bytes was published.
    void published(std::size_t bytes);
    // The reader is about to wait for more output.
    void waiting();
    // The output ended: settles at once when there is anything to.
    void ended();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zenk::server
