// Test helper: a sample value of any wire type, built from its wire shape.
//
// `Fill::Full` sets every field: flags true, numbers non-zero, options
// present, lists of two items, the last alternative of every tagged union
// and the last member of every closed set. `Fill::Minimal` leaves options
// absent and lists empty and takes the first alternatives. Both give valid
// session names, so every sample can be encoded and read back.
//
// `sample_request` and `sample_response` build a message of any kind; they
// are compiled once, in catalogue_samples.cpp, so that the sample builders of
// the whole catalogue are not instantiated again in every test file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::proto::testing {

enum class Fill { Minimal, Full };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStrongId : std::false_type {};
template <class Tag, class Rep>
struct IsStrongId<StrongId<Tag, Rep>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
void fill(T& value, Fill how) {
    const bool full = how == Fill::Full;
    if constexpr (std::is_same_v<T, bool>) {
        value = full;
    } else if constexpr (std::is_floating_point_v<T>) {
        value = full ? 1.5 : 0.0;
    } else if constexpr (std::is_integral_v<T>) {
        // Every byte differs from its neighbours, so a misplaced field shows.
        value = full ? static_cast<T>(0x8877665544332211ULL) : T{};
    } else if constexpr (std::is_same_v<T, std::string>) {
        value = full ? "text \xC3\xBC" : "";
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        value = full ? "/home/u/dir" : "";
    } else if constexpr (std::is_same_v<T, SessionName>) {
        value = *SessionName::make(full ? "work" : "s");
    } else if constexpr (std::is_same_v<T, ZenkError>) {
        value = full ? ZenkError::pane_not_found(*SessionName::make("work"), PaneId{7})
                     : ZenkError::empty_session_name();
    } else if constexpr (std::is_same_v<T, TerminalSize>) {
        value = full ? TerminalSize{80, 24} : TerminalSize{};
    } else if constexpr (IsStrongId<T>::value) {
        fill(value.value, how);
    } else if constexpr (WireEnum<T>) {
        value = static_cast<T>(full ? variant_count(T{}) - 1 : 0);
    } else if constexpr (IsOptional<T>::value) {
        if (full) {
            typename T::value_type inner{};
            fill(inner, how);
            value = std::move(inner);
        } else {
            value.reset();
        }
    } else if constexpr (std::is_same_v<T, Bytes>) {
        value = full ? Bytes{0x00, 0xFF, 0x41} : Bytes{};
    } else if constexpr (IsVector<T>::value) {
        value.clear();
        if (full) {
            for (int i = 0; i < 2; ++i) {
                typename T::value_type item{};
                fill(item, how);
                value.push_back(std::move(item));
            }
        }
    } else if constexpr (IsVariant<T>::value) {
        if (full) {
            fill(value.template emplace<std::variant_size_v<T> - 1>(), how);
        } else {
            fill(value.template emplace<0>(), how);
        }
    } else if constexpr (WireRecord<T>) {
        value.visit_wire_fields([how](auto&... field) { (fill(field, how), ...); });
    } else {
        static_assert(WireEmpty<T>, "no sample for this type");
    }
}

template <class T>
T sample(Fill how) {
    T value{};
    fill(value, how);
    return value;
}

// A message of `kind` with its payload filled as `how` says.
Request sample_request(RequestKind kind, Fill how);
Response sample_response(ResponseKind kind, Fill how);

// What every message's encoding must satisfy, as test expectations: its tag
// leads, it reads back equal, nothing is left over, the value read encodes to
// the same bytes, and (unless `shorter_may_decode`) no shorter payload
// decodes.
void expect_round_trip(const Request& message, bool shorter_may_decode);
void expect_round_trip(const Response& message, bool shorter_may_decode);

// The bytes where each field of a record ends, in order.
template <class T>
std::vector<std::size_t> field_ends(const T& record) {
    std::vector<std::size_t> ends;
    Encoder e;
    record.visit_wire_fields([&](const auto&... field) { ((encode(e, field), ends.push_back(e.size())), ...); });
    return ends;
}

inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace zenk::proto::testing
