#include "buffer_file_reads.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "buffer_loads.hpp"
#include "zenk/async/notify.hpp"

namespace zenk::server::buffer_commands {

namespace asio = boost::asio;

namespace {

// The threads reading buffer files: at most kBufferFileThreads at once.
class FileThreads {
public:
    // One thread's place, given back when the thread ends.
    class Slot {
    public:
        Slot() = default;
        explicit Slot(FileThreads* owner) : owner_(owner) {}
        Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (owner_ != nullptr) owner_->release();
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        FileThreads* owner_ = nullptr;
    };

    // Empty when the wait was cancelled.
    asio::awaitable<Slot> acquire() {
        for (;;) {
            const auto ticket = freed_.prepare();
            int busy = busy_.load();
            while (busy < kBufferFileThreads) {
                if (busy_.compare_exchange_weak(busy, busy + 1)) co_return Slot(this);
            }
            auto [ec] = co_await freed_.async_wait(ticket, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return Slot();
        }
    }

private:
    void release() {
        busy_.fetch_sub(1);
        freed_.notify_all();
    }

    std::atomic<int> busy_{0};
    async::Notify freed_;
};

// Never destroyed: a thread may still be reading when the server exits.
FileThreads& file_threads() {
    static FileThreads& threads = *new FileThreads;
    return threads;
}

using FileRead = std::expected<std::variant<std::string, BufferStream>, std::string>;

// Set when the load ends, so that a thread still reading for it stops.
struct AbandonOnExit {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    ~AbandonOnExit() { flag->store(true); }
};

asio::awaitable<FileRead> read_on_a_file_thread(std::filesystem::path path,
                                                std::shared_ptr<std::atomic<bool>> abandoned) {
    FileThreads::Slot slot = co_await file_threads().acquire();
    if (!slot) co_return std::unexpected(std::string(kFileThreadFailed));
    // The slot goes with the thread, and is given back when it ends.
    auto reading = [slot = std::move(slot), path = std::move(path), abandoned = std::move(abandoned)] {
        return read_buffer_file(path, buffer_load_budget(), abandoned.get());
    };
    std::optional<FileRead> read = co_await on_file_thread(std::move(reading));
    if (!read) co_return std::unexpected(std::string(kFileThreadFailed));
    co_return std::move(*read);
}

// A stream, read as it becomes ready: nothing is read before it first is,
// since a FIFO whose writer has not come yet reads as ended.
asio::awaitable<std::expected<std::string, std::string>> read_stream(BufferStream stream) {
    asio::posix::stream_descriptor descriptor(co_await asio::this_coro::executor, stream.fd.release());
    BufferLoad load(buffer_load_budget());
    for (;;) {
        auto [ec] = co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                                   asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::unexpected(ec.message());
        auto read = read_buffer_piece(descriptor.native_handle(), load);
        if (!read) co_return std::unexpected(std::move(read).error());
        if (*read == PieceRead::Ended) break;
    }
    co_return load.take();
}

}  // namespace

asio::awaitable<std::expected<std::string, std::string>> load_buffer_file(std::filesystem::path path) {
    AbandonOnExit abandon;
    FileRead read = co_await read_on_a_file_thread(std::move(path), abandon.flag);
    if (!read) co_return std::unexpected(std::move(read).error());
    if (auto* stream = std::get_if<BufferStream>(&*read)) co_return co_await read_stream(std::move(*stream));
    co_return std::move(std::get<std::string>(*read));
}

}  // namespace zenk::server::buffer_commands
