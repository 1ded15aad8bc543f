/*
 * Cuts command text into tokens for GrammarParser, one per next_token call. read_char is the
 * single source of characters: it joins continued lines and returns pushed-back characters first.
 * Words are finished as they are read, with quotes removed and escapes, "$NAME" and "~" replaced,
 * so a token's text depends on the assignments put in before it is read. State kept between calls
 * covers the line count, whether a format may follow, and the newline sent at the end.
 */
#include "command_parser/lexer.hpp"

#include "zenk/core/command_parser/command_parser.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::core::command_parser {

namespace {

// Names after "$" and "~" may hold up to this many bytes.
constexpr std::size_t kMaxNameBytes = 1022;

bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_name_char(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == U'_'; }

int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

}  // namespace

// Before the first "=" there must be a name of ASCII letters, digits and "_" that does not start
// with a digit: "A_1=x=y" qualifies, while "1A=x", "=x" and "a-b=c" do not.
bool is_assignment_word(std::string_view word) {
    const auto eq = word.find('=');
    if (eq == std::string_view::npos || word.empty()) return false;
    const char first = word.front();
    if (!(is_ascii_alpha(static_cast<unsigned char>(first)) || first == '_')) return false;
    for (std::size_t i = 0; i < eq; ++i) {
        if (!is_name_char(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

Lexer::Lexer(std::string_view text, const CommandParser& parser)
    : input_(text::to_scalars(text)), parser_(parser) {}

void Lexer::put_assignment(std::string name, std::string value) {
    assignments_.emplace_back(std::move(name), std::move(value));
}

std::optional<char32_t> Lexer::read_char() {
    if (!pushback_.empty()) {
        const char32_t c = pushback_.back();
        pushback_.pop_back();
        return c;
    }
    if (pending_backslashes_ > 0) {
        --pending_backslashes_;
        return U'\\';
    }
    while (position_ < input_.size()) {
        const char32_t c = input_[position_++];
        if (c != U'\\') return c;
        std::size_t run = 1;
        while (position_ < input_.size() && input_[position_] == U'\\') {
            ++run;
            ++position_;
        }
        // An odd run of backslashes before a line feed has one left over that joins the lines.
        // With three, this returns one, leaves one pending and drops the third with the line feed;
        // with two, both are returned and the line feed stays.
        if (position_ < input_.size() && input_[position_] == U'\n' && run % 2 == 1) {
            // The last backslash and the line feed join this line to the next.
            ++position_;
            ++line_;
            if (run == 1) continue;
            pending_backslashes_ = run - 2;
            return U'\\';
        }
        pending_backslashes_ = run - 1;
        return U'\\';
    }
    return std::nullopt;
}

std::expected<LexToken, CommandParseError> Lexer::next_token() {
    using Kind = LexToken::Kind;
    // The count moves on one call late, so the Newline token is made while line_ still names the
    // line it ends.
    if (newline_seen_) ++line_;
    // The permission covers one token: it is read and cleared here, and read_directive sets it for
    // the next call.
    const bool format_allowed = format_allowed_;
    format_allowed_ = false;
    newline_seen_ = false;

    std::optional<char32_t> c = read_char();
    while (c && (*c == U' ' || *c == U'\t')) c = read_char();

    if (!c) {
        // The end of the text yields one extra Newline before EndOfInput, so a last line without a
        // line feed is closed like the others.
        if (!eof_newline_sent_) {
            eof_newline_sent_ = true;
            return token(Kind::Newline);
        }
        return token(Kind::EndOfInput);
    }
    switch (*c) {
    case U'\n':
        newline_seen_ = true;
        return token(Kind::Newline);
    case U'\r': {
        const auto next = read_char();
        if (next && *next == U'\n') {
            newline_seen_ = true;
            return token(Kind::Newline);
        }
        if (next) push_back(*next);
        return read_word(U'\r');
    }
    case U'#': {
        const auto next = read_char();
        if (next && *next == U'{') {
            auto format = read_format();
            if (!format) return std::unexpected(format.error());
            return token(format_allowed ? Kind::Format : Kind::Word, std::move(*format));
        }
        // A comment runs to the end of the line.
        auto d = next;
        while (d && *d != U'\n') d = read_char();
        // The comment was read through read_char, so one that ends in a single backslash runs on
        // into the next line.
        if (d) newline_seen_ = true;
        return token(Kind::Newline);
    }
    case U'%':
        return read_directive();
    case U';':
        return token(Kind::Semicolon);
    case U'{':
        return token(Kind::OpenBrace);
    case U'}':
        return token(Kind::CloseBrace);
    default:
        return read_word(*c);
    }
}

// The opening "#{" is already read. A nested "#{" deepens and "}" closes: in "#{a#{b}c}" the depth
// goes 1, 2, 1, 0. A "#" takes the next character with it, so "#}" closes nothing. Meeting a line
// feed or the end of the text first is an error.
std::expected<std::string, CommandParseError> Lexer::read_format() {
    std::string text = "#{";
    std::size_t depth = 1;
    while (true) {
        const auto c = read_char();
        if (!c || *c == U'\n') return std::unexpected(error("invalid format"));
        if (*c == U'#') {
            const auto d = read_char();
            if (!d || *d == U'\n') return std::unexpected(error("invalid format"));
            text += '#';
            text::append_utf8(text, *d);
            if (*d == U'{') ++depth;
            continue;
        }
        text::append_utf8(text, *c);
        if (*c == U'}' && --depth == 0) return text;
    }
}

LexToken Lexer::read_directive() {
    using Kind = LexToken::Kind;
    std::string text = "%";
    while (true) {
        const auto c = read_char();
        if (!c) break;
        if (*c == U' ' || *c == U'\t' || *c == U'\n') {
            push_back(*c);
            break;
        }
        text::append_utf8(text, *c);
    }
    if (text == "%if") {
        format_allowed_ = true;
        return token(Kind::If);
    }
    if (text == "%elif") {
        format_allowed_ = true;
        return token(Kind::Elif);
    }
    if (text == "%hidden") {
        format_allowed_ = true;
        return token(Kind::Hidden);
    }
    if (text == "%else") return token(Kind::Else);
    if (text == "%endif") return token(Kind::Endif);
    // Text after "%" is taken as it stands, without quotes or escapes, so an unrecognised one such
    // as "%1" becomes a plain word.
    return token(Kind::Word, std::move(text));
}

std::expected<LexToken, CommandParseError> Lexer::read_word(char32_t first) {
    std::string word;
    Quote state = Quote::None;
    // The quoting state in force when text was last added; none at the start.
    std::optional<Quote> remembered;
    std::optional<char32_t> next = first;

    while (next) {
        char32_t c = *next;
        if (state == Quote::None && c == U'\r') {
            const auto d = read_char();
            if (d && *d == U'\n')
                c = U'\n';
            else if (d)
                push_back(*d);
        }
        if (c == U'\n') {
            if (state == Quote::None) {
                push_back(c);
                break;
            }
            // A line feed inside quotes stays in the word; the next line's
            // indentation and comment lines do not.
            ++line_;
            word += '\n';
            auto d = read_char();
            while (d && (*d == U' ' || *d == U'\t')) d = read_char();
            if (!d) break;
            if (*d == U'#') {
                const auto e = read_char();
                if (!e) break;
                // A "#" followed by one of these characters is kept as text and starts no comment,
                // so it goes through the loop like a normal character.
                if (*e == U'#' || *e == U',' || *e == U':' || *e == U'{' || *e == U'}') {
                    push_back(*e);
                    next = U'#';
                    continue;
                }
                auto rest = e;
                while (rest && *rest != U'\n') rest = read_char();
                if (!rest) break;
                // The comment's own line feed is processed again, which counts the line and keeps
                // it as an empty one: quoted lines a, #x, b give a, an empty line, then b.
                next = U'\n';
                continue;
            }
            next = d;
            continue;
        }
        // The ending character is pushed back, as it may be a token itself. An opening brace is
        // not in the list, so inside a word it is plain text.
        if (state == Quote::None && (c == U' ' || c == U'\t' || c == U';' || c == U'}')) {
            push_back(c);
            break;
        }

        bool added = true;
        if (c == U'\\' && state != Quote::Single) {
            if (auto r = read_escape(word); !r) return std::unexpected(r.error());
        } else if (c == U'~' && state != Quote::Single && remembered != state) {
            // remembered equals state when the last text was added under the same quoting. So
            // "~/x" expands and the tilde in "a~" stays, while one that opens a quoted part after
            // a bare "a" expands again.
            if (auto r = expand_tilde(word); !r) return std::unexpected(r.error());
        } else if (c == U'$' && state != Quote::Single) {
            if (auto r = expand_variable(word); !r) return std::unexpected(r.error());
        } else if (c == U'"' && state != Quote::Single) {
            state = state == Quote::None ? Quote::Double : Quote::None;
            added = false;
        } else if (c == U'\'' && state != Quote::Double) {
            state = state == Quote::None ? Quote::Single : Quote::None;
            added = false;
        } else {
            text::append_utf8(word, c);
        }
        if (added) remembered = state;
        next = read_char();
    }

    // The test sees the finished text, so A= followed by a quoted "b c" is one assignment with
    // that value, and an empty pair of quotes is an empty word.
    const auto kind = is_assignment_word(word) ? LexToken::Kind::Assignment : LexToken::Kind::Word;
    return token(kind, std::move(word));
}

std::expected<void, CommandParseError> Lexer::read_escape(std::string& word) {
    const auto c = read_char();
    if (!c) return std::unexpected(error("invalid escape"));
    switch (*c) {
    case U'a': word += '\a'; return {};
    case U'b': word += '\b'; return {};
    case U'e': word += '\x1b'; return {};
    case U'f': word += '\f'; return {};
    case U'n': word += '\n'; return {};
    case U'r': word += '\r'; return {};
    case U's': word += ' '; return {};
    case U't': word += '\t'; return {};
    case U'v': word += '\v'; return {};
    case U'u':
    case U'U': {
        const bool small = *c == U'u';
        auto value = read_unicode_escape(small ? 'u' : 'U', small ? 4 : 8);
        if (!value) return std::unexpected(value.error());
        text::append_utf8(word, *value);
        return {};
    }
    case U'0':
    case U'1':
    case U'2':
    case U'3': {
        // Exactly three octal digits are needed, the first at most 3, so the value stays within
        // 255: "\101" is 65, the letter A. It is appended as a code point, so "\351" gives the
        // UTF-8 form of U+00E9 and not a single byte.
        char32_t code = *c - U'0';
        for (int i = 0; i < 2; ++i) {
            const auto d = read_char();
            if (!d || *d < U'0' || *d > U'7') return std::unexpected(error("invalid octal escape"));
            code = code * 8 + (*d - U'0');
        }
        text::append_utf8(word, code);
        return {};
    }
    case U'4':
    case U'5':
    case U'6':
    case U'7':
        return std::unexpected(error("invalid octal escape"));
    default:
        text::append_utf8(word, *c);
        return {};
    }
}

std::expected<char32_t, CommandParseError> Lexer::read_unicode_escape(char letter, int digits) {
    const auto fail = [&] {
        return std::unexpected(error(std::string("invalid \\") + letter + " argument"));
    };
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
        const auto c = read_char();
        if (!c) return fail();
        const int v = hex_value(*c);
        if (v < 0) return fail();
        value = value * 16 + static_cast<std::uint32_t>(v);
    }
    // At most eight hex digits were read, which fit in 32 bits, so the value cannot have
    // overflowed. Surrogates and values above 0x10FFFF are refused because they are not Unicode
    // scalars and have no valid UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return fail();
    return static_cast<char32_t>(value);
}

// Replaces "${NAME}" or "$NAME" by its value; a "$" before any other character stays, so "$1" is
// kept as written. The value is added without being lexed, so blanks and quotes in it neither
// split nor quote the word. A name that is set nowhere adds nothing.
std::expected<void, CommandParseError> Lexer::expand_variable(std::string& word) {
    const auto invalid = [&] { return std::unexpected(error("invalid environment variable")); };
    const auto too_long = [&] { return std::unexpected(error("environment variable is too long")); };
    const auto d = read_char();
    if (!d) return invalid();
    std::string name;
    if (*d == U'{') {
        while (true) {
            const auto c = read_char();
            if (!c) return invalid();
            if (*c == U'}') break;
            if (!is_name_char(*c)) return invalid();
            if (name.size() >= kMaxNameBytes) return too_long();
            name += static_cast<char>(*c);
        }
    } else if (is_ascii_alpha(*d) || *d == U'_') {
        name += static_cast<char>(*d);
        while (true) {
            const auto c = read_char();
            if (!c) break;
            if (!is_name_char(*c)) {
                push_back(*c);
                break;
            }
            if (name.size() >= kMaxNameBytes) return too_long();
            name += static_cast<char>(*c);
        }
    } else {
        word += '$';
        push_back(*d);
        return {};
    }

    for (auto it = assignments_.rbegin(); it != assignments_.rend(); ++it) {
        if (it->first == name) {
            word += it->second;
            return {};
        }
    }
    if (auto value = parser_.lookup_environment(name)) word += *value;
    return {};
}

std::expected<void, CommandParseError> Lexer::expand_tilde(std::string& word) {
    std::string user;
    while (true) {
        const auto c = read_char();
        if (!c) break;
        // The character that ends the name is not part of it: "~user/x" looks up "user" and leaves
        // "/x" for the word.
        if (*c == U'\t' || *c == U'\n' || *c == U' ' || *c == U'"' || *c == U'\'' || *c == U'/') {
            push_back(*c);
            break;
        }
        if (user.size() >= kMaxNameBytes) {
            return std::unexpected(error("user name is too long"));
        }
        text::append_utf8(user, *c);
    }

    std::optional<std::string> home;
    if (user.empty()) {
        for (auto it = assignments_.rbegin(); it != assignments_.rend(); ++it) {
            if (it->first == "HOME") {
                if (!it->second.empty()) home = it->second;
                // The search stops at the newest HOME assignment even when it is empty; an empty
                // one falls back to the parser's HOME or default home.
                break;
            }
        }
        if (!home) home = parser_.expand_tilde("");
    } else {
        home = parser_.expand_tilde(user);
    }
    if (!home) return std::unexpected(error("unknown user: ~" + user));
    word += *home;
    return {};
}

}  // namespace zenk::core::command_parser
