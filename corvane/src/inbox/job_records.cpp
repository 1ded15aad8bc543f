#include "corvane/inbox/job_records.hpp"

#include <nlohmann/json.hpp>

#include "corvane/json_record.hpp"

namespace corvane::inbox {

Result<InboxJob> InboxJob::from_json(const nlohmann::json& value) {
    JsonFields fields(value);
    InboxJob job;
    job.id = fields.string("id");
    job.workspace_id = fields.string("workspace_id");
    job.mode = fields.string("mode");
    job.ciphertext = fields.string("ciphertext");
    job.iv = fields.string("iv");
    job.prompt_sha256 = fields.string("prompt_sha256");
    job.ciphertext_sha256 = fields.string("ciphertext_sha256");
    job.target_runner_handle = fields.opt_string("target_runner_handle");
    if (auto done = fields.finish(); !done) return std::unexpected(std::move(done.error()));
    return job;
}

Result<JobsResponse> JobsResponse::from_json(nlohmann::json value) {
    JsonFields fields(value);
    bool present = fields.opt_value("results") != nullptr;
    if (auto done = fields.finish(); !done) return std::unexpected(std::move(done.error()));
    if (!present) return fail("missing field `results`");
    nlohmann::json& results = value["results"];
    if (!results.is_array()) {
        return fail(std::string("invalid type for `results`: ") + results.type_name() + ", expected an array");
    }
    JobsResponse response;
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto job = InboxJob::from_json(results[i]);
        if (!job) return fail("results[" + std::to_string(i) + "]: " + job.error().message());
        response.results.push_back(std::move(*job));
        results[i] = nullptr;
    }
    return response;
}

}  // namespace corvane::inbox
