// Reading typed records from JSON: service replies and corvane's own files.
//
// A record is a JSON object whose keys are matched exactly; unknown keys are
// ignored, a key that appears twice anywhere in the text is an error
// (`parse_json_strict`), and a member of the wrong JSON type is an error. An
// optional member that is missing or null is absent.
//
//   auto value = parse_json_strict(text);          // duplicates refused
//   JsonFields fields(*value);
//   auto token = fields.opt_string("access_token");
//   auto user = fields.opt_record<RemoteUser>("user");
//   if (auto done = fields.finish(); !done) ...     // the first error met
//
// A record type read by `opt_record` provides
// `static Result<T> from_json(const nlohmann::json&)`.
//
// Plain functions and a value type; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/error.hpp"

namespace corvane {

// Parses `text` as one JSON value; refuses a key repeated within an object.
// Errors carry the parser's description with its position.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// Parses `text` as one JSON value; a repeated key keeps its last value.
Result<nlohmann::json> parse_json(std::string_view text);

class JsonFields {
public:
    // Refers to `value`, which must outlive the reader. A value that is not
    // an object makes every getter come back empty and `finish` fail.
    explicit JsonFields(const nlohmann::json& value);

    // Optional members: absent when missing or null.
    std::optional<std::string> opt_string(std::string_view key);
    std::optional<std::uint64_t> opt_u64(std::string_view key);
    std::optional<std::int64_t> opt_i64(std::string_view key);
    std::optional<bool> opt_bool(std::string_view key);
    // Any JSON value; nullptr when missing or null.
    const nlohmann::json* opt_value(std::string_view key);

    // Required members: an error when missing (or null).
    std::string string(std::string_view key);

    template <class Record>
    std::optional<Record> opt_record(std::string_view key) {
        const nlohmann::json* member = opt_value(key);
        if (member == nullptr) return std::nullopt;
        auto record = Record::from_json(*member);
        if (!record) {
            note(std::string(key) + ": " + record.error().message());
            return std::nullopt;
        }
        return std::move(*record);
    }

    // Success, or the first error met by the reads so far.
    Result<void> finish() const;

private:
    const nlohmann::json* member(std::string_view key);
    void type_error(std::string_view key, std::string_view expected);
    void note(std::string error);

    const nlohmann::json& value_;
    std::optional<std::string> error_;
};

}  // namespace corvane
