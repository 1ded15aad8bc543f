// Records of the key commands and the key-table rule of bind-key and
// unbind-key.
#include <gtest/gtest.h>

#include "translate_support.hpp"

namespace zenk::cli_args {
namespace {

using testing::Accepted;
using testing::expect_accepted;
using testing::expect_refused;
using testing::kTryHelp;
using testing::payload;
using testing::Refused;
using testing::spec;
using testing::Words;
using K = CommandKind;

TEST(KeyTable, ExplicitTableThenRootThenPrefix) {
    struct Case {
        Words words;
        const char* table;
    };
    const Case cases[] = {
        {{"-T", "copy-mode", "-n", "x"}, "copy-mode"},  // -T wins over -n
        {{"-n", "x"}, "root"},
        {{"x"}, "prefix"},
    };
    for (const auto& c : cases) {
        Words bind = c.words;
        bind.push_back("cmd");
        EXPECT_EQ(table_name(payload<K::BindKey>("bind-key", bind)), c.table);
        EXPECT_EQ(table_name(payload<K::UnbindKey>("unbind-key", c.words)), c.table);
    }
}

TEST(KeyArgs, AcceptedForms) {
    const Accepted<K::BindKey> bind[] = {
        {"bind-key", {"C-a"}, {.key = "C-a"}},
        {"bind-key", {"-x", "foo"}, {.key = "-x", .command = Words{"foo"}}},  // x is no letter: the key
        // Flags share a word, and a value is glued to its letter.
        {"bind-key", {"-nr", "F12", "foo"}, {.root_table = true, .repeat = true, .key = "F12", .command = Words{"foo"}}},
        {"bind-key",
         {"-Tcopy-mode-vi", "v", "send", "-X", "begin-selection"},
         {.table_name = "copy-mode-vi", .key = "v", .command = Words{"send", "-X", "begin-selection"}}},
        {"bind-key", {"-n", "x", "foo"}, {.root_table = true, .key = "x", .command = Words{"foo"}}},
        {"bind-key", {"C-a", "-n", "cmd"}, {.root_table = true, .key = "C-a", .command = Words{"cmd"}}},
        // Once the command has begun, bind-key's own letters are the command's.
        {"bind-key",
         {"C-a", "display-message", "-T", "x"},
         {.key = "C-a", .command = Words{"display-message", "-T", "x"}}},
        {"bind-key",
         {"x", "display-message", "-d", "5", "hi"},
         {.key = "x", .command = Words{"display-message", "-d", "5", "hi"}}},
        {"bind-key",
         {"-r", "-N", "a note", "-T", "copy-mode", "-", "cmd"},
         {.repeat = true, .note = "a note", .table_name = "copy-mode", .key = "-", .command = Words{"cmd"}}},
    };
    expect_accepted(bind);
    const Accepted<K::UnbindKey> unbind[] = {
        {"unbind-key", {}, {}},
        {"unbind-key", {"-a", "-T", "root"}, {.all = true, .table_name = "root"}},
        {"unbind-key", {"-qn", "-x"}, {.root_table = true, .quiet = true, .key = "-x"}},
    };
    expect_accepted(unbind);
    const Accepted<K::ListKeys> list[] = {
        {"list-keys", {}, {}},
        {"list-keys",
         {"-1aNr", "-F", "f", "-O", "o", "-P", "p", "-T", "t", "C-b"},
         {.first_only = true,
          .include_unnoted = true,
          .notes = true,
          .reversed = true,
          .format = "f",
          .sort_order = "o",
          .prefix = "p",
          .table_name = "t",
          .key = "C-b"}},
    };
    expect_accepted(list);
    const Accepted<K::SendKeys> send[] = {
        {"send-keys", {}, {}},
        {"send-keys", {"-N", "3", "a", "b"}, {.repeat_count = 3, .keys = Words{"a", "b"}}},
        {"send-keys", {"-N", "+3", "a"}, {.repeat_count = 3, .keys = Words{"a"}}},
        {"send-keys", {"-K", "-t", "%1", "a", "b"}, {.key_table = true, .target = spec("%1"), .keys = Words{"a", "b"}}},
        {"send-keys", {"Enter", "-t", "%1"}, {.keys = Words{"Enter", "-t", "%1"}}},
        {"send-keys", {"-5"}, {.keys = Words{"-5"}}},
        {"send-keys", {"-Xt=", "cancel"}, {.copy_mode = true, .target = spec("="), .keys = Words{"cancel"}}},
        {"send-keys",
         {"-FHlMRX"},
         {.expand_formats = true,
          .hex = true,
          .literal = true,
          .mouse = true,
          .reset_terminal = true,
          .copy_mode = true}},
        // send-keys declares no -c: a word with a letter it does not know
        // begins the keys, like any other key word.
        {"send-keys", {"-c", "client", "a"}, {.keys = Words{"-c", "client", "a"}}},
    };
    expect_accepted(send);
    const Accepted<K::SendPrefix> prefix[] = {
        {"send-prefix", {}, {}},
        {"send-prefix", {"-2", "-t", "%3"}, {.secondary = true, .target = spec("%3")}},
    };
    expect_accepted(prefix);
}

TEST(KeyArgs, Refusals) {
    const Refused cases[] = {
        {"bind-key",
         {},
         ErrorKind::MissingRequiredArgument,
         "error: the following required arguments were not provided:\n  <KEY>\n\nUsage: bind-key <KEY>" + kTryHelp},
        {"bind-key",
         {"-n", "-n", "x"},
         ErrorKind::ArgumentConflict,
         "error: the argument '-n' cannot be used multiple times\n\nUsage: bind-key [OPTIONS] <KEY> [COMMAND]..." +
             kTryHelp},
        {"send-keys",
         {"-N", "x", "a"},
         ErrorKind::ValueValidation,
         "error: invalid value 'x' for '-N <REPEAT_COUNT>': invalid digit found in string" + kTryHelp},
        {"send-keys",
         {"-N", "18446744073709551616"},
         ErrorKind::ValueValidation,
         "error: invalid value '18446744073709551616' for '-N <REPEAT_COUNT>': number too large to fit in target type" +
             kTryHelp},
        {"send-prefix",
         {"-t"},
         ErrorKind::InvalidValue,
         "error: a value is required for '-t <TARGET>' but none was supplied" + kTryHelp},
        {"list-keys",
         {"a", "b"},
         ErrorKind::UnknownArgument,
         "error: unexpected argument 'b' found\n\nUsage: list-keys [OPTIONS] [KEY]" + kTryHelp},
    };
    expect_refused(cases);
}

}  // namespace
}  // namespace zenk::cli_args
