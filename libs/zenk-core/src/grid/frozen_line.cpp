#include "zenk/core/grid/frozen_line.hpp"

namespace zenk::core {

FrozenLine::FrozenLine(std::span<const std::uint8_t> bytes, std::int64_t time, std::uint8_t flags)
    : time(time), flags(flags) {
    assign(bytes);
}

void FrozenLine::assign(std::span<const std::uint8_t> bytes) {
    release();
    size_ = static_cast<std::uint32_t>(bytes.size());
    if (size_ > kInlineBytes) {
        storage_.heap = new std::uint8_t[size_];
        std::memcpy(storage_.heap, bytes.data(), size_);
    } else if (size_ > 0) {
        std::memcpy(storage_.inline_bytes, bytes.data(), size_);
    }
}

}  // namespace zenk::core
