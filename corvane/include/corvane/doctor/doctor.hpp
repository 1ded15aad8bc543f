// `doctor`: a report on the local set-up, as text or JSON.
//
// Six checks in a fixed order: `config` (the configuration directory),
// `auth` (the saved sign-in), `api` (the API base), `workspace` (the
// workspace root and its `.corvane`), `runner-codex-cli` (`codex --version`
// and `codex exec --help`) and `codex-sessions` (the Codex session logs).
// Nothing is sent to the service. Problems become checks with the status
// warn or error; only file-system failures that leave a check without an
// answer fail the whole report.
//
// Runs on the calling thread; blocks while `codex` runs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"

namespace corvane::doctor {

enum class CheckStatus { Ok, Warn, Error };

struct DoctorCheck {
    std::string name;
    CheckStatus status = CheckStatus::Ok;
    std::string summary;
    // Named facts; printed in key order, left out when absent.
    std::optional<std::map<std::string, nlohmann::ordered_json>> details;
};

struct DoctorPayload {
    bool ok = false;  // no check has the status error
    std::vector<DoctorCheck> checks;
};

// The arguments override the current directory, the sign-in file and the
// agent's home; the command passes none.
Result<DoctorPayload> build_doctor_payload(const std::optional<std::filesystem::path>& workspace,
                                           const std::optional<std::filesystem::path>& auth_file,
                                           const std::optional<std::filesystem::path>& agent_home);

// The report as `doctor --json` prints it.
nlohmann::ordered_json payload_json(const DoctorPayload& payload);

// The text report, without a final newline.
std::string render_human_output(const DoctorPayload& payload);

}  // namespace corvane::doctor
