#include "panes/pane_output_reader.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/task_set.hpp"
#include "diagnostics/diagnostics.hpp"
#include "panes/executor_fwd.hpp"
#include "panes/pane_output_settler.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// One chunk: a read buffer of this size becomes a chunk as it is.
constexpr std::size_t kPaneReadSize = 4096;
// Read buffers one read fills in turn. The pseudo-terminal hands out its
// line discipline's buffer (4 KiB) and, when its writer keeps it filled
// while the read copies, more: one read of several buffers takes a flood in
// fewer system calls, each of which also waits for the terminal's worker
// when it finds the buffer empty.
constexpr std::size_t kPaneReadBuffers = 16;
// Read before the reader lets the runtime serve other work (other panes,
// the clients drawing this one) and then reads on.
constexpr std::size_t kPaneBytesPerTurn = 65536;
// A read this short is stored in a buffer of its own size: the output ring
// retains up to 1024 chunks, which should not hold read buffers with more
// than an eighth of them empty (a full read is kept as it is, uncopied).
constexpr std::size_t kPaneShortRead = kPaneReadSize - kPaneReadSize / 8;

// The read buffers of one reader. A full read becomes its chunk as it is,
// and the channel keeps it until 1024 later chunks have pushed it out; the
// buffers lent that way come back to be read into again once nobody holds
// them, so a busy pane does not allocate and free a buffer per read.
class ReadBuffers {
public:
    // A buffer of kPaneReadSize bytes to read into.
    std::shared_ptr<std::vector<std::uint8_t>> take() {
        std::shared_ptr<std::vector<std::uint8_t>> buffer;
        if (!spares_.empty()) {
            buffer = std::move(spares_.back());
            spares_.pop_back();
        } else if (!lent_.empty() && lent_.front().use_count() == 1) {
            // The last other holder let go: what it did with the bytes
            // comes before what is read into them now.
            std::atomic_thread_fence(std::memory_order_acquire);
            buffer = std::move(lent_.front());
            lent_.pop_front();
        } else {
            buffer = std::make_shared<std::vector<std::uint8_t>>();
        }
        buffer->resize(kPaneReadSize);
        return buffer;
    }
    // A buffer not published (nothing was read into it, or a copy was).
    void put_back(std::shared_ptr<std::vector<std::uint8_t>> buffer) {
        if (spares_.size() < kPaneReadBuffers) spares_.push_back(std::move(buffer));
    }
    // Keeps no buffer for reuse: once the pane's output has gone quiet and
    // the channel packed its chunks, the buffers would only hold memory.
    void let_go() {
        spares_.clear();
        lent_.clear();
    }
    // A buffer published as a chunk: it comes back once the chunk is dropped.
    // Past the channel's own count a held chunk is let go for good.
    core::events::OutputBytes lend(std::shared_ptr<std::vector<std::uint8_t>> buffer) {
        if (lent_.size() >= kLentLimit) lent_.pop_front();
        lent_.push_back(buffer);
        return buffer;
    }

private:
    static constexpr std::size_t kLentLimit = core::events::OutputRing::kPaneCapacity + 64;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> spares_;
    std::deque<std::shared_ptr<std::vector<std::uint8_t>>> lent_;
};

void warn_stopped(const PaneOutputReaderArgs& args, std::string_view error) {
    diag_warn("pane output reader stopped: " + std::string(error) + " session=" + args.session_name.str() +
              " pane_id=" + std::to_string(args.pane_id.value));
}

asio::awaitable<void> run_reader(PaneOutputReaderArgs args) {
    int fd = args.reader.release();
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        int error = errno;
        ::close(fd);
        warn_stopped(args, std::strerror(error));
        co_return;
    }
    asio::posix::stream_descriptor descriptor(co_await asio::this_coro::executor, fd);

    // Each read goes into buffers of its own, each of which becomes a chunk
    // as it is: the transcript reads it and the output channel keeps it
    // without a copy. A wake-up reads until the pseudo-terminal would block
    // or gives a short read, yielding to the runtime between turns of
    // kPaneBytesPerTurn. The wait is a read the runtime makes: it tries the
    // terminal at once and otherwise waits for its next bytes on the
    // registration the descriptor already has (a bare wait for readiness
    // would change that registration, a system call of its own, every time).
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    ReadBuffers buffers;
    PaneOutputSettler settler(executor, args.sender, [&buffers] { buffers.let_go(); });
    // The chunks published since the chunk callback was last told, told as
    // one before the reader lets anything else run: what the callback
    // decides about the state then covers all of them, and a flood costs it
    // one call per wake-up rather than one per read.
    PaneOutputTally untold;
    auto tell = [&] {
        if (auto notice = untold.take(args.session_name, args.pane_id, args.generation); notice && args.on_chunk) {
            args.on_chunk(*notice);
        }
    };
    // One read of `count` bytes into `buffer`, published; whether it was short.
    auto publish_read = [&](std::shared_ptr<std::vector<std::uint8_t>> buffer, std::size_t count,
                            PaneOutputWake wake = PaneOutputWake::Later) {
        std::vector<std::uint8_t>& bytes = *buffer;
        core::events::OutputBytes chunk;
        const bool short_read = count < kPaneShortRead;
        if (short_read) {
            chunk = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + count);
            buffers.put_back(std::move(buffer));
        } else {
            bytes.resize(count);
            chunk = buffers.lend(std::move(buffer));
        }
        PublishedChunk published =
            publish_pane_chunk(args.transcript, args.sender, args.generation, std::move(chunk), wake);
        settler.published(count);
        untold.add(published);
        if (!published.replies.empty() && args.on_replies) {
            args.on_replies(args.pane_id, descriptor.native_handle(), std::move(published.replies));
        }
        return short_read;
    };
    bool readable = false;
    for (;;) {
        std::size_t turn = 0;
        tell();
        if (!readable) {
            std::shared_ptr<std::vector<std::uint8_t>> buffer = buffers.take();
            boost::system::error_code read_error;
            settler.waiting();
            const std::size_t n = co_await descriptor.async_read_some(
                asio::buffer(*buffer), asio::redirect_error(asio::use_awaitable, read_error));
            if (read_error) {
                buffers.put_back(std::move(buffer));
                const bool io_error =
                    read_error.value() == EIO && read_error.category() == asio::error::get_system_category();
                if (read_error == asio::error::eof || io_error) break;
                warn_stopped(args, read_error.message());
                co_return;
            }
            turn += n;
            // A short read took what the program wrote (an echoed key, a
            // prompt): wait again rather than spend a read on finding the
            // terminal empty. The clients that show the pane draw it first,
            // before the chunk callback and the next read.
            const auto wake = n < kPaneShortRead ? PaneOutputWake::Here : PaneOutputWake::Later;
            if (publish_read(std::move(buffer), n, wake)) continue;
        } else {
            co_await asio::post(executor, asio::use_awaitable);
        }
        readable = false;
        bool end_of_output = false;
        while (turn < kPaneBytesPerTurn) {
            // Several buffers per read; each one filled becomes a chunk of
            // its own, as a read of one buffer would.
            std::array<std::shared_ptr<std::vector<std::uint8_t>>, kPaneReadBuffers> taken;
            std::array<iovec, kPaneReadBuffers> pieces{};
            for (std::size_t k = 0; k < kPaneReadBuffers; ++k) {
                taken[k] = buffers.take();
                pieces[k] = {taken[k]->data(), taken[k]->size()};
            }
            ssize_t n = ::readv(descriptor.native_handle(), pieces.data(), static_cast<int>(pieces.size()));
            if (n > 0) {
                std::size_t left = static_cast<std::size_t>(n);
                turn += left;
                // Short: the read took what the program had written.
                const bool short_read = left < kPaneShortRead;
                for (std::shared_ptr<std::vector<std::uint8_t>>& buffer : taken) {
                    if (left == 0) {
                        buffers.put_back(std::move(buffer));
                        continue;
                    }
                    const std::size_t count = std::min(left, kPaneReadSize);
                    publish_read(std::move(buffer), count);
                    left -= count;
                }
                if (turn >= kPaneBytesPerTurn) readable = true;
                if (short_read) break;
                continue;
            }
            const int error = errno;
            for (std::shared_ptr<std::vector<std::uint8_t>>& buffer : taken) buffers.put_back(std::move(buffer));
            errno = error;
            if (n == 0 || errno == EIO) {
                end_of_output = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            warn_stopped(args, std::strerror(errno));
            tell();
            co_return;
        }
        if (end_of_output) break;
    }

    tell();
    args.sender.send_for_generation(args.generation, {});
    settler.ended();
    if (args.on_exit) {
        args.on_exit(PaneExitNotice{args.generation, args.session_name, args.pane_id.value});
    }
}

}  // namespace

void PaneOutputTally::add(const PublishedChunk& chunk) {
    if (!chunk.published) return;
    any_ = true;
    bells_ = chunk.bells > UINT64_MAX - bells_ ? UINT64_MAX : bells_ + chunk.bells;
}

std::optional<PaneOutputNotice> PaneOutputTally::take(const proto::SessionName& session_name, proto::PaneId pane_id,
                                                      std::optional<std::uint64_t> generation) {
    if (!std::exchange(any_, false)) return std::nullopt;
    return PaneOutputNotice{generation, session_name, std::exchange(bells_, 0), pane_id.value};
}

PublishedChunk publish_pane_chunk(const PaneTranscriptHandle& transcript, const PaneOutputSender& sender,
                                  std::optional<std::uint64_t> generation, core::events::OutputBytes bytes,
                                  PaneOutputWake wake) {
    // A replaced program's output costs no emulator work; the channel checks
    // again under its own lock.
    PublishedChunk result;
    if (generation && *generation != sender.generation()) return result;
    result.bells = transcript->with([&](PaneTranscript& pane) {
        if (!bytes->empty()) pane.count_output_chunk();
        pane.terminal.feed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        result.replies = pane.terminal.take_replies();
        return pane.terminal.screen().take_bell_count();
    });
    result.published = sender.send_shared_for_generation(generation, std::move(bytes), wake).has_value();
    return result;
}

std::string publish_pane_bytes(const proto::SessionName& session_name, proto::PaneId pane_id,
                               const PaneTranscriptHandle& transcript, const PaneOutputSender& sender,
                               std::optional<std::uint64_t> generation, const PaneOutputCallback& on_chunk,
                               std::vector<std::uint8_t> bytes) {
    PublishedChunk published = publish_pane_chunk(
        transcript, sender, generation, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    PaneOutputTally tally;
    tally.add(published);
    if (auto notice = tally.take(session_name, pane_id, generation); notice && on_chunk) on_chunk(*notice);
    return std::move(published.replies);
}

void spawn_pane_output_reader(const asio::any_io_executor& executor, PaneOutputReaderArgs args) {
    std::string label = "pane output reader " + args.session_name.str() + " " + std::to_string(args.pane_id.value);
    async::spawn_logged(executor, run_reader(std::move(args)), std::move(label));
}

}  // namespace zenk::server
