/*
 * Splits CSI parameter text into slots at each semicolon, keeping pieces with colons as text.
 * Bytes arrive either in runs through add_run, closed by finish, or all at once through
 * split_prefix, which calls finish itself. A failure empties the whole list rather than leaving a
 * partial one.
 */
#include "zenk/core/input/param_list.hpp"

#include <algorithm>
#include <cstring>

namespace zenk::core {

std::string_view ParamList::sub_params(std::size_t i) const {
    // The view points into text_, so it must not be kept across a later parse into this list.
    if (kind(i) != Kind::SubParams) return {};
    return {text_.data() + slots_[i].offset, slots_[i].length};
}

void ParamList::add_run(const char* bytes, std::size_t n) {
    if (failed_ || n == 0) return;
    if (n > kMaxBytes - length_) {
        failed_ = true;
        return;
    }
    // The state lives in locals while the bytes are read: the byte copies
    // could alias any member, which would make every member a reload.
    std::memcpy(text_.data() + length_, bytes, n);
    // A number may span runs: "1;2" then "3" carries on from value 2 and ends as 23.
    std::int64_t value = value_;
    bool colon = colon_;
    bool failed = false;
    const std::size_t start = length_;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            // Digits stop counting once the value passes INT32_MAX, so it stays too large without
            // overflowing 64 bits.
            if (value <= INT32_MAX) value = value * 10 + (c - '0');
        } else if (c == ';') {
            end_piece(start + i, value, colon);
            piece_start_ = start + i + 1;
            value = 0;
            colon = false;
        } else if (c == ':') {
            colon = true;
        } else {
            failed = true;
        }
    }
    length_ = start + n;
    value_ = value;
    colon_ = colon;
    last_ = bytes[n - 1];
    failed_ = failed_ || failed;
}

// Stops at the first byte that is no digit, semicolon or colon and returns its index, even on
// failure.
std::size_t ParamList::split_prefix(const char* bytes, std::size_t n) {
    reset();
    std::int64_t value = 0;
    bool colon = false;
    bool any_colon = false;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (value <= INT32_MAX) value = value * 10 + (c - '0');
        } else if (c == ';') {
            end_piece(i, value, colon);
            piece_start_ = i + 1;
            value = 0;
            colon = false;
        } else if (c == ':') {
            colon = true;
            any_colon = true;
        } else {
            break;
        }
    }
    if (i > kMaxBytes) {
        failed_ = true;
    } else if (i > 0) {
        // Only sub-parameters are read back as text.
        if (any_colon) std::memcpy(text_.data(), bytes, i);
        length_ = i;
        value_ = value;
        colon_ = colon;
        last_ = bytes[i - 1];
        finish();
    }
    if (failed_) count_ = 0;
    return i;
}

bool ParamList::finish() {
    if (length_ > 0 && !failed_) {
        if (last_ != ';') {
            // The last piece has no semicolon to close it. After "1;" that piece is already
            // closed, and an empty second slot is added instead.
            end_piece(length_, value_, colon_);
        } else if (count_ == kMaxParams) {
            failed_ = true;
        } else {
            slots_[count_++] = Slot{Kind::Empty, 0, 0, 0};  // an empty last parameter
        }
    }
    if (failed_) count_ = 0;
    return !failed_;
}

bool ParamList::split(std::string_view bytes) {
    return split_prefix(bytes.data(), bytes.size()) == bytes.size() && split_ok();
}

}  // namespace zenk::core
