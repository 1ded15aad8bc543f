/*
 * Stores a line's encoded bytes inline when they fit in kInlineBytes and in an owned heap block
 * otherwise, with size_ telling which form is in use.
 */
#include "zenk/core/grid/frozen_line.hpp"

namespace zenk::core {

FrozenLine::FrozenLine(std::span<const std::uint8_t> bytes, std::int64_t time, std::uint8_t flags)
    : time(time), flags(flags) {
    assign(bytes);
}

void FrozenLine::assign(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    // Both sizes must be heap sizes of equal capacity for the existing block to be reused without
    // reallocating.
    if (size > kInlineBytes && size_ > kInlineBytes && heap_capacity(size) == heap_capacity(size_)) {
        size_ = static_cast<std::uint32_t>(size);
        std::memcpy(storage_.heap, bytes.data(), size);
        return;
    }
    release();
    size_ = static_cast<std::uint32_t>(size);
    if (size_ > kInlineBytes) {
        storage_.heap = new std::uint8_t[heap_capacity(size_)];
        std::memcpy(storage_.heap, bytes.data(), size_);
    } else if (size_ > 0) {
        std::memcpy(storage_.inline_bytes, bytes.data(), size_);
    }
}

}  // namespace zenk::core
