// Value readers: how the parser turns a raw value into a record field's type.
//
// A Reader<T> wraps a ReadValue function that yields a T (inside std::any)
// or a rejection; the argument builders of record.hpp check at compile time
// that the reader's T is the field's type. Readers over a function of our
// own (`from_function`) reject text that is not UTF-8 before calling it and
// turn its message into the parser's invalid-value error.
//
// Pure functions; safe from any thread.
#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "zenk/cli_args/arg_spec.hpp"

namespace zenk::cli_args {

template <class T>
struct Reader {
    ReadValue read = nullptr;
};

namespace detail {
bool is_utf8(std::string_view raw);
}  // namespace detail

namespace readers {

std::expected<std::any, ValueRejection> read_text(std::string_view raw);
std::expected<std::any, ValueRejection> read_os_text(std::string_view raw);
std::expected<std::any, ValueRejection> read_u8(std::string_view raw);
std::expected<std::any, ValueRejection> read_u16(std::string_view raw);
std::expected<std::any, ValueRejection> read_u32(std::string_view raw);
std::expected<std::any, ValueRejection> read_size(std::string_view raw);
std::expected<std::any, ValueRejection> read_u64(std::string_view raw);
std::expected<std::any, ValueRejection> read_f64(std::string_view raw);

// Any UTF-8 text, the empty text included.
constexpr Reader<std::string> text() { return {&read_text}; }
// Any bytes (operating-system strings and paths need not be UTF-8).
constexpr Reader<std::string> os_text() { return {&read_os_text}; }

// Decimal numbers: read as a signed 64-bit number first ("+" allowed), then
// checked against the type's range ("70000 is not in 0..=65535").
constexpr Reader<std::uint8_t> u8() { return {&read_u8}; }
constexpr Reader<std::uint16_t> u16() { return {&read_u16}; }
constexpr Reader<std::uint32_t> u32() { return {&read_u32}; }
// A decimal size with an optional "+"; failures give the number parser's
// own reason ("invalid digit found in string").
constexpr Reader<std::size_t> size() { return {&read_size}; }
// The whole unsigned 64-bit range, read the same way as size().
constexpr Reader<std::uint64_t> u64() { return {&read_u64}; }
// A decimal floating-point number (sign, fraction, exponent, "inf", "nan");
// failures give "cannot parse float from empty string" or "invalid float
// literal". No range is checked.
constexpr Reader<double> f64() { return {&read_f64}; }

// A reader over `Fn(text) -> std::expected<T, std::string>`: the message of
// a failure is the cause of the invalid-value error.
template <class T, std::expected<T, std::string> (*Fn)(std::string_view)>
std::expected<std::any, ValueRejection> read_with(std::string_view raw) {
    if (!detail::is_utf8(raw)) return std::unexpected(ValueRejection{ValueRejection::Kind::InvalidUtf8, {}, {}});
    auto value = Fn(raw);
    if (!value)
        return std::unexpected(
            ValueRejection{ValueRejection::Kind::Invalid, std::string(raw), std::move(value.error())});
    return std::any(std::move(*value));
}

template <class T, std::expected<T, std::string> (*Fn)(std::string_view)>
constexpr Reader<T> from_function() {
    return Reader<T>{&read_with<T, Fn>};
}

}  // namespace readers

// The reader a field of type T gets when its declaration names none.
template <class T>
requires std::same_as<T, std::string>
constexpr Reader<T> default_reader() { return readers::text(); }

}  // namespace zenk::cli_args
