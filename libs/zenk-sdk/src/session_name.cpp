/*
 * Turns text into a protocol session name: empty text, then `:` or `.`, is refused with its own
 * error before `from_wire` judges the rest, whose error is passed on.
 */
#include "zenk/sdk/session_name.hpp"

namespace zenk::sdk {

Result<proto::SessionName> session_name(std::string_view text) {
    if (text.empty()) return std::unexpected(Error::protocol(proto::ZenkError::empty_session_name()));
    if (text.find_first_of(":.") != std::string_view::npos) {
        return std::unexpected(Error::protocol(proto::ZenkError::invalid_session_name_character()));
    }
    auto name = proto::SessionName::from_wire(text);
    if (!name) return std::unexpected(Error::protocol(std::move(name).error()));
    return std::move(*name);
}

}  // namespace zenk::sdk
