// The chooser commands' grammar: flags, values, sort orders, templates and
// find-window's filters, and the message of every malformed command.
#include "mode_tree/mode_tree_parse.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::server {
namespace {

using core::command_parser::CommandArgument;
using core::command_parser::ParsedCommand;
using core::command_parser::ParsedCommands;

// Turns lists of words into parsed commands and feeds them to the chooser parser, comparing the
// launch record or the message. The parser's result has two layers: the outer one is empty when
// the command is no chooser at all, and the inner one holds either a launch or an error. Tests
// must look at the outer layer before the inner one. A command block can be added as the last
// argument to stand where a text value is wanted.
ParsedCommand parse_case_command(std::string name, std::vector<std::string> words, bool block_last = false) {
    ParsedCommand command;
    command.name = std::move(name);
    for (std::string& word : words) command.args.push_back(CommandArgument::text(std::move(word)));
    if (block_last) command.args.push_back(CommandArgument::block(ParsedCommands{}));
    return command;
}

ModeTreeLaunch parse_ok(std::string name, std::vector<std::string> words) {
    // The name is passed as a copy because the failure message below still needs it.
    auto parsed = mode_tree_parse::parse_mode_tree_queue_command(parse_case_command(name, words));
    EXPECT_TRUE(parsed && *parsed) << name << ": " << (parsed && !*parsed ? parsed->error().message() : "");
    // A failed parse gives a default launch, so the caller's own checks still run and report
    // without reading a missing value.
    return parsed && *parsed ? **parsed : ModeTreeLaunch{};
}

TEST(ModeTreeParse, OtherCommandsAreNotChoosers) {
    // A flag that a chooser would refuse gives no error here, since the name is judged before the
    // arguments.
    EXPECT_FALSE(mode_tree_parse::parse_mode_tree_queue_command(parse_case_command("new-window", {"-x"})));
    // The name must match in full; a longer name that begins like a chooser's is not accepted.
    EXPECT_FALSE(mode_tree_parse::parse_mode_tree_queue_command(parse_case_command("choose-trees", {})));
}

TEST(ModeTreeParse, LaunchRecords) {
    // The count of -N decides, whether the letters are joined or separate: none is Normal, one is
    // Off, two or more are Big.
    ModeTreeLaunch big = parse_ok("choose-tree", {"-NN"});
    EXPECT_EQ(big.preview, ModeTreePreview::Big);
    EXPECT_EQ(parse_ok("choose-tree", {"-N", "-N", "-N"}).preview, ModeTreePreview::Big);
    EXPECT_EQ(parse_ok("choose-tree", {"-N"}).preview, ModeTreePreview::Off);
    EXPECT_EQ(parse_ok("choose-tree", {}).preview, ModeTreePreview::Normal);
    // The last of -s and -w wins, also inside one word: "-ws" gives Sessions.
    EXPECT_EQ(parse_ok("choose-tree", {"-s", "-w"}).tree_level, ModeTreeLevel::Windows);
    EXPECT_EQ(parse_ok("choose-tree", {"-ws"}).tree_level, ModeTreeLevel::Sessions);
    // A value may be joined to its flag or follow as the next word. Sort names ignore case, and
    // "order" is another name for index.
    EXPECT_EQ(parse_ok("choose-tree", {"-Oname"}).sort_key, ModeTreeSortKey::Name);
    EXPECT_EQ(parse_ok("choose-tree", {"-O", "NAME"}).sort_key, ModeTreeSortKey::Name);
    EXPECT_EQ(parse_ok("choose-tree", {"-O", "order"}).sort_key, ModeTreeSortKey::Index);
    EXPECT_EQ(parse_ok("choose-buffer", {"-O", "size"}).sort_key, ModeTreeSortKey::Size);
    EXPECT_EQ(parse_ok("choose-buffer", {}).kind, ModeTreeKind::Buffer);

    // The "--" ends the flags, so the "-t" after it belongs to the template and does not take "%%"
    // as its target. The remaining words are joined with single spaces.
    ModeTreeLaunch all = parse_ok(
        "choose-client", {"-GZry", "-F", "#{client_name}", "-K#{line}", "-f", "1", "--", "detach-client", "-t", "%%"});
    EXPECT_EQ(all.kind, ModeTreeKind::Client);
    EXPECT_TRUE(all.show_all_group_members && all.zoom && all.reversed && all.auto_accept);
    EXPECT_EQ(all.row_format, "#{client_name}");
    EXPECT_EQ(all.key_format, "#{line}");
    EXPECT_EQ(all.filter_format, "1");
    EXPECT_EQ(all.template_text, "detach-client -t %%");

    ModeTreeLaunch target = parse_ok("choose-tree", {"-t", "a:1.2", "kill-pane -t '%%'"});
    EXPECT_EQ(target.template_text, "kill-pane -t '%%'") << "-t is accepted and dropped";
    EXPECT_EQ(parse_ok("choose-tree", {"a", "b"}).template_text, "a b");
    // A lone "-" ends the flags like "--" but stays in the template as its first word.
    EXPECT_EQ(parse_ok("choose-tree", {"-", "x"}).template_text, "- x") << "a lone - ends the flags";
    EXPECT_EQ(parse_ok("customize-mode", {"-Z"}).kind, ModeTreeKind::Customize);
}

TEST(ModeTreeParse, Errors) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool block_last;
        std::string message;
    };
    // Within joined flags only the bad letter is named, so "-Zq" reports "-q". A value that is
    // absent is "missing", while a command block in its place is "invalid". Which sort orders are
    // valid depends on the command: size is refused for trees and index for buffers, and the
    // message keeps the user's spelling.
    const Case cases[] = {
        {"choose-tree", {"-x"}, false, "unsupported flag '-x' for choose-tree"},
        {"choose-buffer", {"-Zq"}, false, "unsupported flag '-q' for choose-buffer"},
        {"find-window", {"-x", "foo"}, false, "unsupported flag '-x' for find-window"},
        {"choose-tree", {"-F"}, false, "missing -F value"},
        {"choose-tree", {"-K"}, false, "missing -K value"},
        {"choose-tree", {"-O"}, false, "missing -O value"},
        {"choose-tree", {"-f"}, false, "missing -f value"},
        {"choose-tree", {"-t"}, false, "missing -t target"},
        {"choose-tree", {"-F"}, true, "invalid -F value"},
        {"find-window", {"-t"}, false, "missing -t target"},
        {"find-window", {}, false, "missing find-window match-string"},
        {"find-window", {}, true, "invalid find-window match-string"},
        {"find-window", {"a", "b"}, false, "unexpected argument 'b' for find-window"},
        {"customize-mode", {"x"}, false, "unexpected argument 'x' for customize-mode"},
        {"choose-tree", {"-O", "size"}, false, "invalid sort order: size"},
        {"choose-tree", {"-O", "Bogus"}, false, "invalid sort order: Bogus"},
        {"choose-buffer", {"-O", "index"}, false, "invalid sort order: index"},
        {"customize-mode", {"-O", "name"}, false, "invalid sort order: name"},
    };
    for (const Case& c : cases) {
        auto parsed = mode_tree_parse::parse_mode_tree_queue_command(parse_case_command(c.name, c.words, c.block_last));
        // A malformed chooser command is still recognised as one, so the outer layer must be
        // filled. Both checks stop the test, because the lines after them dereference the result.
        ASSERT_TRUE(parsed) << c.message;
        ASSERT_FALSE(*parsed) << c.message;
        EXPECT_EQ(parsed->error().text(), c.message);
    }
}

TEST(ModeTreeParse, FindWindowFilters) {
    struct Case {
        std::vector<std::string> words;
        std::string filter;
    };
    // With none of -C, -N and -T, all three tests are joined, nested to the right. Plain name
    // patterns are wrapped as *foo*, but regular expressions are not, and the content test takes
    // the text as it is. In "-tN" the target is the next word, "a:1", and N still counts as a
    // flag.
    const Case cases[] = {
        {{"-r", "-i", "foo"}, "#{||:#{C/ri:foo},#{||:#{m/ri:foo,#{window_name}},#{m/ri:foo,#{pane_title}}}}"},
        {{"-N", "foo"}, "#{m:*foo*,#{window_name}}"},
        {{"-T", "foo"}, "#{m:*foo*,#{pane_title}}"},
        {{"-Ci", "foo"}, "#{C/i:foo}"},
        {{"-CN", "-r", "foo"}, "#{||:#{C/r:foo},#{m/r:foo,#{window_name}}}"},
        {{"-CT", "foo"}, "#{||:#{C:foo},#{m:*foo*,#{pane_title}}}"},
        {{"-NT", "foo"}, "#{||:#{m:*foo*,#{window_name}},#{m:*foo*,#{pane_title}}}"},
        {{"-tN", "a:1", "foo"}, "#{m:*foo*,#{window_name}}"},
    };
    for (const Case& c : cases) {
        ModeTreeLaunch launch = parse_ok("find-window", c.words);
        EXPECT_EQ(launch.filter_format, c.filter) << c.filter;
        EXPECT_EQ(launch.kind, ModeTreeKind::Tree);
        // Here -N limits the search to window names and does not touch the preview, unlike in
        // choose-tree.
        EXPECT_EQ(launch.preview, ModeTreePreview::Normal);
    }
    EXPECT_TRUE(parse_ok("find-window", {"-Z", "x"}).zoom);
}

}  // namespace
}  // namespace zenk::server
