/*
 * Expands response_list.def into arrays indexed by a response's tag, which serve names, payload
 * operations and access to a command's output. Static checks keep position, tag and enum value
 * equal, so a kind can be used directly as an index. Encoding and decoding go through the
 * response's own methods and the operations picked by ResponseTraits::ops. Unlike the request
 * side, this code needs the full payload types, because output_of looks inside them.
 */
#include "zenk/proto/response.hpp"

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "erased_message_impl.hpp"
#include "payload_ops.hpp"
#include "wire_texts.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::proto {
namespace {

// Tags are pinned: the list must run 0, 1, 2, ... without gaps.
constexpr std::array<std::uint32_t, kResponseKindCount> kTags{
#define ZENK_RESPONSE(tag, Variant, text, Payload) tag,
#include "zenk/proto/response_list.def"
};
constexpr bool tags_in_order() {
    for (std::uint32_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] != i) return false;
    return true;
}
static_assert(tags_in_order(), "response tags must be 0..90 in list order");
// Catches an enumerator whose value strays from its list entry, which would make every array below
// answer for the wrong kind.
#define ZENK_RESPONSE(tag, Variant, text, Payload) \
    static_assert(static_cast<std::uint32_t>(ResponseKind::Variant) == tag);
#include "zenk/proto/response_list.def"

constexpr std::array<std::string_view, kResponseKindCount> kCommandNames{
#define ZENK_RESPONSE(tag, Variant, text, Payload) wire_texts::text,
#include "zenk/proto/response_list.def"
};

constexpr std::array<std::string_view, kResponseKindCount> kVariantNames{
#define ZENK_RESPONSE(tag, Variant, text, Payload) #Variant,
#include "zenk/proto/response_list.def"
};

constexpr std::array<const detail::PayloadOps*, kResponseKindCount> kOps{
#define ZENK_RESPONSE(tag, Variant, text, Payload) &detail::response_ops_##Variant,
#include "zenk/proto/response_list.def"
};

}  // namespace

std::string_view command_name(ResponseKind kind) { return kCommandNames.at(static_cast<std::uint32_t>(kind)); }

std::string_view variant_name(ResponseKind kind) { return kVariantNames.at(static_cast<std::uint32_t>(kind)); }

std::ostream& operator<<(std::ostream& os, ResponseKind kind) { return os << variant_name(kind); }

void encode(Encoder& e, const Response& response) { response.encode_message(e); }

DecodeStatus decode(Decoder& d, Response& response) { return response.decode_message(d); }

namespace {

template <class P>
const CommandOutput* output_of(const void* payload) {
    // Chosen per payload type at compile time: a plain output gives its address, an optional one
    // gives null when empty, and a record without the member gives null without touching the
    // payload, which may itself be null. An output of another type stops the build.
    if constexpr (requires(const P& p) { p.output; }) {
        const auto& output = static_cast<const P*>(payload)->output;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(output)>, CommandOutput>) {
            return &output;
        } else {
            static_assert(std::is_same_v<std::remove_cvref_t<decltype(output)>, std::optional<CommandOutput>>);
            return output ? &*output : nullptr;
        }
    } else {
        return nullptr;
    }
}

constexpr std::array<const CommandOutput* (*)(const void*), kResponseKindCount> kOutputOf{
#define ZENK_RESPONSE(tag, Variant, text, Payload) &output_of<Payload>,
#include "zenk/proto/response_list.def"
};

}  // namespace

// The pointer leads into this response's payload and must not be used after the response is
// changed or destroyed.
const CommandOutput* Response::command_output() const {
    return kOutputOf[static_cast<std::uint32_t>(kind())](erased_payload());
}

// An error answers any request. Otherwise the command names must match, with one extra pair: a
// pane-output-cursor request also accepts a pane-output-lag answer, but not the other way round.
bool Response::answers(std::string_view request_command) const {
    if (kind() == ResponseKind::Error) return true;
    std::string_view answer = command_name();
    if (answer == request_command) return true;
    return request_command == "pane-output-cursor" && answer == "pane-output-lag";
}

namespace detail {

// The kind must be in the list, as this index is unchecked, unlike the name lookups.
const PayloadOps& ResponseTraits::ops(ResponseKind kind) { return *kOps[static_cast<std::uint32_t>(kind)]; }

template class ErasedMessage<ResponseTraits>;

void throw_wrong_response_kind(ResponseKind wanted, ResponseKind held) {
    throw BrokenInvariant("response payload read as " + std::string(variant_name(wanted)) + " but the response is " +
                           std::string(variant_name(held)));
}
}  // namespace detail

}  // namespace zenk::proto
