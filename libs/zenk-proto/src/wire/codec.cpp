/*
 * Turns numbers, texts, errors and terminal sizes into wire bytes and back. The reads of Decoder
 * all pass through take, which moves one shared position, so fields must be read in exactly the
 * order they were written. A failed read returns a DecodeError, which the record functions pass
 * upward at once, leaving their target unassigned. Texts and byte strings carry a 64-bit length in
 * front, and a ZenkError starts with its kind as a tag.
 */
#include "zenk/proto/codec.hpp"

#include <bit>
#include <cstring>

namespace zenk::proto {

DecodeError DecodeError::invalid_bool(std::uint8_t found) {
    DecodeError e(Kind::InvalidBool);
    e.a_ = found;
    return e;
}

DecodeError DecodeError::invalid_option_tag(std::uint8_t found) {
    DecodeError e(Kind::InvalidOptionTag);
    e.a_ = found;
    return e;
}

DecodeError DecodeError::invalid_utf8(text::Utf8Error error) {
    DecodeError e(Kind::InvalidUtf8);
    e.utf8_ = error;
    return e;
}

// a_ and b_ are shared by several kinds: here the index found and the number of variants, in the
// bool and option cases a_ alone holds the offending byte.
DecodeError DecodeError::invalid_variant_index(std::uint64_t index, std::uint64_t count) {
    DecodeError e(Kind::InvalidVariantIndex);
    e.a_ = index;
    e.b_ = count;
    return e;
}

// Wraps an error raised by a value's own rules, such as a refused session name, so that message
// can repeat its text unchanged.
DecodeError DecodeError::value(ZenkError error) {
    DecodeError e(Kind::Value);
    e.value_ = std::move(error);
    return e;
}

std::string DecodeError::message() const {
    switch (kind_) {
    case Kind::UnexpectedEof:
        return "io error: unexpected end of file";
    case Kind::TextPastEnd:
        return "io error: ";
    case Kind::InvalidBool:
        return "invalid u8 while decoding bool, expected 0 or 1, found " + std::to_string(a_);
    case Kind::InvalidOptionTag:
        return "tag for enum is not valid, found " + std::to_string(a_);
    case Kind::InvalidUtf8:
        return "string is not valid utf8: " + utf8_.describe();
    case Kind::InvalidVariantIndex:
        return "invalid value: integer `" + std::to_string(a_) + "`, expected variant index 0 <= i < " +
               std::to_string(b_);
    case Kind::Value:
        return value_.message();
    }
    return {};
}

// Only the message survives; the kind and its numbers are folded into the text.
ZenkError DecodeError::to_zenk_error() const { return ZenkError::decode(message()); }

std::string_view message(EncodeFailure failure) {
    switch (failure) {
    case EncodeFailure::PathNotUtf8:
        return "path contains invalid UTF-8 characters";
    }
    return {};
}

// The bit pattern is sent rather than a converted number, so negative zero and infinities survive.
void Encoder::put_f32(float v) { put_u32(std::bit_cast<std::uint32_t>(v)); }

void Encoder::put_f64(double v) { put_u64(std::bit_cast<std::uint64_t>(v)); }

void Encoder::put_str(std::string_view text) { put_bytes(as_bytes(text)); }

// The length counts bytes, not characters, and takes eight bytes itself: the two bytes of "hi"
// become ten on the wire.
void Encoder::put_bytes(ByteView bytes) {
    put_u64(bytes.size());
    put_raw(bytes);
}

// Checked here because a path from the platform may hold bytes that are not UTF-8, which get_str
// would refuse on the other side.
void Encoder::put_path(std::string_view path) {
    if (!text::is_valid_utf8(path)) fail(EncodeFailure::PathNotUtf8);
    put_str(path);
}

// Comparing with remaining avoids the overflow that pos_ + n could cause. A short read moves to
// the end, so later reads of one byte or more fail too. The view borrows the decoder's input.
DecodeResult<ByteView> Decoder::take(std::size_t n) {
    if (n > remaining()) {
        pos_ = bytes_.size();
        return std::unexpected(DecodeError::unexpected_eof());
    }
    ByteView out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

template <class U>
DecodeResult<U> Decoder::get_le() {
    auto raw = take(sizeof(U));
    if (!raw) return std::unexpected(std::move(raw).error());
    std::uint64_t v = 0;
    // Each byte is widened before the shift, since shifting an int by 32 or more is undefined. The
    // final cast restores the sign: FF FF gives 65535, which as a 16-bit signed number is -1.
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= std::uint64_t{(*raw)[i]} << (8 * i);
    return static_cast<U>(v);
}

DecodeResult<std::uint8_t> Decoder::get_u8() { return get_le<std::uint8_t>(); }
DecodeResult<std::uint16_t> Decoder::get_u16() { return get_le<std::uint16_t>(); }
DecodeResult<std::uint32_t> Decoder::get_u32() { return get_le<std::uint32_t>(); }
DecodeResult<std::uint64_t> Decoder::get_u64() { return get_le<std::uint64_t>(); }
DecodeResult<std::int8_t> Decoder::get_i8() { return get_le<std::int8_t>(); }
DecodeResult<std::int16_t> Decoder::get_i16() { return get_le<std::int16_t>(); }
DecodeResult<std::int32_t> Decoder::get_i32() { return get_le<std::int32_t>(); }
DecodeResult<std::int64_t> Decoder::get_i64() { return get_le<std::int64_t>(); }

// The bytes 00 00 80 3F give 0x3F800000, the bits of 1.0.
DecodeResult<float> Decoder::get_f32() {
    auto bits = get_u32();
    if (!bits) return std::unexpected(std::move(bits).error());
    return std::bit_cast<float>(*bits);
}

DecodeResult<double> Decoder::get_f64() {
    auto bits = get_u64();
    if (!bits) return std::unexpected(std::move(bits).error());
    return std::bit_cast<double>(*bits);
}

DecodeResult<bool> Decoder::get_bool() {
    auto byte = get_u8();
    if (!byte) return std::unexpected(std::move(byte).error());
    // Bytes other than 0 and 1 are refused, so each bool has a single wire form.
    if (*byte > 1) return std::unexpected(DecodeError::invalid_bool(*byte));
    return *byte == 1;
}

// The index must be below count: with a count of 3, the tags 0 to 2 pass and 3 is an error.
DecodeResult<std::uint32_t> Decoder::get_tag(std::uint32_t count) {
    auto index = get_u32();
    if (!index) return index;
    if (*index >= count) return std::unexpected(DecodeError::invalid_variant_index(*index, count));
    return index;
}

DecodeResult<std::string> Decoder::get_str() {
    auto length = get_u64();
    if (!length) return std::unexpected(std::move(length).error());
    // Tested before the cast to size_t and before any allocation, so a huge length cannot be
    // narrowed or reserve memory. It also means the take below cannot fail, which is why its
    // result is used unchecked.
    if (*length > remaining()) {
        pos_ = bytes_.size();
        return std::unexpected(DecodeError::text_past_end());
    }
    auto raw = take(static_cast<std::size_t>(*length));
    std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
    // By now the text's bytes are consumed, so a decoder cannot be used to read the same field
    // again after this error.
    if (auto bad = text::validate_utf8(text)) return std::unexpected(DecodeError::invalid_utf8(*bad));
    return std::string(text);
}

// Follows the steps of get_str without the UTF-8 check, and reports a length past the end as an
// unexpected end of file. The result is a copy that outlives the input.
DecodeResult<Bytes> Decoder::get_bytes() {
    auto length = get_u64();
    if (!length) return std::unexpected(std::move(length).error());
    if (*length > remaining()) {
        pos_ = bytes_.size();
        return std::unexpected(DecodeError::unexpected_eof());
    }
    auto raw = take(static_cast<std::size_t>(*length));
    return Bytes(raw->begin(), raw->end());
}

// No length is read; the caller must know n, and the view is valid only as long as the input.
DecodeResult<ByteView> Decoder::get_raw(std::size_t n) { return take(n); }

void encode(Encoder& e, const std::string& text) { e.put_str(text); }

DecodeStatus decode(Decoder& d, std::string& text) {
    auto got = d.get_str();
    if (!got) return std::unexpected(std::move(got).error());
    text = std::move(*got);
    return {};
}

void encode(Encoder& e, const SessionName& name) { e.put_str(name.str()); }

DecodeStatus decode(Decoder& d, SessionName& name) {
    auto text = d.get_str();
    if (!text) return std::unexpected(std::move(text).error());
    // A name off the wire goes through from_wire like this so that its rules hold for decoded
    // names too; a refusal becomes a DecodeError of kind Value.
    auto made = SessionName::from_wire(*text);
    if (!made) return std::unexpected(DecodeError::value(std::move(made).error()));
    name = std::move(*made);
    return {};
}

// The tag is the enum value, so reordering the kinds changes the wire format. The fields after it
// must match the decode below in order and width. Kinds without fields send the tag alone.
void encode(Encoder& e, const ZenkError& error) {
    using K = ZenkError::Kind;
    e.put_tag(static_cast<std::uint32_t>(error.kind()));
    switch (error.kind()) {
    case K::EmptySessionName:
    case K::InvalidSessionNameCharacter:
    case K::EmptyFrame:
    case K::ProcessStillRunning:
        return;
    case K::InvalidTarget:
        e.put_str(error.value());
        e.put_str(error.reason());
        return;
    case K::UnknownCommand:
    case K::DuplicateSession:
    case K::SessionNotFound:
    case K::Server:
    case K::Message:
    case K::InvalidSetOption:
    case K::Encode:
    case K::Decode:
    case K::SpawnFailed:
        e.put_str(error.text());
        return;
    case K::FrameTooLarge:
        e.put_u64(error.length());
        e.put_u64(error.maximum());
        return;
    case K::BadFrameMagic:
        e.put_u8(error.byte());
        return;
    case K::UnsupportedWireVersion:
        e.put_u32(error.got());
        e.put_u32(error.minimum());
        // maximum is also the 64-bit limit of FrameTooLarge; for a wire version it is sent in four
        // bytes, as decode reads it.
        e.put_u32(static_cast<std::uint32_t>(error.maximum()));
        return;
    case K::UnsupportedCapability:
        e.put_str(error.feature());
        encode(e, error.supported());
        return;
    case K::IncompleteFrame:
        e.put_u64(error.expected());
        e.put_u64(error.received());
        return;
    case K::PaneNotFound:
        e.put_str(error.session_name());
        e.put_u32(error.pane_id().value);
        return;
    case K::OwnedSessionLeaseLost:
        e.put_str(error.session_name());
        return;
    }
}

namespace {

// Reads one text field and builds the error from it.
DecodeStatus read_text(Decoder& d, ZenkError& out, ZenkError (*make)(std::string_view)) {
    // The error is built only after the text was read in full, so out keeps its old value on
    // failure.
    auto text = d.get_str();
    if (!text) return std::unexpected(std::move(text).error());
    out = make(*text);
    return {};
}

}  // namespace

DecodeStatus decode(Decoder& d, ZenkError& error) {
    using K = ZenkError::Kind;
    // The range is checked before the cast, so the switch sees only known kinds. A kind added to
    // the enum needs a case both here and in encode.
    auto index = d.get_tag(ZenkError::kKindCount);
    if (!index) return std::unexpected(std::move(index).error());
    switch (static_cast<K>(*index)) {
    case K::EmptySessionName:
        error = ZenkError::empty_session_name();
        return {};
    case K::InvalidSessionNameCharacter:
        error = ZenkError::invalid_session_name_character();
        return {};
    case K::InvalidTarget: {
        auto value = d.get_str();
        if (!value) return std::unexpected(std::move(value).error());
        auto reason = d.get_str();
        if (!reason) return std::unexpected(std::move(reason).error());
        error = ZenkError::invalid_target(*value, *reason);
        return {};
    }
    case K::UnknownCommand:
        return read_text(d, error, &ZenkError::unknown_command);
    case K::DuplicateSession:
        return read_text(d, error, &ZenkError::duplicate_session);
    case K::SessionNotFound:
        return read_text(d, error, &ZenkError::session_not_found);
    case K::Server:
        return read_text(d, error, &ZenkError::server);
    case K::Message:
        // The cast names the static function that takes a text, because ZenkError also has a
        // message without arguments.
        return read_text(d, error, static_cast<ZenkError (*)(std::string_view)>(&ZenkError::message));
    case K::InvalidSetOption:
        return read_text(d, error, &ZenkError::invalid_set_option);
    case K::Encode:
        return read_text(d, error, &ZenkError::encode);
    case K::Decode:
        return read_text(d, error, &ZenkError::decode);
    case K::SpawnFailed:
        return read_text(d, error, &ZenkError::spawn_failed);
    case K::FrameTooLarge: {
        auto length = d.get_u64();
        if (!length) return std::unexpected(std::move(length).error());
        auto maximum = d.get_u64();
        if (!maximum) return std::unexpected(std::move(maximum).error());
        error = ZenkError::frame_too_large(*length, *maximum);
        return {};
    }
    case K::EmptyFrame:
        error = ZenkError::empty_frame();
        return {};
    case K::BadFrameMagic: {
        auto byte = d.get_u8();
        if (!byte) return std::unexpected(std::move(byte).error());
        error = ZenkError::bad_frame_magic(*byte);
        return {};
    }
    case K::UnsupportedWireVersion: {
        auto got = d.get_u32();
        if (!got) return std::unexpected(std::move(got).error());
        auto minimum = d.get_u32();
        if (!minimum) return std::unexpected(std::move(minimum).error());
        auto maximum = d.get_u32();
        if (!maximum) return std::unexpected(std::move(maximum).error());
        error = ZenkError::unsupported_wire_version(*got, *minimum, *maximum);
        return {};
    }
    case K::UnsupportedCapability: {
        auto feature = d.get_str();
        if (!feature) return std::unexpected(std::move(feature).error());
        // Reads back the list that encode wrote after the feature name; the order of the two must
        // stay.
        auto supported = d.get_list<std::string>();
        if (!supported) return std::unexpected(std::move(supported).error());
        error = ZenkError::unsupported_capability(*feature, std::move(*supported));
        return {};
    }
    case K::IncompleteFrame: {
        auto expected = d.get_u64();
        if (!expected) return std::unexpected(std::move(expected).error());
        auto received = d.get_u64();
        if (!received) return std::unexpected(std::move(received).error());
        error = ZenkError::incomplete_frame(*expected, *received);
        return {};
    }
    case K::PaneNotFound: {
        // Encode writes the name as plain text, but it is read as a SessionName, so a name that
        // breaks the rules fails the decoding of the whole error.
        auto name = d.get<SessionName>();
        if (!name) return std::unexpected(std::move(name).error());
        auto pane = d.get<PaneId>();
        if (!pane) return std::unexpected(std::move(pane).error());
        error = ZenkError::pane_not_found(*name, *pane);
        return {};
    }
    case K::ProcessStillRunning:
        error = ZenkError::process_still_running();
        return {};
    case K::OwnedSessionLeaseLost: {
        auto name = d.get<SessionName>();
        if (!name) return std::unexpected(std::move(name).error());
        error = ZenkError::owned_session_lease_lost(*name);
        return {};
    }
    }
    return {};  // unreachable: get_tag checked the range
}

}  // namespace zenk::proto

namespace zenk {

// Stands in the namespace of TerminalSize, where argument-dependent lookup finds it. Columns go
// first.
void encode(proto::Encoder& e, const TerminalSize& size) {
    e.put_u16(size.cols);
    e.put_u16(size.rows);
}

// The bytes 50 00 18 00 give 80 columns and 24 rows. Both are read before size is set, so a
// missing row count leaves it as it was.
proto::DecodeStatus decode(proto::Decoder& d, TerminalSize& size) {
    auto cols = d.get_u16();
    if (!cols) return std::unexpected(std::move(cols).error());
    auto rows = d.get_u16();
    if (!rows) return std::unexpected(std::move(rows).error());
    size = TerminalSize{*cols, *rows};
    return {};
}

}  // namespace zenk
