// The doctor checks are not part of this build yet; building the report says so.
#include <nlohmann/json.hpp>

#include "corvane/doctor/doctor.hpp"

namespace corvane::doctor {

Result<DoctorPayload> build_doctor_payload(const std::optional<std::filesystem::path>&,
                                           const std::optional<std::filesystem::path>&,
                                           const std::optional<std::filesystem::path>&) {
    return fail("`corvane doctor` is not built yet");
}

nlohmann::ordered_json payload_json(const DoctorPayload& payload) { return {{"ok", payload.ok}}; }

std::string render_human_output(const DoctorPayload& payload) {
    return payload.ok ? "overall: ok" : "overall: issues found";
}

}  // namespace corvane::doctor
