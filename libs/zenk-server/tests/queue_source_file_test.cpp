// source-file and configuration loading: the inputs a path argument names,
// the target format context and parse-time values, and source-file run
// inside command lists and at start-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/channel.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "context/async_guarded.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registration.hpp"
#include "handling/handle_outcome.hpp"
#include "daemon/config_load.hpp"
#include "format_runtime/target_format_context.hpp"
#include "queue/command_queue_executor.hpp"
#include "queue/source_files.hpp"
#include "queue/source_runtime.hpp"
#include "state/server_state.hpp"

#include "session_names.hpp"

namespace zenk::server::queue {
namespace {

using session_names::sname;
using source_files::SourceInput;
using zenk::server::testing::run_async;

// A fresh directory, removed at the end.
class SourceFileDirectory {
public:
    // mkdtemp swaps the six X characters for a unique suffix inside the buffer it is given, so the
    // pattern has to be a writable string. path_ then takes its own copy of the resulting name.
    SourceFileDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zenk-source-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The removal is recursive, so nested directories and the FIFO that one test makes go as well.
    ~SourceFileDirectory() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    // The name may hold subdirectories, as "sub/deep/c.conf" does. Parents are made first because
    // opening an ofstream creates no directories. Binary mode keeps bytes such as 0xFF exactly as
    // given, and the temporary stream is closed at the end of its statement, so the content is on
    // disk before the path is returned. Writing the same name twice replaces the file.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string file = path_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string path_;
};

// One directory serves every case in the table, so a file added here can change what the glob
// cases match. "?.conf" takes exactly one character before the dot and thus finds a.conf and
// b.conf but not bad.conf, while "*.conf" does reach bad.conf and fails as a whole.
TEST(SourceInputs, PathArgumentsNameTheirInputs) {
    SourceFileDirectory dir;
    const std::string d = dir.path();
    dir.write("b.conf", "b");
    // The literal is split in two because a hex escape takes as many hex digits as follow; joined,
    // "\xBFa" would be read as one oversized escape.
    dir.write("a.conf", "\xEF\xBB\xBF" "a");
    dir.write("sub/deep/c.conf", "c");
    dir.write("[x]/lit.conf", "lit");
    dir.write(".hidden.conf", "h");
    // The byte 0xFF occurs nowhere in valid UTF-8, so this file can be matched by a glob but not
    // read as text.
    dir.write("bad.conf", "\xFF");
    // A plain open of a FIFO for reading waits for a writer, and none exists here. The file type
    // therefore has to be checked before opening, or this test would hang.
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(d + "/adir");

    // A case expects either inputs or an error. When both are empty, as for "nope*.conf" with
    // quiet set, the call must succeed with an empty list.
    struct Case {
        std::string path;
        std::optional<std::string> cwd;
        bool quiet;
        std::optional<std::string> stdin_text;
        std::vector<SourceInput> inputs;
        std::string error;  // the error's display text when it fails
    };
    // The position in the glob error is counted from zero in the joined pattern, directory
    // included. With a directory of 20 characters, "/" is at 20, "a" at 21 and the first "*" at
    // 22, which is d.size() + 2. The quiet FIFO case shows that quiet hides only missing files,
    // not files of the wrong type.
    const Case cases[] = {
        // Standard input, its byte-order mark dropped.
        {"-", std::nullopt, false, "\xEF\xBB\xBF" "x", {{"-", "x"}}, ""},
        {"-", std::nullopt, false, std::nullopt, {}, "server error: source-file - requires client stdin"},
        // Matches in path order, a leading dot matched, marks dropped; the
        // directory's own brackets are literal.
        {"?.conf", d, false, {}, {{d + "/a.conf", "a"}, {d + "/b.conf", "b"}}, ""},
        {d + "/*.conf", std::nullopt, false, {}, {}, "server error: " + d + "/bad.conf: stream did not contain valid UTF-8"},
        {"*hidden*", d, false, {}, {{d + "/.hidden.conf", "h"}}, ""},
        {"lit.conf", d + "/[x]", false, {}, {{d + "/[x]/lit.conf", "lit"}}, ""},
        {"**/c.conf", d, false, {}, {{d + "/sub/deep/c.conf", "c"}}, ""},
        {"a**.conf", d, false, {}, {},
         "server error: invalid source-file glob 'a**.conf': Pattern syntax error near position " +
             std::to_string(d.size() + 2) + ": recursive wildcards must form a single path component"},
        // Nothing there: the path as typed, or nothing at all with -q.
        {"nope.conf", d, false, {}, {}, "nope.conf: No such file or directory"},
        {"nope*.conf", d, true, {}, {}, ""},
        // Only regular files are read, and the empty device as an empty file.
        {"/dev/null", d, false, {}, {{"/dev/null", ""}}, ""},
        {"fifo", d, true, {}, {}, "server error: " + d + "/fifo: not a regular file"},
        {"adir", d, false, {}, {}, "server error: " + d + "/adir: not a regular file"},
        {"/dev/zero", d, false, {}, {}, "server error: /dev/zero: not a regular file"},
    };
    for (const Case& c : cases) {
        auto inputs = source_files::source_inputs_for_path(c.path, c.cwd, c.quiet, c.stdin_text);
        // An empty error text marks a case that must succeed. The ASSERT in each branch ends the
        // test before a result in the wrong state is read.
        if (c.error.empty()) {
            ASSERT_TRUE(inputs) << c.path << ": " << inputs.error();
            EXPECT_EQ(*inputs, c.inputs) << c.path;
        } else {
            ASSERT_FALSE(inputs) << c.path;
            EXPECT_EQ(inputs.error().message(), c.error) << c.path;
        }
    }
}

// Each test gets its own directory and server context, so buffers, hooks and sessions do not carry
// over from one test to the next.
class SourceFileQueueTest : public ::testing::Test {
protected:
    // The lock is a local of SetUp and is let go when it returns. Holding it longer would make the
    // later try_lock calls of the tests fail.
    void SetUp() override {
        auto state = handler.state().try_lock();
        ASSERT_TRUE(state);
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    }

    // Parses the text, hands the commands to the queue and drives the coroutine to its end, so its
    // effects can be checked at once. The text itself must parse, because the commands are moved
    // out whatever the check reports; broken commands belong in a sourced file. The check is an
    // EXPECT since ASSERT cannot be used in a function that returns a value. The pid says who is
    // asking and is this process unless a test passes another.
    QueueRunResult run(const std::string& text, std::uint32_t pid = static_cast<std::uint32_t>(::getpid())) {
        auto parsed = core::command_parser::CommandParser().parse(text);
        EXPECT_TRUE(parsed) << text;
        return run_async(execute_command_queue(handler, pid, std::move(*parsed), QueueExecutionContext{}, false));
    }
    // Gives nullopt for a buffer that was never set, which the tests use as proof that a command
    // did not run. It takes the state lock itself, so call it only while the test does not hold
    // that lock.
    std::optional<std::string> buffer(const char* name) {
        auto state = handler.state().try_lock();
        return (**state).buffers.get(name);
    }

    // Declared before handler and so destroyed after it: the files outlast the context that
    // sources them.
    SourceFileDirectory dir;
    ServerContext handler =
        ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});
};

// set-buffer -a appends, so the buffer "order" records the order of execution. outer.conf adds
// "outer", then its own source-file adds " next" before the second argument adds " inner", and the
// command after the semicolon comes last.
TEST_F(SourceFileQueueTest, SourcedFilesRunRightAfterTheCommandWithTheirFileAsCurrentFile) {
    const std::string inner = dir.write("inner.conf", "set-buffer -a -b order ' inner'\n");
    // With -F the argument is expanded as a format first. Inside outer.conf, current_file is that
    // file's path, so the nested command names outer.conf.next.
    dir.write("outer.conf", "set-buffer -a -b order outer\nsource-file -F '#{current_file}.next'\n");
    // What is parsed sees the file it comes from.
    dir.write("outer.conf.next", "%if '#{m:*/outer.conf.next,#{current_file}}'\nset-buffer -a -b order ' next'\n%endif\n");
    auto result = run("source-file " + dir.path() + "/outer.conf " + inner + " ; set-buffer -a -b order ' after'");
    ASSERT_TRUE(result.result) << result.result.error();
    EXPECT_EQ(buffer("order"), "outer next inner after");
}

// The file appends one x before it sources itself, so the length of the buffer "depth" is the
// number of levels that ran.
TEST_F(SourceFileQueueTest, NestingStopsAtFiftyLevelsAfterTheOuterLevelsRan) {
    const std::string self = dir.path() + "/self.conf";
    dir.write("self.conf", "set-buffer -a -b depth x\nsource-file " + self + "\n");
    auto result = run("source-file " + self);
    ASSERT_FALSE(result.result);
    EXPECT_EQ(result.result.error(), proto::ZenkError::server("too many nested files"));
    // Fifty levels each leave an x and the next one is refused. The work of the outer levels stays
    // in place when the error comes back.
    EXPECT_EQ(buffer("depth"), std::string(50, 'x'));
}

TEST_F(SourceFileQueueTest, ALoadIsCutOffAtItsFileLimitWithThatErrorAlone) {
    // Twice per file: within the nesting limit it would open 2^50 files.
    const std::string twice = dir.path() + "/twice.conf";
    // The append comes before both nested commands, so every file that is opened adds exactly one
    // x and the buffer's length counts the files.
    dir.write("twice.conf", "set-buffer -a -b opened x\nsource-file " + twice + "\nsource-file " + twice + "\n");
    auto result = run("source-file " + twice + " ; set-buffer -b after yes");
    ASSERT_FALSE(result.result);
    // Not the failures at the nesting limit of the levels that reached it.
    EXPECT_EQ(result.result.error(), proto::ZenkError::server(twice + ": too many files in one load (limit 1000)"));
    // The count comes from the constant, while the expected message above spells out 1000. A
    // change of the limit has to be made in both.
    EXPECT_EQ(buffer("opened"), std::string(kMaxSourceFilesPerLoad, 'x'));
    // The error also drops the command that follows on the same line after the semicolon.
    EXPECT_EQ(buffer("after"), std::nullopt);
    // The next run counts its own files.
    EXPECT_TRUE(run("source-file " + dir.write("one.conf", "set-buffer -b next yes\n")).result);
    EXPECT_EQ(buffer("next"), "yes");
}

// With -n nothing is executed, and -v puts the parsed commands into the output.
TEST_F(SourceFileQueueTest, ParseOnlyListsTheCommandsAndRunsNothing) {
    const std::string a = dir.write("a.conf", "set-buffer -b a 1 ; set-buffer -b a 2\n\n");
    const std::string empty = dir.write("empty.conf", "# nothing\n");
    const std::string b = dir.write("b.conf", "new-session -d -s fromb\n");
    auto result = run("source-file -nv " + a + " " + empty + " " + b);
    ASSERT_TRUE(result.result) << result.result.error();
    // Commands joined by a semicolon stay on one output line, and each file starts a new one. The
    // blank line in a.conf and the file holding just a comment add no line at all.
    EXPECT_EQ(result.output, "set-buffer -b a 1 ; set-buffer -b a 2\nnew-session -d -s fromb\n");
    EXPECT_EQ(buffer("a"), std::nullopt);
}

// The failing paths come before the good one on purpose, to show that a failure does not stop the
// arguments after it.
TEST_F(SourceFileQueueTest, BadPathsAndParseErrorsAreCollectedWhileTheOthersRun) {
    const std::string good = dir.write("good.conf", "set-buffer -b good yes\n");
    const std::string bad = dir.write("bad.conf", "bogus-command\n");
    // set-buffer stands on its own line here, and it still runs although the line before it
    // failed.
    auto result = run("source-file " + bad + " nosuch.conf " + good + "\nset-buffer -b later yes");
    ASSERT_FALSE(result.result);
    // The failures are joined by newlines in the order of the arguments. A parse error is prefixed
    // with its file's path, and a missing file is named as it was typed.
    EXPECT_EQ(result.result.error(),
              proto::ZenkError::server(bad + ": unknown command: bogus-command\nnosuch.conf: No such file or directory"));
    EXPECT_EQ(buffer("good"), "yes");
    EXPECT_EQ(buffer("later"), "yes");
}

// Access is tied to the pid: a read-only attach is registered for pid 4242, and the queue is then
// run under that same pid.
TEST_F(SourceFileQueueTest, AReadOnlyRequesterMayNotSourceFiles) {
    const std::string file = dir.write("ro.conf", "set-buffer -b ro yes\n");
    auto [sender, receiver] = async::unbounded_channel<AttachControl>();
    const AttachSessionUpgrade upgrade{sname("work"), {}, std::move(sender), std::move(receiver), {}, {}, {}};
    const ipc::PeerIdentity viewer{1000, 4242};
    run_async(register_attach_with_access(handler, upgrade, sname("work"), viewer, AccessMode::ReadOnly));
    auto result = run("source-file " + file, viewer.pid);
    ASSERT_FALSE(result.result);
    EXPECT_EQ(result.result.error(), proto::ZenkError::server("client is read-only"));
    // The buffer is missing, so the request was refused before the file's command could run.
    EXPECT_EQ(buffer("ro"), std::nullopt);
}

TEST_F(SourceFileQueueTest, AFailedQueueOnlyCommandRunsTheCommandErrorHookOnce) {
    install_queue_hook_command_runner(handler);
    {
        // The inner block frees the state lock before the runs below, which need it. The hook
        // appends an e each time it fires, so the buffer "errors" counts its runs.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).hooks.set_with_options({proto::ScopeSelector::Global{}}, proto::HookName::CommandError,
                                                     "set-buffer -a -b errors e", proto::HookLifecycle::Persistent,
                                                     {}));
    }
    // This file does nothing but source itself, so its load ends at the nesting limit without any
    // other effect.
    const std::string self = dir.path() + "/loop.conf";
    dir.write("loop.conf", "source-file " + self + "\n");
    // A prompt for no client; a whole load that fails; a load whose errors
    // are the command's output, not its failure (no hook).
    run("confirm-before -t nosuch kill-window");
    run("source-file " + self);
    run("source-file nosuch.conf");
    // The first two runs add one e each. The fifty nested levels of the second count as a single
    // failure, and the third run adds nothing.
    EXPECT_EQ(buffer("errors"), "ee");
}

// Two rounds use the same server: a good file followed by a broken one, then a named file that
// does not exist.
TEST_F(SourceFileQueueTest, StartUpErrorsOfNamedAndDefaultFilesAreHeldForTheFirstRequest) {
    const std::string bad = dir.write("bad.conf", "bogus-command\n");
    const std::string good = dir.write("good.conf", "set-buffer -b fromconf yes\n");
    for (const auto& selection :
         {ConfigFileSelection::given({good, bad}), ConfigFileSelection::given({dir.path() + "/none.conf"})}) {
        run_async(load_startup_config(handler, ConfigLoadOptions{dir.path(), selection, false}));
        // Taken in each round before the next load. The exact match below also shows that the
        // second round carries nothing of the first round's error.
        auto held = run_async(handler.take_startup_config_error());
        ASSERT_TRUE(held);
        // The number of files tells the rounds apart. A parse error is held as a server error, a
        // missing file as a plain message, and the two kinds must not be mixed up in the
        // comparison.
        EXPECT_EQ(*held, selection.files.size() == 2
                             ? proto::ZenkError::server(bad + ": unknown command: bogus-command")
                             : proto::ZenkError::message(dir.path() + "/none.conf: No such file or directory"));
    }
    // The good file's command took effect although the file after it failed to parse.
    EXPECT_EQ(buffer("fromconf"), "yes");
}

TEST_F(SourceFileQueueTest, FormatContextForTarget) {
    {
        // Adds a second window at index 1, so that targets other than the session's current window
        // can be tested. The block ends the lock before it is taken again below.
        auto state = handler.state().try_lock();
        core::Session* work = (**state).sessions.session_mut(sname("work"));
        ASSERT_TRUE(work->create_window_at_or_above_with_pane_id({80, 24}, 1, proto::PaneId(900)));
    }
    auto state = handler.state().try_lock();
    struct Case {
        proto::Target target;
        std::string error;  // empty: a context for session work
        std::string window_index;
    };
    // The window is checked before the pane, so a pane target in window 7 is reported as 'work:7'
    // without its pane. The bare session target resolves to window 0, which shows that adding
    // window 1 did not make it current.
    const Case cases[] = {
        {proto::Target{sname("gone")}, "session not found: gone", ""},
        {proto::Target{proto::PaneTarget{sname("work"), 7, 0}},
         "invalid target 'work:7': window index does not exist in session", ""},
        {proto::Target{proto::WindowTarget{sname("work"), 7}},
         "invalid target 'work:7': window index does not exist in session", ""},
        {proto::Target{proto::PaneTarget{sname("work"), 0, 5}},
         "invalid target 'work:0.5': pane index does not exist in session", ""},
        {proto::Target{sname("work")}, "", "0"},
        {proto::Target{proto::WindowTarget{sname("work"), 1}}, "", "1"},
        {proto::Target{proto::PaneTarget{sname("work"), 1, 0}}, "", "1"},
    };
    for (const Case& c : cases) {
        // The 3 is the attached count handed in by the caller; it must come back as
        // session_attached.
        auto context = format_context::format_context_for_target(**state, c.target, 3);
        if (!c.error.empty()) {
            ASSERT_FALSE(context) << c.error;
            EXPECT_EQ(context.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(context) << context.error();
        EXPECT_EQ(context->format_value(core::FormatVariable::WindowIndex), c.window_index);
        EXPECT_EQ(context->format_value(core::FormatVariable::SessionAttached), "3");
    }
}

// The list is checked in three stretches: current_file first, then the fixed variables, then the
// runtime names. The index i carries over from one stretch to the next.
TEST_F(SourceFileQueueTest, ParseTimeValuesComeInTheirOrder) {
    auto state = handler.state().try_lock();
    auto context = format_context::format_context_for_target(**state, proto::Target{sname("work")}, 0);
    ASSERT_TRUE(context);
    context->base.add_named_value("current_file", "/f.conf");
    const auto values = format_context::collect_parse_time_values(*context);
    // Also keeps the indexing below within bounds, since i starts at 1 and can grow by at most 20
    // in the loop over the fixed names.
    ASSERT_GT(values.size(), 40u);
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"current_file", "/f.conf"}));
    const char* fixed[] = {"session_name",  "session_windows", "session_attached", "session_width",
                           "session_height", "window_index",   "window_id",        "window_name",
                           "window_raw_flags", "window_panes", "window_width",     "window_height",
                           "window_layout", "window_active",   "window_last_flag", "pane_index",
                           "pane_id",       "pane_active",     "pane_width",       "pane_height"};
    // The fixed variables with a value (a window without a name has none),
    // in their order, then the runtime names in theirs.
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"session_name", "work"}));
    // Starts at 1 because current_file holds place 0. It moves on only when the next value has the
    // expected name, so a variable without a value is passed over. With 19 of the 20 names found
    // it ends at 1 + 19 = 20, the size of the array.
    std::size_t i = 1;
    for (const char* name : fixed) {
        if (values[i].first == name) ++i;
    }
    EXPECT_EQ(i, std::size(fixed)) << values[i].first;  // all but window_name
    const auto names = format_context::parse_time_runtime_names();
    EXPECT_EQ(names.size(), 192u);
    // Each search begins just after the previous hit. Names without a value are skipped, but a
    // value that belongs earlier in the list is not found any more and fails the test. For names
    // a, b, c the values a, c pass and c, a do not.
    auto next = names.begin();
    for (; i < values.size(); ++i) {
        next = std::find(next, names.end(), values[i].first);
        ASSERT_NE(next, names.end()) << values[i].first << " out of order";
        ++next;
    }
    // session_name comes twice, once among the fixed variables and once among the runtime names.
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](const auto& v) { return v.first == "session_name"; }), 2);
    // Without a target no fixed variable has a value (the runtime names are
    // still asked), and no current_file unless added.
    const auto bare = format_context::collect_parse_time_values(RuntimeFormatContext::for_state(**state));
    EXPECT_EQ(std::count_if(bare.begin(), bare.end(), [](const auto& v) { return v.first == "current_file"; }), 0);
    EXPECT_LE(std::count_if(bare.begin(), bare.end(), [](const auto& v) { return v.first == "session_name"; }), 1);
}

TEST_F(SourceFileQueueTest, ASessionWhoseWindowHasNoPaneGivesAContextWithoutAPane) {
    auto state = handler.state().try_lock();
    (**state).sessions.session_mut(sname("work"))->window_at_mut(0)->panes.clear();
    auto context = format_context::format_context_for_target(**state, proto::Target{sname("work")}, 0);
    // A missing pane is no error for a session target: the context is still built, with a null
    // pane, and session variables keep their values. Code that uses the context has to check the
    // pane for null.
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->pane, nullptr);
    EXPECT_EQ(context->format_value(core::FormatVariable::SessionName), "work");
}

}  // namespace
}  // namespace zenk::server::queue
