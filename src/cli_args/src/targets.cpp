/*
 * Turns target and session-name text into protocol types and reports failure as a message string.
 * parse_target_spec is the lenient entry: it keeps the raw text even when no target can be made
 * from it, while the other two parsers refuse such text.
 */
#include "zenk/cli_args/targets.hpp"

#include <ostream>

namespace zenk::cli_args {

std::ostream& operator<<(std::ostream& os, const TargetSpec& spec) {
    os << "TargetSpec{" << spec.raw;
    if (spec.target) os << " -> " << *spec.target;
    return os << "}";
}

std::expected<TargetSpec, std::string> parse_target_spec(std::string_view text) {
    auto target = proto::Target::parse(text);
    if (target) return TargetSpec{std::string(text), std::move(*target)};
    // Empty text is the one input refused here. Other text that does not parse is returned raw,
    // with no target.
    if (text.empty()) return std::unexpected(target.error().message());
    return TargetSpec{std::string(text), std::nullopt};
}

std::expected<proto::SessionName, std::string> parse_session_name(std::string_view text) {
    auto name = proto::SessionName::make(text);
    if (!name) return std::unexpected(name.error().message());
    return std::move(*name);
}

std::expected<proto::Target, std::string> parse_option_target(std::string_view text) {
    // "work:" names the session work. A lone ":" is too short for this branch and goes to
    // Target::parse.
    if (text.size() >= 2 && text.back() == ':') {
        auto name = parse_session_name(text.substr(0, text.size() - 1));
        if (!name) return std::unexpected(std::move(name.error()));
        return proto::Target{std::move(*name)};
    }
    auto target = proto::Target::parse(text);
    if (!target) return std::unexpected(target.error().message());
    return std::move(*target);
}

}  // namespace zenk::cli_args
