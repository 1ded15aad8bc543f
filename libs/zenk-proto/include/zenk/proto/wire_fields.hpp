// ZENK_WIRE_FIELDS: declares a record's fields in wire order.
//
// Put `ZENK_WIRE_FIELDS(a, b, c)` inside a struct and the payload codec
// (codec.hpp) encodes and decodes it as its fields in that order, each by
// its own type, with nothing between them. This header is deliberately
// tiny so that value types can declare their wire form without pulling in
// the codec.
//
// The macro declares `visit_wire_fields(f)`, which calls `f(a, b, c)` (the
// fields as references, const in a const record). It is a template on the
// callable, so nothing is instantiated where the record is only included: a
// member function returning `std::tie(a, b, c)` would build its tuple type
// in every unit that includes the record, even as a template (the call does
// not depend on a template parameter), and with some two hundred records
// that was most of the cost of including them.
#pragma once

#define ZENK_WIRE_FIELDS(...)                                 \
    template <class ZenkFieldVisitor>                         \
    void visit_wire_fields(ZenkFieldVisitor&& visit) {        \
        visit(__VA_ARGS__);                                   \
    }                                                         \
    template <class ZenkFieldVisitor>                         \
    void visit_wire_fields(ZenkFieldVisitor&& visit) const {  \
        visit(__VA_ARGS__);                                   \
    }
