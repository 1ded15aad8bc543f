/*
 * Turns the text of a job into a parsed prompt. Reading comes first and is strict: one member of
 * the wrong type rejects the whole document. Text that is not a valid envelope with the expected
 * schema label is not an error but is taken literally as the prompt. Only an accepted envelope
 * goes on to the second stage, which cleans the thread id, filters and shortens the context
 * messages, and drops a blank browser key id.
 */
#include "corvane/inbox/prompt_payload.hpp"

#include <nlohmann/json.hpp>

#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/envelope.hpp"
#include "corvane/json_record.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

constexpr std::size_t kThreadChars = 96;
constexpr std::size_t kContextMessages = 6;
constexpr std::size_t kContextTextBytes = 1200;
constexpr std::size_t kBrowserKeyIdBytes = 80;

// The document as read, before the limits apply.
struct PromptEnvelope {
    std::optional<std::string> schema_version;
    std::optional<std::string> prompt;
    std::vector<PromptContextMessage> context;
    std::optional<PromptOrchestration> orchestration;
    std::optional<std::string> thread_id;
    std::optional<std::string> browser_key_id;
};

// A present, non-null member; nullptr otherwise.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// False when a present member is not a string.
bool read_string(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// May leave out partly filled when it returns false, so the caller must discard it then, as
// read_envelope does by reading into a local.
bool read_orchestration(const nlohmann::json& value, PromptOrchestration& out) {
    if (!value.is_object()) return false;
    if (!read_string(value, "kind", out.kind) || !read_string(value, "orchestration_id", out.orchestration_id) ||
        !read_string(value, "target_runner_handle", out.target_runner_handle)) {
        return false;
    }
    if (const nlohmann::json* runners = member(value, "target_runners")) {
        if (!runners->is_array()) return false;
        std::vector<std::string> names;
        for (const auto& name : *runners) {
            if (!name.is_string()) return false;
            names.push_back(name.get<std::string>());
        }
        out.target_runners = std::move(names);
    }
    return true;
}

std::optional<PromptEnvelope> read_envelope(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    PromptEnvelope envelope;
    if (!read_string(*value, "schema_version", envelope.schema_version) ||
        !read_string(*value, "prompt", envelope.prompt) || !read_string(*value, "thread_id", envelope.thread_id) ||
        !read_string(*value, "browser_key_id", envelope.browser_key_id)) {
        return std::nullopt;
    }
    if (const nlohmann::json* context = member(*value, "context")) {
        if (!context->is_array()) return std::nullopt;
        for (const auto& entry : *context) {
            if (!entry.is_object()) return std::nullopt;
            auto role = entry.find("role");
            auto message = entry.find("text");
            // Stricter than the optional members above: role and text must both be present, and a
            // null in either rejects the envelope.
            if (role == entry.end() || !role->is_string() || message == entry.end() || !message->is_string()) {
                return std::nullopt;
            }
            envelope.context.push_back({role->get<std::string>(), message->get<std::string>()});
        }
    }
    if (const nlohmann::json* orchestration = member(*value, "orchestration")) {
        PromptOrchestration read;
        if (!read_orchestration(*orchestration, read)) return std::nullopt;
        envelope.orchestration = std::move(read);
    }
    return envelope;
}

// Keeps ASCII letters, digits, "-", "_" and ":" and drops the rest, so "a b/c:1" becomes "abc:1".
// If nothing survives, the id is "default".
std::string clean_thread_id(std::string_view raw) {
    std::string out;
    std::size_t chars = 0;
    for (char c : raw) {
        // UTF-8 continuation bytes have the form 10xxxxxx. In a two-byte character C3 A9, C3 masks
        // to C0 and counts, while A9 masks to 80 and does not.
        bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // Counts characters of the input, including those dropped below. An id of 96 spaces
        // followed by "a" therefore stops before the "a" and ends up as "default".
        if (starts_character && ++chars > kThreadChars) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == ':') {
            out += c;
        }
    }
    return out.empty() ? "default" : out;
}

}  // namespace

ParsedPrompt parse_prompt_payload(std::string_view text) {
    auto envelope = read_envelope(text);
    // An envelope without a schema version compares unequal as well, so ordinary JSON that a user
    // pastes in stays a plain prompt, character for character.
    if (!envelope || envelope->schema_version != schema_label(schema::kPrompt)) {
        ParsedPrompt plain;
        plain.prompt = std::string(text);
        return plain;
    }
    ParsedPrompt parsed;
    parsed.thread_id = clean_thread_id(envelope->thread_id.value_or("default"));
    parsed.prompt = envelope->prompt.value_or("");
    for (auto& message : envelope->context) {
        // Counts kept messages, not entries read. With a system message, a user message, a blank
        // one and an assistant message, two are kept and four places remain. When more than six
        // qualify, the earliest six win.
        if (parsed.context.size() == kContextMessages) break;
        if (message.role != "user" && message.role != "assistant") continue;
        std::string kept = truncate_context_text(message.text, kContextTextBytes);
        // Tested after shortening, so a message whose kept part is only whitespace is dropped too.
        if (zenk::text::trim(kept).empty()) continue;
        parsed.context.push_back({std::move(message.role), std::move(kept)});
    }
    if (envelope->browser_key_id) {
        std::string key_id = truncate_context_text(*envelope->browser_key_id, kBrowserKeyIdBytes);
        // A blank id is left unset rather than stored as an empty key id.
        if (!zenk::text::trim(key_id).empty()) parsed.browser_key_id = std::move(key_id);
    }
    parsed.orchestration = std::move(envelope->orchestration);
    return parsed;
}

}  // namespace corvane::inbox
