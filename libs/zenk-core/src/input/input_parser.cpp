#include "zenk/core/input/input_parser.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/sequence_dispatch.hpp"
#include "input/sgr_cache.hpp"
#include "input/transition_table.hpp"
#include "input/utf8_decode.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::core {

namespace {

constexpr std::size_t kStringCapacity = 32;
constexpr char32_t kReplacement = 0xFFFD;

bool is_printable_ascii(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool is_param_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3B; }

// Spreads every bit of h over the low bits (the products above leave the low
// bits depending on the low bytes only).
std::uint64_t finish_hash(std::uint64_t h, std::size_t length) {
    h ^= length;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// How many parameter bytes (0x30-0x3B) begin [p, p + n); sixteen bytes at a
// time where the processor has vectors of them, then eight.
[[gnu::always_inline]] inline std::size_t scan_parameters(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Adding 0x50 takes the parameter bytes to 0x80-0x8B, the sixteen
    // smallest signed values; every other byte lands above them.
    const __m128i shift = _mm_set1_epi8(0x50);
    const __m128i last = _mm_set1_epi8(static_cast<char>(0x8B));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned bad =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(v, shift), last)));
        if (bad != 0) return i + static_cast<unsigned>(std::countr_zero(bad));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A byte is a parameter byte when its high nibble is 3 and its
            // low nibble below 0xC; `bad` gets the top bit of every other.
            const std::uint64_t x = (w & (0xF0 * kOnes)) ^ (0x30 * kOnes);
            const std::uint64_t high_wrong = (((x & (0x7F * kOnes)) + 0x7F * kOnes) | x) & kHigh;
            const std::uint64_t low_wrong = ((w & (0x0F * kOnes)) + 0x74 * kOnes) & kHigh;
            const std::uint64_t bad = high_wrong | low_wrong;
            if (bad != 0) return i + static_cast<unsigned>(std::countr_zero(bad)) / 8;
        }
    }
    while (i < n && is_param_byte(p[i])) ++i;
    return i;
}

// The end of the run of printable ASCII (0x20-0x7E) that begins at p;
// sixteen bytes at a time where the processor has vectors of them, then
// eight.
[[gnu::always_inline]] inline const std::uint8_t* scan_printable(const std::uint8_t* p, const std::uint8_t* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
#if defined(__SSE2__)
    // Adding 0x60 takes the printable bytes to 0x80-0xDE, the smallest
    // signed values; every other byte lands above them.
    const __m128i shift = _mm_set1_epi8(0x60);
    const __m128i last = _mm_set1_epi8(static_cast<char>(0xDE));
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned bad =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(v, shift), last)));
        if (bad != 0) return p + std::countr_zero(bad);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // Below 0x20: the byte less 0x20 borrows into its top bit; 0x7F:
            // the byte plus 1 reaches it; 0x80 and above have it already.
            const std::uint64_t low = (w - 0x20 * kOnes) & ~w;
            const std::uint64_t high = w | ((w & (0x7F * kOnes)) + kOnes);
            const std::uint64_t bad = (low | high) & kHigh;
            if (bad != 0) return p + static_cast<unsigned>(std::countr_zero(bad)) / 8;
        }
    }
    while (p != end && is_printable_ascii(*p)) ++p;
    return p;
}

// A hash of the n parameter bytes at p (readable up to `end`): the key of the
// cache of graphic renditions, so only those sequences pay for it.
[[gnu::always_inline]] inline std::uint64_t hash_parameters(const std::uint8_t* p, std::size_t n,
                                                            const std::uint8_t* end) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * kMultiplier;
    }
    if (const std::size_t rest = n - i; rest > 0) {
        std::uint64_t w = 0;
        if (std::endian::native == std::endian::little && end - (p + i) >= 8) {
            std::memcpy(&w, p + i, 8);
            w &= (std::uint64_t{1} << (8 * rest)) - 1;
        } else {
            for (std::size_t k = 0; k < rest; ++k) w |= std::uint64_t{p[i + k]} << (8 * k);
        }
        h = (h ^ w) * kMultiplier;
    }
    return finish_hash(h, n);
}

bool is_digit(std::uint8_t b) { return static_cast<std::uint8_t>(b - '0') <= 9; }

// The numbers of a cursor position from its parameter bytes [p, end): at
// most two plain numbers, a missing or empty one 0. Not one (`valid` false)
// for more numbers, sub-parameters or a number that may not fit.
struct CursorPosition {
    bool valid = false;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

[[gnu::always_inline]] inline CursorPosition cursor_position(const std::uint8_t* p, const std::uint8_t* end) {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    for (; p != end && is_digit(*p); ++p) {
        if (row > 100'000'000) return {};
        row = row * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (p != end && *p == ';') {
        for (++p; p != end && is_digit(*p); ++p) {
            if (column > 100'000'000) return {};
            column = column * 10 + static_cast<std::uint32_t>(*p - '0');
        }
    }
    return {p == end, row, column};
}

// A cursor position "ESC [ row ; column H" (or f) whole at p inside
// [p, end), numbers of at most nine digits (a missing one is 0): where it
// ends (null when it is not one, or longer: the general path takes those).
struct CursorAt {
    const std::uint8_t* next = nullptr;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint8_t final = 0;
};

// The digits of one number at p, at most nine (no overflow); at the first
// other byte, or at `end` unless `bounded` is false (the caller knows a
// byte other than a digit comes first). False for a tenth digit.
template <bool bounded>
[[gnu::always_inline]] inline bool read_number(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& n) {
    const std::uint8_t* const limit = p + 9;
    for (; (!bounded || p != end) && is_digit(*p); ++p) {
        if (p == limit) return false;
        n = n * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return true;
}

template <bool bounded>
[[gnu::always_inline]] inline CursorAt cursor_position_at(const std::uint8_t* p, const std::uint8_t* end) {
    p += 2;
    std::uint32_t row = 0;
    if (!read_number<bounded>(p, end, row)) return {};
    std::uint32_t column = 0;
    if ((!bounded || p != end) && *p == ';' && !read_number<bounded>(++p, end, column)) return {};
    if ((bounded && p == end) || (*p != 'H' && *p != 'f')) return {};
    return {p + 1, row, column, *p};
}

[[gnu::always_inline]] inline CursorAt cursor_position_at(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 3 || p[0] != 0x1B || p[1] != '[') return {};
    // The longest one taken is 22 bytes: with that much room the digits need
    // not look for the end (a tenth digit stops them first).
    return end - p >= 22 ? cursor_position_at<false>(p, end) : cursor_position_at<true>(p, end);
}

// Where a run of characters handed to the writer ends, and its last one.
struct CharRun {
    const std::uint8_t* end;
    char32_t last;
};

// Hands `first` and the whole, valid multi-byte characters that follow it at
// p inside [p, end) (up to a buffer's worth) to the writer in one call. Out
// of the parse loop, which would otherwise be slower for every byte.
template <typename Writer>
[[gnu::noinline]] CharRun add_utf8_run(char32_t first, const std::uint8_t* p, const std::uint8_t* end,
                                       Writer& writer, const Pen& pen) {
    std::array<char32_t, 64> run;
    run[0] = first;
    const std::size_t count = 1 + detail::decode_utf8_run(p, end, run.data() + 1, run.size() - 1);
    writer.collect_add_run({run.data(), count}, pen);
    return {p, run[count - 1]};
}

}  // namespace

InputParser::InputParser() { string_.reserve(kStringCapacity); }
InputParser::~InputParser() = default;
InputParser::InputParser(InputParser&&) noexcept = default;
InputParser& InputParser::operator=(InputParser&&) noexcept = default;

void InputParser::parse(std::span<const std::uint8_t> bytes, ScreenWriter& writer) {
    if (auto* screen = dynamic_cast<Screen*>(&writer))
        parse_as(bytes, *screen);
    else
        parse_as(bytes, writer);
}

template <typename Writer>
void InputParser::parse_as(std::span<const std::uint8_t> bytes, Writer& writer) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    // Where the unfinished sequence began in this chunk; its bytes are added to
    // the pending bytes once, at the end of the chunk.
    const std::uint8_t* sequence_start = state_ == ParserState::Ground ? nullptr : p;
    while (p != end) {
        if (state_ == ParserState::Ground && !utf8_assembling_ && is_printable_ascii(*p)) {
            // Fast path: a run of printable ASCII goes to the writer in one call.
            const std::uint8_t* run = p;
            p = scan_printable(p, end);
            writer.collect_add_ascii({reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)}, pen_,
                                     line_drawing());
            last_char_ = p[-1];
            last_char_flag_ = true;
            collected_ = true;
            continue;
        }
        if (state_ == ParserState::Ground && *p == 0x1B && end - p >= 2 && p[1] == '[') {
            if (collected_) {
                collected_ = false;
                writer.collect_end();
            }
            // Fast paths: a whole CSI sequence of parameter bytes and a final
            // byte inside this chunk is split and dispatched at once. They
            // leave the parser as the table steps would: back in Ground, no
            // pending bytes (there were none, or the state was not Ground).
            const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(end - p - 2), kParamByteLimit + 1);
            const std::size_t taken = scan_parameters(p + 2, room);
            const std::uint8_t* const q = p + 2 + taken;
            if (taken <= kParamByteLimit && q != end && *q >= 0x40 && *q <= 0x7E) {
                intermediate_count_ = 0;
                ignore_ = false;
                current_ = *q;
                // The two commonest sequences take shortcuts: the graphic
                // rendition through the cache of what recent ones did, the
                // cursor position (a missing number, 0 and 1 all mean the
                // first row or column) straight to the writer.
                CursorPosition cup;
                if (*q == 'm') {
                    const std::string_view sgr(reinterpret_cast<const char*>(p + 2), taken);
                    const std::uint64_t hash = hash_parameters(p + 2, taken, end);
                    if (const detail::PenTransform* known = sgr_cache_ ? sgr_cache_->find(sgr, hash) : nullptr)
                        known->apply(pen_);
                    else
                        learn_graphic_rendition(sgr, hash);
                } else if ((*q == 'H' || *q == 'f') && (cup = cursor_position(p + 2, q)).valid) {
                    if constexpr (std::is_same_v<Writer, Screen>) {
                        if (const std::uint8_t* next = place_text_runs(p, end, writer)) {
                            p = next;
                            continue;
                        }
                    }
                    writer.cursor_move(cup.column > 0 ? cup.column - 1 : 0, cup.row > 0 ? cup.row - 1 : 0, true);
                } else {
                    params_.split_prefix(reinterpret_cast<const char*>(p + 2), taken);
                    param_count_ = taken;
                    if (params_.split_ok()) SequenceDispatch::dispatch_csi_split(*this, writer);
                }
                last_char_flag_ = false;
                p = q + 1;
                continue;
            }
            // Otherwise ESC [ from Ground, the two table steps in one (both
            // only clear the sequence state on entry).
            current_ = '[';
            state_ = ParserState::CsiEntry;
            clear_sequence();
            sequence_start = p;
            p += 2;
            continue;
        }
        if (state_ == ParserState::Ground && *p >= 0xC2 && *p <= 0xF4 && !utf8_assembling_) {
            // Fast path: whole, valid multi-byte characters inside this chunk;
            // anything else is assembled byte by byte below.
            const std::size_t length = *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
            if (static_cast<std::size_t>(end - p) >= length) {
                if (auto ch = detail::decode_utf8_char(p, length)) {
                    collected_ = true;
                    const CharRun run = add_utf8_run(*ch, p + length, end, writer, pen_);
                    last_char_ = run.last;
                    last_char_flag_ = true;
                    p = run.end;
                    continue;
                }
            }
        }
        if (state_ == ParserState::Ground && *p < 0x20 && *p != 0x18 && *p != 0x1A && *p != 0x1B) {
            // Fast path: a control character in Ground executes and stays.
            if (collected_) {
                collected_ = false;
                writer.collect_end();
            }
            current_ = *p;
            execute(*p, writer);
            ++p;
            continue;
        }
        if ((state_ == ParserState::CsiEntry || state_ == ParserState::CsiParameter ||
             state_ == ParserState::CsiIntermediate) &&
            *p >= 0x40 && *p <= 0x7E) {
            // Fast path: the final byte of a CSI sequence.
            current_ = *p;
            if (!ignore_) SequenceDispatch::dispatch_csi(*this, writer);
            last_char_flag_ = false;
            state_ = ParserState::Ground;
            enter_state(ParserState::Ground);
            sequence_start = nullptr;
            ++p;
            continue;
        }
        if ((state_ == ParserState::CsiEntry || state_ == ParserState::CsiParameter) && is_param_byte(*p)) {
            // Fast path: CSI parameter bytes, the Param action without a table
            // lookup (CsiEntry goes to CsiParameter, neither has entry or exit
            // actions).
            state_ = ParserState::CsiParameter;
            const std::uint8_t* run = p;
            while (p != end && is_param_byte(*p)) ++p;
            const std::size_t length = static_cast<std::size_t>(p - run);
            const std::size_t take = std::min(length, kParamByteLimit - param_count_);
            params_.add_run(reinterpret_cast<const char*>(run), take);
            param_count_ += take;
            if (take < length) ignore_ = true;
            continue;
        }
        const bool from_ground = state_ == ParserState::Ground;
        step(*p, writer);
        if (state_ == ParserState::Ground)
            sequence_start = nullptr;
        else if (from_ground)
            sequence_start = p;
        ++p;
    }
    if (sequence_start) {
        const std::size_t room = kPendingLimit - std::min(kPendingLimit, pending_.size());
        pending_.append(reinterpret_cast<const char*>(sequence_start),
                        std::min(room, static_cast<std::size_t>(end - sequence_start)));
    }
}

const std::uint8_t* InputParser::place_text_runs(const std::uint8_t* p, const std::uint8_t* end, Screen& screen) {
    CursorAt at = cursor_position_at(p, end);
    if (!at.next) return nullptr;
    const bool drawing = line_drawing();
    std::uint32_t style = Screen::kNoStyle;
    for (;;) {
        const std::uint32_t x = at.column > 0 ? at.column - 1 : 0;
        const std::uint32_t y = at.row > 0 ? at.row - 1 : 0;
        current_ = at.final;
        p = at.next;
        const std::uint8_t* run = p;
        p = scan_printable(p, end);
        if (p == run) {
            screen.cursor_move(x, y, true);
            last_char_flag_ = false;
            return p;
        }
        screen.place_ascii(x, y, {reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)}, pen_,
                           drawing, style);
        at = cursor_position_at(p, end);
        if (!at.next) {
            last_char_ = p[-1];
            last_char_flag_ = true;
            collected_ = true;
            return p;
        }
        screen.collect_end();
    }
}

void InputParser::learn_graphic_rendition(std::string_view bytes, std::uint64_t hash) {
    if (!sgr_cache_) sgr_cache_ = std::make_unique<detail::SgrCache>();
    params_.split_prefix(bytes.data(), bytes.size());
    param_count_ = bytes.size();
    detail::PenTransform transform;  // a sequence that does not split does nothing
    if (params_.split_ok())
        transform = detail::PenTransform::of([&](Pen& pen) { SequenceDispatch::apply_sgr(pen, params_); });
    sgr_cache_->store(bytes, hash, transform);
    transform.apply(pen_);
}

void InputParser::step(std::uint8_t byte, ScreenWriter& writer) {
    current_ = byte;
    const detail::Transition t = detail::kTransitions[static_cast<std::size_t>(state_)][byte];
    if (t.action == ParserAction::Print || t.action == ParserAction::Utf8) {
        collected_ = true;
    } else if (collected_) {
        collected_ = false;
        writer.collect_end();
    }
    perform(t.action, byte, writer);
    if (t.next != ParserState::Stay) {
        const ParserState left = state_;
        exit_state(state_, writer);
        state_ = t.next;
        enter_state(state_);
        // The ESC that ended a DCS string began a sequence: this byte is its
        // next one.
        if (left == ParserState::DcsEscape && state_ == ParserState::Escape) step(byte, writer);
    }
}

void InputParser::drop_partial_character(ScreenWriter& writer) {
    if (!utf8_assembling_) return;
    utf8_assembling_ = false;
    utf8_count_ = 0;
    writer.collect_add(kReplacement, pen_);
}

void InputParser::perform(ParserAction action, std::uint8_t byte, ScreenWriter& writer) {
    switch (action) {
        case ParserAction::Ignore:
            break;
        case ParserAction::Print:
            drop_partial_character(writer);
            writer.collect_add_with_charset(byte, pen_, line_drawing());
            last_char_ = byte;
            last_char_flag_ = true;
            break;
        case ParserAction::Execute:
            execute(byte, writer);
            break;
        case ParserAction::EscDispatch:
            if (!ignore_) SequenceDispatch::dispatch_esc(*this, writer);
            last_char_flag_ = false;
            break;
        case ParserAction::CsiDispatch:
            if (!ignore_) SequenceDispatch::dispatch_csi(*this, writer);
            last_char_flag_ = false;
            break;
        case ParserAction::DcsDispatch:
            if (!ignore_) SequenceDispatch::dispatch_dcs(*this, writer);
            break;
        case ParserAction::Collect:
            if (intermediate_count_ < kIntermediateLimit)
                intermediates_[intermediate_count_++] = static_cast<char>(byte);
            else
                ignore_ = true;
            break;
        case ParserAction::Param:
            if (param_count_ < kParamByteLimit) {
                ++param_count_;
                params_.add(static_cast<char>(byte));
            } else {
                ignore_ = true;
            }
            break;
        case ParserAction::Put:
            if (string_.size() < kStringLimit)
                string_.push_back(static_cast<char>(byte));
            else
                ignore_ = true;
            break;
        case ParserAction::Utf8:
            utf8_byte(byte, writer);
            break;
        case ParserAction::OscBel:
            bel_ = true;
            break;
    }
}

template <typename Writer>
void InputParser::execute(std::uint8_t byte, Writer& writer) {
    if (utf8_assembling_) [[unlikely]]
        drop_partial_character(writer);
    switch (byte) {
        case 0x07: writer.bell(); break;
        case 0x08: writer.backspace(); break;
        case 0x09: writer.tab(); break;
        case 0x0A:
        case 0x0B:
        case 0x0C:
            writer.linefeed(false, pen_.bg);
            if (writer.current_mode() & mode::kNewline) writer.carriage_return();
            break;
        case 0x0D: writer.carriage_return(); break;
        case 0x0E: active_set_ = 1; break;
        case 0x0F: active_set_ = 0; break;
        default: break;
    }
    last_char_flag_ = false;
}

void InputParser::utf8_byte(std::uint8_t byte, ScreenWriter& writer) {
    last_char_flag_ = false;
    if (utf8_assembling_) {
        if ((byte & 0xC0) == 0x80) {
            utf8_[utf8_count_++] = byte;
            if (utf8_count_ < utf8_expected_) return;
            utf8_assembling_ = false;
            if (auto ch = detail::decode_utf8_char(utf8_.data(), utf8_count_)) {
                writer.collect_add(*ch, pen_);
                last_char_ = *ch;
                last_char_flag_ = true;
            } else {
                writer.collect_add(kReplacement, pen_);
            }
            utf8_count_ = 0;
            return;
        }
        utf8_assembling_ = false;
        utf8_count_ = 0;
        writer.collect_add(kReplacement, pen_);
    }
    std::uint8_t expected = 0;
    if (byte >= 0xC0 && byte <= 0xDF)
        expected = 2;
    else if (byte >= 0xE0 && byte <= 0xEF)
        expected = 3;
    else if (byte >= 0xF0 && byte <= 0xF7)
        expected = 4;
    if (expected == 0) {
        writer.collect_add(kReplacement, pen_);
        return;
    }
    utf8_[0] = byte;
    utf8_count_ = 1;
    utf8_expected_ = expected;
    utf8_assembling_ = true;
}

void InputParser::exit_state(ParserState state, ScreenWriter& writer) {
    if (ignore_) return;
    switch (state) {
        case ParserState::OscString:
            SequenceDispatch::dispatch_osc(*this, writer);
            break;
        case ParserState::ApcString:
            writer.set_title(detail::decode_utf8_lossy(string_));
            break;
        case ParserState::RenameString:
            writer.set_window_name(detail::decode_utf8_lossy(string_));
            break;
        default:
            break;
    }
}

void InputParser::clear_sequence() {
    intermediate_count_ = 0;
    param_count_ = 0;
    params_.reset();
    string_.clear();
    bel_ = false;
    ignore_ = false;
}

void InputParser::enter_state(ParserState state) {
    switch (state) {
        case ParserState::Ground:
            pending_.clear();
            if (pending_.capacity() > 4096) std::string().swap(pending_);
            if (string_.capacity() > kStringCapacity) {
                std::string fresh;
                fresh.reserve(kStringCapacity);
                string_.swap(fresh);
            }
            break;
        case ParserState::Escape:
        case ParserState::CsiEntry:
            clear_sequence();
            break;
        case ParserState::DcsEntry:
        case ParserState::OscString:
        case ParserState::ApcString:
        case ParserState::RenameString:
        case ParserState::ConsumeString:
            clear_sequence();
            last_char_flag_ = false;
            break;
        default:
            break;
    }
}

void InputParser::reply(std::string_view bytes) {
    if (replies_.size() + bytes.size() > kReplyLimit) return;
    replies_.append(bytes);
}

std::string InputParser::take_replies() {
    std::string out;
    out.swap(replies_);
    return out;
}

std::string InputParser::pending_bytes() const {
    if (state_ != ParserState::Ground) return pending_;
    if (utf8_assembling_) return std::string(reinterpret_cast<const char*>(utf8_.data()), utf8_count_);
    return {};
}

}  // namespace zenk::core
