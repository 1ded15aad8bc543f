// `auth whoami` and `auth status`: the account of the sign-in record.
//
// Both load the record, renewing an access token that expires within 60 s.
// `whoami` reports what the record says; `status` also asks the service
// (GET /users/me with the bearer token) whether the token is still good and
// takes the account's id and e-mail from the answer. A failed check is part
// of the report, not an error.
//
// Runs on the calling task.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/auth/store.hpp"
#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::auth::whoami {

// The account report; `token_valid` and `check_error` only for `status`.
struct WhoamiPayload {
    bool logged_in = false;
    std::optional<std::string> api_base;
    std::optional<std::string> email;
    std::optional<std::string> user_id;
    std::optional<bool> token_valid;
    std::optional<std::string> check_error;

    // The report as `--json` prints it, with "apiVersion" first.
    nlohmann::ordered_json to_json() const;
};

// What the record alone says.
WhoamiPayload build_local_payload(const std::optional<store::AuthDoc>& doc);

// Asks the service about the record's token and fills `token_valid`,
// `check_error` and, from the answer, `user_id` and `email`.
Task<void> check_token(const store::AuthDoc& doc, WhoamiPayload& payload);

Task<Result<void>> run(bool json);
Task<Result<void>> run_status(bool json);

}  // namespace corvane::auth::whoami
