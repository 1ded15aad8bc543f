/*
 * Turns a command's words into an ArgMatches according to its CommandSpec, or into an ArgError
 * with finished text. Parser::run() reads the words left to right, sending flag-like ones through
 * parse_long() or parse_short() and gathering separate values in the single pending_ slot. react()
 * stores an argument after settling whatever was pending before it. Once the words run out, the
 * last pending argument is settled, defaults for absent switches are filled in, and conflicts and
 * then required arguments are checked. A failure ends the parse at once, and help and version
 * requests leave by the same error path.
 */
#include "zenk/cli_args/arg_parser.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "rendering.hpp"
#include "zenk/core/command_parser/flag_words.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli_args {

namespace {

using detail::display;
using detail::try_help;
using detail::usage_with_title;

// What reading one word that looks like a flag came to.
struct Step {
    enum class Kind {
        ValuesDone,        // the word was consumed
        Opt,               // an option waits for its value in the next word
        NoMatchingArg,     // an undeclared flag (`text`)
        UnneededValue,     // "--flag=value" on a flag without value
        MaybeHyphenValue,  // the word is a value after all
    };
    Kind kind = Kind::ValuesDone;
    const ArgSpec* arg = nullptr;
    // For an undeclared flag, its name: bare for a long one ("name"), dashed for a short one
    // ("-x"). For UnneededValue, the value that was refused.
    std::string text;
    // Ids for the usage line, filled in only for UnneededValue.
    std::vector<std::string> used;

    static Step of(Kind kind, const ArgSpec* arg = nullptr, std::string text = {}) {
        Step step;
        step.kind = kind;
        step.arg = arg;
        step.text = std::move(text);
        return step;
    }
};

class Parser {
public:
    // Keeps a reference to spec and pointers into spec.args, so both must stay in place while the
    // parser lives. Declaration order decides which positional is filled first.
    explicit Parser(const CommandSpec& spec) : spec_(spec) {
        for (const auto& arg : spec_.args)
            if (arg.is_positional()) positionals_.push_back(&arg);
    }

    std::expected<ArgMatches, ArgError> run(std::span<const std::string> words);

private:
    enum class State { ValuesDone, Opt, Pos };
    // One argument and the raw values gathered for it so far; they reach matches_ only when
    // react() takes them.
    struct Pending {
        const ArgSpec* arg;
        std::vector<std::string> values;
    };

    // Counts from 1: with two positionals, 1 and 2 find them and 3 gives null, meaning that no
    // further word fits.
    const ArgSpec* positional_at(std::size_t counter) const {
        return counter >= 1 && counter <= positionals_.size() ? positionals_[counter - 1] : nullptr;
    }

    std::expected<Step, ArgError> parse_long(const std::string& word, std::size_t pos_counter);
    std::expected<Step, ArgError> parse_short(const std::string& word, std::size_t pos_counter);
    std::expected<Step, ArgError> parse_opt_value(const ArgSpec& arg, std::optional<std::string> attached);

    std::expected<void, ArgError> react(const ArgSpec& arg, std::vector<std::string> raw);
    std::expected<void, ArgError> resolve_pending();
    std::vector<std::string>& pending_values(const ArgSpec& arg);
    bool needs_more_values(const ArgSpec& arg) const;
    void start_arg(const ArgSpec& arg);
    std::expected<void, ArgError> push_values(const ArgSpec& arg, const std::vector<std::string>& raw);
    void add_defaults();

    std::expected<void, ArgError> validate();
    std::vector<std::string> direct_conflicts(std::string_view id) const;
    std::vector<std::string> gather_conflicts(std::string_view id) const;
    ArgError conflict_error(const ArgSpec& arg, const std::vector<std::string>& conflicts) const;
    std::expected<void, ArgError> validate_required() const;

    std::vector<std::string> explicit_ids(bool keep_groups) const;
    // True while the argument now taking values accepts words that begin with "-". The state is
    // tested first because state_arg_ is null until an Opt or Pos state sets it.
    bool hyphen_state() const { return (state_ == State::Opt || state_ == State::Pos) && state_arg_->hyphen_values; }

    ArgError unknown_argument(const std::string& arg, const std::string* suggestion, bool trailing_tip,
                              std::span<const std::string> used) const;
    ArgError empty_value(const ArgSpec& arg) const;
    ArgError invalid_utf8() const;
    ArgError long_error(const std::string& name, bool trailing);

    const CommandSpec& spec_;
    std::vector<const ArgSpec*> positionals_;
    ArgMatches matches_;
    std::optional<Pending> pending_;
    State state_ = State::ValuesDone;
    // Meaningful only in the Opt and Pos states; it keeps its old value after a return to
    // ValuesDone.
    const ArgSpec* state_arg_ = nullptr;
};

// The command's letters as the shared flag-word reader asks for them.
class SpecLetters final : public core::command_parser::FlagLetters {
public:
    explicit SpecLetters(const CommandSpec& spec) : spec_(spec) {}
    core::command_parser::FlagLetterKind kind(char32_t letter) const override {
        const ArgSpec* arg = spec_.find_short(letter);
        if (!arg) return core::command_parser::FlagLetterKind::unknown;
        return arg->takes_value() ? core::command_parser::FlagLetterKind::value
                                  : core::command_parser::FlagLetterKind::plain;
    }

private:
    const CommandSpec& spec_;
};

bool is_long_word(std::string_view w) { return w.starts_with("--") && w != "--"; }
// A lone "-" is neither a long nor a short word, so run() handles it as an ordinary value.
bool is_short_word(std::string_view w) { return w.starts_with("-") && w != "-" && !w.starts_with("--"); }

// Until trailing is set, a word is tried as a flag, then as the value of a waiting option, then as
// a positional. After that, words go straight to the positionals.
std::expected<ArgMatches, ArgError> Parser::run(std::span<const std::string> words) {
    std::size_t pos_counter = 1;
    bool trailing = false;

    for (const std::string& word : words) {
        if (!trailing) {
            bool as_value = false;
            if (word == "--") {
                // If the waiting option takes no hyphen values, "--" ends flag reading and the
                // option gets nothing: in "-o -- x", x is read as a positional and -o is settled
                // without a value. If it does take them, "--" is itself the value.
                if (!hyphen_state()) {
                    trailing = true;
                    continue;
                }
                as_value = true;
            }
            // Stays empty when the word does not look like a flag, or when "--" is to be a value.
            std::optional<std::expected<Step, ArgError>> step;
            if (!as_value && is_long_word(word)) {
                step = parse_long(word, pos_counter);
            } else if (!as_value && is_short_word(word)) {
                step = parse_short(word, pos_counter);
            }
            if (step) {
                if (!*step) return std::unexpected(std::move(step->error()));
                Step& s = **step;
                switch (s.kind) {
                    case Step::Kind::ValuesDone:
                        state_ = State::ValuesDone;
                        continue;
                    case Step::Kind::Opt:
                        state_ = State::Opt;
                        state_arg_ = s.arg;
                        continue;
                    case Step::Kind::NoMatchingArg:
                        (void)resolve_pending();
                        // Only an unknown long flag gets a suggestion. The pending argument is
                        // settled first so that long_error() can count it in the usage line; its
                        // own error is dropped in favour of this one.
                        if (is_long_word(word)) return std::unexpected(long_error(s.text, trailing));
                        return std::unexpected(unknown_argument(s.text, nullptr, spec_.has_positionals(), {}));
                    case Step::Kind::UnneededValue: {
                        (void)resolve_pending();
                        std::string text = "error: unexpected value '" + s.text + "' for '" + display(*s.arg) +
                                           "' found; no more were expected\n\n" + usage_with_title(spec_, s.used) +
                                           try_help(spec_);
                        return std::unexpected(ArgError(ErrorKind::TooManyValues, std::move(text)));
                    }
                    case Step::Kind::MaybeHyphenValue:
                        // Leaves only the switch, so the word goes on below as an option value or
                        // a positional.
                        break;
                }
            }
            if (state_ == State::Opt) {
                pending_values(*state_arg_).push_back(word);
                // An option with max_values 2 stays in Opt after its first value (1 < 2) and
                // leaves it after the second. A declared flag in between ends the option early,
                // unless it accepts hyphen values.
                state_ = needs_more_values(*state_arg_) ? State::Opt : State::ValuesDone;
                continue;
            }
        }

        const ArgSpec* pos = positional_at(pos_counter);
        if (!pos) {
            (void)resolve_pending();
            const bool tip = !trailing && spec_.has_positionals() && (is_long_word(word) || is_short_word(word));
            return std::unexpected(unknown_argument(text::decode_utf8_lossy(word), nullptr, tip, {}));
        }
        // Words after this one skip flag reading, so even "-x" or "--" is taken as it stands.
        if (pos->trailing) trailing = true;
        // Consecutive words of one multi-value positional share a slot and reach react() together.
        // In other cases the slot must be settled first, or pending_values() would add this word
        // to the earlier argument's values.
        if (!pending_ || pending_->arg != pos || !pos->is_multiple_values()) {
            if (auto r = resolve_pending(); !r) return std::unexpected(std::move(r.error()));
        }
        pending_values(*pos).push_back(word);
        // For a positional that repeats, the counter stays put, so later positional words keep
        // going to it.
        if (!pos->is_multiple()) {
            ++pos_counter;
            state_ = State::ValuesDone;
        } else {
            state_ = State::Pos;
            state_arg_ = pos;
        }
    }

    // The last argument may still be pending. It has to be settled before the defaults go in,
    // because react() takes an existing entry of a Set or SetTrue argument as a repeat.
    if (auto r = resolve_pending(); !r) return std::unexpected(std::move(r.error()));
    add_defaults();
    if (auto r = validate(); !r) return std::unexpected(std::move(r.error()));
    return std::move(matches_);
}

// An argument already taking hyphen values gets the word even if it spells a declared flag. The
// next positional gets it only if its name is valid UTF-8 and matches no declared long flag.
std::expected<Step, ArgError> Parser::parse_long(const std::string& word, std::size_t pos_counter) {
    if (hyphen_state()) return Step::of(Step::Kind::MaybeHyphenValue);
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string> value;
    // Splits at the first "=": "--name=a=b" gives "name" and "a=b". "--name=" gives an empty
    // value, which still counts as a value.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
        value = std::string(body.substr(eq + 1));
        body = body.substr(0, eq);
    }
    if (!text::is_valid_utf8(body)) return Step::of(Step::Kind::NoMatchingArg, nullptr, text::decode_utf8_lossy(body));

    if (const ArgSpec* arg = spec_.find_long(body)) {
        if (arg->takes_value()) return parse_opt_value(*arg, std::move(value));
        if (value) {
            Step step = Step::of(Step::Kind::UnneededValue, arg, text::decode_utf8_lossy(*value));
            // The flag has not gone through react(), so its id is added by hand for the usage
            // line.
            step.used = explicit_ids(true);
            step.used.push_back(arg->id);
            return step;
        }
        if (auto r = react(*arg, {}); !r) return std::unexpected(std::move(r.error()));
        return Step::of(Step::Kind::ValuesDone);
    }
    if (const ArgSpec* pos = positional_at(pos_counter); pos && pos->hyphen_values)
        return Step::of(Step::Kind::MaybeHyphenValue);
    return Step::of(Step::Kind::NoMatchingArg, nullptr, std::string(body));
}

std::expected<Step, ArgError> Parser::parse_short(const std::string& word, std::size_t pos_counter) {
    if (hyphen_state()) return Step::of(Step::Kind::MaybeHyphenValue);
    const SpecLetters letters(spec_);
    // The reading is done in full before any flag is stored, so a word handed back as a value
    // below leaves no flags set.
    const core::command_parser::FlagWordReading reading = core::command_parser::read_flag_word(word, letters);

    // Before a positional that takes such values, a word that is no flag
    // word of the command is that value.
    if (const ArgSpec* pos = positional_at(pos_counter); pos && pos->hyphen_values && !reading.is_flag_word())
        return Step::of(Step::Kind::MaybeHyphenValue);

    for (const auto& flag : reading.flags) {
        // The pointer is used unchecked, so reading.flags must hold only letters that SpecLetters
        // reports as known.
        const ArgSpec* arg = spec_.find_short(flag.letter);
        if (!arg->takes_value()) {
            if (auto r = react(*arg, {}); !r) return std::unexpected(std::move(r.error()));
            continue;
        }
        // A flag that takes a value is the last one handled in its word; the plain flags before it
        // are already stored.
        return parse_opt_value(*arg, flag.value);
    }
    // The flags that were read are stored first, so an error from one of them, such as a repeat,
    // is reported ahead of these two.
    if (reading.invalid_utf8) return std::unexpected(invalid_utf8());
    if (reading.unknown) return Step::of(Step::Kind::NoMatchingArg, nullptr, "-" + text::encode_utf8(*reading.unknown));
    return Step::of(Step::Kind::ValuesDone);
}

// A value in the same word is stored at once, even an empty one. Otherwise an empty slot is opened
// for run() to fill from the words that follow; if none do, react() gets an empty list and applies
// min_values and bare_value to it.
std::expected<Step, ArgError> Parser::parse_opt_value(const ArgSpec& arg, std::optional<std::string> attached) {
    if (attached) {
        if (auto r = react(arg, {std::move(*attached)}); !r) return std::unexpected(std::move(r.error()));
        return Step::of(Step::Kind::ValuesDone);
    }
    if (auto r = resolve_pending(); !r) return std::unexpected(std::move(r.error()));
    pending_values(arg);
    return Step::of(Step::Kind::Opt, &arg);
}

// Returns the open slot whichever argument it belongs to, so a caller must settle another
// argument's slot first. The reference is good only until resolve_pending().
std::vector<std::string>& Parser::pending_values(const ArgSpec& arg) {
    if (!pending_) pending_ = Pending{&arg, {}};
    return pending_->values;
}

bool Parser::needs_more_values(const ArgSpec& arg) const {
    const std::size_t have = pending_ && pending_->arg == &arg ? pending_->values.size() : 0;
    return have < arg.max_values;
}

// The slot is cleared before react() is called, because react() itself begins with
// resolve_pending() and would otherwise recurse without end.
std::expected<void, ArgError> Parser::resolve_pending() {
    if (!pending_) return {};
    Pending pending = std::move(*pending_);
    pending_.reset();
    return react(*pending.arg, std::move(pending.values));
}

// Marks the argument and its groups as given. A group's entry collects one member id per call, so
// an argument repeated with Append is listed there each time.
void Parser::start_arg(const ArgSpec& arg) {
    matches_.entry(arg.id, false).from_command_line = true;
    for (const GroupSpec* group : spec_.groups_of(arg.id)) {
        auto& entry = matches_.entry(group->id, true);
        entry.from_command_line = true;
        entry.values.emplace_back(arg.id);
    }
}

// Without a reader the text is stored as written; with one, the typed result is. Values read
// before a rejected one stay in the entry, but the error ends the parse.
std::expected<void, ArgError> Parser::push_values(const ArgSpec& arg, const std::vector<std::string>& raw) {
    auto& values = matches_.entry(arg.id, false).values;
    for (const auto& value : raw) {
        if (!arg.read) {
            values.emplace_back(value);
            continue;
        }
        auto read = arg.read(value);
        if (!read) {
            if (read.error().kind == ValueRejection::Kind::InvalidUtf8) return std::unexpected(invalid_utf8());
            std::string text = "error: invalid value '" + read.error().value + "' for '" + display(arg) +
                               "': " + read.error().cause + try_help(spec_);
            return std::unexpected(ArgError(ErrorKind::ValueValidation, std::move(text)));
        }
        values.push_back(std::move(*read));
    }
    return {};
}

std::expected<void, ArgError> Parser::react(const ArgSpec& arg, std::vector<std::string> raw) {
    // Settling the earlier argument first keeps entries in the order given and lets its error come
    // out before this one's.
    if (auto r = resolve_pending(); !r) return r;

    if (arg.min_values > 0 && raw.empty()) return std::unexpected(empty_value(arg));
    if (raw.size() > arg.max_values && arg.takes_value()) {
        std::string text = "error: unexpected value '" + text::decode_utf8_lossy(raw.back()) + "' for '" +
                           display(arg) + "' found; no more were expected\n\n" + usage_with_title(spec_, {}) +
                           try_help(spec_);
        return std::unexpected(ArgError(ErrorKind::TooManyValues, std::move(text)));
    }
    // The check above lets an empty list through only when min_values is 0, so this serves options
    // whose value may be left out: the flag alone then acts as if bare_value had been written.
    if (raw.empty() && !arg.bare_value.empty()) raw.push_back(arg.bare_value);

    const auto given_twice = [&] {
        std::string text = "error: the argument '" + display(arg) + "' cannot be used multiple times\n\n" +
                           usage_with_title(spec_, {}) + try_help(spec_);
        return ArgError(ErrorKind::ArgumentConflict, std::move(text));
    };

    switch (arg.action) {
        case ArgAction::Set:
            // When remove() finds an entry, the argument was given before, since defaults are
            // added only after all words are read. The entry is lost, but so is the whole parse.
            if (matches_.remove(arg.id)) return std::unexpected(given_twice());
            start_arg(arg);
            return push_values(arg, raw);
        case ArgAction::Append:
            start_arg(arg);
            return push_values(arg, raw);
        case ArgAction::SetTrue:
            if (matches_.remove(arg.id)) return std::unexpected(given_twice());
            start_arg(arg);
            matches_.entry(arg.id, false).values.emplace_back(true);
            return {};
        case ArgAction::Count: {
            std::uint8_t count = 0;
            if (const auto* entry = matches_.find(arg.id); entry && !entry->values.empty())
                count = std::any_cast<std::uint8_t>(entry->values.back());
            // Stops at 255 instead of wrapping to 0. On a third occurrence, 2 is read back and
            // raised to 3, and the old entry is replaced so that it holds a single number.
            if (count < 255) ++count;
            matches_.remove(arg.id);
            start_arg(arg);
            matches_.entry(arg.id, false).values.emplace_back(count);
            return {};
        }
        // Help, like Version, returns as an error as soon as it is stored, so validate() is not
        // reached and missing arguments cannot displace the request.
        case ArgAction::Help:
            return std::unexpected(ArgError(ErrorKind::DisplayHelp, detail::help_text(spec_)));
        case ArgAction::Version:
            return std::unexpected(ArgError(ErrorKind::DisplayVersion, spec_.name + " " + spec_.version + "\n"));
    }
    return {};
}

// These entries keep from_command_line false, so present() and explicit_ids() pass over them: a
// default neither causes a conflict nor meets a requirement. Arguments with other actions stay
// absent.
void Parser::add_defaults() {
    for (const auto& arg : spec_.args) {
        if (matches_.find(arg.id)) continue;
        if (arg.action == ArgAction::SetTrue)
            matches_.entry(arg.id, false).values.emplace_back(false);
        else if (arg.action == ArgAction::Count)
            matches_.entry(arg.id, false).values.emplace_back(std::uint8_t{0});
    }
}

std::vector<std::string> Parser::explicit_ids(bool keep_groups) const {
    std::vector<std::string> out;
    for (const auto& entry : matches_.entries()) {
        if (!entry.from_command_line) continue;
        if (entry.is_group && !keep_groups) continue;
        out.push_back(entry.id);
    }
    return out;
}

// What the argument's own declaration rules out: its listed conflicts and the other members of its
// exclusive groups. With "after" and "before" in a group whose multiple is false, "after" yields
// "before". An id that is not an argument's yields nothing.
std::vector<std::string> Parser::direct_conflicts(std::string_view id) const {
    std::vector<std::string> out;
    const ArgSpec* arg = spec_.find(id);
    if (!arg) return out;
    out = arg->conflicts;
    for (const GroupSpec* group : spec_.groups_of(id)) {
        if (group->multiple) continue;
        for (const auto& member : group->members)
            if (member != id) out.push_back(member);
    }
    return out;
}

// Looks in both directions, so a conflict declared on one side only is still found. When both
// sides declare it, the id comes out twice and conflict_error() drops the repeat.
std::vector<std::string> Parser::gather_conflicts(std::string_view id) const {
    const auto own = direct_conflicts(id);
    std::vector<std::string> out;
    for (const auto& other : explicit_ids(true)) {
        if (other == id) continue;
        if (std::find(own.begin(), own.end(), other) != own.end()) out.push_back(other);
        const auto theirs = direct_conflicts(other);
        if (std::find(theirs.begin(), theirs.end(), id) != theirs.end()) out.push_back(other);
    }
    return out;
}

ArgError Parser::conflict_error(const ArgSpec& arg, const std::vector<std::string>& conflicts) const {
    std::vector<std::string> seen;
    std::vector<std::string> others;
    for (const auto& id : conflicts) {
        std::vector<std::string> ids{id};
        // A conflicting group is spelled out as its members, whether or not each was given; seen
        // keeps a member from being listed twice.
        if (const GroupSpec* group = spec_.find_group(id)) ids = group->members;
        for (const auto& member : ids) {
            if (std::find(seen.begin(), seen.end(), member) != seen.end()) continue;
            seen.push_back(member);
            if (const ArgSpec* other = spec_.find(member)) others.push_back(display(*other));
        }
    }
    std::string text = "error: the argument '" + display(arg) + "' cannot be used";
    if (others.size() == 1) {
        text += " with '" + others.front() + "'";
    } else if (others.empty()) {
        text += " with one or more of the other specified arguments";
    } else {
        text += " with:";
        for (const auto& o : others) text += "\n  " + o;
    }
    std::vector<std::string> used;
    // The usage line is built from the given arguments without those that clash with arg.
    for (const auto& id : explicit_ids(false))
        if (std::find(conflicts.begin(), conflicts.end(), id) == conflicts.end()) used.push_back(id);
    text += "\n\n" + usage_with_title(spec_, used) + try_help(spec_);
    return ArgError(ErrorKind::ArgumentConflict, std::move(text));
}

// Conflicts are checked before requirements, so a clash is the error reported even when something
// is missing too.
std::expected<void, ArgError> Parser::validate() {
    if (state_ == State::Opt) {
        const auto* entry = matches_.find(state_arg_->id);
        if (!entry || (entry->values.empty() && state_arg_->min_values != 0))
            return std::unexpected(empty_value(*state_arg_));
    }
    for (const auto& id : explicit_ids(true)) {
        const auto conflicts = gather_conflicts(id);
        if (conflicts.empty()) continue;
        // Conflicts found for a group's id are not reported here, as the message has to name an
        // argument.
        if (const ArgSpec* arg = spec_.find(id)) return std::unexpected(conflict_error(*arg, conflicts));
    }
    return validate_required();
}

std::expected<void, ArgError> Parser::validate_required() const {
    std::vector<std::string> missing;
    std::size_t highest_index = 0;
    for (const auto& id : detail::required_graph(spec_)) {
        if (matches_.present(id)) continue;
        if (const ArgSpec* arg = spec_.find(id)) {
            // A required argument is excused when something given conflicts with it or with one of
            // its groups: if a required --from conflicts with --all, giving --all lifts the
            // demand.
            bool excused = !gather_conflicts(id).empty();
            for (const GroupSpec* group : spec_.groups_of(id))
                excused = excused || !gather_conflicts(group->id).empty();
            if (excused) continue;
            missing.push_back(id);
            if (arg->is_positional()) {
                const auto it = std::find(positionals_.begin(), positionals_.end(), arg);
                highest_index =
                    std::max<std::size_t>(highest_index, static_cast<std::size_t>(it - positionals_.begin()) + 1);
            }
        } else if (const GroupSpec* group = spec_.find_group(id)) {
            // Any one member meets a required group.
            const bool given = std::any_of(group->members.begin(), group->members.end(),
                                           [&](const std::string& m) { return matches_.present(m); });
            if (!given) missing.push_back(id);
        }
    }
    // Optional positionals before a missing required one are shown as well.
    for (std::size_t i = 0; i + 1 < highest_index; ++i) {
        // If the third positional is missing, highest_index is 3 and i takes 0 and 1, so the first
        // two are added unless they were given.
        const ArgSpec* pos = positionals_[i];
        if (!matches_.present(pos->id) && std::find(missing.begin(), missing.end(), pos->id) == missing.end())
            missing.push_back(pos->id);
    }
    if (missing.empty()) return {};

    std::string text = "error: the following required arguments were not provided:";
    for (const auto& shown : detail::required_usage_from(spec_, missing, &matches_)) text += "\n  " + shown;
    std::vector<std::string> used = explicit_ids(false);
    used.insert(used.end(), missing.begin(), missing.end());
    text += "\n\n" + usage_with_title(spec_, used) + try_help(spec_);
    return std::unexpected(ArgError(ErrorKind::MissingRequiredArgument, std::move(text)));
}

ArgError Parser::unknown_argument(const std::string& arg, const std::string* suggestion, bool trailing_tip,
                                  std::span<const std::string> used) const {
    std::string text = "error: unexpected argument '" + arg + "' found";
    bool suggested = false;
    if (suggestion) {
        text += "\n\n  tip: a similar argument exists: '" + *suggestion + "'";
        suggested = true;
    }
    if (trailing_tip) {
        // Leaves a blank line before the tip when no suggestion has done so; after a suggestion,
        // the two tips stand on adjacent lines.
        if (!suggested) text += "\n";
        text += "\n  tip: to pass '" + arg + "' as a value, use '-- " + arg + "'";
    }
    text += "\n\n" + usage_with_title(spec_, used) + try_help(spec_);
    return ArgError(ErrorKind::UnknownArgument, std::move(text));
}

// An unknown "--name": the closest long flag, if any is close, is suggested.
ArgError Parser::long_error(const std::string& name, bool trailing) {
    const ArgSpec* best = nullptr;
    double best_score = 0.0;
    for (const auto& arg : spec_.args) {
        if (arg.long_flag.empty()) continue;
        const double score = detail::jaro(name, arg.long_flag);
        // A score of 0.7 or less is too distant to suggest. On a tie the later argument wins,
        // because the comparison is >=.
        if (score > 0.7 && score >= best_score) {
            best = &arg;
            best_score = score;
        }
    }
    std::string suggestion;
    if (best) {
        suggestion = "--" + best->long_flag;
        // Marks the suggested flag as given so that explicit_ids() puts it in the usage line. The
        // parse ends with this error, so the mark goes no further.
        start_arg(*best);
    }
    const bool any_trailing =
        std::any_of(positionals_.begin(), positionals_.end(), [](const ArgSpec* p) { return p->trailing; });
    // The "--" tip needs a positional that could take the word. Next to a suggestion, it is given
    // only if some positional is trailing.
    const bool tip = (!best || any_trailing) && !trailing && spec_.has_positionals();
    const auto used = explicit_ids(true);
    return unknown_argument("--" + name, best ? &suggestion : nullptr, tip, used);
}

ArgError Parser::empty_value(const ArgSpec& arg) const {
    std::string text = "error: a value is required for '" + display(arg) + "' but none was supplied" + try_help(spec_);
    return ArgError(ErrorKind::InvalidValue, std::move(text));
}

ArgError Parser::invalid_utf8() const {
    std::string text = "error: invalid UTF-8 was detected in one or more arguments\n\n" + usage_with_title(spec_, {}) +
                       try_help(spec_);
    return ArgError(ErrorKind::InvalidUtf8, std::move(text));
}

}  // namespace

// Each call needs a new Parser, because run() moves its matches out and does not reset its state.
std::expected<ArgMatches, ArgError> parse_arguments(const CommandSpec& spec, std::span<const std::string> words) {
    return Parser(spec).run(words);
}

std::string render_help(const CommandSpec& spec) { return detail::help_text(spec); }

std::string render_usage(const CommandSpec& spec) { return detail::usage_with_title(spec, {}); }

}  // namespace zenk::cli_args
