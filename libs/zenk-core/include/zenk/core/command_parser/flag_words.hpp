// Flag words: how one word that begins with "-" is read as the flag letters
// of a command. The command line and the command queue both read their flag
// words here, so that a line means the same typed in a shell, at the
// prompt, in a binding or in a configuration file.
//
// The letters after the "-" are read in turn. A letter that takes no value
// is one flag; a letter that takes a value takes the rest of the word as it
// is (`-t:=0` gives ":=0", `-t=` gives "="), or, when it is the word's last
// letter, the next word (the caller takes that). So `-gw` is two flags,
// `-Xt=` is `-X` and `-t` with "=", and `-Tcopy-mode` is `-T` with
// "copy-mode". A word in which a letter before the first value letter is
// no flag of the command is not a flag word: each side decides what such a
// word is (a value, an error).
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::command_parser {

enum class FlagLetterKind : std::uint8_t {
    unknown,  // no flag of the command
    plain,    // a flag without a value
    value,    // a flag that takes a value
};

// The letters of one command, as the reader asks for them.
class FlagLetters {
public:
    virtual FlagLetterKind kind(char32_t letter) const = 0;

protected:
    ~FlagLetters() = default;
};

struct FlagWordItem {
    char32_t letter = 0;
    // A value letter followed by more characters: the rest of the word.
    // Absent for a plain letter, and for a value letter that ends the word
    // (its value is the next word).
    std::optional<std::string> value;

    friend bool operator==(const FlagWordItem&, const FlagWordItem&) = default;
};

struct FlagWordReading {
    // The flags read, in order, up to the end of the word or up to the first
    // letter that is no flag.
    std::vector<FlagWordItem> flags;
    // That letter: the word is no flag word.
    std::optional<char32_t> unknown;
    // The letters are no valid UTF-8: the word is no flag word.
    bool invalid_utf8 = false;

    bool is_flag_word() const { return !unknown && !invalid_utf8; }
};

// Whether the word has the shape of a flag word: "-" and at least one more
// character. ("--" and longer words beginning with "--" have it too: their
// letter "-" is a flag of no command.)
bool has_flag_word_shape(std::string_view word);

// Reads `word` (REQUIRES: has_flag_word_shape) as flag letters of the
// command whose letters `letters` gives.
FlagWordReading read_flag_word(std::string_view word, const FlagLetters& letters);

}  // namespace zenk::core::command_parser
