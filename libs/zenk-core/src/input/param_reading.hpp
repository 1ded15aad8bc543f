// The ways a handler reads a CSI parameter slot. Each returns none when the
// slot holds sub-parameters, which makes the whole sequence ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "zenk/core/input/param_list.hpp"

namespace zenk::core::detail {

// Absent, Empty and 0 count as 1.
inline std::optional<std::uint32_t> count_of(const ParamList& p, std::size_t i = 0) {
    switch (p.kind(i)) {
        case ParamList::Kind::Unfilled:
        case ParamList::Kind::Empty: return 1;
        case ParamList::Kind::Number: return static_cast<std::uint32_t>(std::max(p.number(i), 1));
        case ParamList::Kind::SubParams: return std::nullopt;
    }
    return std::nullopt;
}

// A 1-based position made 0-based: absent, Empty, 0 and 1 give 0.
inline std::optional<std::uint32_t> position_of(const ParamList& p, std::size_t i) {
    auto c = count_of(p, i);
    if (!c) return std::nullopt;
    return *c - 1;
}

// Absent and Empty give 0.
inline std::optional<std::uint32_t> selector_of(const ParamList& p) {
    switch (p.kind(0)) {
        case ParamList::Kind::Unfilled:
        case ParamList::Kind::Empty: return 0;
        case ParamList::Kind::Number: return static_cast<std::uint32_t>(p.number(0));
        case ParamList::Kind::SubParams: return std::nullopt;
    }
    return std::nullopt;
}

// True when the first slot is absent, Empty or the number 0.
inline bool zero_only(const ParamList& p) {
    auto s = selector_of(p);
    return s && *s == 0;
}

}  // namespace zenk::core::detail
