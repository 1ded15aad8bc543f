// Internal: the out-of-line members of ErasedMessage, included by request.cpp
// and response.cpp, which instantiate them once for their traits.
#pragma once

#include <utility>

#include "payload_ops.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/erased_message.hpp"

namespace zenk::proto::detail {

// The copy owns a payload of its own, cloned by the ops of the kind both share.
template <class Traits>
ErasedMessage<Traits>::ErasedMessage(const ErasedMessage& other) : kind_(other.kind_) {
    if (other.payload_) payload_ = Traits::ops(kind_).clone(other.payload_);
}

template <class Traits>
ErasedMessage<Traits>& ErasedMessage<Traits>::operator=(const ErasedMessage& other) {
    // Copies into a temporary and then moves that in, so a clone that throws leaves this message
    // as it was.
    if (this != &other) *this = ErasedMessage(other);
    return *this;
}

template <class Traits>
ErasedMessage<Traits>& ErasedMessage<Traits>::operator=(ErasedMessage&& other) noexcept {
    if (this != &other) {
        // The old payload must go before kind_ changes, because the ops that destroy it are looked
        // up by the old kind.
        if (payload_) Traits::ops(kind_).destroy(payload_);
        // The source is left with the default kind and no payload, so its destructor frees nothing
        // and the payload keeps a single owner.
        kind_ = std::exchange(other.kind_, Traits::kDefaultKind);
        payload_ = std::exchange(other.payload_, nullptr);
    }
    return *this;
}

template <class Traits>
ErasedMessage<Traits>::~ErasedMessage() {
    if (payload_) Traits::ops(kind_).destroy(payload_);
}

template <class Traits>
bool ErasedMessage<Traits>::equals(const ErasedMessage& other) const {
    if (kind_ != other.kind_) return false;
    if (payload_ == other.payload_) return true;  // both without fields
    return Traits::ops(kind_).equal(payload_, other.payload_);
}

template <class Traits>
void ErasedMessage<Traits>::encode_message(Encoder& e) const {
    // The tag goes first because decode_message needs it to choose the ops that read the rest.
    e.put_tag(static_cast<std::uint32_t>(kind_));
    Traits::ops(kind_).write(e, payload_);
}

template <class Traits>
DecodeStatus ErasedMessage<Traits>::decode_message(Decoder& d) {
    auto tag = d.get_tag(Traits::kKindCount);
    if (!tag) return std::unexpected(std::move(tag).error());
    auto kind = static_cast<Kind>(*tag);
    void* payload = nullptr;
    // Reads into a local pointer while this object still holds its old payload; the move
    // assignment that follows destroys the old one.
    ZENK_DECODE_TRY(Traits::ops(kind).read(d, payload));
    *this = ErasedMessage(kind, payload);
    return {};
}

}  // namespace zenk::proto::detail
