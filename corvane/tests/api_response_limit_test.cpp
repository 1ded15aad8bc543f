// The service client's limit on reply bodies: a body past it fails the
// request with the clear error whether the reply announced its length or
// not, and a body at the limit is still read.
#include "corvane/api/client.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "run_task.hpp"

namespace corvane::api {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::run_task;
using namespace std::chrono_literals;

// A JSON text of exactly `size` bytes: one string member.
std::string json_of_size(std::size_t size) {
    std::string text = "{\"s\":\"";
    text += std::string(size - text.size() - 2, 'x');
    return text + "\"}";
}

// A reply written by hand: with Content-Length, or ended by closing the
// connection.
std::string raw_reply(const std::string& body, bool announce_length) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    head += announce_length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "Connection: close\r\n";
    return head + "\r\n" + body;
}

TEST(ApiResponseLimit, BodiesPastTheLimitFail) {
    struct Case {
        const char* name;
        std::size_t size;
        bool announce_length;
        bool read;
    };
    const Case cases[] = {
        {"at the limit, announced", kMaxResponseBytes, true, true},
        {"at the limit, to the end of the connection", kMaxResponseBytes, false, true},
        {"one byte more, announced", kMaxResponseBytes + 1, true, false},
        {"one byte more, to the end of the connection", kMaxResponseBytes + 1, false, false},
    };
    FakeService service;
    auto client = ApiClient::create(service.api_base(), std::nullopt, std::nullopt, 30s);
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "/api/v1/big" + std::to_string(&c - cases);
        service.reply("GET", path, FakeReply::raw_bytes(raw_reply(json_of_size(c.size), c.announce_length)));
        auto result = run_task(client->request_json(HttpMethod::Get, path.substr(7), std::nullopt));
        if (c.read) {
            ASSERT_TRUE(result) << result.error().to_string();
            EXPECT_EQ((*result)["s"].get_ref<const std::string&>().size(), c.size - 8);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().to_string(), "request_failed: response body exceeds the 8 MiB limit");
        }
    }
}

}  // namespace
}  // namespace corvane::api
