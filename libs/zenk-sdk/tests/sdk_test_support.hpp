// Helpers shared by the client library's tests: running coroutines with a
// deadline, environment variables set for one test, private directories,
// and a scripted fake daemon on the other end of a socket pair.
//
// Coroutines start through the compiled helpers here (README, "Keeping the
// build fast"), never through co_spawn in a test file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "zenk/proto/codec_fwd.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/sdk/error.hpp"

namespace zenk::sdk::testing {

namespace asio = boost::asio;

using Coroutine = std::function<asio::awaitable<void>()>;

// Bounds every run and every wait of the fake daemon: only a failing test
// ever waits this long.
inline constexpr std::chrono::seconds kRunDeadline{20};

// The transport hint's line, as Transport error texts end.
inline const std::string kTransportHintLine = "\nhint: " + std::string(kTransportHint);

// Runs `make()` on a fresh io_context until the context runs out of work
// (so every transport actor it started has ended too); fails the test after
// kRunDeadline and rethrows what escaped the coroutine.
void run_sdk(const Coroutine& make);

// Starts `make()` as another task on `executor`; an escaping exception
// fails the test.
void spawn_task(const asio::any_io_executor& executor, Coroutine make);

// Sets (or, with nullopt, unsets) an environment variable until the end of
// the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A fresh directory (symbolic links resolved), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Binds a listening Unix socket at `path`; an invalid descriptor on failure.
pty::UniqueFd listen_on(const std::string& path);

// The daemon's end of a fake connection, used by one script thread.
class DaemonEnd {
public:
    explicit DaemonEnd(pty::UniqueFd fd) : fd_(std::move(fd)) {}

    // The next request; nothing at end of input, on a bad frame or after
    // kRunDeadline. The handshake a connection sends ahead of its first
    // request to ask for answer pieces is answered here, as a server that
    // offers them does, and not returned.
    std::optional<proto::Request> read_request();
    // True when the client ends its output (shuts its write half or closes)
    // with no further byte.
    bool read_eof();
    // True when no byte and no end of input arrive within `window`: the
    // bounded check that something does not happen.
    bool quiet_for(std::chrono::milliseconds window);

    void send(const proto::Response& response);
    // The frames of all `responses` in one write, so the client reads them
    // together.
    void send_all(const std::vector<proto::Response>& responses);
    void send_bytes(proto::ByteView bytes);
    void close() { fd_.reset(); }

    int requests_read() const { return requests_read_; }

private:
    // Waits for input; false after kRunDeadline or `limit`.
    bool wait_readable(std::chrono::milliseconds limit);

    pty::UniqueFd fd_;
    proto::codec::FrameDecoder<proto::Request> decoder_;
    int requests_read_ = 0;
};

using DaemonScript = std::function<void(DaemonEnd&)>;

// A connected socket pair whose daemon end runs `script` on a thread of its
// own; the destructor waits for the script.
class FakeDaemon {
public:
    explicit FakeDaemon(DaemonScript script);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    // The client's end, for TransportClient::spawn (once).
    pty::UniqueFd client_end() { return std::move(client_); }

private:
    pty::UniqueFd client_;
    std::thread thread_;
};

}  // namespace zenk::sdk::testing

// ASSERT_TRUE for coroutine bodies (gtest's uses `return`).
#define ZENK_SDK_CO_ASSERT(cond)                      \
    if (!(cond)) {                                    \
        ADD_FAILURE() << "assertion failed: " #cond;  \
        co_return;                                    \
    }
