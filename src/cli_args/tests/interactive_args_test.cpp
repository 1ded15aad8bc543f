// Records of the commands the server runs as text: display-menu,
// display-popup, command-prompt, confirm-before and the tree choosers.
#include <gtest/gtest.h>

#include "translate_support.hpp"

namespace zenk::cli_args {
namespace {

using testing::Accepted;
using testing::expect_accepted;
using testing::expect_refused;
using testing::kTryHelp;
using testing::ok;
using testing::Refused;
using testing::translate;
using testing::Words;
using K = CommandKind;

// Checks commands whose words become a record and, in many cases, a canonical command text. The
// form tests pair words with the expected record, the text test translates words and reads
// command_text back from the resulting Command, and the last test pairs words with an error kind
// and message. One rule recurs in the tables: where a command ends in a free list of words, a dash
// word with an unknown letter can begin that list instead of failing. Once the list has begun,
// later words belong to it, even those that look like options.
TEST(OverlayArgs, MenuAndPopupForms) {
    // A cluster is taken whole or not at all: in "-MQ" the Q is unknown, so the word becomes an
    // item and mouse stays unset, while "-MO" sets two flags. An option that takes a value accepts
    // one with a dash, as in "-x -5". A single item passes, so the count of items is not checked
    // at this stage.
    const Accepted<K::DisplayMenu> menu[] = {
        {"display-menu", {}, {}},
        {"menu",
         {"-T", "title", "A", "a", "cmd a", "B", "b", "cmd b"},
         {.title = "title", .items = Words{"A", "a", "cmd a", "B", "b", "cmd b"}}},
        {"display-menu", {"-x", "-5"}, {.x = "-5"}},
        {"display-menu", {"A", "a", "-T"}, {.items = Words{"A", "a", "-T"}}},
        {"display-menu", {"-Q"}, {.items = Words{"-Q"}}},
        {"display-menu", {"-MQ"}, {.items = Words{"-MQ"}}},
        {"display-menu", {"-MO"}, {.mouse = true, .select_open = true}},
        {"display-menu",
         {"-b", "rounded", "-c", "c", "-C", "1", "-H", "h", "-s", "s", "-S", "S", "-t", "%1", "-y", "S"},
         {.border_lines = "rounded",
          .target_client = "c",
          .starting_choice = "1",
          .selected_style = "h",
          .style = "s",
          .border_style = "S",
          .target = "%1",
          .y = "S"}},
    };
    expect_accepted(menu);
    // The letter -h is the height here, not help. Repeated -e options collect in order, unlike the
    // other options. In "-d /tmp top -d 1" the first -d is the popup's own and the second belongs
    // to the shell command. In the last row the first "-x" is the value of -b, and only the later
    // one sets the x position.
    const Accepted<K::DisplayPopup> popup[] = {
        {"display-popup", {}, {}},
        {"display-popup", {"-h", "10", "-w", "40"}, {.height = "10", .width = "40"}},
        {"display-popup", {"-e", "A=1", "-e", "B=2"}, {.environment = Words{"A=1", "B=2"}}},
        {"display-popup",
         {"-d", "/tmp", "top", "-d", "1"},
         {.start_directory = "/tmp", .shell_command = Words{"top", "-d", "1"}}},
        {"popup",
         {"-BCEkN", "-b", "-x", "-c", "c", "-s", "s", "-S", "S", "-t", "t", "-T", "T", "-x", "1", "-y", "2"},
         {.no_border = true,
          .close_all = true,
          .close_on_exit = true,
          .close_on_key = true,
          .no_title_border = true,
          .border_lines = "-x",
          .target_client = "c",
          .style = "s",
          .border_style = "S",
          .target = "t",
          .title = "T",
          .x = "1",
          .y = "2"}},
    };
    expect_accepted(popup);
}

TEST(PromptArgs, PromptAndConfirmForms) {
    // The markers "%%" stay in the template as typed; nothing is substituted while the words are
    // read. The cluster "-1beFiklN" sets eight separate flags, and here N is a plain flag, not the
    // counter it is for the choosers.
    const Accepted<K::CommandPrompt> prompt[] = {
        {"command-prompt", {}, {}},
        {"command-prompt", {"-p", "-x"}, {.prompts = "-x"}},
        // A value glued to its letter, though it holds letters
        // command-prompt does not know.
        {"command-prompt", {"-pindex"}, {.prompts = "index"}},
        {"command-prompt", {"-T", "window-target", "-pindex"}, {.prompts = "index", .prompt_type = "window-target"}},
        // A word with a letter command-prompt does not know begins the template.
        {"command-prompt", {"-xname"}, {.template_words = Words{"-xname"}}},
        {"command-prompt", {"-p", "name"}, {.prompts = "name"}},
        {"command-prompt", {"--other"}, {.template_words = Words{"--other"}}},
        {"command-prompt",
         {"-1beFiklN", "-I", "in", "-T", "search", "-t", "c", "rename-window", "%%"},
         {.single = true,
          .background = true,
          .backspace_exit = true,
          .format_template = true,
          .incremental = true,
          .key = true,
          .literal = true,
          .numeric = true,
          .inputs = "in",
          .prompt_type = "search",
          .target_client = "c",
          .template_words = Words{"rename-window", "%%"}}},
    };
    expect_accepted(prompt);
    // The position of -t decides whose option it is. After "kill-pane" it is part of the command
    // to confirm, so target_client stays unset; before "kill-server" it names the client. In "-by
    // -c y" the first y is a flag and the second is the confirm key.
    const Accepted<K::ConfirmBefore> confirm[] = {
        {"confirm-before",
         {"-p", "kill?", "kill-pane", "-t", "3"},
         {.prompt = "kill?", .command = Words{"kill-pane", "-t", "3"}}},
        {"confirm-before",
         {"-by", "-c", "y", "-t", "c", "kill-server"},
         {.background = true,
          .default_yes = true,
          .confirm_key = "y",
          .target_client = "c",
          .command = Words{"kill-server"}}},
    };
    expect_accepted(confirm);
}

TEST(ModeTreeArgs, ChooserForms) {
    // Preview is a count, not a flag: "-N -N" and "-NN" both give 2. The word "--" ends the
    // options and is not stored, so the "-x" after it becomes the first template word.
    const Accepted<K::ChooseTree> tree[] = {
        {"choose-tree", {"-N", "-N"}, {.preview = 2}},
        {"choose-tree", {"-NN"}, {.preview = 2}},
        {"choose-tree", {"--", "-x"}, {.template_words = Words{"-x"}}},
    };
    expect_accepted(tree);
    // The value of -f is the next word whatever it looks like, so "-g" is the filter. The -b after
    // "paste-buffer" belongs to the template. One N in the cluster gives a preview of 1.
    const Accepted<K::ChooseBuffer> buffer[] = {
        {"choose-buffer", {}, {}},
        {"choose-buffer",
         {"-NryZ", "-F", "f", "-f", "-g", "-K", "k", "-O", "name", "-t", "%1", "paste-buffer", "-b", "%%"},
         {.preview = 1,
          .reversed = true,
          .auto_accept = true,
          .zoom = true,
          .row_format = "f",
          .filter_format = "-g",
          .key_format = "k",
          .sort_order = "name",
          .target_pane = "%1",
          .template_words = Words{"paste-buffer", "-b", "%%"}}},
    };
    expect_accepted(buffer);
    const Accepted<K::ChooseClient> client[] = {
        {"choose-client", {}, {}},
        {"choose-client", {"-G"}, {.template_words = Words{"-G"}}},  // no -G here: the template's first word
        {"choose-client",
         {"-NryZ", "-F", "f", "-f", "-g", "-K", "k", "-O", "name", "-t", "%1", "paste-buffer", "-b", "%%"},
         {.preview = 1,
          .reversed = true,
          .auto_accept = true,
          .zoom = true,
          .row_format = "f",
          .filter_format = "-g",
          .key_format = "k",
          .sort_order = "name",
          .target_pane = "%1",
          .template_words = Words{"paste-buffer", "-b", "%%"}}},
    };
    expect_accepted(client);
    // The first "-f" is the value of -F and the second is the filter option with value "x". This
    // command has no trailing template, so a free word is refused, as the refusal test shows.
    const Accepted<K::CustomizeMode> customize[] = {
        {"customize-mode", {}, {}},
        {"customize-mode",
         {"-NNZ", "-F", "-f", "-f", "x", "-t", "%2"},
         {.preview = 2, .zoom = true, .row_format = "-f", .filter_format = "x", .target_pane = "%2"}},
    };
    expect_accepted(customize);
}

TEST(InteractiveArgs, CommandTextIsCanonical) {
    // The text is the command line expected after translation, with the full command name and
    // normalised quoting.
    struct Case {
        const char* name;
        Words words;
        std::string text;
    };
    // Each kind has its own record type, so command_text has to be fetched case by case. Any other
    // kind gives a marker that equals none of the expected texts, so the comparison fails instead
    // of reading the wrong record. A new row for a further kind needs a case here too.
    const auto text_of = [](const Command& c) -> std::string {
        switch (c.kind()) {
            case K::DisplayMenu:
                return c.get<K::DisplayMenu>().command_text;
            case K::DisplayPopup:
                return c.get<K::DisplayPopup>().command_text;
            case K::CommandPrompt:
                return c.get<K::CommandPrompt>().command_text;
            case K::ConfirmBefore:
                return c.get<K::ConfirmBefore>().command_text;
            case K::FindWindow:
                return c.get<K::FindWindow>().command_text;
            case K::ChooseBuffer:
                return c.get<K::ChooseBuffer>().command_text;
            case K::ChooseClient:
                return c.get<K::ChooseClient>().command_text;
            case K::CustomizeMode:
                return c.get<K::CustomizeMode>().command_text;
            default:
                return "(not queued)";
        }
    };
    // Aliases are replaced by the full name, and a word is put in single quotes only when it needs
    // them: "my title" has a space and "#{option_name}" has special characters, while "name:"
    // stays bare. A quote inside a word closes the quoting, adds an escaped quote and opens it
    // again, so rename-window '%%' becomes 'rename-window '\''%%'\'''.
    const Case cases[] = {
        {"menu", {"-T", "my title", "A", "a", "kill-pane"}, "display-menu -T 'my title' A a kill-pane"},
        {"popup", {"-E", "top"}, "display-popup -E top"},
        {"command-prompt",
         {"-p", "name:", "rename-window '%%'"},
         "command-prompt -p name: 'rename-window '\\''%%'\\'''"},
        {"confirm-before", {"kill-server"}, "confirm-before kill-server"},
        {"find-window", {"-N", "vim"}, "find-window -N vim"},
        {"choose-buffer", {}, "choose-buffer"},
        {"choose-client", {"-Z"}, "choose-client -Z"},
        {"customize-mode", {"-f", "#{option_name}"}, "customize-mode -f '#{option_name}'"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(ok(translate(c.name, c.words))), c.text) << c.name;
    // The alias and the full name give equal commands.
    EXPECT_EQ(ok(translate("popup", {"-E"})), ok(translate("display-popup", {"-E"})));
}

TEST(InteractiveArgs, Refusals) {
    // A repeated option is refused in the same way whether it comes as two words or as one
    // cluster: "-E -E" and "-EE" give the same message. That holds for -N in command-prompt as
    // well, although the choosers count it. A missing value, as with a final "-T", is an invalid
    // value, whereas a missing trailing command is a missing argument.
    const Refused cases[] = {
        {"display-menu",
         {"-T"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-T <TITLE>' but none was supplied" + kTryHelp},
        {"display-popup",
         {"-E", "-E"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-E' cannot be used multiple times\n\nUsage: display-popup [OPTIONS] [SHELL_COMMAND]..." +
             kTryHelp},
        {"popup",  // errors name the command, not the alias
         {"-EE"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-E' cannot be used multiple times\n\nUsage: display-popup [OPTIONS] [SHELL_COMMAND]..." +
             kTryHelp},
        {"display-popup",
         {"-x", "1", "-x", "2"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-x <X>' cannot be used multiple times\n\n"
         "Usage: display-popup [OPTIONS] [SHELL_COMMAND]..." +
             kTryHelp},
        {"confirm-before",
         {"-p", "sure?"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <COMMAND>...\n\n"
         "Usage: confirm-before -p <PROMPT> <COMMAND>..." +
             kTryHelp},
        {"command-prompt",
         {"-b", "-b"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-b' cannot be used multiple times\n\nUsage: command-prompt [OPTIONS] [TEMPLATE]..." +
             kTryHelp},
        {"command-prompt",
         {"-N", "-N"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-N' cannot be used multiple times\n\nUsage: command-prompt [OPTIONS] [TEMPLATE]..." +
             kTryHelp},
        {"customize-mode",
         {"x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'x' found\n\nUsage: customize-mode [OPTIONS]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args
