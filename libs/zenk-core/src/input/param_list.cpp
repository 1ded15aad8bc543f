#include "zenk/core/input/param_list.hpp"

#include <cstring>

namespace zenk::core {

std::string_view ParamList::sub_params(std::size_t i) const {
    if (kind(i) != Kind::SubParams) return {};
    return {text_.data() + slots_[i].offset, slots_[i].length};
}

void ParamList::end_piece(std::size_t end, std::int64_t value, bool colon) {
    if (count_ == kMaxParams || (!colon && value > INT32_MAX)) {
        failed_ = true;
    } else {
        Slot& slot = slots_[count_++];
        if (end == piece_start_) {
            slot.kind = Kind::Empty;
        } else if (colon) {
            slot.kind = Kind::SubParams;
            slot.offset = static_cast<std::uint8_t>(piece_start_);
            slot.length = static_cast<std::uint8_t>(end - piece_start_);
        } else {
            slot.kind = Kind::Number;
            slot.value = static_cast<std::int32_t>(value);
        }
    }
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
    std::int64_t value = value_;
    bool colon = colon_;
    bool failed = false;
    const std::size_t start = length_;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (value <= INT32_MAX) value = value * 10 + (c - '0');
        } else if (c == ':') {
            colon = true;
        } else if (c == ';') {
            end_piece(start + i, value, colon);
            piece_start_ = start + i + 1;
            value = 0;
            colon = false;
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

bool ParamList::finish() {
    if (length_ > 0 && !failed_) {
        if (last_ != ';') {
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
    reset();
    for (char c : bytes) add(c);
    return finish();
}

}  // namespace zenk::core
