// `doctor`: a report on the local set-up (store, sign-in, API base,
// workspace, agent CLI), as text or JSON.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::doctor {

struct DoctorPayload {
    bool ok = false;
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
