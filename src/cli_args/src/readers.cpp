/*
 * Converts one raw argument into a typed value inside a std::any, or into a ValueRejection that
 * says why it was refused. All readers share one signature, so an argument's spec can hold any of
 * them as its reader. The type put into the std::any matters: whoever takes the value out must ask
 * for exactly that type. Except for read_os_text, the readers check for valid UTF-8 before
 * anything else.
 */
#include "zenk/cli_args/readers.hpp"

#include <limits>

#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli_args {

namespace detail {
bool is_utf8(std::string_view raw) { return text::is_valid_utf8(raw); }
}  // namespace detail

namespace readers {

std::expected<std::any, ValueRejection> read_text(std::string_view raw) {
    // The rejection carries no text, since the raw bytes could not be shown as UTF-8.
    if (!text::is_valid_utf8(raw)) return std::unexpected(ValueRejection{ValueRejection::Kind::InvalidUtf8, {}, {}});
    return std::any(std::string(raw));
}

// Accepts any bytes and never rejects, for values that need not be valid UTF-8.
std::expected<std::any, ValueRejection> read_os_text(std::string_view raw) { return std::any(std::string(raw)); }

namespace {

template <class T>
std::expected<std::any, ValueRejection> read_ranged(std::string_view raw) {
    if (!text::is_valid_utf8(raw)) return std::unexpected(ValueRejection{ValueRejection::Kind::InvalidUtf8, {}, {}});
    // Parsing into a wide signed type first lets a negative or too large number be reported as out
    // of range instead of as unreadable. T must be narrower than 64 bits for this to work.
    auto wide = text::parse_int<std::int64_t>(raw);
    if (!wide)
        return std::unexpected(
            ValueRejection{ValueRejection::Kind::Invalid, std::string(raw), std::string(text::message(wide.error()))});
    constexpr auto hi = static_cast<std::int64_t>(std::numeric_limits<T>::max());
    // For std::uint8_t hi is 255, so 256 is refused with "256 is not in 0..=255", and -1 in the
    // same way.
    if (*wide < 0 || *wide > hi) {
        return std::unexpected(ValueRejection{ValueRejection::Kind::Invalid, std::to_string(*wide),
                                              std::to_string(*wide) + " is not in 0..=" + std::to_string(hi)});
    }
    // The cast cannot lose anything after the range check, and it gives the std::any the exact
    // type T.
    return std::any(static_cast<T>(*wide));
}

}  // namespace

std::expected<std::any, ValueRejection> read_u8(std::string_view raw) { return read_ranged<std::uint8_t>(raw); }
std::expected<std::any, ValueRejection> read_u16(std::string_view raw) { return read_ranged<std::uint16_t>(raw); }
std::expected<std::any, ValueRejection> read_u32(std::string_view raw) { return read_ranged<std::uint32_t>(raw); }

namespace {

// The number parser's own reason is the cause; the value is the raw text.
template <class T>
std::expected<std::any, ValueRejection> read_unsigned(std::string_view raw) {
    if (!text::is_valid_utf8(raw)) return std::unexpected(ValueRejection{ValueRejection::Kind::InvalidUtf8, {}, {}});
    // Parsed directly as T, without the signed step of read_ranged, because 64-bit values from
    // 9223372036854775808 upwards do not fit std::int64_t.
    auto value = text::parse_int<T>(raw);
    if (!value)
        return std::unexpected(
            ValueRejection{ValueRejection::Kind::Invalid, std::string(raw), std::string(text::message(value.error()))});
    return std::any(*value);
}

}  // namespace

std::expected<std::any, ValueRejection> read_size(std::string_view raw) { return read_unsigned<std::size_t>(raw); }
std::expected<std::any, ValueRejection> read_u64(std::string_view raw) { return read_unsigned<std::uint64_t>(raw); }

// No range is checked here; whatever parse_double accepts is passed on.
std::expected<std::any, ValueRejection> read_f64(std::string_view raw) {
    if (!text::is_valid_utf8(raw)) return std::unexpected(ValueRejection{ValueRejection::Kind::InvalidUtf8, {}, {}});
    auto value = text::parse_double(raw);
    if (!value)
        return std::unexpected(
            ValueRejection{ValueRejection::Kind::Invalid, std::string(raw), std::string(text::message(value.error()))});
    return std::any(*value);
}

}  // namespace readers

}  // namespace zenk::cli_args
