// `auth login`: signs in with the device flow or with e-mail and password,
// and keeps the tokens in the sign-in record.
//
// The device flow shows a verification address and a user code, then polls
// the service every interval (5 s unless the service says otherwise, kept
// between 1 and 30 s, one more second for each "slow_down") until the code
// is authorised, refused or expired, printing a "." for each pending round.
// Its clock and sleeps are injectable for tests.
//
// Runs on the calling task; prompts read standard input and the controlling
// terminal with blocking calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/api/auth.hpp"
#include "corvane/api/client.hpp"
#include "corvane/cli/commands.hpp"
#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::auth::login {

// Where the device flow's time comes from.
struct DevicePollTiming {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<Task<void>(std::chrono::seconds)> sleep;

    // The monotonic clock and a timer on the awaiting task's executor.
    static DevicePollTiming real();
};

Task<Result<void>> run(cli::LoginArgs args);
Task<Result<void>> run(cli::LoginArgs args, const DevicePollTiming& timing);

Task<Result<void>> login_password(const api::ApiClient& client, const std::string& api_base,
                                  const std::optional<std::string>& email, const std::optional<std::string>& password);
Task<Result<void>> login_device(const api::ApiClient& client, const std::string& api_base,
                                const DevicePollTiming& timing);

// Writes the sign-in record (version "1.1", the API base without trailing
// "/") and prints "Saved token: {path}".
Result<std::filesystem::path> persist_auth(std::string_view api_base, std::string access_token,
                                           std::optional<std::string> refresh_token,
                                           const std::optional<api::auth::RemoteUser>& user);

// Prints the prompt and reads one line of standard input, trimmed; an empty
// line or the end of input is "missing required input".
Result<std::string> prompt_line(std::string_view prompt);
// The trimmed address: "missing email", "email is too long" (over 320
// bytes), "email must contain @".
Result<std::string> validate_email(std::string_view email);
// 8 to 4096 bytes: "password must be at least 8 characters", "password is too long".
Result<void> validate_password(std::string_view password);
std::optional<std::string> trim_opt(const std::optional<std::string>& text);
// The trimmed text, or "missing {name} in response".
Result<std::string> required_trimmed(const std::optional<std::string>& text, std::string_view name);

}  // namespace corvane::auth::login
