// The flags of an attached client: read-only, ignore-size, active-pane and
// no-detach-on-destroy, set by name from attach-session and refresh-client.
//
// Names are matched exactly; "!" before a name clears its bit. An unknown
// name is the server error "unknown client flag: {}".
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "zenk/proto/error.hpp"

namespace zenk::server {

class ClientFlags {
public:
    static constexpr std::uint8_t kReadOnly = 0x01;
    static constexpr std::uint8_t kIgnoreSize = 0x02;
    static constexpr std::uint8_t kActivePane = 0x04;
    static constexpr std::uint8_t kNoDetachOnDestroy = 0x08;

    ClientFlags() = default;
    explicit ClientFlags(std::uint8_t bits) : bits_(bits) {}

    // Sets (or, behind "!", clears) one named bit; on failure the flags are
    // unchanged.
    std::expected<void, proto::ZenkError> apply_named(std::string_view name);

    // Applies every non-empty comma-separated name of every text, in order,
    // to an empty set; the first unknown name fails the whole list.
    static std::expected<ClientFlags, proto::ZenkError> from_flag_names(std::span<const std::string> texts);

    std::uint8_t bits() const { return bits_; }
    bool contains(std::uint8_t bit) const { return (bits_ & bit) == bit; }
    void set(std::uint8_t bit, bool on) { bits_ = on ? (bits_ | bit) : (bits_ & ~bit); }

    friend bool operator==(ClientFlags, ClientFlags) = default;

private:
    std::uint8_t bits_ = 0;
};

}  // namespace zenk::server
