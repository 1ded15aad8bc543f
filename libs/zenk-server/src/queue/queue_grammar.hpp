// The queue's grammar engine: the arguments of one queued command read by a
// constant table of rows instead of a hand-written loop, so that every error
// text is data and a new command costs a table and a finish function.
//
// A command is a `QueueCommand`: its `QueueGrammar` (flag rows, operand rows,
// exclusions, and the word-reading rules) and a finish function that turns
// what was read (`QueueWords`) into its record, resolving targets against the
// server state where the command needs one. The rules, each a field of the
// grammar:
//   - flag words are read as the command line reads them (the shared reader
//     of zenk/core/command_parser/flag_words.hpp): every letter after the `-`
//     a flag, a value letter taking the rest of the word as written or the
//     next argument (`-gw`, `-t:=0`, `-Xt=`, `-pindex`); a row may also be a
//     longer word of its own (`-EE`);
//   - a word that is no flag of the command (`Strays`): ends the flags, or
//     fails as "unexpected argument '{word}' for {command}" or as an
//     unsupported flag, for every such word or only for those beginning with
//     `-` (or with `-` and at least one more character);
//   - `--` (`DoubleDash`): ends the flags; ends them and must be the last
//     word; or is a word like any other;
//   - exclusions: the second flag of a group fails with the group's text,
//     at the moment it is read ("{command} accepts only one of -h or -v").
// A value flag takes the next argument whatever it looks like ("missing
// {label}" when none is left, "{label} must be a string argument" for a
// braced block) and converts it at once, so that errors come in word order.
// A repeated value replaces the earlier one unless the row accumulates;
// a repeated switch stays set. Operands follow the flags in order; any
// argument left after them is an unexpected argument ("{ ... }" for a block).
// Texts may hold "{command}" (and "{word}" where a word is named).
//
// One command on the engine (with `using Flag = QueueFlag;`):
//
//     constexpr QueueFlag kClearHistoryFlags[] = {
//         Flag::on("-H"),
//         Flag::value("-t", "-t target", as_pane_target),
//     };
//     proto::Result<proto::Request> finish_clear_history(QueueWords& words, const QueueScope& scope) {
//         auto target = words.take<proto::PaneTarget>("-t");
//         if (!target) return std::unexpected(scope.missing("-t target"));
//         return proto::Request::from(proto::ClearHistoryRequest{std::move(*target), words.has("-H")});
//     }
//     constexpr QueueCommand<proto::Request> kClearHistoryCommand{scanning(kClearHistoryFlags),
//                                                                 finish_clear_history};
//
// Grammars are constant data, safe to share between threads; reading is a
// pure function of the arguments and, for converters and finish functions
// that resolve targets, of the session store, which the caller holds under
// the server-state lock.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "queue/command_tokens.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server::queue {

// What a command is read against: its name (for messages), and for the
// commands that need them the session store, the queue's target context and
// the caller's working directory.
struct QueueScope {
    std::string_view command;
    const core::SessionStore* sessions = nullptr;
    const core::target_find::TargetFindContext* context = nullptr;
    const std::optional<std::string>* cwd = nullptr;

    // REQUIRES: the scope carries a store (and a context).
    const core::SessionStore& store() const;
    const core::target_find::TargetFindContext& target_context() const;
    std::optional<std::string> working_directory() const;

    // The current pane, window or session of the queue's context; "{command}
    // requires -t target" when there is none.
    proto::Result<proto::PaneTarget> current_pane() const;
    // The pane, window or session a command without -t acts on in this
    // queue (the prompt's, a binding's, a hook's, a control client's): none
    // when the scope carries no store or has no current target (the request's
    // handler then picks the client's pane, or the command requires -t).
    std::optional<proto::PaneTarget> default_pane() const;
    std::optional<proto::WindowTarget> default_window() const;
    std::optional<proto::SessionName> default_session() const;
    proto::Result<proto::WindowTarget> current_window() const;
    proto::Result<proto::SessionName> current_session() const;
    // The error of current_session(), for a command that only requires
    // that there is one.
    proto::Result<void> check_current_session() const;

    // "{command} requires {label}".
    proto::ZenkError missing(std::string_view label) const;
    // A server error with the text's "{command}" filled in.
    proto::ZenkError refuse(std::string_view text) const;
    // "unexpected argument '{word}' for {command}".
    proto::ZenkError unexpected(std::string_view word) const;
};

// A value read for a slot: nothing (a switch, an optional value not given),
// one of the types the shared converters make, held in place, or any other
// type a command's own converter makes.
using QueueValue = std::variant<std::monostate, std::string, proto::SessionName, proto::PaneTarget,
                                proto::WindowTarget, proto::Target, std::uint8_t, std::uint16_t, std::uint64_t,
                                std::int64_t, double, core::command_parser::CommandArgument, std::any>;

template <class T, class Variant>
struct QueueValueHolds;
template <class T, class... Alternatives>
struct QueueValueHolds<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};
// Whether T has an alternative of its own.
template <class T>
constexpr bool kQueueValueHolds = QueueValueHolds<T, QueueValue>::value && !std::is_same_v<T, std::any> &&
                                  !std::is_same_v<T, std::monostate>;

// The value as its own alternative when it has one, else held by the
// `std::any` alternative.
template <class T>
QueueValue queue_value(T&& value) {
    using Value = std::remove_cvref_t<T>;
    if constexpr (kQueueValueHolds<Value>) {
        return QueueValue(std::in_place_type<Value>, std::forward<T>(value));
    } else {
        return QueueValue(std::in_place_type<std::any>, std::forward<T>(value));
    }
}

// Turns a value word into the value a finish function takes; `flag` is the
// flag word it follows (empty for an operand).
using ValueConverter = proto::Result<QueueValue> (*)(std::string word, std::string_view flag,
                                                     const QueueScope& scope);

// The value converters the commands share. Their errors are those of the
// named conversions (command_tokens.hpp, queue_targets.hpp), with the scope's
// command and the flag.
proto::Result<QueueValue> as_text(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_session_name(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_pane_target(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_window_target(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_target(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_u16(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_u64(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_i64(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_f64(std::string word, std::string_view flag, const QueueScope& scope);
proto::Result<QueueValue> as_percentage(std::string word, std::string_view flag, const QueueScope& scope);

// One flag of a command.
struct QueueFlag {
    enum class Kind : std::uint8_t {
        on,              // a switch
        value,           // takes the next argument
        optional_value,  // takes the next word unless it looks like a flag
        refused,         // known, but fails as an unsupported flag
    };

    std::string_view word = {};  // "-t"
    Kind kind = Kind::on;
    std::string_view label = {};  // "-t target": "missing -t target"
    ValueConverter convert = nullptr;
    std::string_view slot = {};      // where the value goes; the word itself when empty
    bool accumulates = false;     // every value kept, in order
    bool matches_prefix = false;  // a longer word beginning with `word` is this flag ("-EE…")

    static constexpr QueueFlag on(std::string_view word) { return {.word = word}; }
    static constexpr QueueFlag value(std::string_view word, std::string_view label, ValueConverter convert = as_text) {
        return {.word = word, .kind = Kind::value, .label = label, .convert = convert};
    }
    static constexpr QueueFlag values(std::string_view word, std::string_view label, ValueConverter convert = as_text) {
        return {.word = word, .kind = Kind::value, .label = label, .convert = convert, .accumulates = true};
    }
    static constexpr QueueFlag optional_value(std::string_view word, ValueConverter convert = as_text) {
        return {.word = word, .kind = Kind::optional_value, .convert = convert};
    }
    static constexpr QueueFlag refused(std::string_view word) { return {.word = word, .kind = Kind::refused}; }

    // Several flags writing one slot: the last one read wins, and
    // `QueueWords::which` tells which it was.
    constexpr QueueFlag into(std::string_view name) const {
        auto row = *this;
        row.slot = name;
        return row;
    }
    constexpr QueueFlag prefix() const {
        auto row = *this;
        row.matches_prefix = true;
        return row;
    }
    constexpr std::string_view slot_name() const { return slot.empty() ? word : slot; }
};

// One operand, read after the flags in the order of the rows.
struct QueueOperand {
    enum class Kind : std::uint8_t {
        required,               // one word; "missing {label}" without
        optional,               // one word, when one is left
        rest,                   // every word left
        command_list,           // one word or braced block; "missing {label}" without
        optional_command_list,  // one word or braced block, when one is left
        command_words,          // every argument left, words and braced blocks alike
    };

    Kind kind = Kind::required;
    std::string_view slot = {};
    std::string_view label = {};  // also "{label} must be a string argument" for a block
    ValueConverter convert = as_text;

    static constexpr QueueOperand required(std::string_view slot, std::string_view label,
                                           ValueConverter convert = as_text) {
        return {Kind::required, slot, label, convert};
    }
    static constexpr QueueOperand optional(std::string_view slot, ValueConverter convert = as_text) {
        return {Kind::optional, slot, slot, convert};
    }
    static constexpr QueueOperand rest(std::string_view slot, std::string_view label = {}) {
        return {Kind::rest, slot, label.empty() ? slot : label, as_text};
    }
    static constexpr QueueOperand command_list(std::string_view slot, std::string_view label) {
        return {Kind::command_list, slot, label, nullptr};
    }
    static constexpr QueueOperand optional_command_list(std::string_view slot) {
        return {Kind::optional_command_list, slot, slot, nullptr};
    }
    // The words of a command list written out (bind-key's command): each
    // argument kept as a CommandArgument.
    static constexpr QueueOperand command_words(std::string_view slot) {
        return {Kind::command_words, slot, slot, nullptr};
    }
    constexpr bool takes_blocks() const { return kind >= Kind::command_list; }
};

// Flags that exclude each other: `flags` lists them ("-D -U"); reading one
// after another of the group fails with `text`; so does a repeated one
// unless `repeat_ok`.
struct QueueExclusion {
    std::string_view flags = {};
    std::string_view text = {};
    bool repeat_ok = false;
};

// What a word that is no flag of the command does.
enum class Strays : std::uint8_t {
    end_flags,                 // every such word ends the flags (it is the first operand)
    unexpected,                // every such word fails as an unexpected argument
    unsupported_if_dash,       // beginning with "-": unsupported flag; any other ends the flags
    unsupported_if_flag_like,  // "-" and at least one more character: unsupported; any other ends the flags
    unexpected_if_dash,        // beginning with "-": unexpected argument; any other ends the flags
    unexpected_if_flag_like,   // "-" and at least one more character: unexpected; any other ends the flags
};

// What "--" does.
enum class DoubleDash : std::uint8_t {
    ends_flags,  // consumed; operands follow
    last_word,   // consumed; any word after it is an unexpected argument
    plain,       // a word like any other
};

struct QueueGrammar {
    std::span<const QueueFlag> flags = {};
    std::span<const QueueOperand> operands = {};
    std::span<const QueueExclusion> exclusions = {};
    Strays strays = Strays::end_flags;
    DoubleDash double_dash = DoubleDash::ends_flags;
    std::string_view unsupported = "unsupported {command} flag: {word}";

    constexpr QueueGrammar with_operands(std::span<const QueueOperand> rows) const {
        auto grammar = *this;
        grammar.operands = rows;
        return grammar;
    }
    constexpr QueueGrammar with_exclusions(std::span<const QueueExclusion> rows) const {
        auto grammar = *this;
        grammar.exclusions = rows;
        return grammar;
    }
    constexpr QueueGrammar with_double_dash(DoubleDash rule) const {
        auto grammar = *this;
        grammar.double_dash = rule;
        return grammar;
    }
    // Whether an operand takes braced blocks; the queue refuses a block to
    // every other command before reading it.
    constexpr bool takes_blocks() const {
        for (const auto& operand : operands) {
            if (operand.takes_blocks()) return true;
        }
        return false;
    }
};

// The word-reading styles most commands share.
// Scanning: every word is read; one beginning with "-" that is no flag is an
// unsupported flag, "--" included; any other word ends the flags.
constexpr QueueGrammar scanning(std::span<const QueueFlag> flags) {
    return {.flags = flags, .strays = Strays::unsupported_if_dash, .double_dash = DoubleDash::plain};
}
// Strict: a word that is no flag is an unexpected argument; "--" may only be
// the last word.
constexpr QueueGrammar strict(std::span<const QueueFlag> flags) {
    return {.flags = flags, .strays = Strays::unexpected, .double_dash = DoubleDash::last_word};
}
// Leading flags: flags while the front word is one; "--" or any other word
// ends them, and the operands follow.
constexpr QueueGrammar leading(std::span<const QueueFlag> flags, std::span<const QueueOperand> operands) {
    return {.flags = flags, .operands = operands};
}

// What was read: the values of each slot (flag slots and operand slots) in
// reading order, and which flags were given.
class QueueWords {
public:
    // Whether the flag was given or the slot holds something.
    bool has(std::string_view name) const;
    // The flag that last wrote the slot ("-U"); empty when none did.
    std::string_view which(std::string_view slot) const;
    // The slot's last value.
    template <class T>
    std::optional<T> take(std::string_view slot);
    // Every value of the slot in order; none when it holds none.
    template <class T>
    std::optional<std::vector<T>> take_all(std::string_view slot);
    std::optional<std::string> text(std::string_view slot) { return take<std::string>(slot); }
    std::optional<std::vector<std::string>> texts(std::string_view slot) { return take_all<std::string>(slot); }

    // For the engine.
    void add(std::string_view slot, std::string_view flag, QueueValue&& value, bool accumulates);
    void note_flag(std::string_view flag) { flags_.push_back(flag); }

private:
    struct Entry {
        std::string_view slot;
        std::string_view flag;
        QueueValue value;
    };
    template <class T>
    static T cast(Entry& entry);
    static bool holds_value(const Entry& entry) { return !std::holds_alternative<std::monostate>(entry.value); }

    // Most commands read a few words: these stay inline.
    boost::container::small_vector<Entry, 4> entries_;
    boost::container::small_vector<std::string_view, 4> flags_;
};

// The arguments of one command: words, and braced blocks where the command
// takes them. Read front to back; a few words stay inline.
using QueueArguments = boost::container::small_vector<core::command_parser::CommandArgument, 4>;
QueueArguments queue_arguments(CommandTokens tokens);
QueueArguments queue_arguments(std::vector<core::command_parser::CommandArgument> arguments);

// A target value word already resolved against the store: the argument at
// `index` is the canonical text of `target`. The shared target converters
// take the target as it is instead of reading that text again.
struct ResolvedTargetWord {
    std::size_t index = 0;
    proto::Target target;
};
using ResolvedTargetWords = boost::container::small_vector<ResolvedTargetWord, 2>;

// A flag read at the front of a command's words, for the steps that look at
// the words before the grammar reads them (the resolution of targets).
struct QueueFlagSeen {
    char letter = 0;
    std::optional<std::size_t> value;  // the index of its value word, when it has one of its own
};

// Reads the flag words at the front of `arguments` as a grammar with these
// flags reads them, up to "--", a braced block or the first word that is no
// flag word. A value glued to one of the `split` letters becomes a word of
// its own ("-Xt=" becomes "-Xt" and "="), so that every value of those
// letters is one word, which the caller may rewrite.
std::vector<QueueFlagSeen> split_front_flags(QueueArguments& arguments, std::span<const QueueFlag> flags,
                                             std::string_view split);

// Reads the arguments by the grammar; the first error ends the reading. The
// targets of `resolved` are taken (moved from) as their words are read.
proto::Result<QueueWords> read_queue_words(const QueueGrammar& grammar, QueueArguments arguments,
                                           const QueueScope& scope, std::span<ResolvedTargetWord> resolved = {});
// The same into `words`, which the caller keeps (REQUIRES: empty); the
// values are moved out of `arguments`.
proto::Result<void> read_queue_words_into(QueueWords& words, const QueueGrammar& grammar, QueueArguments& arguments,
                                          const QueueScope& scope, std::span<ResolvedTargetWord> resolved = {});

template <class Record>
using QueueFinish = proto::Result<Record> (*)(QueueWords& words, const QueueScope& scope);

template <class Record>
struct QueueCommand {
    QueueGrammar grammar;
    QueueFinish<Record> finish;
};

template <class Record>
proto::Result<Record> parse_queued(const QueueCommand<Record>& command, QueueArguments&& arguments,
                                   const QueueScope& scope, std::span<ResolvedTargetWord> resolved = {}) {
    QueueWords words;
    auto read = read_queue_words_into(words, command.grammar, arguments, scope, resolved);
    if (!read) return std::unexpected(std::move(read).error());
    return command.finish(words, scope);
}

template <class Record>
proto::Result<Record> parse_queued(const QueueCommand<Record>& command, CommandTokens tokens, const QueueScope& scope) {
    return parse_queued(command, queue_arguments(std::move(tokens)), scope);
}

template <class T>
T QueueWords::cast(Entry& entry) {
    if constexpr (kQueueValueHolds<T>) {
        if (auto* held = std::get_if<T>(&entry.value)) return std::move(*held);
    }
    if (auto* any = std::get_if<std::any>(&entry.value)) {
        if (auto* value = std::any_cast<T>(any)) return std::move(*value);
    }
    throw BrokenInvariant("queue grammar: slot " + std::string(entry.slot) +
                          " holds another type than its finish reads");
}

template <class T>
std::optional<T> QueueWords::take(std::string_view slot) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->slot != slot) continue;
        if (!holds_value(*it)) return std::nullopt;
        return cast<T>(*it);
    }
    return std::nullopt;
}

template <class T>
std::optional<std::vector<T>> QueueWords::take_all(std::string_view slot) {
    std::optional<std::vector<T>> values;
    for (auto& entry : entries_) {
        if (entry.slot != slot || !holds_value(entry)) continue;
        if (!values) values.emplace();
        values->push_back(cast<T>(entry));
    }
    return values;
}

}  // namespace zenk::server::queue
