// ZENK_WIRE_RECORD: a protocol record in one line.
//
// `ZENK_WIRE_RECORD(KillPaneRequest, target, kill_all_others)` declares the
// record's fields in wire order (see wire_fields.hpp) and compares records
// field by field; `ZENK_WIRE_UNIT(DetachClientResponse)` does the same for a
// record without fields (it encodes as nothing). `TextList` is the list of
// texts that many records carry (command words, environment assignments).
#pragma once

#include <string>
#include <vector>

#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {
using TextList = std::vector<std::string>;
}  // namespace zenk::proto

#define ZENK_WIRE_RECORD(Type, ...) \
    ZENK_WIRE_FIELDS(__VA_ARGS__)   \
    friend bool operator==(const Type&, const Type&) = default;

#define ZENK_WIRE_UNIT(Type) friend bool operator==(const Type&, const Type&) = default;
