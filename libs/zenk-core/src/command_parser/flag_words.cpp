/*
 * Splits one word such as "-ab" into its flag letters, asking the caller's FlagLetters what kind a
 * letter is.
 */
#include "zenk/core/command_parser/flag_words.hpp"

#include "zenk/text/utf8.hpp"

namespace zenk::core::command_parser {

bool has_flag_word_shape(std::string_view word) { return word.size() >= 2 && word.front() == '-'; }

// Needs a non-empty word, whose first byte is skipped unchecked. If a is plain and b takes a
// value, "-ab12" gives a, then b with "12", while "-ab" leaves b's value unset. Reading stops at
// an unknown letter or bad UTF-8, and flags read before it stay in the result.
FlagWordReading read_flag_word(std::string_view word, const FlagLetters& letters) {
    FlagWordReading reading;
    const std::string_view rest = word.substr(1);
    for (std::size_t at = 0; at < rest.size();) {
        const auto scalar = text::decode_scalar(rest, at);
        if (!scalar) {
            reading.invalid_utf8 = true;
            return reading;
        }
        at += scalar->length;
        switch (letters.kind(scalar->scalar)) {
            case FlagLetterKind::unknown:
                reading.unknown = scalar->scalar;
                return reading;
            case FlagLetterKind::plain:
                reading.flags.push_back(FlagWordItem{scalar->scalar, std::nullopt});
                break;
            case FlagLetterKind::value: {
                FlagWordItem item{scalar->scalar, std::nullopt};
                if (at < rest.size()) item.value = std::string(rest.substr(at));
                reading.flags.push_back(std::move(item));
                return reading;
            }
        }
    }
    return reading;
}

}  // namespace zenk::core::command_parser
