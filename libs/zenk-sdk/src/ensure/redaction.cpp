/*
 * Masks environment entries, given as "NAME=value" or as a bare name, in the text of errors.
 * redact_environment_error picks the text fields of an SDK error, redact_protocol_error does so
 * for the protocol error inside it, and both pass each text through redact_environment_message.
 * That function works through the entries in order on one string, looking for the whole entry,
 * then its name, then its value. Errors are rebuilt with the masked text, so the caller's error is
 * left as it was.
 */
#include "zenk/sdk/redaction.hpp"

namespace zenk::sdk::redaction {

namespace {

using K = proto::ZenkError::Kind;

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Limits name masking to plain identifiers: "PATH" and "_x1" pass, while "", "9A" and "my-var" do
// not.
bool is_identifier(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
    for (char c : name) {
        if (!is_word_byte(c)) return false;
    }
    return true;
}

// Values this short match too much ordinary text to be searched for.
constexpr std::size_t kShortestSearchedValue = 4;

// Rebuilds the error through the factory of its kind. Kinds without a case are returned unchanged,
// so a new kind that carries free text needs a case here to be masked.
proto::ZenkError redact_protocol_error(const proto::ZenkError& error, const std::vector<std::string>& entries) {
    auto clean = [&](const std::string& text) { return redact_environment_message(text, entries); };
    switch (error.kind()) {
        case K::InvalidTarget: return proto::ZenkError::invalid_target(clean(error.value()), clean(error.reason()));
        case K::UnknownCommand: return proto::ZenkError::unknown_command(clean(error.text()));
        case K::Server: return proto::ZenkError::server(clean(error.text()));
        case K::Message: return proto::ZenkError::message(clean(error.text()));
        case K::InvalidSetOption: return proto::ZenkError::invalid_set_option(clean(error.text()));
        case K::UnsupportedCapability: {
            std::vector<std::string> supported;
            for (const auto& name : error.supported()) supported.push_back(clean(name));
            return proto::ZenkError::unsupported_capability(clean(error.feature()), std::move(supported));
        }
        case K::Encode: return proto::ZenkError::encode(clean(error.text()));
        case K::Decode: return proto::ZenkError::decode(clean(error.text()));
        case K::SpawnFailed: return proto::ZenkError::spawn_failed(clean(error.text()));
        default: return error;
    }
}

}  // namespace

void replace_environment_secret(std::string& text, std::string_view needle) {
    // An empty needle would match at every position and the loop would not end.
    if (needle.empty()) return;
    // The search resumes behind the inserted marker; starting inside it could match the marker's
    // own text again and loop forever.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + kMarker.size())) {
        text.replace(at, needle.size(), kMarker);
    }
}

// Replaces whole words only. For "PATH" in "PATH2 PATH", the hit at 0 ends at 4 before the word
// byte '2' and is skipped; the next one, at 6, ends at 10, the end of the text, and is replaced.
void replace_environment_name(std::string& text, std::string_view name) {
    if (!is_identifier(name)) return;
    auto at = text.find(name);
    while (at != std::string::npos) {
        const std::size_t end = at + name.size();
        const bool whole = (at == 0 || !is_word_byte(text[at - 1])) && (end == text.size() || !is_word_byte(text[end]));
        if (whole) {
            text.replace(at, name.size(), kMarker);
            at = text.find(name, at + kMarker.size());
        } else {
            at = text.find(name, end);
        }
    }
}

std::string redact_environment_message(std::string text, const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        // The whole entry must go first: once its name or value has been replaced, "NAME=value"
        // could no longer be found as one piece.
        replace_environment_secret(text, entry);
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            replace_environment_name(text, entry);
            continue;
        }
        replace_environment_name(text, std::string_view(entry).substr(0, equals));
        // Splits at the first '=', so "A=b=cd" has the value "b=cd", which at 4 bytes is just long
        // enough to be searched for.
        const std::string_view value = std::string_view(entry).substr(equals + 1);
        if (value.size() >= kShortestSearchedValue) replace_environment_secret(text, value);
    }
    return text;
}

Error redact_environment_error(const Error& error, const std::vector<std::string>& entries) {
    if (const auto* e = error.get_if<Error::Unsupported>()) {
        return Error::unsupported(e->feature, redact_environment_message(e->hint, entries));
    }
    if (const auto* e = error.get_if<Error::Protocol>())
        return Error::protocol(redact_protocol_error(e->source, entries));
    if (const auto* e = error.get_if<Error::Transport>()) {
        return Error::transport(
            e->operation,
            ipc::IoError::custom(e->source.kind(), redact_environment_message(e->source.message(), entries)));
    }
    // The source is shared and const, so a new list is filled, with each inner error masked by
    // recursion. A null source gives an empty CollectError.
    if (const auto* e = error.get_if<Error::Collect>()) {
        CollectError collected;
        if (e->source) {
            for (const auto& inner : e->source->errors)
                collected.errors.push_back(redact_environment_error(inner, entries));
        }
        return Error::collect(std::move(collected));
    }
    if (const auto* e = error.get_if<Error::SpawnFailed>()) {
        return Error::SpawnFailed{redact_environment_message(e->message, entries)};
    }
    // The remaining variants are returned as they are; a variant that gains free text needs its
    // own branch above.
    return error;
}

}  // namespace zenk::sdk::redaction
