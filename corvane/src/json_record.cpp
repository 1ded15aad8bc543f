/*
 * Parses JSON text and reads typed fields out of one object, turning failures into short messages.
 * JsonFields remembers the first error and lets reading go on with empty values, so a caller can
 * fetch its fields in a row and ask once at the end through finish. Until finish has succeeded, an
 * empty value may stand for an error. The strict parse adds a check for repeated keys, which a
 * plain parse lets through.
 */
#include "corvane/json_record.hpp"

#include <set>
#include <vector>

namespace corvane {

namespace {

// The parser's own text without its "[json.exception.parse_error.101] " tag.
std::string parser_message(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with('[')) {
        auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// Thrown out of the parser callback to stop at once. It is no nlohmann exception, so it gets its
// own catch and message.
struct DuplicateKey {
    std::string key;
};

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(parser_message(e));
    }
}

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    // The keys seen so far in each object that is still open.
    std::vector<std::set<std::string>> open_objects;
    // Keys are compared within one object only: {"a":{"a":1}} passes, while {"a":1,"a":2} ends
    // with "duplicate field `a`". The set pushed at an object's start is popped at its end, which
    // brings back the enclosing object's keys.
    auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start: open_objects.emplace_back(); break;
            case Event::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Event::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
                    throw DuplicateKey{parsed.get<std::string>()};
                }
                break;
            default: break;
        }
        // True keeps the value; false would drop it from the result.
        return true;
    };
    try {
        return nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::exception& e) {
        return fail(parser_message(e));
    } catch (const DuplicateKey& duplicate) {
        return fail("duplicate field `" + duplicate.key + "`");
    }
}

JsonFields::JsonFields(const nlohmann::json& value) : value_(value) {
    if (!value.is_object()) note(std::string("invalid type: ") + value.type_name() + ", expected an object");
}

// Later errors are ignored, so the message names the first problem in the order the caller reads
// fields.
void JsonFields::note(std::string error) {
    if (!error_) error_ = std::move(error);
}

void JsonFields::type_error(std::string_view key, std::string_view expected) {
    const nlohmann::json* found = member(key);
    note("invalid type for `" + std::string(key) + "`: " + (found ? found->type_name() : "nothing") + ", expected " +
         std::string(expected));
}

// The pointer leads into value_ and is good only as long as that is. Null means no such key or no
// object at all.
const nlohmann::json* JsonFields::member(std::string_view key) {
    if (!value_.is_object()) return nullptr;
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

// An explicit null counts as absent, so the opt_ readers return nothing for it without noting an
// error.
const nlohmann::json* JsonFields::opt_value(std::string_view key) {
    const nlohmann::json* found = member(key);
    return found == nullptr || found->is_null() ? nullptr : found;
}

std::optional<std::string> JsonFields::opt_string(std::string_view key) {
    const nlohmann::json* found = opt_value(key);
    if (found == nullptr) return std::nullopt;
    if (!found->is_string()) {
        type_error(key, "a string");
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::uint64_t> JsonFields::opt_u64(std::string_view key) {
    const nlohmann::json* found = opt_value(key);
    if (found == nullptr) return std::nullopt;
    // Non-negative integers parse as unsigned; negative ones, fractions and
    // numbers beyond 64 bits do not.
    if (!found->is_number_unsigned()) {
        type_error(key, "an unsigned integer");
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

std::optional<std::int64_t> JsonFields::opt_i64(std::string_view key) {
    const nlohmann::json* found = opt_value(key);
    if (found == nullptr) return std::nullopt;
    // Unsigned is tested first because is_number_integer is true for it too. 9223372036854775807
    // still fits; one more leaves this branch without returning and ends in the type error, where
    // a plain conversion would have turned it negative.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
    } else if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    type_error(key, "a 64-bit integer");
    return std::nullopt;
}

std::optional<bool> JsonFields::opt_bool(std::string_view key) {
    const nlohmann::json* found = opt_value(key);
    if (found == nullptr) return std::nullopt;
    if (!found->is_boolean()) {
        type_error(key, "a boolean");
        return std::nullopt;
    }
    return found->get<bool>();
}

// A required field: unlike opt_string, both a missing key and a null are errors here.
std::string JsonFields::string(std::string_view key) {
    const nlohmann::json* found = member(key);
    if (found == nullptr) {
        // For a value that is no object the constructor has already noted the error.
        if (value_.is_object()) note("missing field `" + std::string(key) + "`");
        return {};
    }
    if (!found->is_string()) {
        type_error(key, "a string");
        return {};
    }
    return found->get<std::string>();
}

// Leaves the error in place, so asking again gives the same answer.
Result<void> JsonFields::finish() const {
    if (error_) return fail(*error_);
    return {};
}

}  // namespace corvane
