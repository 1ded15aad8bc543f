// The account endpoints of the service: sign-in, token renewal and the
// account query, with the replies they are read as.
//
// Replies are typed records (json_record.hpp): a missing or null member is
// absent, unknown members are ignored, a repeated member or one of the wrong
// JSON type makes the reply undecodable.
//
// Plain functions over an ApiClient; see client.hpp for thread-safety.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/api/client.hpp"

namespace corvane::api::auth {

struct RemoteUser {
    std::optional<std::string> id;
    std::optional<std::string> email;
    static Result<RemoteUser> from_json(const nlohmann::json& value);
};

struct DeviceStartResponse {
    std::optional<std::string> device_code;
    std::optional<std::string> user_code;
    std::optional<std::string> verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::uint64_t> interval;
    static Result<DeviceStartResponse> from_json(const nlohmann::json& value);
};

struct DevicePollResponse {
    std::optional<std::string> status;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> error;
    std::optional<RemoteUser> user;
    static Result<DevicePollResponse> from_json(const nlohmann::json& value);
};

struct LoginResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<RemoteUser> user;
    static Result<LoginResponse> from_json(const nlohmann::json& value);
};

struct MeUser {
    std::optional<std::string> id;
    std::optional<std::string> email;
    static Result<MeUser> from_json(const nlohmann::json& value);
};

struct MeEnvelope {
    std::optional<MeUser> user;
    static Result<MeEnvelope> from_json(const nlohmann::json& value);
};

struct RefreshCliResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> token_type;
    static Result<RefreshCliResponse> from_json(const nlohmann::json& value);
};

// POST /auth/device/start with {}.
Task<ApiResult<DeviceStartResponse>> device_start(const ApiClient& client);
// POST /auth/device/poll with {"device_code": ...}.
Task<ApiResult<DevicePollResponse>> device_poll(const ApiClient& client, std::string device_code);
// POST /auth/login with {"email": ..., "password": ...}.
Task<ApiResult<LoginResponse>> login(const ApiClient& client, std::string email, std::string password);
// GET /users/me, answered as any JSON (the client carries the bearer token).
Task<ApiResult<nlohmann::json>> me(const ApiClient& client);
// POST /auth/refresh-cli with {"refresh_token": ...}; a blank refresh token
// fails with "refresh token is required" before any request.
Task<Result<RefreshCliResponse>> refresh_cli(const ApiClient& client, std::string refresh_token);

}  // namespace corvane::api::auth
