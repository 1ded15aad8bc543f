/*
 * Reads the arguments of one queued command by the rows of its grammar and gathers the values in a
 * QueueWords. GrammarReader takes the flags first, then the operands in their declared order, and
 * fails on anything left over. A value goes through the row's converter, unless the argument is a
 * target that was resolved beforehand and can be stored directly. QueueScope supplies the command
 * name for error texts, and the store and context for current targets. split_front_flags gives
 * glued flag values argument positions of their own, which resolved targets are matched by.
 */
#include "queue/queue_grammar.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "zenk/core/command_parser/flag_words.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {

using core::command_parser::CommandArgument;

namespace {

using Failure = std::unexpected<proto::ZenkError>;

// The text with "{command}" and "{word}" filled in.
std::string grammar_fill(std::string_view text, std::string_view command, std::string_view word = {}) {
    // One pass from left to right. Filled-in text is never scanned again, so a user's word that
    // itself contains "{command}" is kept as typed. With "kill-pane" and "-x", "{command}: {word}"
    // gives "kill-pane: -x".
    std::string filled;
    while (!text.empty()) {
        if (text.starts_with("{command}")) {
            filled += command;
            text.remove_prefix(9);
        } else if (text.starts_with("{word}")) {
            filled += word;
            text.remove_prefix(6);
        } else {
            filled += text.front();
            text.remove_prefix(1);
        }
    }
    return filled;
}

// How an argument is named in an unexpected-argument error.
std::string grammar_shown(const CommandArgument& argument) { return argument.is_text() ? argument.text() : "{ ... }"; }

// A lone "-" counts as a dash word here but is not flag-like below, which needs at least two
// characters. The stray rules and optional values depend on that difference.
bool grammar_is_dash(std::string_view word) { return word.starts_with('-'); }
bool grammar_is_flag_like(std::string_view word) { return word.size() >= 2 && word.starts_with('-'); }

// Compares whole words of a space-separated list, so "-a" is found in "-a -b" but not in "-ab -b".
bool grammar_lists(std::string_view list, std::string_view flag) {
    while (!list.empty()) {
        const auto space = list.find(' ');
        if (list.substr(0, space) == flag) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// Whether sanitizing the text gives it back unchanged: printable, and no
// ".", ":" or "\\" (sanitizing doubles a backslash).
bool grammar_sanitizes_to_itself(std::string_view text) {
    // A byte of 0x80 or above fails whether char is signed (it is below 0x20) or unsigned (it is
    // above 0x7E).
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '.' && c != ':' && c != '\\';
    });
}

// What the shared target converter makes of the canonical text of a
// resolved target, made of the target itself into `value`; false when the
// converter is another, or when reading the text would not give back the
// same value (the text is converted as written then, errors included).
bool grammar_from_resolved(ValueConverter converter, proto::Target& target, QueueValue& value) {
    // Converters are recognized by their address, so a wrapper around a shared converter takes the
    // text path instead.
    if (converter == as_session_name) {
        // The text of a session target is its name, which as a new name is
        // sanitized once more.
        auto* session = std::get_if<proto::SessionName>(&target.value);
        // On each path that gives false the target has not been moved from, so the caller can
        // still fall back to the text.
        if (session == nullptr || !grammar_sanitizes_to_itself(session->str())) return false;
        value.emplace<proto::SessionName>(std::move(*session));
        return true;
    }
    if (converter != as_target && converter != as_pane_target && converter != as_window_target) return false;
    // A printed target reads back as itself when its session name is one
    // the store could hold.
    if (!proto::is_sanitized_session_name(target.session_name().str())) return false;
    // The target is stored whole, whatever its kind.
    if (converter == as_target) {
        value.emplace<proto::Target>(std::move(target));
        return true;
    }
    if (converter == as_window_target) {
        auto* window = std::get_if<proto::WindowTarget>(&target.value);
        if (window == nullptr) return false;
        value.emplace<proto::WindowTarget>(std::move(*window));
        return true;
    }
    // A pane converter also takes broader targets, filling the missing indexes with 0: session
    // "work" becomes window 0, pane 0, and window 3 of "work" becomes window 3, pane 0.
    switch (target.kind()) {
        case proto::Target::Kind::Session:
            value.emplace<proto::PaneTarget>(
                proto::PaneTarget{std::get<proto::SessionName>(std::move(target.value)), 0, 0});
            return true;
        case proto::Target::Kind::Window: {
            auto& window = std::get<proto::WindowTarget>(target.value);
            value.emplace<proto::PaneTarget>(proto::PaneTarget{std::move(window.session_name), window.window_index, 0});
            return true;
        }
        case proto::Target::Kind::Pane: break;
    }
    value.emplace<proto::PaneTarget>(std::get<proto::PaneTarget>(std::move(target.value)));
    return true;
}

// The row of a flag letter ("-t" for 't'); none when the command has none.
const QueueFlag* grammar_letter_row(std::span<const QueueFlag> flags, char letter) {
    for (const auto& row : flags) {
        // Rows with longer words such as "-EE" are passed over; find_long_row handles those. The
        // first matching row wins.
        if (row.word.size() == 2 && row.word[0] == '-' && row.word[1] == letter) return &row;
    }
    return nullptr;
}

// A command's flag letters as the shared flag-word reader asks for them.
class GrammarLetters final : public core::command_parser::FlagLetters {
public:
    explicit GrammarLetters(std::span<const QueueFlag> flags) : flags_(flags) {}
    core::command_parser::FlagLetterKind kind(char32_t letter) const override {
        using Kind = core::command_parser::FlagLetterKind;
        // Must come before the narrowing to char: U+0174 would otherwise usually be cut down to
        // 0x74 and pass for 't'.
        if (letter >= 0x80) return Kind::unknown;
        const QueueFlag* row = grammar_letter_row(flags_, static_cast<char>(letter));
        if (row == nullptr) return Kind::unknown;
        switch (row->kind) {
            case QueueFlag::Kind::on:
            // A refused flag is a known letter to the word reader, so that apply() can report it
            // with the grammar's own text. As unknown it would be treated as a stray word.
            case QueueFlag::Kind::refused: return Kind::plain;
            case QueueFlag::Kind::value:
            // The word reader need not know that the value may be missing; apply() decides that
            // when no value was glued on.
            case QueueFlag::Kind::optional_value: return Kind::value;
        }
        return Kind::unknown;
    }

private:
    std::span<const QueueFlag> flags_;
};

// Reads one command's arguments by its grammar.
class GrammarReader {
public:
    // Keeps references to all it is given, and reading moves values out of the arguments and the
    // resolved targets, so a reader serves for one read.
    GrammarReader(QueueWords& words, const QueueGrammar& grammar, QueueArguments& arguments, const QueueScope& scope,
                  std::span<ResolvedTargetWord> resolved)
        : grammar_(grammar), arguments_(arguments), scope_(scope), resolved_(resolved), words_(words) {}

    proto::Result<void> read() {
        // Flags are read only before the operands: once the flags end, a word such as "-x" is an
        // operand or an error.
        if (auto flags = read_flags(); !flags) return flags;
        for (const auto& operand : grammar_.operands) {
            if (auto taken = read_operand(operand); !taken) return taken;
        }
        if (!done()) return Failure(scope_.unexpected(grammar_shown(front())));
        return {};
    }

private:
    proto::Result<void> read_flags() {
        const GrammarLetters letters(grammar_.flags);
        // A braced block is never a flag, so it ends the flags and stays in front for the
        // operands.
        while (!done() && front().is_text()) {
            // The reference outlives pop(), which only advances the index and leaves the argument
            // in place.
            const std::string& word = front().text();
            if (word == "--" && grammar_.double_dash != DoubleDash::plain) {
                pop();
                // With DoubleDash::last_word nothing may follow the "--", not even an operand.
                if (grammar_.double_dash == DoubleDash::last_word && !done()) {
                    return Failure(scope_.unexpected(grammar_shown(front())));
                }
                return {};
            }
            // Tried before the single letters, or "-EE" would be read as "-E" twice. Letters after
            // the row's word are dropped together with it.
            if (const QueueFlag* row = find_long_row(word)) {
                pop();
                if (auto applied = apply(*row, std::nullopt); !applied) return applied;
                continue;
            }
            // When stray() allows the word it has not been popped, so it becomes the first
            // operand.
            if (!core::command_parser::has_flag_word_shape(word)) return stray(word);
            auto reading = core::command_parser::read_flag_word(word, letters);
            if (!reading.is_flag_word()) return stray(word);
            // Popped before the flags are applied, so that a value flag at the end finds its value
            // in front. For "-bt" followed by "work", -b is applied and -t then takes "work".
            pop();
            for (auto& flag : reading.flags) {
                // Not checked for null: GrammarLetters answers from the same rows, and this relies
                // on the word reader rejecting letters that it calls unknown.
                const QueueFlag* row = find_letter(static_cast<char>(flag.letter));
                if (auto applied = apply(*row, std::move(flag.value)); !applied) return applied;
            }
        }
        return {};
    }

    // A word that is no flag: either it ends the flags or it fails.
    proto::Result<void> stray(const std::string& word) const {
        // Success means that the word ends the flags. The dash rules also catch a lone "-", while
        // the flag-like rules let it through as an operand.
        switch (grammar_.strays) {
            case Strays::end_flags: return {};
            case Strays::unexpected: return Failure(scope_.unexpected(word));
            case Strays::unsupported_if_dash:
                if (grammar_is_dash(word)) return Failure(unsupported(word));
                return {};
            case Strays::unsupported_if_flag_like:
                if (grammar_is_flag_like(word)) return Failure(unsupported(word));
                return {};
            case Strays::unexpected_if_dash:
                if (grammar_is_dash(word)) return Failure(scope_.unexpected(word));
                return {};
            case Strays::unexpected_if_flag_like:
                if (grammar_is_flag_like(word)) return Failure(scope_.unexpected(word));
                return {};
        }
        return {};
    }

    proto::ZenkError unsupported(std::string_view word) const {
        return proto::ZenkError::server(grammar_fill(grammar_.unsupported, scope_.command, word));
    }

    // A row written as a longer word ("-EE", also with more letters after it).
    const QueueFlag* find_long_row(std::string_view word) const {
        for (const auto& row : grammar_.flags) {
            // Both a longer word and matches_prefix are required, so a longer row without
            // matches_prefix is never found here.
            if (row.word.size() > 2 && row.matches_prefix && word.starts_with(row.word)) return &row;
        }
        return nullptr;
    }

    const QueueFlag* find_letter(char letter) const { return grammar_letter_row(grammar_.flags, letter); }

    proto::Result<void> apply(const QueueFlag& row, std::optional<std::string> glued) {
        // Checked before the flag is noted; otherwise its first use would already count as a
        // repeat of itself. A conflict is also reported ahead of a refusal or a missing value.
        if (auto allowed = check_exclusions(row.word); !allowed) return allowed;
        words_.note_flag(row.word);
        switch (row.kind) {
            case QueueFlag::Kind::on:
                words_.add(row.slot_name(), row.word, {}, row.accumulates);
                return {};
            case QueueFlag::Kind::refused: return Failure(unsupported(row.word));
            case QueueFlag::Kind::value: {
                // A glued value is always converted from its text, since a resolved target is
                // matched by the position of a whole argument.
                if (glued) return store(row, std::move(*glued));
                if (take_resolved(row_converter(row), row.slot_name(), row.word, row.accumulates)) return {};
                auto word = take_string(row.label);
                if (!word) return Failure(std::move(word).error());
                return store(row, std::move(*word));
            }
            case QueueFlag::Kind::optional_value: {
                if (glued) return store(row, std::move(*glued));
                // The value counts as left out at the end, before a braced block and before a
                // flag-like word; the slot then gets an empty value. A lone "-" is still taken as
                // a value.
                if (done() || !front().is_text() || grammar_is_flag_like(front().text())) {
                    words_.add(row.slot_name(), row.word, {}, row.accumulates);
                    return {};
                }
                if (take_resolved(row_converter(row), row.slot_name(), row.word, row.accumulates)) return {};
                return store(row, take_word());
            }
        }
        return {};
    }

    // A flag row without a converter keeps its value as text.
    static ValueConverter row_converter(const QueueFlag& row) { return row.convert ? row.convert : as_text; }

    proto::Result<void> store(const QueueFlag& row, std::string word) {
        // The converter is given the flag's word so that its error can name the flag. On failure
        // nothing is added to the slot.
        auto value = row_converter(row)(std::move(word), row.word, scope_);
        if (!value) return Failure(std::move(value).error());
        words_.add(row.slot_name(), row.word, std::move(*value), row.accumulates);
        return {};
    }

    // When the front word is a resolved target that the converter takes as
    // it is: its value stored and the word taken.
    bool take_resolved(ValueConverter converter, std::string_view slot, std::string_view flag, bool accumulates) {
        for (auto& word : resolved_) {
            // The index is a position in the argument list. pop() removes nothing from that list,
            // so positions stay valid throughout the read.
            if (word.index != next_) continue;
            QueueValue value;
            // Nothing has been popped yet, so the caller goes on to convert the same argument from
            // its text.
            if (!grammar_from_resolved(converter, word.target, value)) return false;
            pop();
            words_.add(slot, flag, std::move(value), accumulates);
            return true;
        }
        return false;
    }

    proto::Result<void> check_exclusions(std::string_view flag) const {
        for (const auto& exclusion : grammar_.exclusions) {
            if (!grammar_lists(exclusion.flags, flag)) continue;
            for (std::string_view member = exclusion.flags; !member.empty();) {
                const auto space = member.find(' ');
                const std::string_view other = member.substr(0, space);
                // The flag's own name counts only when repeats are not allowed. In the group "-a
                // -b", "-b" after "-a" is refused in any case, but a second "-a" is accepted if
                // repeat_ok is set.
                const bool counts = other != flag || !exclusion.repeat_ok;
                if (counts && words_.has(other)) return Failure(scope_.refuse(exclusion.text));
                // The last member has no space after it, and the empty view then ends the loop.
                member = space == std::string_view::npos ? std::string_view() : member.substr(space + 1);
            }
        }
        return {};
    }

    proto::Result<void> read_operand(const QueueOperand& operand) {
        using Kind = QueueOperand::Kind;
        switch (operand.kind) {
            case Kind::required:
            case Kind::optional: {
                if (done()) {
                    if (operand.kind == Kind::optional) return {};
                    return Failure(proto::ZenkError::server("missing " + grammar_fill(operand.label, scope_.command)));
                }
                // An operand has no flag, so it is stored with an empty one.
                if (take_resolved(operand.convert, operand.slot, {}, false)) return {};
                auto word = take_string(operand.label);
                if (!word) return Failure(std::move(word).error());
                // There is no fallback to text as there is for flags: a required or optional
                // operand must have a converter.
                auto value = operand.convert(std::move(*word), {}, scope_);
                if (!value) return Failure(std::move(value).error());
                words_.add(operand.slot, {}, std::move(*value), false);
                return {};
            }
            // Takes everything left, one entry per word, so an operand declared after it finds
            // nothing. No words at all is not an error, but a braced block is.
            case Kind::rest:
                while (!done()) {
                    auto word = take_string(operand.label);
                    if (!word) return Failure(std::move(word).error());
                    words_.add(operand.slot, {}, queue_value(std::move(*word)), true);
                }
                return {};
            case Kind::command_list:
            case Kind::optional_command_list:
                if (done()) {
                    if (operand.kind == Kind::optional_command_list) return {};
                    return Failure(proto::ZenkError::server("missing " + grammar_fill(operand.label, scope_.command)));
                }
                // Exactly one argument is taken, text or braced block, and a second one fails
                // later as unexpected. It is moved out before pop(), while front() still refers to
                // it.
                words_.add(operand.slot, {}, queue_value(std::move(front())), false);
                pop();
                return {};
            // Unlike rest, this keeps braced blocks as they are, because whole arguments are
            // stored and not strings.
            case Kind::command_words:
                while (!done()) {
                    words_.add(operand.slot, {}, queue_value(std::move(front())), true);
                    pop();
                }
                return {};
        }
        return {};
    }

    bool done() const { return next_ == arguments_.size(); }
    // REQUIRES: !done().
    core::command_parser::CommandArgument& front() { return arguments_[next_]; }
    // Only the index moves. Erasing the argument would shift the positions that the resolved
    // targets are matched by.
    void pop() { ++next_; }

    // REQUIRES: the front argument is a word.
    std::string take_word() {
        std::string word = std::move(front()).text();
        pop();
        return word;
    }

    proto::Result<std::string> take_string(std::string_view label) {
        if (done()) return Failure(proto::ZenkError::server("missing " + grammar_fill(label, scope_.command)));
        // The label serves both messages: "missing ..." at the end of the arguments, and "... must
        // be a string argument" for a braced block.
        if (!front().is_text()) {
            pop();
            return Failure(proto::ZenkError::server(grammar_fill(label, scope_.command) + " must be a string argument"));
        }
        return take_word();
    }

    const QueueGrammar& grammar_;
    QueueArguments& arguments_;
    std::size_t next_ = 0;  // the front argument
    const QueueScope& scope_;
    std::span<ResolvedTargetWord> resolved_;
    QueueWords& words_;
};

// Puts a typed parse result into a QueueValue, so that converters of different types share one
// signature. An error passes through unchanged.
template <class Value>
proto::Result<QueueValue> grammar_wrap(proto::Result<Value> value) {
    if (!value) return Failure(std::move(value).error());
    return queue_value(std::move(*value));
}

proto::PaneTarget grammar_pane_of(const proto::Target& target) {
    const auto* pane = std::get_if<proto::PaneTarget>(&target.value);
    // The lookup was asked for a pane, so another kind is a programming error and not a user's
    // mistake. It is therefore thrown and not returned as a command error.
    if (pane == nullptr) {
        throw BrokenInvariant("internal error: entered unreachable code: pane target lookup must return a pane");
    }
    return *pane;
}

proto::WindowTarget grammar_window_of(const proto::Target& target) {
    const auto* window = std::get_if<proto::WindowTarget>(&target.value);
    // The same rule as for panes: a window was asked for, so anything else is thrown.
    if (window == nullptr) {
        throw BrokenInvariant("internal error: entered unreachable code: window target lookup must return a window");
    }
    return *window;
}

}  // namespace

// A scope may be built without a session store. A grammar that then needs one breaks the caller's
// side of the contract, hence the exception.
const core::SessionStore& QueueScope::store() const {
    if (sessions == nullptr)
        throw BrokenInvariant("queue grammar: " + std::string(command) + " read without a session store");
    return *sessions;
}

// Follows the rule of store(): a null context is allowed until something asks for it.
const core::target_find::TargetFindContext& QueueScope::target_context() const {
    if (context == nullptr)
        throw BrokenInvariant("queue grammar: " + std::string(command) + " read without a target context");
    return *context;
}

std::optional<std::string> QueueScope::working_directory() const {
    // A null pointer means that no directory is known, which is not an error.
    if (cwd == nullptr) return std::nullopt;
    return *cwd;
}

// Throws when the scope has no store or context, but returns an error when the lookup itself
// fails. Use default_pane() where neither should stop the command.
proto::Result<proto::PaneTarget> QueueScope::current_pane() const {
    auto target = implicit_target_for_type(store(), target_context(), core::target_find::TargetType::Pane, command);
    if (!target) return Failure(std::move(target).error());
    return grammar_pane_of(*target);
}

namespace {

// The value of a current-target lookup when the scope can make one.
template <class Target>
std::optional<Target> queue_default(const QueueScope& scope, proto::Result<Target> (QueueScope::*current)() const) {
    // Both pointers are checked first because the lookup would throw on a null one.
    if (scope.sessions == nullptr || scope.context == nullptr) return std::nullopt;
    auto found = (scope.*current)();
    // The lookup's error is dropped on purpose: having no current target is an ordinary outcome
    // for a default.
    if (!found) return std::nullopt;
    return std::move(*found);
}

}  // namespace

std::optional<proto::PaneTarget> QueueScope::default_pane() const {
    return queue_default(*this, &QueueScope::current_pane);
}

std::optional<proto::WindowTarget> QueueScope::default_window() const {
    return queue_default(*this, &QueueScope::current_window);
}

std::optional<proto::SessionName> QueueScope::default_session() const {
    return queue_default(*this, &QueueScope::current_session);
}

proto::Result<proto::WindowTarget> QueueScope::current_window() const {
    auto target = implicit_target_for_type(store(), target_context(), core::target_find::TargetType::Window, command);
    if (!target) return Failure(std::move(target).error());
    return grammar_window_of(*target);
}

proto::Result<proto::SessionName> QueueScope::current_session() const {
    return implicit_session_name(store(), target_context(), command);
}

// Reports whether the current session can be found without giving back its name.
proto::Result<void> QueueScope::check_current_session() const {
    return check_implicit_session(store(), target_context(), command);
}

proto::ZenkError QueueScope::missing(std::string_view label) const { return missing_argument(command, label); }

proto::ZenkError QueueScope::refuse(std::string_view text) const {
    // The text may contain "{command}". A "{word}" in it would be replaced by nothing, since no
    // word is passed.
    return proto::ZenkError::server(grammar_fill(text, command));
}

proto::ZenkError QueueScope::unexpected(std::string_view word) const {
    // Joined directly and not through grammar_fill, so braces in the word are shown as typed. The
    // word "x" gives "unexpected argument 'x' for kill-server".
    return proto::ZenkError::server("unexpected argument '" + std::string(word) + "' for " + std::string(command));
}

proto::Result<QueueValue> as_text(std::string word, std::string_view, const QueueScope&) {
    return queue_value(std::move(word));
}

// The address of this function and those of the three target converters below are compared in
// grammar_from_resolved. A change to what one of them accepts or returns must be matched there.
proto::Result<QueueValue> as_session_name(std::string word, std::string_view, const QueueScope&) {
    return grammar_wrap(parse_session_name(word));
}

proto::Result<QueueValue> as_pane_target(std::string word, std::string_view, const QueueScope& scope) {
    return grammar_wrap(parse_pane_target(scope.command, word));
}

proto::Result<QueueValue> as_window_target(std::string word, std::string_view, const QueueScope& scope) {
    return grammar_wrap(parse_window_target(scope.command, word));
}

proto::Result<QueueValue> as_target(std::string word, std::string_view, const QueueScope& scope) {
    return grammar_wrap(parse_target_arg(scope.command, word));
}

// The flag is empty when the number is an operand, so the parser's error must make sense without
// one.
proto::Result<QueueValue> as_u16(std::string word, std::string_view flag, const QueueScope& scope) {
    return grammar_wrap(parse_u16(scope.command, flag, word));
}

proto::Result<QueueValue> as_u64(std::string word, std::string_view flag, const QueueScope& scope) {
    return grammar_wrap(parse_u64(scope.command, flag, word));
}

proto::Result<QueueValue> as_i64(std::string word, std::string_view flag, const QueueScope& scope) {
    return grammar_wrap(parse_i64(scope.command, flag, word));
}

proto::Result<QueueValue> as_f64(std::string word, std::string_view flag, const QueueScope& scope) {
    return grammar_wrap(parse_f64(scope.command, flag, word));
}

proto::Result<QueueValue> as_percentage(std::string word, std::string_view flag, const QueueScope& scope) {
    return grammar_wrap(parse_percentage(scope.command, flag, word));
}

bool QueueWords::has(std::string_view name) const {
    // The name may be a flag word or a slot name. Noted flags are kept apart from the entries, so
    // a flag is still found after a later one has replaced its value.
    if (std::find(flags_.begin(), flags_.end(), name) != flags_.end()) return true;
    return std::any_of(entries_.begin(), entries_.end(), [name](const Entry& entry) { return entry.slot == name; });
}

std::string_view QueueWords::which(std::string_view slot) const {
    // Searched from the back, so the last entry decides. Empty both for an unfilled slot and for
    // one filled by an operand.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->slot == slot) return it->flag;
    }
    return {};
}

void QueueWords::add(std::string_view slot, std::string_view flag, QueueValue&& value, bool accumulates) {
    // Flags that share a slot replace each other. If "-a" and "-b" both write the slot "mode", one
    // entry remains after "-a -b", and which("mode") gives "-b".
    if (!accumulates) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [slot](const Entry& entry) { return entry.slot == slot; }),
                       entries_.end());
    }
    entries_.emplace_back(slot, flag, std::move(value));
}

QueueArguments queue_arguments(CommandTokens tokens) {
    QueueArguments arguments;
    arguments.reserve(tokens.words().size());
    // Words from plain tokens always become text, so a word such as "{" is not taken for a braced
    // block.
    for (auto& word : tokens.words()) arguments.push_back(CommandArgument::text(std::move(word)));
    return arguments;
}

QueueArguments queue_arguments(std::vector<CommandArgument> arguments) {
    return QueueArguments(std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
}

// Walks the leading flags as the reader would, but applies and checks nothing. For the letters in
// split, a glued value becomes an argument of its own, because resolved targets are matched by
// argument position.
std::vector<QueueFlagSeen> split_front_flags(QueueArguments& arguments, std::span<const QueueFlag> flags,
                                             std::string_view split) {
    const GrammarLetters letters(flags);
    std::vector<QueueFlagSeen> seen;
    for (std::size_t i = 0; i < arguments.size() && arguments[i].is_text(); ++i) {
        // A copy, because the argument is overwritten and the list may reallocate while the word
        // is still in use.
        const std::string word = arguments[i].text();
        if (word == "--") break;
        if (std::any_of(flags.begin(), flags.end(), [&](const QueueFlag& row) {
                return row.word.size() > 2 && row.matches_prefix && word.starts_with(row.word);
            })) {
            // A long flag word is stepped over and leaves no record in the result.
            continue;
        }
        if (!core::command_parser::has_flag_word_shape(word)) break;
        auto reading = core::command_parser::read_flag_word(word, letters);
        if (!reading.is_flag_word()) break;
        for (auto& flag : reading.flags) {
            const char letter = static_cast<char>(flag.letter);
            const QueueFlag& row = *grammar_letter_row(flags, letter);
            QueueFlagSeen item{letter, std::nullopt};
            const bool takes_value = row.kind == QueueFlag::Kind::value || row.kind == QueueFlag::Kind::optional_value;
            if (takes_value && flag.value) {
                if (split.find(letter) != std::string_view::npos) {
                    // With "t" in split, "-btwork" is cut to 7 - 4 = 3 characters: the list then
                    // holds "-bt" and "work", and the recorded value index is that of "work".
                    arguments[i] = CommandArgument::text(word.substr(0, word.size() - flag.value->size()));
                    arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     CommandArgument::text(std::move(*flag.value)));
                    // Advancing i here makes the outer loop skip the new value, which could itself
                    // look like a flag.
                    item.value = ++i;
                }
            } else if (takes_value && i + 1 < arguments.size() && arguments[i + 1].is_text() &&
                       (row.kind == QueueFlag::Kind::value || !grammar_is_flag_like(arguments[i + 1].text()))) {
                item.value = ++i;
            }
            // Recorded even without a value index, which is the case for a plain flag, for a glued
            // value that was not split off and for a missing value.
            seen.push_back(item);
        }
    }
    return seen;
}

proto::Result<QueueWords> read_queue_words(const QueueGrammar& grammar, QueueArguments arguments,
                                           const QueueScope& scope, std::span<ResolvedTargetWord> resolved) {
    QueueWords words;
    auto read = read_queue_words_into(words, grammar, arguments, scope, resolved);
    // On failure the partly filled words are discarded and only the error is returned.
    if (!read) return Failure(std::move(read).error());
    return words;
}

// Fills the caller's object in place. After a failure it may hold the flags read so far, and the
// arguments may have been moved from, so neither should be used for another attempt.
proto::Result<void> read_queue_words_into(QueueWords& words, const QueueGrammar& grammar, QueueArguments& arguments,
                                          const QueueScope& scope, std::span<ResolvedTargetWord> resolved) {
    return GrammarReader(words, grammar, arguments, scope, resolved).read();
}

}  // namespace zenk::server::queue
