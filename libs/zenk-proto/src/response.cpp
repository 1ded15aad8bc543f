#include "zenk/proto/response.hpp"

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "payload_ops.hpp"
#include "zenk/proto/response_payload.hpp"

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
#define ZENK_RESPONSE(tag, Variant, text, Payload) \
    static_assert(static_cast<std::uint32_t>(ResponseKind::Variant) == tag);
#include "zenk/proto/response_list.def"

constexpr std::array<std::string_view, kResponseKindCount> kCommandNames{
#define ZENK_RESPONSE(tag, Variant, text, Payload) text,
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

const detail::PayloadOps& ops(ResponseKind kind) { return *kOps[static_cast<std::uint32_t>(kind)]; }

}  // namespace

std::string_view command_name(ResponseKind kind) { return kCommandNames.at(static_cast<std::uint32_t>(kind)); }

std::string_view variant_name(ResponseKind kind) { return kVariantNames.at(static_cast<std::uint32_t>(kind)); }

std::ostream& operator<<(std::ostream& os, ResponseKind kind) { return os << variant_name(kind); }

Response::Response(const Response& other) : kind_(other.kind_), payload_(nullptr) {
    if (other.payload_) payload_ = ops(kind_).clone(other.payload_);
}

Response& Response::operator=(const Response& other) {
    if (this != &other) *this = Response(other);
    return *this;
}

Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        if (payload_) ops(kind_).destroy(payload_);
        kind_ = std::exchange(other.kind_, ResponseKind::DetachClient);
        payload_ = std::exchange(other.payload_, nullptr);
    }
    return *this;
}

Response::~Response() {
    if (payload_) ops(kind_).destroy(payload_);
}

bool operator==(const Response& a, const Response& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.payload_ == b.payload_) return true;  // both empty
    return ops(a.kind_).equal(a.payload_, b.payload_);
}

void encode(Encoder& e, const Response& response) {
    e.put_tag(static_cast<std::uint32_t>(response.kind_));
    ops(response.kind_).write(e, response.payload_);
}

DecodeStatus decode(Decoder& d, Response& response) {
    auto tag = d.get_tag(kResponseKindCount);
    if (!tag) return std::unexpected(std::move(tag).error());
    auto kind = static_cast<ResponseKind>(*tag);
    void* payload = nullptr;
    ZENK_DECODE_TRY(ops(kind).read(d, payload));
    response = Response(kind, payload);
    return {};
}

namespace {

template <class P>
const CommandOutput* output_of(const void* payload) {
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

const CommandOutput* Response::command_output() const {
    return kOutputOf[static_cast<std::uint32_t>(kind_)](payload_);
}

bool Response::answers(std::string_view request_command) const {
    if (kind_ == ResponseKind::Error) return true;
    std::string_view answer = command_name();
    if (answer == request_command) return true;
    return request_command == "pane-output-cursor" && answer == "pane-output-lag";
}

namespace detail {
void throw_wrong_response_kind(ResponseKind wanted, ResponseKind held) {
    throw std::logic_error("response payload read as " + std::string(variant_name(wanted)) + " but the response is " +
                           std::string(variant_name(held)));
}
}  // namespace detail

}  // namespace zenk::proto
