// Records of the paste-buffer commands and of capture-pane and
// clear-history: the accepted forms and each refusal.
#include <gtest/gtest.h>

#include "translate_support.hpp"

namespace zenk::cli_args {
namespace {

using testing::Accepted;
using testing::expect_accepted;
using testing::expect_refused;
using testing::kTryHelp;
using testing::Refused;
using testing::spec;
using K = CommandKind;

// Each row holds the command name, the words after it and the payload they should give. Members
// that a row does not name keep their defaults. C++ wants designated members in the order the
// struct declares them, so that order can differ from the order of the words.
TEST(BufferArgs, AcceptedForms) {
    // "-aw" packs two flags into one word. The empty last word still counts as content, which is
    // different from giving none.
    const Accepted<K::SetBuffer> set[] = {
        {"set-buffer", {"-n", "new"}, {.new_name = "new"}},
        {"set-buffer", {"text"}, {.content = "text"}},
        {"set-buffer", {"-aw", "-b", "buf", ""}, {.append = true, .name = "buf", .set_clipboard = true, .content = ""}},
    };
    expect_accepted(set);
    // A lone "-" is passed on as the path and not taken for a flag.
    const Accepted<K::LoadBuffer> load[] = {
        {"load-buffer", {"-"}, {.path = "-"}},
        {"load-buffer", {"-b", "x", "-w", "/tmp/f"}, {.name = "x", .set_clipboard = true, .path = "/tmp/f"}},
    };
    expect_accepted(load);
    const Accepted<K::SaveBuffer> save[] = {
        {"save-buffer", {"-a", "-"}, {.append = true, .path = "-"}},
        {"save-buffer", {"-x"}, {.path = "-x"}},  // x is no letter of save-buffer: a path
    };
    expect_accepted(save);
    const Accepted<K::ShowBuffer> show[] = {
        {"show-buffer", {}, {}},
        {"show-buffer", {"-b", "b1"}, {.name = "b1"}},
    };
    expect_accepted(show);
    // "-bb1" is -b with its value attached, so the name is b1.
    const Accepted<K::DeleteBuffer> del[] = {
        {"delete-buffer", {}, {}},
        {"delete-buffer", {"-bb1"}, {.name = "b1"}},
    };
    expect_accepted(del);
    const Accepted<K::ListBuffers> list[] = {
        {"list-buffers", {"-r"}, {.reversed = true}},
        {"list-buffers",
         {"-F", "#{buffer_name}", "-f", "x", "-O", "name"},
         {.format = "#{buffer_name}", .filter = "x", .sort_order = "name"}},
    };
    expect_accepted(list);
    // -s takes the next word as its value even when it looks like a flag. The capital S in "-dprS"
    // is one of four packed flags and takes no value.
    const Accepted<K::PasteBuffer> paste[] = {
        {"paste-buffer", {"-s", "-x"}, {.separator = "-x"}},
        {"paste-buffer",
         {"-dprS", "-b", "b", "-t", "%1"},
         {.name = "b", .target = spec("%1"), .delete_after = true, .bracketed = true, .linefeed = true, .raw = true}},
    };
    expect_accepted(paste);
}

TEST(HistoryArgs, AcceptedForms) {
    // -S and -E keep their values as text, so "-" and the negative "-32768" both arrive unchanged.
    // "-aeCJMNTPq" sets nine flags in one word. Lower-case -p sets print, while -P sets
    // pending_input.
    const Accepted<K::CapturePane> capture[] = {
        {"capture-pane", {"-p", "-t", "work:0.0"}, {.target = spec("work:0.0"), .print = true}},
        {"capture-pane", {"-S", "-", "-E", "-"}, {.start = "-", .end = "-"}},
        {"capture-pane", {"-S", "-32768", "-b", "buf"}, {.start = "-32768", .buffer_name = "buf"}},
        {"capture-pane",
         {"-aeCJMNTPq"},
         {.alternate = true,
          .escape_ansi = true,
          .escape_sequences = true,
          .join_wrapped = true,
          .use_mode_screen = true,
          .do_not_trim_spaces = true,
          .preserve_trailing_spaces = true,
          .pending_input = true,
          .quiet = true}},
        {"capture-pane", {"-P", "-E", "5"}, {.pending_input = true, .end = "5"}},  // letters are case-sensitive
    };
    expect_accepted(capture);
    // -H and -t are independent, and with neither of them the payload is all defaults.
    const Accepted<K::ClearHistory> clear[] = {
        {"clear-history", {}, {}},
        {"clear-history", {"-H", "-t", "%1"}, {.reset_hyperlinks = true, .target = spec("%1")}},
    };
    expect_accepted(clear);
}

TEST(BufferArgs, Refusals) {
    // Each row gives the words, the error kind and the whole message, so a change in wording or in
    // a usage line has to be made here too. set-buffer needs either content or -n: with neither,
    // an argument is missing, and with both, they conflict. The usage line for load-buffer repeats
    // the -w that was given. A bad value, as for paste-buffer, is reported without a usage line.
    // "-x" is an unknown argument for capture-pane because that command has no positional to take
    // it, unlike save-buffer above.
    const Refused cases[] = {
        {"set-buffer",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <CONTENT|-n <NEW_NAME>>\n\n"
         "Usage: set-buffer <CONTENT|-n <NEW_NAME>>" +
             kTryHelp},
        {"set-buffer",
         {"-n", "new", "text"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-n <NEW_NAME>' cannot be used with '[CONTENT]'\n\n"
         "Usage: set-buffer <CONTENT|-n <NEW_NAME>>" +
             kTryHelp},
        {"load-buffer",
         {"-w"},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <PATH>\n\n"
         "Usage: load-buffer -w <PATH>" +
             kTryHelp},
        {"paste-buffer",
         {"-t", ""},
         ErrorKind::ValueValidation,
         "error: invalid value '' for '-t <TARGET>': invalid session name: session names must be non-empty" + kTryHelp},
        {"capture-pane",
         {"-x"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument '-x' found\n\nUsage: capture-pane [OPTIONS]" + kTryHelp},
        {"list-buffers",
         {"-r", "-r"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-r' cannot be used multiple times\n\nUsage: list-buffers [OPTIONS]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args
