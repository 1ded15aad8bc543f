// The grammar engine's reading rules, on small grammars of their own: the
// rules the built parsers use are pinned by their tables; these are the ones
// every parser reads with (flag letters sharing a word, values glued to
// their letter, prefixes, blocks) and the edges of every rule.
#include "queue/queue_grammar.hpp"

#include <gtest/gtest.h>

#include "zenk/core/command_parser/command_parser.hpp"
#include "queue/queue_command_table.hpp"
#include "queue/session_parsers.hpp"

namespace zenk::server::queue {
namespace {

using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommands;
using Flag = QueueFlag;
using Operand = QueueOperand;

// Makes plain text arguments only. Tests that need a block append it themselves afterwards.
QueueArguments grammar_words(std::initializer_list<std::string_view> list) {
    QueueArguments arguments;
    for (const auto word : list) arguments.push_back(CommandArgument::text(std::string(word)));
    return arguments;
}

// What was read, as text: "flag=value" per slot asked for, or the error.
std::string grammar_read(const QueueGrammar& grammar, QueueArguments arguments,
                         std::initializer_list<std::string_view> slots) {
    // The scope's name is what {command} stands for in messages, which is why the expected errors
    // speak of "demo".
    auto words = read_queue_words(grammar, std::move(arguments), QueueScope{"demo"});
    if (!words) return "error: " + words.error().text();
    std::string shown;
    // Slots are shown in the order asked for, not the order read, and a slot left out of the list
    // goes unreported even when it was filled.
    for (const auto slot : slots) {
        if (!words->has(slot)) continue;
        if (!shown.empty()) shown += ' ';
        shown += std::string(slot);
        // Several flags can write to one slot, so the flag that filled it is added when its name
        // differs from the slot's: -D in the slot "direction" shows as "direction(-D)".
        if (!words->which(slot).empty() && words->which(slot) != slot)
            shown += "(" + std::string(words->which(slot)) + ")";
        if (auto all = words->texts(slot)) {
            // Each value gets its own "=", so -e given A=1 and then B=2 shows as "-e=A=1=B=2". A
            // plain switch shows its name alone.
            for (const auto& value : *all) shown += "=" + value;
        }
    }
    return shown;
}

// The initializer_list does not own its words. Cases are written directly in the call to
// expect_reads and used before it returns; one stored for longer would dangle.
struct GrammarCase {
    const char* why;
    std::initializer_list<std::string_view> words;
    std::string read;
};

void expect_reads(const QueueGrammar& grammar, std::initializer_list<std::string_view> slots,
                  std::initializer_list<GrammarCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(grammar_read(grammar, grammar_words(c.words), slots), c.read) << c.why;
}

// The second text of a value flag is its label in messages, as in "missing -e name=value". Flags
// sent into "direction" share that slot, where the last one read wins unless an exclusion forbids
// the pair.
constexpr QueueFlag kScanFlags[] = {
    Flag::on("-a"),
    Flag::values("-e", "-e name=value"),
    Flag::value("-t", "-t target"),
    Flag::on("-D").into("direction"),
    Flag::on("-U").into("direction"),
    Flag::optional_value("-R").into("direction"),
};
constexpr QueueOperand kScanOperands[] = {Operand::optional("name"), Operand::rest("rest")};
// Only the mix of -D and -U is refused. Repeating -D is fine, and -R shares their slot without
// being part of the exclusion.
constexpr QueueExclusion kScanExclusions[] = {{"-D -U", "{command} accepts only one of -D or -U", true}};

TEST(QueueGrammar, FlagsValuesAndOperands) {
    const QueueGrammar grammar{.flags = kScanFlags,
                               .operands = kScanOperands,
                               .exclusions = kScanExclusions,
                               .strays = Strays::unsupported_if_dash};
    // In "-at:=0" the a is a switch and t takes the rest of the word, ":=0", as its value. In
    // "-ax" the unknown x spoils the whole word: -a is not applied, and the error names "-ax".
    // After -R, a word that reads as a flag is left alone, while "5" or a lone "-" is taken as the
    // value.
    expect_reads(grammar, {"-a", "-e", "-t", "direction", "name", "rest"}, {
        {"values accumulate, a value replaces", {"-e", "A=1", "-t", "x", "-e", "B=2", "-t", "y"}, "-e=A=1=B=2 -t=y"},
        {"a value may begin with -", {"-t", "-a"}, "-t=-a"},
        {"the last of a shared slot wins", {"-D", "-D", "-a"}, "-a direction(-D)"},
        {"an optional value is taken", {"-R", "5"}, "direction(-R)=5"},
        {"an optional value leaves a flag", {"-R", "-a"}, "-a direction(-R)"},
        {"an optional value takes a lone -", {"-R", "-"}, "direction(-R)=-"},
        {"operands follow the flags", {"-a", "n", "r1", "-a"}, "-a name=n rest=r1=-a"},
        {"-- ends the flags", {"--", "-a", "x"}, "name=-a rest=x"},
        {"flags share a word", {"-aD"}, "-a direction(-D)"},
        {"a value glued to its letter", {"-at:=0", "-ex=1"}, "-a -e=x=1 -t=:=0"},
        {"an optional value glued to its letter", {"-R5", "n"}, "direction(-R)=5 name=n"},
        {"an unknown letter makes the word no flags", {"-ax"}, "error: unsupported demo flag: -ax"},
        {"a missing value", {"-e"}, "error: missing -e name=value"},
        {"the second of a group", {"-D", "-U"}, "error: demo accepts only one of -D or -U"},
    });
}

// One switch and no operands: whatever is not -a or an accepted "--" has nowhere to go and must
// end in an error, so the cases differ only in how that word is named.
constexpr QueueFlag kStrictFlags[] = {Flag::on("-a")};

TEST(QueueGrammar, StraysAndDoubleDashes) {
    struct Case {
        Strays strays;
        DoubleDash double_dash;
        std::initializer_list<std::string_view> words;
        std::string read;
    };
    // A lone "-" tells the dash rules from the flag-like ones: it is an unsupported flag under
    // unsupported_if_dash, but an unexpected argument under unsupported_if_flag_like. With
    // last_word, "--" is accepted at the end of the words; followed by -a, it is the -a that is
    // reported. With plain, "--" is a word like the others.
    const Case cases[] = {
        {Strays::unexpected, DoubleDash::last_word, {"-a", "--"}, "-a"},
        {Strays::unexpected, DoubleDash::last_word, {"--", "-a"}, "error: unexpected argument '-a' for demo"},
        {Strays::unexpected, DoubleDash::plain, {"--"}, "error: unexpected argument '--' for demo"},
        {Strays::unsupported_if_dash, DoubleDash::plain, {"--"}, "error: unsupported demo flag: --"},
        {Strays::unsupported_if_dash, DoubleDash::plain, {"-"}, "error: unsupported demo flag: -"},
        {Strays::unsupported_if_dash, DoubleDash::plain, {""}, "error: unexpected argument '' for demo"},
        {Strays::unsupported_if_flag_like, DoubleDash::plain, {"-"}, "error: unexpected argument '-' for demo"},
        {Strays::unsupported_if_flag_like, DoubleDash::plain, {"-ab"}, "error: unsupported demo flag: -ab"},
        {Strays::unexpected_if_dash, DoubleDash::plain, {"-"}, "error: unexpected argument '-' for demo"},
        {Strays::unexpected_if_flag_like, DoubleDash::ends_flags, {"-x"}, "error: unexpected argument '-x' for demo"},
        {Strays::end_flags, DoubleDash::ends_flags, {"-x"}, "error: unexpected argument '-x' for demo"},
    };
    for (const auto& c : cases) {
        const QueueGrammar grammar{.flags = kStrictFlags, .strays = c.strays, .double_dash = c.double_dash};
        EXPECT_EQ(grammar_read(grammar, grammar_words(c.words), {"-a"}), c.read) << *c.words.begin();
    }
}

// A refused letter is known to the grammar but fails when used. That is why "-gs" reports -s,
// while the unknown letter in "-gx" merely stops the word from being read as flags.
constexpr QueueFlag kClusterFlags[] = {
    Flag::on("-g"),
    Flag::on("-v"),
    Flag::refused("-s"),
    Flag::value("-t", "-t target"),
};
constexpr QueueOperand kClusterOperands[] = {Operand::optional("option")};

TEST(QueueGrammar, LettersOfOneWord) {
    // The stray rule is left at its default, which lets a word such as "-gx" fall through to the
    // operand instead of failing.
    const QueueGrammar grammar{.flags = kClusterFlags, .operands = kClusterOperands};
    expect_reads(grammar, {"-g", "-v", "-t", "option"}, {
        {"switches share a word", {"-gv", "name"}, "-g -v option=name"},
        {"a value letter ending the word takes the next", {"-gt", "x", "name"}, "-g -t=x option=name"},
        {"and without one it is missing", {"-gt"}, "error: missing -t target"},
        {"an unknown letter makes the word the first operand", {"-gx"}, "option=-gx"},
        {"a refused letter fails under its own name", {"-gs"}, "error: unsupported demo flag: -s"},
    });
}

// The label of -p contains {command}, so its messages read "demo -p prompts"; the label of -t is
// used as it stands.
constexpr QueueFlag kLetterFlags[] = {
    Flag::on("-b"),
    Flag::value("-p", "{command} -p prompts"),
    Flag::value("-t", "-t target"),
};
constexpr QueueOperand kLetterOperands[] = {Operand::optional_command_list("template")};

TEST(QueueGrammar, LettersAndBlocks) {
    const QueueGrammar grammar{.flags = kLetterFlags,
                               .operands = kLetterOperands,
                               .strays = Strays::unsupported_if_flag_like,
                               .unsupported = "unsupported flag '{word}' for {command}"};
    // The template slot is not asked for, so the "x" that fills it stays out of the shown text. In
    // "-tb" the b is the value of -t and does not switch on -b. In the last case "-" becomes the
    // template and ends the flags, which leaves -b as one word too many.
    expect_reads(grammar, {"-b", "-p", "-t"}, {
        {"letters in one word", {"-bp", "Name:"}, "-b -p=Name:"},
        {"a value letter takes the rest of its word", {"-pName:", "x"}, "-p=Name:"},
        {"the rest of the word is the value, letters too", {"-tb", "x"}, "-t=b"},
        {"a word with an unknown letter is named whole", {"-bx"}, "error: unsupported flag '-bx' for demo"},
        {"a label names the command", {"-p"}, "error: missing demo -p prompts"},
        {"a short word ends the flags", {"-", "-b"}, "error: unexpected argument '-b' for demo"},
    });

    // A block is a command list where one is taken, and no value elsewhere.
    QueueArguments with_block = grammar_words({"-b"});
    // An empty command list is enough, since only the kind of the argument matters here.
    with_block.push_back(CommandArgument::block(ParsedCommands{}));
    auto read = read_queue_words(grammar, std::move(with_block), QueueScope{"demo"});
    ASSERT_TRUE(read) << read.error();
    // A command-list operand may hold text or a block, so it is taken as a whole CommandArgument
    // and then asked which it is.
    EXPECT_TRUE(read->take<CommandArgument>("template")->is_block());

    QueueArguments block_value = grammar_words({"-p"});
    block_value.push_back(CommandArgument::block(ParsedCommands{}));
    EXPECT_EQ(read_queue_words(grammar, std::move(block_value), QueueScope{"demo"}).error().text(),
              "demo -p prompts must be a string argument");

    QueueArguments extra = grammar_words({"one"});
    // "one" already fills the only operand, so the block is left over. It has no word to quote,
    // and the message shows "{ ... }" in its place.
    extra.push_back(CommandArgument::block(ParsedCommands{}));
    EXPECT_EQ(read_queue_words(grammar, std::move(extra), QueueScope{"demo"}).error().text(),
              "unexpected argument '{ ... }' for demo");
}

// as_u64 converts the value while the words are read, so a bad number fails the read itself. A
// prefix flag matches a word that merely begins with it.
constexpr QueueFlag kGluedFlags[] = {
    Flag::value("-N", "-N count", as_u64),
    Flag::on("-E"),
    Flag::on("-EE").prefix(),
};

TEST(QueueGrammar, GluedValuesAndPrefixes) {
    const QueueGrammar grammar{.flags = kGluedFlags, .strays = Strays::unexpected};
    // -N is given glued as 5 and then apart as 7, and the later value replaces the first. "-EEx"
    // counts as -EE in spite of the trailing x, and is not taken as a repeated -E.
    auto read = read_queue_words(grammar, grammar_words({"-N5", "-EEx", "-N", "7"}), QueueScope{"demo"});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->take<std::uint64_t>("-N"), 7u);
    EXPECT_TRUE(read->has("-EE"));
    EXPECT_FALSE(read->has("-E"));
    EXPECT_EQ(grammar_read(grammar, grammar_words({"-Nx"}), {}),
              "error: demo -N expects an unsigned 64-bit integer: invalid digit found in string");
}

// Before the grammar reads them, the values of chosen letters are split off
// their words, so that each is a word the target resolution can rewrite.
TEST(QueueGrammar, SplitFrontFlagsGivesEachValueAWord) {
    constexpr QueueFlag kFlags[] = {Flag::on("-X"), Flag::on("-F"), Flag::value("-t", "-t target"),
                                    Flag::value("-N", "-N count"), Flag::optional_value("-D")};
    struct Case {
        std::initializer_list<std::string_view> words;
        std::string split;  // the words afterwards, joined by "|"
        std::string seen;   // letters read, with their value word's index
    } cases[] = {
        {{"-Xt=", "cancel"}, "-Xt|=|cancel", "X t@1"},
        {{"-t:=0"}, "-t|:=0", "t@1"},
        {{"-t", "=", "-X"}, "-t|=|-X", "t@1 X"},
        {{"-N5", "-t", "x"}, "-N5|-t|x", "N t@2"},  // only the chosen letters are split off
        {{"-D", "-t", "x"}, "-D|-t|x", "D t@2"},      // an optional value leaves a flag
        {{"-D", "3", "-t", "x"}, "-D|3|-t|x", "D@1 t@3"},
        {{"key", "-t", "x"}, "key|-t|x", ""},        // the flags end at the first other word
        {{"-Xq", "-t", "x"}, "-Xq|-t|x", ""},        // and at a word with an unknown letter
        {{"--", "-t", "x"}, "--|-t|x", ""},
    };
    for (const Case& c : cases) {
        QueueArguments arguments = grammar_words(c.words);
        // The arguments are changed in place, and only values of the letters in the last parameter
        // get a word of their own. The indexes returned count the words after the split: "-Xt="
        // becomes "-Xt" and "=", so t's value is at 1.
        const auto seen = split_front_flags(arguments, kFlags, "t");
        std::string split;
        for (const auto& argument : arguments) split += (split.empty() ? "" : "|") + argument.text();
        std::string letters;
        for (const auto& flag : seen) {
            if (!letters.empty()) letters += ' ';
            letters += flag.letter;
            // The index is missing for a switch, and also for a value still glued to its letter,
            // such as the N of "-N5".
            if (flag.value) letters += "@" + std::to_string(*flag.value);
        }
        EXPECT_EQ(split, c.split) << *c.words.begin();
        EXPECT_EQ(letters, c.seen) << *c.words.begin();
    }
}

TEST(QueueCommandTable, EveryCommandHasItsRouteAndTheShortNames) {
    std::size_t parsed = 0;
    // Goes through the whole command list by index, so a new command without a table entry fails
    // here under its own name.
    for (std::size_t i = 0; i < proto::kCommandCount; ++i) {
        const auto id = proto::command_at(i);
        const auto entry = find_queue_command(proto::command_name(id));
        ASSERT_TRUE(entry) << proto::command_name(id);
        EXPECT_EQ(entry->id, id);
        const auto& route = queue_route(id);
        // A route of kind request must have a command record, and a route of another kind must
        // have none.
        EXPECT_EQ(route.kind == QueueRoute::Kind::request, route.command != nullptr) << proto::command_name(id);
        // split-window's grammar reads its own record.
        if (route.command != nullptr || route.kind == QueueRoute::Kind::split_window) ++parsed;
    }
    // Counts the commands whose words are read by a grammar, split-window included although its
    // route has no command record. The number has to be changed along with the table when a
    // command gains or loses its grammar.
    EXPECT_EQ(parsed, 74u);
    for (const auto* name : {"rename", "confirm", "menu", "popup"}) EXPECT_TRUE(find_queue_command(name)) << name;
    // The table does not know every short form: attach and neww are refused just like the empty
    // name and a made-up one.
    for (const auto* name : {"attach", "neww", "", "frobnicate"}) EXPECT_FALSE(find_queue_command(name)) << name;
    EXPECT_TRUE(queue_resolves_targets("kill-pane"));
    EXPECT_TRUE(queue_resolves_targets("run-shell"));
    EXPECT_FALSE(queue_resolves_targets("lock-session"));
}

// list-sessions reads its words like the other lists: an unknown flag is
// named as one.
TEST(QueueListSessionsParser, AnUnknownFlagIsUnsupported) {
    // Calls error() directly, so it may only be given words that the parser rejects.
    auto error = [](std::vector<std::string> list) {
        return parse_list_sessions(CommandTokens(std::move(list))).error().text();
    };
    EXPECT_EQ(error({"-z"}), "unsupported list-sessions flag: -z");
    // "--" does not end the flags for this command; it is reported like an unknown flag.
    EXPECT_EQ(error({"--"}), "unsupported list-sessions flag: --");
    // -r is accepted, and the complaint is about x, because the command takes no operands.
    EXPECT_EQ(error({"-r", "x"}), "unexpected argument 'x' for list-sessions");
}

}  // namespace
}  // namespace zenk::server::queue
