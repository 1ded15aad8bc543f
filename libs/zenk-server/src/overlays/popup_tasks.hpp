// The two tasks that serve a popup's job, tied to the popup they were
// started for: after each chunk of the job's output the reader redraws the
// client, and when the job exits the waiter takes the job off the popup and
// closes the popup (under -E, or -EE with status 0) or redraws it with its
// last screen. Both act only while the client's overlay still carries the
// popup's generation, so a replaced popup's tasks change nothing; they hold
// the server only weakly, and neither holds the job (the popup owns it).
//
// Thread-safety: the tasks run on the given executor (the server's runtime)
// and take the attach registry's lock for short steps.
#pragma once

#include <cstdint>

#include <boost/asio/any_io_executor.hpp>

#include "zenk/proto/error.hpp"
#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"

namespace zenk::server {

class ServerContext;

// Starts the reader, then the waiter; the reader's error when it cannot
// start (nothing is started then).
proto::Result<void> start_popup_tasks(const ServerContext& server, const boost::asio::any_io_executor& executor,
                                      std::uint32_t client, std::uint64_t generation, PopupSurfaceHandle surface,
                                      PopupJobHandle job);

}  // namespace zenk::server
