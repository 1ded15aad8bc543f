// FakeService: a scripted stand-in for the Corvane Chat service in tests.
//
// An HTTP/1.1 server on 127.0.0.1 (a free port), served by a thread of its
// own, in the test process. It records every request (method, target,
// headers in arrival order with lower-case names, body) and answers each
// with what the test scripted for its method and path: a status and body,
// optionally after a delay, a redirect, raw bytes, or a connection dropped
// without an answer. Requests nobody scripted get 404 {"error":"not_found"}.
//
//   FakeService service;
//   service.reply("POST", "/api/v1/auth/login", FakeReply::json(200, {{"access_token", "t"}}));
//   ... run the client against service.api_base() ...
//   auto seen = service.requests();
//
// Replies for one route are used in order; the last one keeps answering.
// Connections are kept alive as the client asks, so a client's connection
// reuse is exercised too.
//
// Thread-safe: tests script and read from their own thread while the
// server answers on its own. The destructor stops the server and cuts every
// open connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_test {

struct RecordedRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as sent
    std::string path;    // without the query
    std::string query;   // after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
    std::string body;

    // The first header of that name (any case); nothing when absent.
    std::optional<std::string> header(std::string_view name) const;
    // The names of the headers, in order.
    std::vector<std::string> header_names() const;
    // The body parsed as JSON (throws when it is not).
    nlohmann::json json() const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // waited before answering
    // Held until this many requests of the same method and path wait for
    // their answer at once, then all answered together (0: not held). A
    // client that sends them one after another never gets the first answer.
    std::size_t gather = 0;
    bool drop = false;                   // close the connection without answering
    std::optional<std::string> raw;      // written as is in place of an HTTP answer, then closed

    static FakeReply json(int status, const nlohmann::json& body);
    static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
    static FakeReply redirect(int status, std::string location);
    static FakeReply dropped();
    static FakeReply raw_bytes(std::string bytes);
    FakeReply after(std::chrono::milliseconds wait) &&;
    FakeReply gathered(std::size_t requests) &&;
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

// One WebSocket connection the fake service accepted. The test drives it
// from its own thread: what it sends is queued to the server thread, what
// the client sent is recorded.
class FakeWebSocket {
public:
    struct Shared;
    explicit FakeWebSocket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // The upgrade request.
    const RecordedRequest& request() const;

    void send_text(std::string text);
    void send_binary(std::string bytes);
    void send_ping(std::string payload);
    // A close frame; the connection ends once the client answers.
    void close();
    // Cuts the TCP connection without a close frame.
    void drop();

    // Text and binary messages from the client, in order.
    std::vector<std::string> received() const;
    // Waits until `done(received())` holds; false when the deadline passes.
    bool wait_received(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::milliseconds deadline) const;
    // Pong payloads from the client, in order.
    std::vector<std::string> pongs() const;
    // True once the client sent a close frame or the connection ended.
    bool ended() const;
    bool wait_ended(std::chrono::milliseconds deadline) const;
    // True when the client sent a close frame (rather than just dropping).
    bool client_sent_close() const;

    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string origin() const;
    // origin() + "/api/v1", the client's default API path.
    std::string api_base() const;

    // Appends replies for `method` and `path` (the path without a query).
    void reply(std::string method, std::string path, FakeReply reply);
    void reply(std::string method, std::string path, std::vector<FakeReply> replies);
    // Answers `method` and `path` by calling `handler` on the server thread.
    void handle(std::string method, std::string path, FakeHandler handler);

    // Upgrade requests to `path` are accepted as WebSocket connections,
    // unless a reply is scripted for GET `path` (then that reply refuses or
    // stalls the handshake).
    void accept_websockets(std::string path);
    // The `index`-th accepted WebSocket connection (from 0), waiting for it
    // until the deadline; nothing when it did not come.
    std::shared_ptr<FakeWebSocket> wait_websocket(std::size_t index, std::chrono::milliseconds deadline) const;
    std::size_t websocket_count() const;

    std::vector<RecordedRequest> requests() const;
    // The requests whose path is `path`.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t request_count() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
};

}  // namespace corvane_test
