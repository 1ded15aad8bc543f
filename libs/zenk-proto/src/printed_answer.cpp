#include "zenk/proto/printed_answer.hpp"

#include "zenk/proto/codec.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::proto::codec {

// The fields of CapturePaneResponse in wire order: the buffer name (an
// optional text), then the output (an optional CommandOutput, whose one
// field is its bytes).
std::optional<ByteView> printed_capture_bytes(ByteView payload) {
    Decoder d(payload);
    const auto tag = d.get_u32();
    if (!tag || *tag != static_cast<std::uint32_t>(ResponseKind::CapturePane)) return std::nullopt;
    const auto has_buffer_name = d.get_u8();
    if (!has_buffer_name || *has_buffer_name != 0) return std::nullopt;
    const auto has_output = d.get_u8();
    if (!has_output || *has_output != 1) return std::nullopt;
    const auto length = d.get_u64();
    if (!length || *length > d.remaining()) return std::nullopt;
    const auto bytes = d.get_raw(static_cast<std::size_t>(*length));
    if (!bytes) return std::nullopt;
    return *bytes;
}

}  // namespace zenk::proto::codec
