/*
 * Writes JSON values as text indented by two spaces, to a string or to stdout, with one template
 * serving both the sorted and the insertion-ordered json type.
 */
#include "corvane/output/json.hpp"

#include <nlohmann/json.hpp>

#include "corvane/output/console.hpp"

namespace corvane::output {

namespace {

template <class Json>
Result<std::string> format_any(const Json& value) {
    try {
        // Non-ASCII text stays as it is; strict makes invalid UTF-8 throw instead of being
        // replaced.
        return value.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("failed to serialize JSON output: ") + e.what());
    }
}

template <class Json>
Result<void> print_any(const Json& value) {
    auto text = format_any(value);
    if (!text) return std::unexpected(std::move(text.error()));
    *text += '\n';
    // Text and newline go out in one call, and nothing is printed if formatting failed.
    print(*text);
    return {};
}

}  // namespace

Result<std::string> format_json(const nlohmann::json& value) { return format_any(value); }
Result<std::string> format_json(const nlohmann::ordered_json& value) { return format_any(value); }
Result<void> print_json(const nlohmann::json& value) { return print_any(value); }
Result<void> print_json(const nlohmann::ordered_json& value) { return print_any(value); }

}  // namespace corvane::output
