// The payload encoding: how every value of the protocol becomes bytes.
//
// Little-endian fixed-width integers; booleans as one byte 0/1; texts and
// lists as an unsigned 64-bit count followed by the bytes or items; an
// optional value as a presence byte 0/1 and the value; records as their
// fields in order; tagged unions as an unsigned 32-bit variant index then
// the variant's contents. No padding, names or self-description.
//
// `Encoder` appends to a byte vector and `Decoder` reads from a byte span;
// both are cheap, single-owner objects (not thread-safe; use one per
// message). On top of them, `encode(Encoder&, const T&)` and
// `decode(Decoder&, T&)` are overloaded for every wire type:
// - arithmetic types and `bool`; `std::string`; `std::vector<T>`;
//   `std::optional<T>`; `std::pair`/`std::tuple` (members in order);
// - `std::variant<Ts...>` as a tagged union (alternative index = wire index);
// - enums with a `variant_count(E)` overload (closed name sets) as their
//   unsigned 32-bit index, range-checked when read;
// - records that declare `ZENK_WIRE_FIELDS(...)` (wire_fields.hpp);
// - empty structs (a variant without data) as nothing;
// - `SessionName`, `ZenkError`, `zenk::TerminalSize`;
// - `zenk::StrongId` (the ids) as its number;
// - `std::filesystem::path` as a text; a path that is not valid UTF-8 fails
//   the encoding (see `Encoder::failure`). This header does not include
//   <filesystem>: the record headers that hold paths do.
// Decoding failures are typed (`DecodeError`); their text is produced only
// where a frame error is reported (`DecodeError::to_zenk_error`).
//
// Declaring a record:
//     struct KillPaneRequest {
//         PaneTarget target;
//         bool all_others = false;
//         ZENK_WIRE_FIELDS(target, all_others)
//     };
// and `encode(e, request)` / `decode(d, request)` just work. A large tagged
// union (the request and response catalogues) writes its tag with
// `put_tag`, reads it with `get_tag(count)` and switches to the payload's
// own encode/decode; records whose trailing fields may be missing are read
// with `decode_tolerant(d, record, required_field_count)`.
#pragma once

#include <array>
#include <cstdint>
#include <concepts>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zenk/proto/codec_fwd.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"
#include "zenk/proto/wire_fields.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/types/strong_id.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::proto {

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Why a payload could not be read.
class DecodeError {
public:
    enum class Kind : std::uint8_t {
        UnexpectedEof,        // a fixed-width read ran past the end
        TextPastEnd,          // a text's length prefix promises more bytes than remain
        InvalidBool,          // found()
        InvalidOptionTag,     // found()
        InvalidUtf8,          // utf8_error()
        InvalidVariantIndex,  // index(), count()
        Value,                // value_error(): a type's own reader refused the value
    };

    static DecodeError unexpected_eof() { return DecodeError(Kind::UnexpectedEof); }
    static DecodeError text_past_end() { return DecodeError(Kind::TextPastEnd); }
    static DecodeError invalid_bool(std::uint8_t found);
    static DecodeError invalid_option_tag(std::uint8_t found);
    static DecodeError invalid_utf8(text::Utf8Error error);
    static DecodeError invalid_variant_index(std::uint64_t index, std::uint64_t count);
    static DecodeError value(ZenkError error);

    Kind kind() const { return kind_; }
    // A truncated payload (the only error compatible readers forgive).
    bool is_truncation() const { return kind_ == Kind::UnexpectedEof; }
    std::uint64_t found() const { return a_; }
    std::uint64_t index() const { return a_; }
    std::uint64_t count() const { return b_; }
    const text::Utf8Error& utf8_error() const { return utf8_; }
    const ZenkError& value_error() const { return value_; }

    // The reader's message, e.g. "io error: unexpected end of file".
    std::string message() const;
    // `ZenkError::Decode` carrying `message()`.
    ZenkError to_zenk_error() const;

    friend bool operator==(const DecodeError&, const DecodeError&) = default;

private:
    explicit DecodeError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
    text::Utf8Error utf8_;
    ZenkError value_;
};

// Returns the error of a failed DecodeStatus/DecodeResult expression from
// the enclosing function (which returns DecodeStatus or DecodeResult<U>).
#define ZENK_DECODE_TRY(...)                                                              \
    do {                                                                                  \
        if (auto zenk_decode_status_ = (__VA_ARGS__); !zenk_decode_status_)              \
            return std::unexpected(std::move(zenk_decode_status_).error());               \
    } while (0)

// Why a value could not be written (sticky on the encoder).
enum class EncodeFailure : std::uint8_t {
    PathNotUtf8,  // "path contains invalid UTF-8 characters"
};
std::string_view message(EncodeFailure failure);

class Encoder {
public:
    Encoder() = default;
    // Appends after the bytes already in `prefix` (e.g. room for a header).
    explicit Encoder(Bytes prefix) : out_(std::move(prefix)) {}

    void put_u8(std::uint8_t v) { out_.push_back(v); }
    void put_u16(std::uint16_t v) { put_le(v, 2); }
    void put_u32(std::uint32_t v) { put_le(v, 4); }
    void put_u64(std::uint64_t v) { put_le(v, 8); }
    void put_i8(std::int8_t v) { put_le(static_cast<std::uint8_t>(v), 1); }
    void put_i16(std::int16_t v) { put_le(static_cast<std::uint16_t>(v), 2); }
    void put_i32(std::int32_t v) { put_le(static_cast<std::uint32_t>(v), 4); }
    void put_i64(std::int64_t v) { put_le(static_cast<std::uint64_t>(v), 8); }
    void put_f32(float v);
    void put_f64(double v);
    void put_bool(bool v) { out_.push_back(v ? 1 : 0); }
    // A variant index of a tagged union.
    void put_tag(std::uint32_t index) { put_u32(index); }
    // Length-prefixed text or bytes.
    void put_str(std::string_view text);
    void put_bytes(ByteView bytes);
    // A path as text; one that is not valid UTF-8 fails the encoding.
    void put_path(std::string_view path);
    // Bytes with no prefix.
    void put_raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    template <class T>
    void put_option(const std::optional<T>& value);
    template <class T>
    void put_list(const std::vector<T>& items);

    // Records the first failure; the bytes written are then meaningless.
    void fail(EncodeFailure failure) {
        if (!failure_) failure_ = failure;
    }
    std::optional<EncodeFailure> failure() const { return failure_; }

    std::size_t size() const { return out_.size(); }
    const Bytes& bytes() const { return out_; }
    Bytes take() && { return std::move(out_); }

private:
    void put_le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    Bytes out_;
    std::optional<EncodeFailure> failure_;
};

class Decoder {
public:
    explicit Decoder(ByteView bytes) : bytes_(bytes) {}

    DecodeResult<std::uint8_t> get_u8();
    DecodeResult<std::uint16_t> get_u16();
    DecodeResult<std::uint32_t> get_u32();
    DecodeResult<std::uint64_t> get_u64();
    DecodeResult<std::int8_t> get_i8();
    DecodeResult<std::int16_t> get_i16();
    DecodeResult<std::int32_t> get_i32();
    DecodeResult<std::int64_t> get_i64();
    DecodeResult<float> get_f32();
    DecodeResult<double> get_f64();
    DecodeResult<bool> get_bool();
    // A variant index, refused when it is `count` or more.
    DecodeResult<std::uint32_t> get_tag(std::uint32_t count);
    DecodeResult<std::string> get_str();
    DecodeResult<Bytes> get_bytes();
    // `n` bytes with no prefix.
    DecodeResult<ByteView> get_raw(std::size_t n);

    template <class T>
    DecodeResult<std::optional<T>> get_option();
    template <class T>
    DecodeResult<std::vector<T>> get_list();
    // Any wire type, through its `decode` overload.
    template <class T>
    DecodeResult<T> get();

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

private:
    // Like reading from a stream: a short read consumes what is left and
    // fails with UnexpectedEof, so later reads fail the same way.
    DecodeResult<ByteView> take(std::size_t n);
    template <class U>
    DecodeResult<U> get_le();

    ByteView bytes_;
    std::size_t pos_ = 0;
};

// ---- Concepts for the generic overloads ----

namespace detail {
// Takes any fields: what WireRecord checks a record's visit_wire_fields with.
struct AnyWireFields {
    template <class... Fields>
    void operator()(Fields&...) const {}
};
}  // namespace detail

template <class T>
concept WireRecord = requires(T& t) { t.visit_wire_fields(detail::AnyWireFields{}); };

template <class T>
concept WireEnum = std::is_enum_v<T> && requires(T e) {
    { variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

template <class T>
concept WireEmpty = std::is_empty_v<T> && std::is_default_constructible_v<T> && !WireRecord<T>;

// std::filesystem::path, recognised by its interface so that this header
// need not include <filesystem>. Matching it by template also keeps a path
// from converting silently to std::string, which would skip the UTF-8 check.
template <class T>
concept WirePath = std::same_as<typename T::value_type, char> && requires(const T& p) {
    { p.native() } -> std::same_as<const std::string&>;
    p.root_directory();
    p.relative_path();
};

// ---- Declarations (all before any definition, so that nested generic
// types find each other regardless of order) ----

template <class T>
    requires std::is_arithmetic_v<T>
void encode(Encoder& e, T value);
template <class T>
    requires std::is_arithmetic_v<T>
DecodeStatus decode(Decoder& d, T& value);

void encode(Encoder& e, const std::string& text);
DecodeStatus decode(Decoder& d, std::string& text);

template <WirePath P>
void encode(Encoder& e, const P& path);
template <WirePath P>
DecodeStatus decode(Decoder& d, P& path);

template <class Tag, class Rep>
void encode(Encoder& e, StrongId<Tag, Rep> id);
template <class Tag, class Rep>
DecodeStatus decode(Decoder& d, StrongId<Tag, Rep>& id);

template <WireEnum E>
void encode(Encoder& e, E value);
template <WireEnum E>
DecodeStatus decode(Decoder& d, E& value);

template <WireEmpty T>
void encode(Encoder& e, const T& value);
template <WireEmpty T>
DecodeStatus decode(Decoder& d, T& value);

template <WireRecord T>
void encode(Encoder& e, const T& record);
template <WireRecord T>
DecodeStatus decode(Decoder& d, T& record);

template <class T>
void encode(Encoder& e, const std::vector<T>& items);
template <class T>
DecodeStatus decode(Decoder& d, std::vector<T>& items);

template <class T>
void encode(Encoder& e, const std::optional<T>& value);
template <class T>
DecodeStatus decode(Decoder& d, std::optional<T>& value);

template <class A, class B>
void encode(Encoder& e, const std::pair<A, B>& pair);
template <class A, class B>
DecodeStatus decode(Decoder& d, std::pair<A, B>& pair);

template <class... Ts>
void encode(Encoder& e, const std::tuple<Ts...>& tuple);
template <class... Ts>
DecodeStatus decode(Decoder& d, std::tuple<Ts...>& tuple);

template <class... Ts>
void encode(Encoder& e, const std::variant<Ts...>& value);
template <class... Ts>
DecodeStatus decode(Decoder& d, std::variant<Ts...>& value);

// A session name is a text; reading keeps a valid name unchanged and
// sanitises anything else; an empty text is refused.
void encode(Encoder& e, const SessionName& name);
DecodeStatus decode(Decoder& d, SessionName& name);

void encode(Encoder& e, const ZenkError& error);
DecodeStatus decode(Decoder& d, ZenkError& error);

// Reads a record whose fields from index `required` on may be missing: a
// field that runs out of input (a truncation) takes its default value, as do
// all fields after it; any other error fails the read.
template <WireRecord T>
DecodeStatus decode_tolerant(Decoder& d, T& record, std::size_t required);

// Encodes one value into fresh bytes.
template <class T>
Bytes encode_to_bytes(const T& value) {
    Encoder e;
    encode(e, value);
    return std::move(e).take();
}

// Decodes one value from the front of `bytes` (later bytes are ignored).
template <class T>
DecodeResult<T> decode_from_bytes(ByteView bytes) {
    Decoder d(bytes);
    return d.get<T>();
}

// ---- Definitions ----

template <class T>
    requires std::is_arithmetic_v<T>
void encode(Encoder& e, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        e.put_bool(value);
    } else if constexpr (std::is_same_v<T, float>) {
        e.put_f32(value);
    } else if constexpr (std::is_same_v<T, double>) {
        e.put_f64(value);
    } else if constexpr (sizeof(T) == 1) {
        e.put_u8(static_cast<std::uint8_t>(value));
    } else if constexpr (sizeof(T) == 2) {
        e.put_u16(static_cast<std::uint16_t>(value));
    } else if constexpr (sizeof(T) == 4) {
        e.put_u32(static_cast<std::uint32_t>(value));
    } else {
        static_assert(sizeof(T) == 8, "unsupported integer width");
        e.put_u64(static_cast<std::uint64_t>(value));
    }
}

template <class T>
    requires std::is_arithmetic_v<T>
DecodeStatus decode(Decoder& d, T& value) {
    auto assign = [&value](auto got) -> DecodeStatus {
        if (!got) return std::unexpected(std::move(got).error());
        value = static_cast<T>(*got);
        return {};
    };
    if constexpr (std::is_same_v<T, bool>) {
        return assign(d.get_bool());
    } else if constexpr (std::is_same_v<T, float>) {
        return assign(d.get_f32());
    } else if constexpr (std::is_same_v<T, double>) {
        return assign(d.get_f64());
    } else if constexpr (sizeof(T) == 1) {
        return assign(d.get_u8());
    } else if constexpr (sizeof(T) == 2) {
        return assign(d.get_u16());
    } else if constexpr (sizeof(T) == 4) {
        return assign(d.get_u32());
    } else {
        static_assert(sizeof(T) == 8, "unsupported integer width");
        return assign(d.get_u64());
    }
}

template <WirePath P>
void encode(Encoder& e, const P& path) {
    e.put_path(path.native());
}

template <WirePath P>
DecodeStatus decode(Decoder& d, P& path) {
    auto got = d.get_str();
    if (!got) return std::unexpected(std::move(got).error());
    path = P(std::move(*got));
    return {};
}

template <class Tag, class Rep>
void encode(Encoder& e, StrongId<Tag, Rep> id) {
    encode(e, id.value);
}

template <class Tag, class Rep>
DecodeStatus decode(Decoder& d, StrongId<Tag, Rep>& id) {
    return decode(d, id.value);
}

template <WireEnum E>
void encode(Encoder& e, E value) {
    e.put_tag(static_cast<std::uint32_t>(value));
}

template <WireEnum E>
DecodeStatus decode(Decoder& d, E& value) {
    auto index = d.get_tag(static_cast<std::uint32_t>(variant_count(E{})));
    if (!index) return std::unexpected(std::move(index).error());
    value = static_cast<E>(*index);
    return {};
}

template <WireEmpty T>
void encode(Encoder&, const T&) {}

template <WireEmpty T>
DecodeStatus decode(Decoder&, T&) {
    return {};
}

template <WireRecord T>
void encode(Encoder& e, const T& record) {
    record.visit_wire_fields([&e](const auto&... field) { (encode(e, field), ...); });
}

template <WireRecord T>
DecodeStatus decode(Decoder& d, T& record) {
    DecodeStatus status;
    record.visit_wire_fields([&](auto&... field) { (void)((status = decode(d, field)) && ...); });
    return status;
}

template <WireRecord T>
DecodeStatus decode_tolerant(Decoder& d, T& record, std::size_t required) {
    DecodeStatus status;
    std::size_t index = 0;
    auto one = [&](auto& field) -> bool {
        status = decode(d, field);
        bool tolerant = index++ >= required;
        if (!status && tolerant && status.error().is_truncation()) {
            field = std::remove_cvref_t<decltype(field)>{};
            status = {};
        }
        return status.has_value();
    };
    record.visit_wire_fields([&](auto&... field) { (one(field) && ...); });
    return status;
}

template <class T>
void encode(Encoder& e, const std::vector<T>& items) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        e.put_bytes(items);
    } else {
        e.put_u64(items.size());
        for (const auto& item : items) encode(e, item);
    }
}

template <class T>
DecodeStatus decode(Decoder& d, std::vector<T>& items) {
    static_assert(!WireEmpty<T>, "a list of values that take no bytes cannot be bounded by the payload");
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        auto bytes = d.get_bytes();
        if (!bytes) return std::unexpected(std::move(bytes).error());
        items = std::move(*bytes);
        return {};
    } else {
        auto count = d.get_u64();
        if (!count) return std::unexpected(std::move(count).error());
        items.clear();
        // Every item takes at least one byte: never reserve beyond that.
        items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, d.remaining())));
        for (std::uint64_t i = 0; i < *count; ++i) {
            T item{};
            ZENK_DECODE_TRY(decode(d, item));
            items.push_back(std::move(item));
        }
        return {};
    }
}

template <class T>
void encode(Encoder& e, const std::optional<T>& value) {
    e.put_u8(value ? 1 : 0);
    if (value) encode(e, *value);
}

template <class T>
DecodeStatus decode(Decoder& d, std::optional<T>& value) {
    auto tag = d.get_u8();
    if (!tag) return std::unexpected(std::move(tag).error());
    if (*tag == 0) {
        value.reset();
        return {};
    }
    if (*tag != 1) return std::unexpected(DecodeError::invalid_option_tag(*tag));
    T inner{};
    ZENK_DECODE_TRY(decode(d, inner));
    value = std::move(inner);
    return {};
}

template <class A, class B>
void encode(Encoder& e, const std::pair<A, B>& pair) {
    encode(e, pair.first);
    encode(e, pair.second);
}

template <class A, class B>
DecodeStatus decode(Decoder& d, std::pair<A, B>& pair) {
    ZENK_DECODE_TRY(decode(d, pair.first));
    return decode(d, pair.second);
}

template <class... Ts>
void encode(Encoder& e, const std::tuple<Ts...>& tuple) {
    std::apply([&e](const auto&... member) { (encode(e, member), ...); }, tuple);
}

template <class... Ts>
DecodeStatus decode(Decoder& d, std::tuple<Ts...>& tuple) {
    DecodeStatus status;
    std::apply([&](auto&... member) { ((status = decode(d, member)) && ...); }, tuple);
    return status;
}

template <class... Ts>
void encode(Encoder& e, const std::variant<Ts...>& value) {
    e.put_tag(static_cast<std::uint32_t>(value.index()));
    std::visit([&e](const auto& alternative) { encode(e, alternative); }, value);
}

template <class... Ts>
DecodeStatus decode(Decoder& d, std::variant<Ts...>& value) {
    using V = std::variant<Ts...>;
    using Reader = DecodeStatus (*)(Decoder&, V&);
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Reader, sizeof...(I)>{
            +[](Decoder& dd, V& v) -> DecodeStatus { return decode(dd, v.template emplace<I>()); }...};
    }(std::index_sequence_for<Ts...>{});
    auto index = d.get_tag(static_cast<std::uint32_t>(sizeof...(Ts)));
    if (!index) return std::unexpected(std::move(index).error());
    return readers[*index](d, value);
}

template <class T>
void Encoder::put_option(const std::optional<T>& value) {
    encode(*this, value);
}

template <class T>
void Encoder::put_list(const std::vector<T>& items) {
    encode(*this, items);
}

template <class T>
DecodeResult<std::optional<T>> Decoder::get_option() {
    return get<std::optional<T>>();
}

template <class T>
DecodeResult<std::vector<T>> Decoder::get_list() {
    return get<std::vector<T>>();
}

template <class T>
DecodeResult<T> Decoder::get() {
    T value{};
    ZENK_DECODE_TRY(decode(*this, value));
    return value;
}

}  // namespace zenk::proto

namespace zenk {

// Columns then rows, unsigned 16-bit each.
void encode(proto::Encoder& e, const TerminalSize& size);
proto::DecodeStatus decode(proto::Decoder& d, TerminalSize& size);

}  // namespace zenk
