#include "zenk/core/input/param_list.hpp"

namespace zenk::core {

std::string_view ParamList::sub_params(std::size_t i) const {
    if (kind(i) != Kind::SubParams) return {};
    return {text_.data() + slots_[i].offset, slots_[i].length};
}

bool ParamList::split(std::string_view bytes) {
    slots_.fill(Slot{});
    count_ = 0;
    if (bytes.empty()) return true;
    if (bytes.size() > kMaxBytes) return false;
    for (char c : bytes) {
        // Parameter bytes are 0x30-0x3B; anything else is not what the parser hands us.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    std::copy(bytes.begin(), bytes.end(), text_.begin());

    std::size_t start = 0;
    while (true) {
        std::size_t end = bytes.find(';', start);
        if (end == std::string_view::npos) end = bytes.size();
        if (count_ == kMaxParams) {
            count_ = 0;
            slots_.fill(Slot{});
            return false;
        }
        std::string_view piece = bytes.substr(start, end - start);
        Slot& slot = slots_[count_];
        if (piece.empty()) {
            slot.kind = Kind::Empty;
        } else if (piece.find(':') != std::string_view::npos) {
            slot.kind = Kind::SubParams;
            slot.offset = static_cast<std::uint8_t>(start);
            slot.length = static_cast<std::uint8_t>(piece.size());
        } else {
            std::int64_t value = 0;
            for (char c : piece) {
                if (c < '0' || c > '9') {
                    count_ = 0;
                    slots_.fill(Slot{});
                    return false;
                }
                value = value * 10 + (c - '0');
                if (value > INT32_MAX) {
                    count_ = 0;
                    slots_.fill(Slot{});
                    return false;
                }
            }
            slot.kind = Kind::Number;
            slot.value = static_cast<std::int32_t>(value);
        }
        ++count_;
        if (end == bytes.size()) break;
        start = end + 1;
    }
    return true;
}

}  // namespace zenk::core
