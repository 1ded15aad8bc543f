#include "zenk/core/input/param_list.hpp"

namespace zenk::core {

std::string_view ParamList::sub_params(std::size_t i) const {
    if (kind(i) != Kind::SubParams) return {};
    return {text_.data() + slots_[i].offset, slots_[i].length};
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
