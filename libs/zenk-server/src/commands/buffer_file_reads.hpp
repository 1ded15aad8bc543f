// Where load-buffer's reads run: files on a few threads of their own, so
// that a file that stalls (a dead network mount) holds up only its request
// and a handful of threads at most, and streams on the server's runtime as
// they become ready, so that a FIFO nobody writes holds no thread at all.
// Either is given up when the request is (its client has gone).
//
// Thread-safety: called on the server's runtime.
#pragma once

#include <pthread.h>

#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/oneshot.hpp"

namespace zenk::server::buffer_commands {

// Why a load or save failed whose thread could not start or failed.
inline constexpr std::string_view kFileThreadFailed = "buffer file task failed";

// Runs file work on a thread of its own and waits for its result. The wait
// is cancelled with the request (the connection abandons it when its client
// goes away); the thread then ends whenever the file lets it, and its result
// is dropped. Nothing when the thread could not be started or its work
// failed.
template <typename Work>
boost::asio::awaitable<std::optional<std::invoke_result_t<Work&>>> on_file_thread(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto [sender, receiver] = async::oneshot<Result>();
    try {
        std::thread([work = std::move(work), sender = std::move(sender)]() mutable {
            ::pthread_setname_np(::pthread_self(), "zenk-buffer-io");
            try {
                (void)std::move(sender).send(work());
            } catch (const std::exception&) {
                // The sender goes unused: the request fails.
            }
        }).detach();
    } catch (const std::system_error&) {
        co_return std::nullopt;
    }
    co_return co_await receiver.recv();
}

// The most threads that read buffer files at once: a few loads of local
// files go on side by side while one waits on a stalled disk; loads past it
// wait, holding no thread, for one to end.
inline constexpr int kBufferFileThreads = 4;

// The whole content of the file `path` names, within the loads' budget
// (buffer_loads.hpp), or why not.
boost::asio::awaitable<std::expected<std::string, std::string>> load_buffer_file(std::filesystem::path path);

}  // namespace zenk::server::buffer_commands
