/*
 * Checks the status text that the runner writes about idle polling and connection errors. The
 * printer tests give DaemonStatusPrinter a sink that appends to a string, so the exact characters,
 * `\r` included, can be compared. Several calls on one printer show what it remembers between
 * them. The last test maps API errors to a label and a detail by their HTTP status.
 */
#include "corvane/inbox/daemon_status.hpp"

#include <gtest/gtest.h>

#include "corvane/api/client.hpp"

namespace corvane::inbox {
namespace {

api::ApiClientError refusal(std::uint16_t status) {
    return api::ApiClientError{api::ApiError{status, "denied", std::nullopt}};
}

TEST(DaemonStatusPrinter, IdleOnceAndRepeatedPairingErrorsOnce) {
    std::string out;
    DaemonStatusPrinter printer([&](std::string_view text) { out += text; });
    printer.idle(true, 0);
    printer.idle(true, 0);
    // Two equal idle calls give one line: the second writes nothing.
    EXPECT_EQ(out, "\rIdle: no queued encrypted chat jobs. Realtime WebSocket is active.\n");

    out.clear();
    printer.pairing_error("Connection [not paired]", "x");
    printer.pairing_error("Connection [not paired]", "x");
    printer.pairing_error("Connection [not paired]", "x");
    // The first error after the idle text starts with an extra `\r\n`; the two repeats with the
    // same label and detail add nothing.
    EXPECT_EQ(out, "\r\n\rConnection [not paired]: x\n");

    out.clear();
    printer.activity();
    printer.pairing_error("Connection [not paired]", "x");
    // activity() writes nothing itself but makes the printer forget the last error, so the same
    // one is printed again, this time without the extra line break.
    EXPECT_EQ(out, "\rConnection [not paired]: x\n");
}

TEST(DaemonStatusPrinter, PollingLineOverwritesItself) {
    std::string out;
    DaemonStatusPrinter printer([&](std::string_view text) { out += text; });
    printer.idle(false, 5);
    // The polling line has no newline at its end, so the next text, which starts with `\r`, is
    // written over it.
    ASSERT_TRUE(out.starts_with("\rIdle: no queued encrypted chat jobs. Last poll ")) << out;
    EXPECT_TRUE(out.ends_with("Z. Polling every 5s.")) << out;
    // The time of day varies, so only its width is checked: 00:00:00 stands in for any time.
    EXPECT_EQ(out.size(), std::string_view("\rIdle: no queued encrypted chat jobs. Last poll 00:00:00Z. Polling every 5s.").size());
}

TEST(PairingStatus, LabelsAndDetails) {
    struct Case {
        std::uint16_t status;
        bool pairing;
        const char* label;
        const char* detail;
    } const cases[] = {
        {401, true, "Connection [not paired]", "Local credentials were rejected (api_error 401: denied)"},
        {410, true, "Connection [stale pairing]",
         "The paired device was not found or is no longer active (api_error 410: denied)"},
        {409, true, "Connection [already active]",
         "Another runner session is active for this paired device (api_error 409: denied)"},
        {428, true, "Connection [session required]", "The server requires a runner session (api_error 428: denied)"},
        {429, true, "Connection [rate limited]", "The server is rate limiting this runner (api_error 429: denied)"},
        {500, false, "Connection [error]", "outer message"},
    };
    // A 500 is no pairing problem: it gets the general label, and its detail is the outer error's
    // message instead of the API error's.
    for (const auto& c : cases) {
        auto api_error = refusal(c.status);
        EXPECT_EQ(is_pairing_or_auth_error(&api_error), c.pairing) << c.status;
        EXPECT_EQ(pairing_status_label(&api_error), c.label);
        EXPECT_EQ(pairing_status_detail(Error("outer message"), &api_error), c.detail);
    }
    // A null pointer is valid input and means that no API error is known.
    EXPECT_FALSE(is_pairing_or_auth_error(nullptr));
    EXPECT_EQ(pairing_status_label(nullptr), "Connection [error]");
}

}  // namespace
}  // namespace corvane::inbox
