#include "zenk/proto/request.hpp"

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>

#include "payload_ops.hpp"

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
#define ZENK_REQUEST(tag, Variant, text, Payload) \
    static_assert(static_cast<std::uint32_t>(RequestKind::Variant) == tag);
#include "zenk/proto/request_list.def"

constexpr std::array<std::string_view, kRequestKindCount> kCommandNames{
#define ZENK_REQUEST(tag, Variant, text, Payload) text,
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

const detail::PayloadOps& ops(RequestKind kind) { return *kOps[static_cast<std::uint32_t>(kind)]; }

}  // namespace

std::string_view command_name(RequestKind kind) { return kCommandNames.at(static_cast<std::uint32_t>(kind)); }

std::string_view variant_name(RequestKind kind) { return kVariantNames.at(static_cast<std::uint32_t>(kind)); }

std::ostream& operator<<(std::ostream& os, RequestKind kind) { return os << variant_name(kind); }

Request::Request(const Request& other) : kind_(other.kind_), payload_(nullptr) {
    if (other.payload_) payload_ = ops(kind_).clone(other.payload_);
}

Request& Request::operator=(const Request& other) {
    if (this != &other) *this = Request(other);
    return *this;
}

Request& Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        if (payload_) ops(kind_).destroy(payload_);
        kind_ = std::exchange(other.kind_, RequestKind::DetachClient);
        payload_ = std::exchange(other.payload_, nullptr);
    }
    return *this;
}

Request::~Request() {
    if (payload_) ops(kind_).destroy(payload_);
}

bool operator==(const Request& a, const Request& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.payload_ == b.payload_) return true;  // both empty
    return ops(a.kind_).equal(a.payload_, b.payload_);
}

void encode(Encoder& e, const Request& request) {
    e.put_tag(static_cast<std::uint32_t>(request.kind_));
    ops(request.kind_).write(e, request.payload_);
}

DecodeStatus decode(Decoder& d, Request& request) {
    auto tag = d.get_tag(kRequestKindCount);
    if (!tag) return std::unexpected(std::move(tag).error());
    auto kind = static_cast<RequestKind>(*tag);
    void* payload = nullptr;
    ZENK_DECODE_TRY(ops(kind).read(d, payload));
    request = Request(kind, payload);
    return {};
}

namespace detail {
void throw_wrong_request_kind(RequestKind wanted, RequestKind held) {
    throw std::logic_error("request payload read as " + std::string(variant_name(wanted)) + " but the request is " +
                           std::string(variant_name(held)));
}
}  // namespace detail

}  // namespace zenk::proto
