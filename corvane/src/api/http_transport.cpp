/*
 * Runs HTTP exchanges on one worker thread that drives a curl multi handle. send builds a Transfer
 * on the awaiting side, stores a completion callback in it and queues it; the worker adds it to
 * the multi handle, collects the result and posts the outcome back to the awaiting executor. Two
 * queues and a stop flag, all under one mutex, are how other threads reach the worker, and a
 * wakeup follows each change so that it is noticed at once. create has to load libcurl before
 * anything else here calls curl().
 */
#include "http_transport.hpp"

#include <functional>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "curl_library.hpp"

namespace corvane::api {

// Holds what curl points into while an exchange runs: header list, request body, reply buffer and
// error buffer. It is shared between the queues, the worker's map and the cancellation handler,
// and must leave the multi handle before its last owner lets go.
struct HttpTransport::Transfer {
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        // The easy handle goes first because it still refers to the header list. The list may be
        // null, which slist_free_all accepts.
        if (easy != nullptr) curl().easy_cleanup(easy);
        curl().slist_free_all(headers);
    }

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;      // the request body; curl reads it in place
    std::string received;  // the reply body
    bool too_large = false;  // the body passed kMaxResponseBytes
    char error[CURL_ERROR_SIZE] = {};
    // Set before submission; called once, on the worker thread.
    std::move_only_function<void(HttpOutcome)> complete;
};

namespace {

CURLM* as_multi(void* multi) { return static_cast<CURLM*>(multi); }

// Curl's write callback, run on the worker inside multi_perform. It appends a chunk to the reply
// or refuses it whole.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<HttpTransport::Transfer*>(user);
    std::size_t bytes = size * count;
    // The subtraction cannot wrap, since received never grows past the limit. With 10 bytes of
    // room left, a chunk of 10 is kept and one of 11 is refused.
    if (bytes > kMaxResponseBytes - transfer->received.size()) {
        // Fewer bytes taken than given: curl ends the transfer.
        transfer->too_large = true;
        return 0;
    }
    transfer->received.append(data, bytes);
    return bytes;
}

// The general text for the code becomes the description; curl's more specific text is added as a
// cause only when it is not empty and says something different.
RequestFailed curl_failure(CURLcode code, const char* detail) {
    RequestFailed failure{curl().easy_strerror(code), {}};
    if (detail != nullptr && *detail != '\0' && failure.description != detail) failure.causes.emplace_back(detail);
    return failure;
}

const char* method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

// A ready easy handle for the exchange, or the reason it cannot be made.
std::expected<std::shared_ptr<HttpTransport::Transfer>, RequestFailed> prepare(HttpExchange& exchange) {
    // From here on the Transfer owns the easy handle and the list, so an early return frees both.
    auto transfer = std::make_shared<HttpTransport::Transfer>();
    transfer->easy = curl().easy_init();
    if (transfer->easy == nullptr) return std::unexpected(RequestFailed{"failed to create an HTTP transfer", {}});
    CURL* easy = transfer->easy;

    for (const auto& [name, value] : exchange.headers) {
        std::string line = name + ": " + value;
        // An empty value needs curl's ";" form, or curl would drop the header.
        if (value.empty()) line = name + ";";
        curl_slist* grown = curl().slist_append(transfer->headers, line.c_str());
        // A failed append returns null and leaves the old list intact. Assigning only after this
        // check keeps that list reachable for the destructor.
        if (grown == nullptr) return std::unexpected(RequestFailed{"out of memory", {}});
        transfer->headers = grown;
    }
    if (exchange.body) {
        // "Expect:" with no value removes the header curl may add by itself, which would make it
        // wait for a 100 reply before sending the body.
        for (const char* line : {"content-type: application/json", "Expect:"}) {
            curl_slist* grown = curl().slist_append(transfer->headers, line);
            if (grown == nullptr) return std::unexpected(RequestFailed{"out of memory", {}});
            transfer->headers = grown;
        }
        // The optional stays engaged after its string is moved out, so the later test of
        // exchange.body still tells whether there is a body.
        transfer->body = std::move(*exchange.body);
    }

    // Curl reads a timeout of 0 as no limit, so 0 or less becomes 1 ms.
    long timeout_ms = std::max<long>(1, static_cast<long>(exchange.timeout.count()));
    // Curl copies the URL string but keeps bare pointers to the header list, the error buffer and
    // the Transfer, which is why those live in the heap object. The size limit set here refuses a
    // reply whose declared length is too large; receive covers replies that declare none.
    bool ok = curl().easy_setopt(easy, CURLOPT_URL, exchange.url.c_str()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes)) ==
                  CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_PRIVATE, transfer.get()) == CURLE_OK &&
              curl().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers) == CURLE_OK;
    if (ok && exchange.body) {
        // POSTFIELDS is not copied, so it must point at the Transfer's own string, after the move.
        // The explicit size lets the body contain zero bytes.
        auto size = static_cast<curl_off_t>(transfer->body.size());
        ok = curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size) == CURLE_OK &&
             curl().easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data()) == CURLE_OK;
        // POSTFIELDS already makes the request a POST; for another method, CUSTOMREQUEST replaces
        // just the method word and the body is still sent.
        if (ok && exchange.method != HttpMethod::Post) {
            ok = curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(exchange.method)) == CURLE_OK;
        }
    } else if (ok) {
        switch (exchange.method) {
            case HttpMethod::Get: ok = curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK; break;
            case HttpMethod::Post:
                // Without the zero size, curl would ask its read callback for a body.
                ok = curl().easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
                     curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L) == CURLE_OK;
                break;
            default:
                ok = curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(exchange.method)) == CURLE_OK;
        }
    }
    if (!ok) return std::unexpected(RequestFailed{"failed to configure the HTTP transfer", {}});
    return transfer;
}

// Turns curl's result into the outcome. An HTTP status such as 404 or 302 is a reply here, not a
// failure; only errors of the transfer itself take the error side.
HttpOutcome finish(HttpTransport::Transfer& transfer, CURLcode result) {
    // The limit can trip in two ways: curl stops on the declared size, or receive refuses a chunk
    // and curl reports a write error. The flag tells the latter from other write errors.
    if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && transfer.too_large)) {
        return std::unexpected(RequestFailed{std::string(kResponseTooLarge), {}});
    }
    if (result != CURLE_OK) return std::unexpected(curl_failure(result, transfer.error));
    long status = 0;
    curl().easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(status);
    reply.body = std::move(transfer.received);
    char* location = nullptr;
    if (curl().easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        // The string belongs to the easy handle, so it is copied before the Transfer goes away.
        reply.redirect_url = location;
    }
    return reply;
}

}  // namespace

std::expected<std::shared_ptr<HttpTransport>, RequestFailed> HttpTransport::create() {
    // Must come first: curl() throws if the load failed, whereas this gives the caller an error
    // value.
    if (auto loaded = load_curl(); !loaded) {
        return std::unexpected(RequestFailed{"failed to create the HTTP client", {loaded.error()}});
    }
    CURLM* multi = curl().multi_init();
    if (multi == nullptr) return std::unexpected(RequestFailed{"failed to create the HTTP client", {}});
    try {
        return std::shared_ptr<HttpTransport>(new HttpTransport(multi));
    } catch (const std::system_error& e) {
        // When the thread cannot start, the constructor has thrown and the destructor will not
        // run, so the multi handle is released here.
        curl().multi_cleanup(multi);
        return std::unexpected(RequestFailed{"failed to start the HTTP client", {e.what()}});
    }
}

HttpTransport::HttpTransport(void* multi) : multi_(multi) {
    worker_ = std::thread([this] { run(); });
}

HttpTransport::~HttpTransport() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Ends the worker's poll, so the join need not wait out the poll's timeout.
    curl().multi_wakeup(as_multi(multi_));
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else if (worker_.joinable()) {
        worker_.join();
    }
    curl().multi_cleanup(as_multi(multi_));
}

// Callable from any thread. A wakeup sent while the worker is not polling makes its next poll
// return at once, so a transfer queued between two steps is not left waiting.
void HttpTransport::submit(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    curl().multi_wakeup(as_multi(multi_));
}

// Only queues the wish to cancel; the worker decides whether the transfer is still running. The
// pointer in the queue keeps it alive until then.
void HttpTransport::cancel(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(std::move(transfer));
    }
    curl().multi_wakeup(as_multi(multi_));
}

void HttpTransport::run() {
    CURLM* multi = as_multi(multi_);
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
    auto complete = [&](const std::shared_ptr<Transfer>& transfer, HttpOutcome outcome) {
        // Moving the callback out means it is destroyed when this call ends, releasing the
        // executor work it tracks even if others still own the transfer.
        auto done = std::move(transfer->complete);
        done(std::move(outcome));
    };
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> incoming, cancelled;
        bool stop = false;
        {
            // The queues are swapped out under the lock, so curl calls and callbacks run without
            // it and submit or cancel is not held up.
            std::lock_guard lock(mutex_);
            stop = stopping_;
            incoming.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        // Unfinished transfers all get an outcome, or their awaiting tasks would hang. The
        // cancelled list needs no pass: whatever in it is unfinished is also in incoming or
        // active.
        if (stop) {
            for (auto& transfer : incoming) complete(transfer, std::unexpected(RequestFailed{"the HTTP client was closed", {}}));
            for (auto& [easy, transfer] : active) {
                curl().multi_remove_handle(multi, easy);
                complete(transfer, std::unexpected(RequestFailed{"the HTTP client was closed", {}}));
            }
            return;
        }
        // New transfers are added before cancellations are handled, so one submitted and cancelled
        // in the same round is found in active and removed.
        for (auto& transfer : incoming) {
            CURLMcode rc = curl().multi_add_handle(multi, transfer->easy);
            if (rc != CURLM_OK) {
                complete(transfer, std::unexpected(RequestFailed{curl().multi_strerror(rc), {}}));
                continue;
            }
            active.emplace(transfer->easy, transfer);
        }
        for (auto& transfer : cancelled) {
            // The queued pointer keeps the easy handle allocated, so its address cannot belong to
            // a newer transfer.
            auto found = active.find(transfer->easy);
            if (found == active.end()) continue;  // finished first
            curl().multi_remove_handle(multi, transfer->easy);
            active.erase(found);
            complete(transfer, std::unexpected(RequestFailed{"the request was cancelled", {}}));
        }

        int running = 0;
        curl().multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message is invalid once its handle is removed, so the handle and result are
            // copied first.
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            auto found = active.find(easy);
            curl().multi_remove_handle(multi, easy);
            if (found == active.end()) continue;
            auto transfer = std::move(found->second);
            active.erase(found);
            complete(transfer, finish(*transfer, result));
        }
        // Sleeps until a socket is ready, a wakeup arrives or 1000 ms pass; the next round then
        // looks at the queues again.
        curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

Task<HttpOutcome> HttpTransport::send(HttpExchange exchange) {
    namespace asio = boost::asio;
    // Runs before anything is queued, so a failure here returns without involving the worker.
    auto prepared = prepare(exchange);
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));
    auto transfer = std::move(*prepared);
    // Named rather than a temporary inside the co_await expression: GCC 12
    // destroys such temporaries twice.
    auto initiation = [this, transfer](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Asks the executor to count outstanding work, so its context does not run dry while the
        // exchange is on the worker thread.
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        if (slot.is_connected()) {
            // Set before submit, because once the transfer is queued the worker may complete it at
            // any moment; the same holds for the callback below.
            slot.assign([this, transfer](asio::cancellation_type) { cancel(transfer); });
        }
        transfer->complete = [handler = std::move(handler), home, slot](HttpOutcome outcome) mutable {
            // The worker only posts; the slot is cleared and the task resumed on the awaiting
            // executor. Clearing first drops the cancel handler and its reference to the transfer.
            asio::post(home, [handler = std::move(handler), slot, outcome = std::move(outcome)]() mutable {
                if (slot.is_connected()) slot.clear();
                std::move(handler)(std::move(outcome));
            });
        };
        submit(transfer);
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpOutcome)>(std::move(initiation),
                                                                                              asio::use_awaitable);
}

}  // namespace corvane::api
