// ParamList: the parameters of one CSI sequence, split from its raw bytes.
//
// At most 24 slots; each is Unfilled, Empty, a Number (non-negative, fits a
// signed 32-bit value) or SubParams (the text of a parameter holding ':',
// such as 4:3 or 38:2::255:0:0). The parser builds the list byte by byte as
// parameter bytes arrive (add, then finish), which gives the same list as
// split over the same bytes. Fixed-size storage, no allocation. Plain value
// type; no synchronisation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zenk::core {

class ParamList {
public:
    static constexpr std::size_t kMaxParams = 24;
    static constexpr std::size_t kMaxBytes = 64;

    enum class Kind : std::uint8_t { Unfilled, Empty, Number, SubParams };

    // Splits the bytes at ';'. False (and an empty list) when there are more than
    // 24 parameters, a number does not fit a signed 32-bit value, or the text
    // holds anything but digits, ':' and ';' or is longer than kMaxBytes.
    bool split(std::string_view bytes);

    // Byte-by-byte form of split: reset, add the bytes (one at a time or in
    // runs), finish.
    void reset() {
        count_ = 0;
        length_ = 0;
        piece_start_ = 0;
        value_ = 0;
        colon_ = false;
        failed_ = false;
        last_ = 0;
    }
    void add(char c) { add_run(&c, 1); }
    void add_run(const char* bytes, std::size_t n);
    bool finish();

    // The whole form at once, over the parameter bytes (0x30-0x3B) at the
    // start of bytes[0, n): returns how many there were; split_ok() says
    // whether they split (as finish would).
    std::size_t split_prefix(const char* bytes, std::size_t n);
    bool split_ok() const { return !failed_; }

    std::uint32_t count() const { return count_; }
    // Slots at or past count() are Unfilled.
    Kind kind(std::size_t i) const { return i < count_ ? slots_[i].kind : Kind::Unfilled; }
    bool is_number(std::size_t i) const { return kind(i) == Kind::Number; }
    std::int32_t number(std::size_t i) const { return i < count_ ? slots_[i].value : 0; }
    // The text of a SubParams slot; empty for any other slot.
    std::string_view sub_params(std::size_t i) const;

private:
    // Ends the parameter that started at piece_start_ and ends before `end`.
    void end_piece(std::size_t end, std::int64_t value, bool colon);

    struct Slot {
        Kind kind = Kind::Unfilled;
        std::uint8_t offset = 0;
        std::uint8_t length = 0;
        std::int32_t value = 0;
    };
    std::array<Slot, kMaxParams> slots_{};
    std::uint32_t count_ = 0;
    std::array<char, kMaxBytes> text_{};
    std::size_t length_ = 0;
    std::size_t piece_start_ = 0;
    std::int64_t value_ = 0;
    bool colon_ = false;
    bool failed_ = false;
    char last_ = 0;  // the last byte added
};

inline void ParamList::end_piece(std::size_t end, std::int64_t value, bool colon) {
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

}  // namespace zenk::core
