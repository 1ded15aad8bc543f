// HttpTransport: one HTTP exchange at a time per request, many requests at
// once, on libcurl.
//
// A worker thread of its own drives a curl multi handle, whose connection
// cache keeps connections open between the exchanges of one transport. The
// awaiting task is resumed on its own executor; cancelling it removes the
// exchange from the worker. Redirects are not followed here: the reply of a
// 3xx carries the resolved target, and the caller decides.
//
// Internal to the api module. Thread-safe; must outlive the exchanges
// awaiting on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/api/client.hpp"
#include "corvane/task.hpp"

namespace corvane::api {

struct HttpExchange {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    HttpHeaders headers;              // sent in this order, after the HTTP layer's own
    std::optional<std::string> body;  // sent with content-type application/json
    std::chrono::milliseconds timeout{0};
};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;
    std::optional<std::string> redirect_url;  // a 3xx's Location, made absolute
};

using HttpOutcome = std::expected<HttpReply, RequestFailed>;

class HttpTransport {
public:
    static std::expected<std::shared_ptr<HttpTransport>, RequestFailed> create();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    Task<HttpOutcome> send(HttpExchange exchange);

    struct Transfer;

private:
    explicit HttpTransport(void* multi);
    void submit(std::shared_ptr<Transfer> transfer);
    void cancel(std::shared_ptr<Transfer> transfer);
    void run();

    void* multi_;  // CURLM*, used only by the worker thread after construction
    std::mutex mutex_;
    std::vector<std::shared_ptr<Transfer>> incoming_;   // guarded by mutex_
    std::vector<std::shared_ptr<Transfer>> cancelled_;  // guarded by mutex_
    bool stopping_ = false;                             // guarded by mutex_
    std::thread worker_;
};

}  // namespace corvane::api
