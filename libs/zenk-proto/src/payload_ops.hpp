// Internal: the type-erased operations behind `Request` and `Response`.
//
// Each kind's payload lives on the heap behind a `void*`; a `PayloadOps`
// table of plain functions, one per kind, destroys, copies, compares,
// encodes and decodes it. The tables are instantiated in a few codec source
// files (grouped like the record headers) so that the codec of the 203
// records is compiled once, split over several translation units, and never
// in the files that merely include request.hpp or response.hpp.
#pragma once

#include <memory>
#include <type_traits>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::proto::detail {

struct PayloadOps {
    void (*destroy)(void* payload) noexcept;
    void* (*clone)(const void* payload);
    bool (*equal)(const void* a, const void* b);
    void (*write)(Encoder& e, const void* payload);
    // Reads a payload into a new heap object (null for an empty payload).
    DecodeStatus (*read)(Decoder& d, void*& out);
};

template <class P>
struct PayloadOpsFor {
    static void destroy(void* payload) noexcept { delete static_cast<P*>(payload); }
    static void* clone(const void* payload) { return new P(*static_cast<const P*>(payload)); }
    static bool equal(const void* a, const void* b) { return *static_cast<const P*>(a) == *static_cast<const P*>(b); }
    static void write(Encoder& e, const void* payload) { encode(e, *static_cast<const P*>(payload)); }
    static DecodeStatus read(Decoder& d, void*& out) {
        auto payload = std::make_unique<P>();
        ZENK_DECODE_TRY(decode(d, *payload));
        out = payload.release();
        return {};
    }
    static constexpr PayloadOps ops{&destroy, &clone, &equal, &write, &read};
};

// A payload without bytes is never allocated.
template <class P>
    requires std::is_empty_v<P>
struct PayloadOpsFor<P> {
    static void destroy(void*) noexcept {}
    static void* clone(const void*) { return nullptr; }
    static bool equal(const void*, const void*) { return true; }
    static void write(Encoder&, const void*) {}
    static DecodeStatus read(Decoder&, void*& out) {
        out = nullptr;
        return {};
    }
    static constexpr PayloadOps ops{&destroy, &clone, &equal, &write, &read};
};

#define ZENK_REQUEST(tag, Variant, text, Payload) extern const PayloadOps request_ops_##Variant;
#include "zenk/proto/request_list.def"
#define ZENK_RESPONSE(tag, Variant, text, Payload) extern const PayloadOps response_ops_##Variant;
#include "zenk/proto/response_list.def"

}  // namespace zenk::proto::detail

// Defines the operations of one kind; used in the codec source files, after
// including request_payload.hpp or response_payload.hpp.
#define ZENK_DEFINE_REQUEST_OPS(Variant)                              \
    const ::zenk::proto::detail::PayloadOps request_ops_##Variant =  \
        ::zenk::proto::detail::PayloadOpsFor<::zenk::proto::RequestPayload<::zenk::proto::RequestKind::Variant>>::ops;
#define ZENK_DEFINE_RESPONSE_OPS(Variant)                             \
    const ::zenk::proto::detail::PayloadOps response_ops_##Variant = \
        ::zenk::proto::detail::PayloadOpsFor<::zenk::proto::ResponsePayload<::zenk::proto::ResponseKind::Variant>>::ops;
