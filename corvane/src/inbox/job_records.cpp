/*
 * Parses a JSON list of inbox jobs in such a way that one bad entry does not lose the others. The
 * response fails as a whole only when its `results` array is missing or unusable. Within the
 * array, each entry becomes either a job or a refusal that keeps the reason and whatever id and
 * mode can still be read.
 */
#include "corvane/inbox/job_records.hpp"

#include <functional>

#include <nlohmann/json.hpp>

#include "corvane/json_record.hpp"

namespace corvane::inbox {
namespace {

RefusedJobEntry refused_entry(const nlohmann::json& entry, std::string reason) {
    RefusedJobEntry refused;
    refused.reason = std::move(reason);
    // Object keys are dumped in sorted order, so entries that differ only in key order hash alike.
    // std::hash promises equal values only within one run of the program.
    refused.fingerprint = std::hash<std::string>{}(entry.dump());
    if (!entry.is_object()) return refused;
    if (auto id = entry.find("id"); id != entry.end()) {
        if (id->is_string()) {
            refused.id = id->get<std::string>();
        } else if (id->is_number_unsigned()) {
            // An unsigned id such as 42 is kept as "42"; a negative or fractional number is not
            // taken over.
            refused.id = std::to_string(id->get<std::uint64_t>());
        }
    }
    if (auto mode = entry.find("mode"); mode != entry.end() && mode->is_string()) refused.mode = mode->get<std::string>();
    return refused;
}

}  // namespace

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
    // The non-const operator[] inserts a null for a missing key, so presence has to be checked
    // before this.
    nlohmann::json& results = value["results"];
    if (!results.is_array()) {
        return fail(std::string("invalid type for `results`: ") + results.type_name() + ", expected an array");
    }
    JobsResponse response;
    for (std::size_t i = 0; i < results.size(); ++i) {
        auto job = InboxJob::from_json(results[i]);
        if (job) {
            response.results.push_back(std::move(*job));
        } else {
            response.refused.push_back(refused_entry(results[i], "results[" + std::to_string(i) + "]: " +
                                                                      job.error().message()));
        }
        // Frees the entry's JSON once it has been converted. This must stay last, because
        // refused_entry still reads the entry.
        results[i] = nullptr;
    }
    return response;
}

}  // namespace corvane::inbox
