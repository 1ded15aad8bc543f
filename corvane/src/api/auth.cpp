#include "corvane/api/auth.hpp"

#include "zenk/text/whitespace.hpp"

namespace corvane::api::auth {

namespace {

template <class Record>
Result<Record> finished(JsonFields& fields, Record record) {
    if (auto done = fields.finish(); !done) return std::unexpected(std::move(done.error()));
    return record;
}

}  // namespace

Result<RemoteUser> RemoteUser::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    RemoteUser r{f.opt_string("id"), f.opt_string("email")};
    return finished(f, std::move(r));
}

Result<DeviceStartResponse> DeviceStartResponse::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    DeviceStartResponse r;
    r.device_code = f.opt_string("device_code");
    r.user_code = f.opt_string("user_code");
    r.verification_uri = f.opt_string("verification_uri");
    r.verification_uri_complete = f.opt_string("verification_uri_complete");
    r.expires_in = f.opt_u64("expires_in");
    r.interval = f.opt_u64("interval");
    return finished(f, std::move(r));
}

Result<DevicePollResponse> DevicePollResponse::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    DevicePollResponse r;
    r.status = f.opt_string("status");
    r.access_token = f.opt_string("access_token");
    r.refresh_token = f.opt_string("refresh_token");
    r.error = f.opt_string("error");
    r.user = f.opt_record<RemoteUser>("user");
    return finished(f, std::move(r));
}

Result<LoginResponse> LoginResponse::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    LoginResponse r;
    r.access_token = f.opt_string("access_token");
    r.refresh_token = f.opt_string("refresh_token");
    r.user = f.opt_record<RemoteUser>("user");
    return finished(f, std::move(r));
}

Result<MeUser> MeUser::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    MeUser r{f.opt_string("id"), f.opt_string("email")};
    return finished(f, std::move(r));
}

Result<MeEnvelope> MeEnvelope::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    MeEnvelope r{f.opt_record<MeUser>("user")};
    return finished(f, std::move(r));
}

Result<RefreshCliResponse> RefreshCliResponse::from_json(const nlohmann::json& value) {
    JsonFields f(value);
    RefreshCliResponse r;
    r.access_token = f.opt_string("access_token");
    r.refresh_token = f.opt_string("refresh_token");
    r.token_type = f.opt_string("token_type");
    return finished(f, std::move(r));
}

Task<ApiResult<DeviceStartResponse>> device_start(const ApiClient& client) {
    co_return co_await client.request_as<DeviceStartResponse>(HttpMethod::Post, "/auth/device/start",
                                                              nlohmann::json::object());
}

Task<ApiResult<DevicePollResponse>> device_poll(const ApiClient& client, std::string device_code) {
    nlohmann::json body = {{"device_code", std::move(device_code)}};
    co_return co_await client.request_as<DevicePollResponse>(HttpMethod::Post, "/auth/device/poll", std::move(body));
}

Task<ApiResult<LoginResponse>> login(const ApiClient& client, std::string email, std::string password) {
    nlohmann::json body = {{"email", std::move(email)}, {"password", std::move(password)}};
    co_return co_await client.request_as<LoginResponse>(HttpMethod::Post, "/auth/login", std::move(body));
}

Task<ApiResult<nlohmann::json>> me(const ApiClient& client) {
    co_return co_await client.request_json(HttpMethod::Get, "/users/me", std::nullopt);
}

Task<Result<RefreshCliResponse>> refresh_cli(const ApiClient& client, std::string refresh_token) {
    std::string token(zenk::text::trim(refresh_token));
    if (token.empty()) co_return fail("refresh token is required");
    nlohmann::json body = {{"refresh_token", std::move(token)}};
    auto reply = co_await client.request_as<RefreshCliResponse>(HttpMethod::Post, "/auth/refresh-cli", std::move(body));
    if (!reply) co_return std::unexpected(reply.error().to_error());
    co_return std::move(*reply);
}

}  // namespace corvane::api::auth
