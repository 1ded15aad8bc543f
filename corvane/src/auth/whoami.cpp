/*
 * Reports who is logged in, as text or JSON. Both commands load the stored login, refreshing it
 * when due, and build a WhoamiPayload from it. run prints that local knowledge as it is, while
 * run_status first has check_token ask the service, which records the outcome in the payload and
 * may update the user's details. A missing login or a failed token check is part of the report,
 * not an error of the command.
 */
#include "corvane/auth/whoami.hpp"

#include "corvane/api/auth.hpp"
#include "corvane/auth/login.hpp"
#include "corvane/output/console.hpp"
#include "corvane/output/json.hpp"
#include "corvane/service.hpp"

namespace corvane::auth::whoami {

namespace {

// A token that expires within a minute is refreshed before use.
constexpr std::int64_t kRefreshMarginSeconds = 60;
constexpr auto kCheckTimeout = std::chrono::seconds(20);
constexpr std::string_view kUnknown = "<unknown>";

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string account_line(const WhoamiPayload& payload) {
    return "Logged in as " + payload.email.value_or(std::string(kUnknown)) + " (" +
           payload.user_id.value_or(std::string(kUnknown)) + ")\n";
}

constexpr std::string_view kNotLoggedIn = "Not logged in. Run: corvane auth login\n";

}  // namespace

nlohmann::ordered_json WhoamiPayload::to_json() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["apiVersion"] = std::string(kServiceDomain) + "/whoami-v0.2";
    value["logged_in"] = logged_in;
    value["api_base"] = optional_text(api_base);
    value["email"] = optional_text(email);
    value["user_id"] = optional_text(user_id);
    // Left out when unset, unlike the null fields above: output without `token_valid` means no
    // check was made.
    if (token_valid) value["token_valid"] = *token_valid;
    if (check_error) value["check_error"] = *check_error;
    return value;
}

// Uses stored data only. Without a document the payload keeps its default values; a document
// without a user still counts as logged in, with email and id unset.
WhoamiPayload build_local_payload(const std::optional<store::AuthDoc>& doc) {
    WhoamiPayload payload;
    if (!doc) return payload;
    payload.logged_in = true;
    payload.api_base = doc->api_base;
    if (doc->user) {
        payload.email = login::trim_opt(doc->user->email);
        payload.user_id = login::trim_opt(doc->user->id);
    }
    return payload;
}

// Sets token_valid on every path and check_error on the failing ones, which run_status relies on.
// Failures go into the payload because the caller reports them rather than stopping. An
// unreachable service therefore also shows as FAIL, with the reason telling it from a rejected
// token.
Task<void> check_token(const store::AuthDoc& doc, WhoamiPayload& payload) {
    std::string base = store::clean_opt(doc.api_base) ? doc.api_base : std::string(kDefaultApiBase);
    auto client = api::ApiClient::create(base, std::nullopt, doc.access_token, kCheckTimeout);
    if (!client) {
        payload.token_valid = false;
        payload.check_error = client.error().to_string();
        co_return;
    }
    auto answer = co_await api::auth::me(*client);
    if (!answer) {
        payload.token_valid = false;
        payload.check_error = answer.error().to_string();
        co_return;
    }
    payload.token_valid = true;
    // An answer of another shape still proves the token.
    auto envelope = api::auth::MeEnvelope::from_json(*answer);
    if (envelope && envelope->user) {
        // The service's answer takes precedence over the stored id; an answer without one leaves
        // the stored value in place.
        if (auto id = login::trim_opt(envelope->user->id)) payload.user_id = std::move(id);
        if (auto email = envelope->user->email) payload.email = std::move(email);
    }
}

Task<Result<void>> run(bool json) {
    auto doc = co_await store::load_auth_refreshed(std::nullopt, kRefreshMarginSeconds);
    if (!doc) co_return std::unexpected(std::move(doc.error()));
    WhoamiPayload payload = build_local_payload(*doc);
    if (json) co_return output::print_json(payload.to_json());
    output::print(payload.logged_in ? account_line(payload) : std::string(kNotLoggedIn));
    co_return Result<void>();
}

Task<Result<void>> run_status(bool json) {
    auto doc = co_await store::load_auth_refreshed(std::nullopt, kRefreshMarginSeconds);
    if (!doc) co_return std::unexpected(std::move(doc.error()));
    WhoamiPayload payload = build_local_payload(*doc);
    if (*doc) {
        co_await check_token(**doc, payload);
    } else {
        // Set here because check_token is skipped without a login; the JSON form then shows an
        // explicit false.
        payload.token_valid = false;
    }
    if (json) co_return output::print_json(payload.to_json());
    if (!payload.logged_in) {
        output::print(std::string(kNotLoggedIn) + "Token check: FAIL\n");
        co_return Result<void>();
    }
    // token_valid can be dereferenced: this point is reached only with a document, and check_token
    // has then set it.
    output::print(account_line(payload) + "Token check: " + (*payload.token_valid ? "OK" : "FAIL") + "\n");
    // The reason goes out through eprint, apart from the report itself.
    if (payload.check_error) output::eprint("Reason: " + *payload.check_error + "\n");
    co_return Result<void>();
}

}  // namespace corvane::auth::whoami
