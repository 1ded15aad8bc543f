/*
 * Turns client flag names into bits of a small set. A list of texts is split at commas, and each
 * piece goes through one lookup table, after a leading "!" has been taken off to mean clearing.
 * The table holds a spelling with and without hyphens for each bit, so both lead to the same
 * state.
 */
#include "clients/client_flags.hpp"

#include <array>
#include <optional>
#include <utility>

namespace zenk::server {

namespace {

struct FlagName {
    std::string_view name;
    std::uint8_t bit;
};

constexpr std::array<FlagName, 8> kFlagNames{{
    {"readonly", ClientFlags::kReadOnly},
    {"read-only", ClientFlags::kReadOnly},
    {"ignoresize", ClientFlags::kIgnoreSize},
    {"ignore-size", ClientFlags::kIgnoreSize},
    {"activepane", ClientFlags::kActivePane},
    {"active-pane", ClientFlags::kActivePane},
    {"nodetachondestroy", ClientFlags::kNoDetachOnDestroy},
    {"no-detach-on-destroy", ClientFlags::kNoDetachOnDestroy},
}};

std::optional<std::uint8_t> bit_for(std::string_view name) {
    for (const auto& entry : kFlagNames) {
        if (entry.name == name) {
            return entry.bit;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, proto::ZenkError> ClientFlags::apply_named(std::string_view name) {
    const bool clear = name.starts_with('!');
    if (clear) {
        name.remove_prefix(1);
    }
    // A bare "!" leaves an empty name, which matches no entry and fails like an unknown one.
    auto bit = bit_for(name);
    if (!bit) {
        return std::unexpected(proto::ZenkError::server("unknown client flag: " + std::string(name)));
    }
    set(*bit, !clear);
    return {};
}

// Later pieces win: "read-only,!readonly" sets bit 0x01 and then clears it, so the result is
// empty.
std::expected<ClientFlags, proto::ZenkError> ClientFlags::from_flag_names(std::span<const std::string> texts) {
    ClientFlags flags;
    for (std::string_view text : texts) {
        while (true) {
            auto comma = text.find(',');
            auto piece = text.substr(0, comma);
            if (!piece.empty()) {
                if (auto applied = flags.apply_named(piece); !applied) {
                    return std::unexpected(std::move(applied).error());
                }
            }
            if (comma == std::string_view::npos) {
                break;
            }
            text.remove_prefix(comma + 1);
        }
    }
    return flags;
}

}  // namespace zenk::server
