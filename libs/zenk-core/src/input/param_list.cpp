#include "zenk/core/input/param_list.hpp"

namespace zenk::core {

std::string_view ParamList::sub_params(std::size_t i) const {
    if (kind(i) != Kind::SubParams) return {};
    return {text_.data() + slots_[i].offset, slots_[i].length};
}

void ParamList::end_piece() {
    // The piece ends before a ';' just added, or at the end of the text.
    const std::size_t end = (length_ > 0 && text_[length_ - 1] == ';') ? length_ - 1u : length_;
    if (count_ == kMaxParams || (!colon_ && value_ > INT32_MAX)) {
        failed_ = true;
    } else {
        Slot& slot = slots_[count_++];
        if (end == piece_start_) {
            slot.kind = Kind::Empty;
        } else if (colon_) {
            slot.kind = Kind::SubParams;
            slot.offset = piece_start_;
            slot.length = static_cast<std::uint8_t>(end - piece_start_);
        } else {
            slot.kind = Kind::Number;
            slot.value = static_cast<std::int32_t>(value_);
        }
    }
    piece_start_ = length_;
    value_ = 0;
    colon_ = false;
}

bool ParamList::finish() {
    if (length_ > 0 && !failed_) {
        if (text_[length_ - 1] != ';') {
            end_piece();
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
