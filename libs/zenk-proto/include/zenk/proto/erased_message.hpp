// Internal: what `Request` and `Response` share, a kind and that kind's
// payload record behind a type-erased owning pointer.
//
// The payload lives on the heap (a payload without fields is never
// allocated); a table of plain functions per kind, built in the codec
// sources, copies, compares, destroys, encodes and decodes it. So including
// request.hpp or response.hpp compiles none of the 203 records. `Traits`
// names the kind enumeration, the kind a default value holds, the payload
// type of each kind and where the tables are.
//
// A plain value: copied, moved and compared by value; not thread-safe to
// mutate, safe to share read-only.
#pragma once

#include <type_traits>
#include <utility>

#include "zenk/proto/codec_fwd.hpp"

namespace zenk::proto::detail {

struct PayloadOps;

template <class Traits>
class ErasedMessage {
public:
    using Kind = typename Traits::Kind;
    // The member templates below name their parameter's type as
    // `typename Traits::Kind`, in the declarations and the definitions after
    // the class alike: clang matches an out-of-line definition to its
    // declaration only when both spell the type the same way.
    template <Kind K>
    using Payload = typename Traits::template Payload<K>;

    Kind kind() const { return kind_; }

    // The payload when the message is of kind K, else null.
    template <typename Traits::Kind K>
    const Payload<K>* get_if() const;
    template <typename Traits::Kind K>
    Payload<K>* get_if();
    // The payload of kind K; reading another kind's payload is a broken
    // invariant (throws zenk::BrokenInvariant).
    template <typename Traits::Kind K>
    const Payload<K>& get() const;

    friend bool operator==(const ErasedMessage& a, const ErasedMessage& b) { return a.equals(b); }

protected:
    ErasedMessage() noexcept = default;
    ErasedMessage(Kind kind, void* payload) noexcept : kind_(kind), payload_(payload) {}
    ErasedMessage(const ErasedMessage& other);
    ErasedMessage(ErasedMessage&& other) noexcept
        : kind_(std::exchange(other.kind_, Traits::kDefaultKind)), payload_(std::exchange(other.payload_, nullptr)) {}
    ErasedMessage& operator=(const ErasedMessage& other);
    ErasedMessage& operator=(ErasedMessage&& other) noexcept;
    ~ErasedMessage();

    // A heap copy of `payload` for kind K (null for a payload without fields).
    template <typename Traits::Kind K>
    static void* allocate(Payload<K> payload);

    // The payload (null for a payload without fields), for a table indexed
    // by kind.
    const void* erased_payload() const { return payload_; }

    bool equals(const ErasedMessage& other) const;
    // The kind as an unsigned 32-bit number, then the payload.
    void encode_message(Encoder& e) const;
    // A kind of `Traits::kKindCount` or more is refused. On success the
    // message read replaces this one; on failure this one is unchanged.
    DecodeStatus decode_message(Decoder& d);

private:
    Kind kind_ = Traits::kDefaultKind;
    void* payload_ = nullptr;  // owned; Payload<kind_>, or null for a payload without fields
};

template <class Traits>
template <typename Traits::Kind K>
auto ErasedMessage<Traits>::get_if() const -> const Payload<K>* {
    using P = Payload<K>;
    if (kind_ != K) return nullptr;
    if constexpr (std::is_empty_v<P>) {
        static const P empty{};
        return &empty;
    } else {
        return static_cast<const P*>(payload_);
    }
}

template <class Traits>
template <typename Traits::Kind K>
auto ErasedMessage<Traits>::get_if() -> Payload<K>* {
    using P = Payload<K>;
    if (kind_ != K) return nullptr;
    if constexpr (std::is_empty_v<P>) {
        static P empty{};
        return &empty;
    } else {
        return static_cast<P*>(payload_);
    }
}

template <class Traits>
template <typename Traits::Kind K>
auto ErasedMessage<Traits>::get() const -> const Payload<K>& {
    if (kind_ != K) Traits::throw_wrong_kind(K, kind_);
    return *get_if<K>();
}

template <class Traits>
template <typename Traits::Kind K>
void* ErasedMessage<Traits>::allocate(Payload<K> payload) {
    using P = Payload<K>;
    if constexpr (std::is_empty_v<P>) {
        return nullptr;
    } else {
        return new P(std::move(payload));
    }
}

}  // namespace zenk::proto::detail
