// The command lexer: turns command text into tokens for the grammar, one at a
// time. It removes quotes, processes escapes, joins continued lines, skips
// comments, expands "$NAME", "${NAME}" and "~" as it reads, keeps a "#{"
// format at a token start in one piece, recognises the "%" directives and
// classifies NAME=value words as assignments.
//
// One Lexer per parse of one text; not shared between threads.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenk/core/command_parser/parse_error.hpp"

namespace zenk::core::command_parser {

class CommandParser;

struct LexToken {
    enum class Kind {
        Word,
        Assignment,
        Format,
        Hidden,
        If,
        Else,
        Elif,
        Endif,
        Semicolon,
        OpenBrace,
        CloseBrace,
        Newline,
        EndOfInput,
    };
    Kind kind = Kind::EndOfInput;
    std::string text;  // Word, Assignment and Format only
    std::size_t line = 1;

    friend bool operator==(const LexToken&, const LexToken&) = default;
};

class Lexer {
public:
    // REQUIRES: parser outlives the lexer.
    Lexer(std::string_view text, const CommandParser& parser);

    std::expected<LexToken, CommandParseError> next_token();

    // Records an assignment so later expansions in this text see it.
    void put_assignment(std::string name, std::string value);

private:
    enum class Quote { None, Double, Single };

    std::optional<char32_t> read_char();
    void push_back(char32_t c) { pushback_.push_back(c); }
    CommandParseError error(std::string message) const { return {line_, std::move(message)}; }

    std::expected<std::string, CommandParseError> read_format();
    LexToken read_directive();
    std::expected<LexToken, CommandParseError> read_word(char32_t first);
    std::expected<void, CommandParseError> read_escape(std::string& word);
    std::expected<char32_t, CommandParseError> read_unicode_escape(char letter, int digits);
    std::expected<void, CommandParseError> expand_variable(std::string& word);
    std::expected<void, CommandParseError> expand_tilde(std::string& word);
    LexToken token(LexToken::Kind kind, std::string text = {}) const {
        return LexToken{kind, std::move(text), line_};
    }

    std::u32string input_;
    std::size_t position_ = 0;
    std::vector<char32_t> pushback_;
    std::size_t pending_backslashes_ = 0;
    std::size_t line_ = 1;
    bool newline_seen_ = false;
    bool format_allowed_ = false;
    bool eof_newline_sent_ = false;
    std::vector<std::pair<std::string, std::string>> assignments_;
    const CommandParser& parser_;
};

// True when the word is NAME=value: a "=", a first character that is an ASCII
// letter or "_", and only ASCII letters, digits and "_" before the "=".
bool is_assignment_word(std::string_view word);

}  // namespace zenk::core::command_parser
