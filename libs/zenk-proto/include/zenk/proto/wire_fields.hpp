// ZENK_WIRE_FIELDS: declares a record's fields in wire order.
//
// Put `ZENK_WIRE_FIELDS(a, b, c)` inside a struct and the payload codec
// (codec.hpp) encodes and decodes it as its fields in that order, each by
// its own type, with nothing between them. This header is deliberately
// tiny so that value types can declare their wire form without pulling in
// the codec.
#pragma once

#include <tuple>

#define ZENK_WIRE_FIELDS(...)                                        \
    auto wire_fields() { return std::tie(__VA_ARGS__); }             \
    auto wire_fields() const { return std::tie(__VA_ARGS__); }
