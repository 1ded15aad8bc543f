/*
 * Signs the user in, either with email and password or by a device code approved elsewhere, and
 * saves the tokens received. run picks the flow and creates the client; both flows check the reply
 * and end in persist_auth, which writes the auth document and prints where it went. The device
 * flow takes its clock and sleep from DevicePollTiming, so the polling loop does not depend on
 * real time. Failures travel as Result errors, and nothing is saved before an access token has
 * been checked.
 */
#include "corvane/auth/login.hpp"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "corvane/auth/store.hpp"
#include "corvane/output/console.hpp"
#include "corvane/service.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::auth::login {

namespace {

constexpr auto kLoginTimeout = std::chrono::seconds(30);
// In seconds. A missing interval becomes 5, and the value is then held between 1 and 30, so a
// server's 0 becomes 1 and its 60 becomes 30.
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::uint64_t kMaxInterval = 30;
constexpr std::size_t kMaxEmailBytes = 320;
// Both password limits count bytes and are inclusive: 8 and 4096 pass, 7 and 4097 fail.
constexpr std::size_t kMinPasswordBytes = 8;
constexpr std::size_t kMaxPasswordBytes = 4096;

// Removes the whole run of slashes at the end, so "base//" and "base" are saved alike.
std::string trailing_slashes_removed(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

// One line from `fd` without its line break; nothing at the end of input
// before any byte. An error carries errno.
std::expected<std::optional<std::string>, int> read_line(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing after the line break is consumed and the next read starts
        // at the following line.
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            // A signal interrupted the read before any data came; this is not an error.
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        // Set before the line break is tested, so a blank line gives an empty string and only the
        // end of input gives nothing. A last line without a break still counts.
        any = true;
        if (c == '\n') break;
        line += c;
    }
    if (!any) return std::optional<std::string>();
    // A line ending in "\r\n" loses both characters.
    if (line.ends_with('\r')) line.pop_back();
    return std::optional<std::string>(std::move(line));
}

Error os_error(int errnum) { return Error(zenk::text::os_error_message(errnum)); }

// Prints the prompt and reads one line from the controlling terminal with
// echo off (the line break still shows, so the cursor moves on). Echo goes
// off before the prompt shows, so nothing typed after it appears. Nothing
// is trimmed.
Result<std::string> read_hidden_line(std::string_view prompt) {
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return std::unexpected(os_error(errno));
    termios saved{};
    if (::tcgetattr(tty, &saved) != 0) {
        // Kept before close, which may overwrite errno.
        int error = errno;
        ::close(tty);
        return std::unexpected(os_error(error));
    }
    // Changes go into a copy, since the saved settings are needed unaltered to restore the
    // terminal.
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ECHONL;
    if (::tcsetattr(tty, TCSANOW, &hidden) != 0) {
        int error = errno;
        ::close(tty);
        return std::unexpected(os_error(error));
    }
    output::print(prompt);
    // The result is examined only after the settings are restored and the terminal closed, so a
    // failed read gets its echo back as well.
    auto line = read_line(tty);
    ::tcsetattr(tty, TCSANOW, &saved);
    ::close(tty);
    if (!line) return std::unexpected(os_error(line.error()));
    // End of input reads as an empty password, which validate_password then rejects as too short.
    return line->value_or(std::string());
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::time_point now,
                                                     std::uint64_t seconds) {
    using Clock = std::chrono::steady_clock;
    // A lifetime beyond what the clock can hold means no deadline at all.
    auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    // Comparing before converting matters: a huge unsigned count would turn negative as a signed
    // one, or overflow the addition. A lifetime of 600 gives now plus ten minutes; the largest
    // 64-bit value gives the clock's maximum.
    if (seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Both status and message must match exactly. An error that carries no API answer matches nothing,
// so the device flow treats it as final.
bool is_api_error(const api::ApiClientError& error, std::uint16_t status, std::string_view message) {
    const api::ApiError* answer = error.api_error();
    return answer != nullptr && answer->status == status && answer->message == message;
}

}  // namespace

DevicePollTiming DevicePollTiming::real() {
    return DevicePollTiming{
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::seconds wait) -> Task<void> {
            // The timer runs on the awaiting coroutine's own executor and suspends it, so other
            // tasks there go on during the wait.
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
            co_await timer.async_wait(boost::asio::use_awaitable);
        },
    };
}

std::optional<std::string> trim_opt(const std::optional<std::string>& text) { return store::clean_opt(text); }

// The name ends up in the error, as in "missing user_code in response".
Result<std::string> required_trimmed(const std::optional<std::string>& text, std::string_view name) {
    auto value = trim_opt(text);
    if (!value) return fail("missing " + std::string(name) + " in response");
    return std::move(*value);
}

// The length is measured after trimming, so surrounding blanks do not count: 320 bytes pass and
// 321 fail. Callers must go on with the returned text, not with their argument.
Result<std::string> validate_email(std::string_view email) {
    std::string_view trimmed = zenk::text::trim(email);
    if (trimmed.empty()) return fail("missing email");
    if (trimmed.size() > kMaxEmailBytes) return fail("email is too long");
    if (trimmed.find('@') == std::string_view::npos) return fail("email must contain @");
    return std::string(trimmed);
}

Result<void> validate_password(std::string_view password) {
    if (password.size() < kMinPasswordBytes) return fail("password must be at least 8 characters");
    if (password.size() > kMaxPasswordBytes) return fail("password is too long");
    return {};
}

// Reads standard input with echo on. End of input and a blank line both end in "missing required
// input".
Result<std::string> prompt_line(std::string_view prompt) {
    output::print(prompt);
    auto line = read_line(STDIN_FILENO);
    if (!line) return std::unexpected(os_error(line.error()));
    std::string text = line->value_or(std::string());
    std::string_view trimmed = zenk::text::trim(text);
    if (trimmed.empty()) return fail("missing required input");
    return std::string(trimmed);
}

// Shared by both flows. Without a user in the reply, the document's user stays unset; the refresh
// token may be absent too.
Result<std::filesystem::path> persist_auth(std::string_view api_base, std::string access_token,
                                           std::optional<std::string> refresh_token,
                                           const std::optional<api::auth::RemoteUser>& user) {
    store::AuthDoc doc;
    doc.schema_version = std::string(store::kAuthSchemaVersion);
    doc.api_base = trailing_slashes_removed(api_base);
    doc.access_token = std::move(access_token);
    doc.refresh_token = std::move(refresh_token);
    if (user) doc.user = store::StoredUser{trim_opt(user->id), trim_opt(user->email)};
    auto path = store::save_auth(doc);
    // Returned before the message, so "Saved token" is printed only after a successful save.
    if (!path) return path;
    // A native path need not be valid UTF-8, so it is decoded leniently for display.
    output::print("Saved token: " + zenk::text::decode_utf8_lossy(path->native()) + "\n");
    return path;
}

// Email and password each come from the argument if given, else from a prompt, else the login
// fails. Both are checked before the request is sent.
Task<Result<void>> login_password(const api::ApiClient& client, const std::string& api_base,
                                  const std::optional<std::string>& email_arg,
                                  const std::optional<std::string>& password_arg) {
    // Prompting needs a terminal on both sides: with piped input nobody can type, and with
    // redirected output nobody sees the prompt.
    bool interactive = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;

    std::string email;
    if (auto given = trim_opt(email_arg)) {
        auto valid = validate_email(*given);
        if (!valid) co_return std::unexpected(std::move(valid.error()));
        email = std::move(*valid);
    } else if (interactive) {
        auto typed = prompt_line("Email: ");
        if (!typed) co_return std::unexpected(std::move(typed.error()));
        auto valid = validate_email(*typed);
        if (!valid) co_return std::unexpected(std::move(valid.error()));
        email = std::move(*valid);
    } else {
        co_return fail("missing email");
    }

    std::string password;
    if (auto given = trim_opt(password_arg)) {
        password = std::move(*given);
    } else if (interactive) {
        auto typed = read_hidden_line("Password: ");
        if (!typed) co_return std::unexpected(std::move(typed.error()));
        password = std::move(*typed);
    } else {
        co_return fail("missing password");
    }
    if (auto valid = validate_password(password); !valid) co_return std::unexpected(std::move(valid.error()));

    // Both strings are moved into the request and must not be used after this line.
    auto reply = co_await api::auth::login(client, std::move(email), std::move(password));
    if (!reply) co_return std::unexpected(reply.error().to_error());
    // A reply without an access token fails the login, whereas a missing refresh token is
    // accepted.
    auto access_token = required_trimmed(reply->access_token, "access_token");
    if (!access_token) co_return std::unexpected(std::move(access_token.error()));
    auto saved = persist_auth(api_base, std::move(*access_token), trim_opt(reply->refresh_token), reply->user);
    if (!saved) co_return std::unexpected(std::move(saved.error()));
    co_return Result<void>();
}

// Starts a device authorization, shows the code and address, then polls until a token arrives, the
// server refuses or the code expires. The arguments are references used across suspensions, so the
// caller must keep them alive until the task ends.
Task<Result<void>> login_device(const api::ApiClient& client, const std::string& api_base,
                                const DevicePollTiming& timing) {
    auto start = co_await api::auth::device_start(client);
    if (!start) co_return std::unexpected(start.error().to_error());
    // These three fields are required, and checked before anything is shown, because without them
    // the user could not authorize or the loop could not poll.
    auto device_code = required_trimmed(start->device_code, "device_code");
    if (!device_code) co_return std::unexpected(std::move(device_code.error()));
    auto user_code = required_trimmed(start->user_code, "user_code");
    if (!user_code) co_return std::unexpected(std::move(user_code.error()));
    auto verification_uri = required_trimmed(start->verification_uri, "verification_uri");
    if (!verification_uri) co_return std::unexpected(std::move(verification_uri.error()));
    auto verification_uri_complete = trim_opt(start->verification_uri_complete);
    // The deadline is computed from this value, so a missing or zero lifetime is refused.
    if (!start->expires_in || *start->expires_in == 0) co_return fail("device start missing expires_in");
    std::uint64_t interval = std::clamp<std::uint64_t>(start->interval.value_or(kDefaultInterval), 1, kMaxInterval);

    std::string shown = "Authorize this device:\n  URL:  " + *verification_uri + "\n";
    if (verification_uri_complete) shown += "  URL2: " + *verification_uri_complete + "\n";
    shown += "  Code: " + *user_code + "\n";
    shown += "Waiting for authorization... (Ctrl+C to cancel)\n";
    output::print(shown);

    // The lifetime is counted from the moment the start reply has arrived.
    auto deadline = deadline_after(timing.now(), *start->expires_in);
    for (;;) {
        // Tested before the sleep, so one last poll may fall on or after the deadline. With a
        // lifetime of 10, an interval of 5 and instant replies, polls happen at 5 and 10 seconds
        // and the next round reports expiry.
        if (timing.now() >= deadline) co_return fail("device code expired");
        co_await timing.sleep(std::chrono::seconds(static_cast<std::int64_t>(interval)));
        auto poll = co_await api::auth::device_poll(client, *device_code);
        if (!poll) {
            // Two error answers mean "keep polling"; any other error ends the login.
            if (is_api_error(poll.error(), 400, "authorization_pending")) {
                output::print(".");
                continue;
            }
            if (is_api_error(poll.error(), 429, "slow_down")) {
                // Each slow_down adds a second for the rest of the loop, so 5 becomes 6, then 7,
                // up to 30.
                interval = std::min(interval + 1, kMaxInterval);
                continue;
            }
            co_return std::unexpected(poll.error().to_error());
        }
        // The token is looked at first, so a reply that has one succeeds whatever its status or
        // error field says.
        if (auto access_token = trim_opt(poll->access_token)) {
            auto saved = persist_auth(api_base, std::move(*access_token), trim_opt(poll->refresh_token), poll->user);
            if (!saved) co_return std::unexpected(std::move(saved.error()));
            co_return Result<void>();
        }
        // Pending may also come as a successful reply, handled like the 400 answer above.
        if (poll->status && *poll->status == "pending") {
            output::print(".");
            continue;
        }
        // A reply with no token, pending status or error text falls through to another round.
        if (auto error = trim_opt(poll->error)) co_return fail("device auth failed: " + *error);
    }
}

// The arguments are taken by value because the flows hold references into them while suspended.
// The timing is a reference the caller must keep alive.
Task<Result<void>> run(cli::LoginArgs args, const DevicePollTiming& timing) {
    std::string api_base = trim_opt(args.api_base).value_or(std::string(kDefaultApiBase));
    auto client = api::ApiClient::create(api_base, std::nullopt, std::nullopt, kLoginTimeout);
    if (!client) co_return std::unexpected(client.error().to_error());

    // An explicit method wins. Without one, a given email selects the password flow, and a
    // password alone does not.
    bool password_flow = args.method ? *args.method == cli::LoginMethod::Password : trim_opt(args.email).has_value();
    // Awaited here and not handed back as a task, since the client and api_base live in this
    // coroutine's frame.
    if (password_flow) co_return co_await login_password(*client, api_base, args.email, args.password);
    co_return co_await login_device(*client, api_base, timing);
}

Task<Result<void>> run(cli::LoginArgs args) {
    auto timing = DevicePollTiming::real();
    // Awaiting keeps the local timing alive for as long as the inner run refers to it.
    co_return co_await run(std::move(args), timing);
}

}  // namespace corvane::auth::login
