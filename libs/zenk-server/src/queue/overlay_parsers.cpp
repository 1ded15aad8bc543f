/*
 * Turns the words of a queued display-menu or display-popup into a typed record or an error. Each
 * command is a constant grammar, a table of flags with converters plus one operand for the
 * remaining words, paired with a finish function. parse_queued applies the grammar, the converters
 * check single values, and the finish function moves the collected values into the record and
 * settles what depends on several words, such as the grouping of menu items. Number and target
 * reading sits in small helpers that the converters share. No state is kept between calls.
 */
#include "queue/overlay_parsers.hpp"

#include <limits>
#include <utility>

#include "queue/command_tokens.hpp"
#include "queue/queue_grammar.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;

// The long names double as the command name in the scope, so an error text says display-menu even
// when the short name "menu" was queued.
constexpr std::string_view kMenu = "display-menu";
constexpr std::string_view kPopup = "display-popup";

// Decimal digits only (at least one), fitting `limit`.
std::optional<std::uint64_t> overlay_digits(std::string_view text, std::uint64_t limit) {
    // Without this check an empty text would skip the loop and read as 0; it arises from inputs
    // such as "+" or "%" once the sign is cut off.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never passes the limit or wraps. With limit 255,
        // "255" reaches value 25 and digit 5: (255 - 5) / 10 is 25, so it passes. For "256" the
        // bound is (255 - 6) / 10 = 24 and 25 exceeds it. The subtraction needs a limit of at
        // least 9.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Drops a single sign only: "+5" becomes "5", while "++5" becomes "+5", which overlay_digits then
// refuses.
std::string_view without_one_plus(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return text;
}

// Hands on whatever BoxLines::parse yields and adds no error text of its own.
proto::Result<QueueValue> as_box_lines(std::string word, std::string_view, const QueueScope&) {
    return queue_value(core::BoxLines::parse(word));
}

// A lone "-" means that no item starts selected; otherwise the word must be a decimal index, so
// "3" and "+3" both give 3 and "-1" is an error. The index is not compared with the number of
// items, which is unknown while flags are being read.
proto::Result<QueueValue> as_starting_choice(std::string word, std::string_view, const QueueScope&) {
    if (word == "-") return queue_value(MenuStartingChoice{MenuStartingChoice::Kind::NoSelection, 0});
    auto index = overlay_digits(without_one_plus(word), std::numeric_limits<std::uint64_t>::max());
    if (!index) return Failure(proto::ZenkError::server("invalid display-menu starting choice '" + word + "'"));
    return queue_value(MenuStartingChoice{MenuStartingChoice::Kind::Index, *index});
}

// Takes the command name from the scope so that one converter serves both grammars and still names
// the right command in its errors.
proto::Result<QueueValue> as_overlay_target(std::string word, std::string_view, const QueueScope& scope) {
    auto target = parse_overlay_pane_target(scope.command, word);
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

proto::Result<QueueValue> as_popup_size(std::string word, std::string_view, const QueueScope&) {
    auto size = parse_popup_size_spec(word);
    if (!size) return Failure(std::move(size).error());
    return queue_value(*size);
}

constexpr std::string_view kUnsupportedOverlayFlag = "unsupported flag '{word}' for {command}";

// A flag with a converter is stored as that converter's type, and finish_display_menu takes it
// back by the same type; flags without one are read as plain text. Changing a converter here means
// changing the matching take below.
constexpr QueueFlag kDisplayMenuFlags[] = {
    Flag::value("-b", "-b border-lines", as_box_lines),
    Flag::value("-c", "-c target-client"),
    Flag::value("-C", "-C starting-choice", as_starting_choice),
    Flag::value("-H", "-H style"),
    Flag::on("-M"),
    Flag::on("-O"),
    Flag::value("-s", "-s style"),
    Flag::value("-S", "-S style"),
    Flag::value("-t", "-t target", as_overlay_target),
    Flag::value("-T", "-T title"),
    Flag::value("-x", "-x position"),
    Flag::value("-y", "-y position"),
};
constexpr QueueOperand kDisplayMenuOperands[] = {Operand::rest("items")};

proto::Result<ParsedDisplayMenuCommand> finish_display_menu(QueueWords& words, const QueueScope&) {
    ParsedDisplayMenuCommand parsed;
    // Without -C the default record is used, whose kind is NotGiven, so the executor can tell it
    // from an explicit "-", which gives NoSelection.
    parsed.starting_choice = words.take<MenuStartingChoice>("-C").value_or(MenuStartingChoice{});
    parsed.title = words.text("-T").value_or(std::string());
    parsed.target_client = words.text("-c");
    parsed.target = words.take<proto::PaneTarget>("-t");
    parsed.x = words.text("-x");
    parsed.y = words.text("-y");
    parsed.style = words.text("-s");
    parsed.selected_style = words.text("-H");
    parsed.border_style = words.text("-S");
    parsed.mouse = words.has("-M");
    parsed.stay_open = words.has("-O");
    parsed.border_lines = words.take<core::BoxLines>("-b");
    const std::vector<std::string> items = words.texts("items").value_or(std::vector<std::string>{});
    // An item is three words; a separator is an empty label word alone.
    for (std::size_t at = 0; at < items.size();) {
        // Only the label position is tested for emptiness. The words "New", "n", "new-window", "",
        // "Kill", "k", "kill-pane" give an item, a separator and an item, with at going 0, 3, 4,
        // 7. An empty shortcut or command inside a triple is kept as it is.
        if (items[at].empty()) {
            parsed.items.push_back(ParsedMenuItem{});
            ++at;
            continue;
        }
        // These two checks keep the reads at at + 1 and at + 2 inside the list; a trailing group
        // of one or two words fails the whole command instead of being dropped.
        if (at + 1 >= items.size()) return Failure(proto::ZenkError::server("missing display-menu item shortcut"));
        if (at + 2 >= items.size()) return Failure(proto::ZenkError::server("missing display-menu item command"));
        parsed.items.push_back(ParsedMenuItem{items[at], items[at + 1], items[at + 2]});
        at += 3;
    }
    return parsed;
}

constexpr QueueCommand<ParsedDisplayMenuCommand> kDisplayMenuCommand{
    {.flags = kDisplayMenuFlags,
     .operands = kDisplayMenuOperands,
     .strays = Strays::unsupported_if_flag_like,
     .double_dash = DoubleDash::ends_flags,
     .unsupported = kUnsupportedOverlayFlag},
    finish_display_menu};

// -B and -b are stored under the shared name "lines", so finish_display_popup has to ask which of
// them filled it. The -e flag is declared with values rather than value because it gathers a list.
constexpr QueueFlag kDisplayPopupFlags[] = {
    Flag::on("-B").into("lines"),
    Flag::value("-b", "-b border-lines", as_box_lines).into("lines"),
    Flag::on("-C"),
    Flag::value("-c", "-c target-client"),
    Flag::value("-d", "-d start-directory"),
    Flag::values("-e", "-e name=value"),
    Flag::on("-E"),
    Flag::on("-EE").prefix(),
    Flag::value("-h", "-h height", as_popup_size),
    Flag::on("-k"),
    Flag::on("-N"),
    Flag::value("-s", "-s style"),
    Flag::value("-S", "-S style"),
    Flag::value("-t", "-t target", as_overlay_target),
    Flag::value("-T", "-T title"),
    Flag::value("-w", "-w width", as_popup_size),
    Flag::value("-x", "-x position"),
    Flag::value("-y", "-y position"),
};
constexpr QueueOperand kDisplayPopupOperands[] = {Operand::rest("command")};

proto::Result<ParsedDisplayPopupCommand> finish_display_popup(QueueWords& words, const QueueScope&) {
    ParsedDisplayPopupCommand parsed;
    parsed.title = words.text("-T").value_or(std::string());
    parsed.environment = words.texts("-e").value_or(std::vector<std::string>{});
    parsed.target_client = words.text("-c");
    parsed.target = words.take<proto::PaneTarget>("-t");
    parsed.x = words.text("-x");
    parsed.y = words.text("-y");
    parsed.style = words.text("-s");
    parsed.border_style = words.text("-S");
    parsed.start_directory = words.text("-d");
    if (auto command = words.texts("command")) {
        // A single word is already a complete shell command line and is passed on untouched;
        // several words have to be put back together into one line first.
        parsed.shell_command = command->size() == 1 ? std::move(command->front()) : rebuild_shell_command(*command);
    }
    parsed.width = words.take<PopupSizeSpec>("-w");
    parsed.height = words.take<PopupSizeSpec>("-h");
    parsed.close_all = words.has("-C");
    parsed.close_on_exit = words.has("-E");
    parsed.close_on_success = words.has("-EE");
    parsed.close_on_key = words.has("-k");
    // -k counts twice: it sets close_on_key and also implies a popup without a job, whereas -N
    // sets only the latter.
    parsed.without_job = words.has("-k") || words.has("-N");
    // -B is a bare switch with no BoxLines value to take, so it is translated here; in the other
    // branch the value comes from -b or stays empty when neither was given.
    if (words.which("lines") == "-B") {
        parsed.border_lines = core::BoxLines::None;
    } else {
        parsed.border_lines = words.take<core::BoxLines>("lines");
    }
    return parsed;
}

constexpr QueueCommand<ParsedDisplayPopupCommand> kDisplayPopupCommand{
    {.flags = kDisplayPopupFlags,
     .operands = kDisplayPopupOperands,
     .strays = Strays::unsupported_if_flag_like,
     .double_dash = DoubleDash::ends_flags,
     .unsupported = kUnsupportedOverlayFlag},
    finish_display_popup};

}  // namespace

// Must accept exactly the names that parse_overlay_queue_command handles, since
// overlay_queue_flags relies on this check having been made.
bool is_overlay_queue_command(std::string_view name) {
    return name == kMenu || name == "menu" || name == kPopup || name == "popup";
}

// The outer optional says whether the name belongs here at all, the inner result whether its words
// could be read. An empty return is therefore not an error.
std::optional<proto::Result<OverlayQueueCommand>> parse_overlay_queue_command(std::string_view name,
                                                                              std::vector<std::string> words) {
    if (name == kMenu || name == "menu") {
        auto menu = parse_display_menu(std::move(words));
        if (!menu) return proto::Result<OverlayQueueCommand>(Failure(std::move(menu).error()));
        return proto::Result<OverlayQueueCommand>(OverlayQueueCommand{std::move(*menu)});
    }
    if (name == kPopup || name == "popup") {
        auto popup = parse_display_popup(std::move(words));
        if (!popup) return proto::Result<OverlayQueueCommand>(Failure(std::move(popup).error()));
        return proto::Result<OverlayQueueCommand>(OverlayQueueCommand{std::move(*popup)});
    }
    return std::nullopt;
}

// Every name other than the two menu names gets the popup flags, hence the precondition. The span
// points at constant tables and stays valid for the whole run.
std::span<const QueueFlag> overlay_queue_flags(std::string_view name) {
    if (name == kMenu || name == "menu") return kDisplayMenuFlags;
    return kDisplayPopupFlags;
}

proto::Result<ParsedDisplayMenuCommand> parse_display_menu(std::vector<std::string> words) {
    return parse_queued(kDisplayMenuCommand, CommandTokens(std::move(words)), QueueScope{kMenu});
}

proto::Result<ParsedDisplayPopupCommand> parse_display_popup(std::vector<std::string> words) {
    return parse_queued(kDisplayPopupCommand, CommandTokens(std::move(words)), QueueScope{kPopup});
}

// The percent sign is looked for first because it selects both the accepted range and the error
// text: "x%" is an invalid percentage, "x" an invalid size.
proto::Result<PopupSizeSpec> parse_popup_size_spec(std::string_view text) {
    const auto size_error = [&] { return Failure(proto::ZenkError::server("invalid popup size '" + std::string(text) + "'")); };
    if (text.empty()) return size_error();
    if (text.ends_with('%')) {
        auto number = overlay_digits(without_one_plus(text.substr(0, text.size() - 1)), 255);
        if (!number) {
            return Failure(proto::ZenkError::server("invalid popup percentage '" + std::string(text) + "'"));
        }
        // Zero is raised to 1 and anything over 100 lowered to 100, so "0%" gives 1 and "150%"
        // gives 100. "300%" never gets this far, as overlay_digits stops at 255.
        const auto percent = static_cast<std::uint16_t>(*number == 0 ? 1 : std::min<std::uint64_t>(*number, 100));
        return PopupSizeSpec::percent(percent);
    }
    // The limit is the largest 16-bit value, so the cast below loses nothing; "0" becomes one cell
    // and "65536" is an error.
    auto number = overlay_digits(without_one_plus(text), 65535);
    if (!number) return size_error();
    return PopupSizeSpec::cells(static_cast<std::uint16_t>(*number == 0 ? 1 : *number));
}

// Fails in two ways: the text is no target at all, with the parser's reason appended, or it is a
// valid target of another kind, such as a bare session.
proto::Result<proto::PaneTarget> parse_overlay_pane_target(std::string_view command, std::string_view text) {
    auto target = proto::Target::parse(text);
    if (!target) {
        return Failure(proto::ZenkError::server("invalid " + std::string(command) + " target '" + std::string(text) +
                                                "': " + target.error().message()));
    }
    if (auto* pane = std::get_if<proto::PaneTarget>(&target->value)) return std::move(*pane);
    return Failure(proto::ZenkError::server(std::string(command) + " target must match 'session:window.pane'"));
}

}  // namespace zenk::server::queue
