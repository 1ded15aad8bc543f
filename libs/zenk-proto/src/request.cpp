/*
 * Expands request_list.def several times into arrays indexed by a request's tag: names for
 * commands and variants, and pointers to the payload operations. Compile-time checks prove that
 * position, tag and enum value agree, which the plain indexing relies on. ErasedMessage is
 * instantiated here and reaches the operations through RequestTraits::ops, while the free encode
 * and decode hand over to the request's own methods.
 */
#include "zenk/proto/request.hpp"

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "erased_message_impl.hpp"
#include "payload_ops.hpp"
#include "wire_texts.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::proto {
namespace {

// Tags are pinned: the list must run 0, 1, 2, ... without gaps.
constexpr std::array<std::uint32_t, kRequestKindCount> kTags{
#define ZENK_REQUEST(tag, Variant, text, Payload) tag,
#include "zenk/proto/request_list.def"
};
constexpr bool tags_in_order() {
    for (std::uint32_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] != i) return false;
    return true;
}
static_assert(tags_in_order(), "request tags must be 0..111 in list order");
// A second pass ties each enumerator to its tag; the check above covers only the list itself.
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    static_assert(static_cast<std::uint32_t>(RequestKind::Variant) == tag);
#include "zenk/proto/request_list.def"

constexpr std::array<std::string_view, kRequestKindCount> kCommandNames{
#define ZENK_REQUEST(tag, Variant, text, Payload) wire_texts::text,
#include "zenk/proto/request_list.def"
};

constexpr std::array<std::string_view, kRequestKindCount> kVariantNames{
#define ZENK_REQUEST(tag, Variant, text, Payload) #Variant,
#include "zenk/proto/request_list.def"
};

constexpr std::array<const detail::PayloadOps*, kRequestKindCount> kOps{
#define ZENK_REQUEST(tag, Variant, text, Payload) &detail::request_ops_##Variant,
#include "zenk/proto/request_list.def"
};

}  // namespace

// at throws std::out_of_range for a kind outside the list.
std::string_view command_name(RequestKind kind) { return kCommandNames.at(static_cast<std::uint32_t>(kind)); }

std::string_view variant_name(RequestKind kind) { return kVariantNames.at(static_cast<std::uint32_t>(kind)); }

std::ostream& operator<<(std::ostream& os, RequestKind kind) { return os << variant_name(kind); }

void encode(Encoder& e, const Request& request) { request.encode_message(e); }

DecodeStatus decode(Decoder& d, Request& request) { return request.decode_message(d); }

namespace detail {

// Indexes without a range check, so the kind must be one from the list.
const PayloadOps& RequestTraits::ops(RequestKind kind) { return *kOps[static_cast<std::uint32_t>(kind)]; }

template class ErasedMessage<RequestTraits>;

void throw_wrong_request_kind(RequestKind wanted, RequestKind held) {
    throw BrokenInvariant("request payload read as " + std::string(variant_name(wanted)) + " but the request is " +
                           std::string(variant_name(held)));
}
}  // namespace detail

}  // namespace zenk::proto
