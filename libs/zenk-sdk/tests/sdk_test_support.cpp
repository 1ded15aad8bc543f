/*
 * Runs test coroutines under a deadline and plays the daemon's side of a connection. A FakeDaemon
 * makes a socket pair, keeps one end for the client and hands the other to a thread, where the
 * script drives a DaemonEnd with blocking polls, reads and writes. Bytes received beyond one
 * request wait in the decoder for the next call. Problems here are mostly reported as test
 * failures or as empty results, so that a broken exchange ends the test instead of hanging it.
 */
#include "sdk_test_support.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::sdk::testing {

namespace {

// Completion handler of spawn_task; a null pointer means that the task ended normally. Rethrowing
// is how the message is reached, and the catch-all keeps exceptions of other types from escaping
// into the io_context's run.
void fail_on_exception(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "task failed: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "task failed";
    }
}

}  // namespace

void run_sdk(const Coroutine& make) {
    struct Outcome {
        std::exception_ptr failure;
        bool finished = false;
    };
    // The completion handler holds its own reference, so the outcome lives as long as either side
    // needs it.
    auto outcome = std::make_shared<Outcome>();
    asio::io_context context;
    asio::co_spawn(context, make(), [outcome](std::exception_ptr e) {
        outcome->failure = e;
        outcome->finished = true;
    });
    context.run_until(std::chrono::steady_clock::now() + kRunDeadline);
    // The context counts as stopped once it has run out of work. If it has not, the deadline ended
    // the run and some task is still pending, perhaps not the test's own coroutine; `finished`
    // below tells the two apart.
    if (!context.stopped()) {
        ADD_FAILURE() << "still running after " << kRunDeadline.count() << " s";
        context.stop();
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    EXPECT_TRUE(outcome->finished) << "the test's coroutine never finished";
}

void spawn_task(const asio::any_io_executor& executor, Coroutine make) {
    asio::co_spawn(executor, std::move(make), fail_on_exception);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before the change, because setenv and unsetenv may invalidate the pointer from
    // getenv. An unset variable leaves saved_ empty, which differs from one set to an empty
    // string.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zenk-sdk-test-XXXXXX";
    // mkdtemp writes the final name over the X characters in place. On failure path_ stays empty
    // and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

pty::UniqueFd listen_on(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, since the zeroed address must keep one byte for the
    // terminator: with a sun_path of 108 bytes, 107 is the longest path.
    if (path.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, path.data(), path.size());
    pty::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return {};
    }
    return fd;
}

bool DaemonEnd::wait_readable(std::chrono::milliseconds limit) {
    pollfd pfd{fd_.get(), POLLIN, 0};
    auto window = std::min<std::chrono::milliseconds>(limit, kRunDeadline);
    // A hang-up makes poll return as well, so true means that recv will not block, not that there
    // is data.
    return ::poll(&pfd, 1, static_cast<int>(window.count())) > 0;
}

std::optional<proto::Request> DaemonEnd::read_request() {
    for (;;) {
        // Buffered frames come first: one recv can bring several requests, and waiting on the
        // socket for one that is already here would run into the deadline.
        auto next = decoder_.next_frame();
        if (!next) return std::nullopt;
        // Answered handshakes do not count in requests_read_.
        if (*next && proto::codec::asks_for_answer_pieces(**next)) {
            send(proto::Response::from(proto::HandshakeResponse::current()));
            continue;
        }
        if (*next) {
            ++requests_read_;
            return std::move(**next);
        }
        if (!wait_readable(kRunDeadline)) return std::nullopt;
        std::uint8_t chunk[16384];
        ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        decoder_.push_bytes(proto::ByteView(chunk, static_cast<std::size_t>(n)));
    }
}

bool DaemonEnd::read_eof() {
    // Bytes left in the decoder came after the last request returned, so the input did not end
    // cleanly there.
    if (decoder_.buffered() != 0 || !wait_readable(kRunDeadline)) return false;
    std::uint8_t byte = 0;
    return ::recv(fd_.get(), &byte, 1, 0) == 0;
}

bool DaemonEnd::quiet_for(std::chrono::milliseconds window) { return !wait_readable(window); }

void DaemonEnd::send(const proto::Response& response) { send_all({response}); }

void DaemonEnd::send_all(const std::vector<proto::Response>& responses) {
    proto::Bytes bytes;
    for (const auto& response : responses) {
        auto frame = proto::codec::encode_frame(response);
        // ASSERT_TRUE returns from this function, so if one response cannot be encoded, none of
        // them is sent.
        ASSERT_TRUE(frame) << frame.error().message();
        bytes.insert(bytes.end(), frame->begin(), frame->end());
    }
    send_bytes(bytes);
}

void DaemonEnd::send_bytes(proto::ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed client into an error instead of a SIGPIPE that
        // would end the test process. A short write is continued from `done`.
        ssize_t n = ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            ADD_FAILURE() << "fake daemon could not write: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

FakeDaemon::FakeDaemon(DaemonScript script) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return;
    }
    client_.reset(fds[0]);
    // The thread owns the daemon's end, so the descriptor closes when the script returns and the
    // client then sees the end of input.
    thread_ = std::thread([end = pty::UniqueFd(fds[1]), script = std::move(script)]() mutable {
        DaemonEnd daemon(std::move(end));
        script(daemon);
    });
}

FakeDaemon::~FakeDaemon() {
    // There is no thread when socketpair failed. A running one must be joined, as destroying a
    // joinable std::thread terminates the process.
    if (thread_.joinable()) thread_.join();
}

}  // namespace zenk::sdk::testing
