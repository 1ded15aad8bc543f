// The paste-buffer commands through the request handler: names, append,
// rename, the buffer limit, listing, files, the paste payload, the error
// texts and the events each command raises, in order.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "commands/buffer_commands.hpp"
#include "commands/buffer_loads.hpp"
#include "paste_buffer_events.hpp"
#include "run_async.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_events.hpp"
#include "context/server_context.hpp"
#include "run_command.hpp"

namespace zenk::server {
namespace {

namespace fs = std::filesystem;
using proto::Response;
using proto::ResponseKind;
using testing::run_async;

// Copies by length, so control characters and NUL bytes in the text are kept.
proto::Bytes buffer_bytes(std::string_view text) { return proto::Bytes(text.begin(), text.end()); }

// Reads in binary, so line ends come back as written. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string buffer_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only digits with an optional plus sign count as a limit. Unset, empty, a sign alone, a negative
// number and trailing letters all give 50.
TEST(BufferCommandPieces, BufferLimitFallsBackToFifty) {
    struct Case {
        std::optional<std::string_view> value;
        std::size_t limit;
    };
    // The twenty nines are more than 64 bits can hold, whose largest value is
    // 18446744073709551615, so overflow also falls back to 50 and does not wrap or clamp.
    const Case cases[] = {{std::nullopt, 50}, {"", 50},  {"3", 3},   {"+3", 3},  {"+", 50},
                          {"-", 50},          {"-3", 50}, {"abc", 50}, {"3x", 50}, {"99999999999999999999", 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(buffer_commands::parse_buffer_limit(c.value), c.limit) << c.value.value_or("(unset)");
    }
}

// Each line feed is replaced by the separator: a carriage return by default, a line feed with
// linefeed set, or the given text. A last line without a line feed gets no separator, so "a\nb"
// becomes "a\rb". Other control bytes are written as a backslash and three octal digits, ESC as
// \033, unless raw is set.
TEST(BufferCommandPieces, PastePayloadEscapesLinesAndEndsThemWithTheSeparator) {
    struct Case {
        std::string content;
        std::optional<std::string> separator;
        bool linefeed;
        bool raw;
        std::string written;
    };
    // With raw set, a carriage return before a line feed is kept and the line feed still becomes
    // the separator, so "a\r\nb" gives two carriage returns. The invalid row holds a byte that
    // never occurs in UTF-8, a cut-off three-byte sequence, an overlong form and a surrogate; each
    // of their bytes is escaped on its own.
    const Case cases[] = {
        {"a\nb\n", std::nullopt, false, false, "a\rb\r"},
        {"a\nb", std::nullopt, false, false, "a\rb"},
        {"a\nb\n", "", false, false, "ab"},
        {"a\nb\n", std::nullopt, true, false, "a\nb\n"},
        {"a\nb", "--", true, false, "a--b"},  // a separator wins over the line feed
        {"\n\n", std::nullopt, false, false, "\r\r"},
        {"\x1b[1m", std::nullopt, false, false, "\\033[1m"},
        // Tabs and well-formed UTF-8 are text; other controls, C1 characters
        // and bytes of invalid sequences are octal.
        {"caf\xc3\xa9\tx\x1b[A", std::nullopt, false, false, "caf\xc3\xa9\tx\\033[A"},
        {"tab\there\r", std::nullopt, false, false, "tab\there\\015"},
        // A CRLF line end is one line end; a lone or doubled CR stays visible.
        {"a\r\nb\r\n", std::nullopt, false, false, "a\rb\r"},
        {"a\r\nb", std::nullopt, true, false, "a\nb"},
        {"a\r\nb", "|", false, false, "a|b"},
        {"a\r\r\nb\rc", std::nullopt, false, false, "a\\015\rb\\015c"},
        {"a\r\nb", std::nullopt, false, true, "a\r\rb"},
        {"\xc2\xa0\xf0\x9f\x98\x80\xe2\x82\xac", std::nullopt, false, false, "\xc2\xa0\xf0\x9f\x98\x80\xe2\x82\xac"},
        {"\x7f\xc2\x85\xc2\x9b", std::nullopt, false, false, "\\177\\302\\205\\302\\233"},
        {"\xff\xe2\x82\xc0\xaf\xed\xa0\x80", std::nullopt, false, false,
         "\\377\\342\\202\\300\\257\\355\\240\\200"},
        {"back\\slash~", std::nullopt, false, false, "back\\slash~"},
        {"\x1b\xc3\xa9\n", std::nullopt, false, true, "\x1b\xc3\xa9\r"},
        {"x\ny", "\x1b", false, false, "x\x1by"},  // the separator is never escaped
        {"", std::nullopt, false, false, ""},
    };
    // Only these three fields are set; the rest of the request keeps its defaults.
    for (const Case& c : cases) {
        proto::PasteBufferRequest request;
        request.separator = c.separator;
        request.linefeed = c.linefeed;
        request.raw = c.raw;
        EXPECT_EQ(buffer_commands::render_paste_payload(c.content, request), c.written) << c.content;
    }
}

// Several accepted words all mean sorting by name, and no word at all means the default order.
// Matching is by exact spelling: "Size" is refused, and an empty word is an error and not the same
// as an unset one.
TEST(BufferCommandPieces, SortKeywordsAreExact) {
    using Order = buffer_commands::BufferSortOrder;
    const std::pair<std::optional<std::string>, Order> known[] = {
        {std::nullopt, Order::Order}, {"order", Order::Order}, {"name", Order::Name},       {"key", Order::Name},
        {"index", Order::Name},       {"title", Order::Name},  {"activity", Order::Name},  {"modifier", Order::Name},
        {"creation", Order::Creation}, {"size", Order::Size},
    };
    for (const auto& [text, order] : known) {
        auto parsed = buffer_commands::parse_buffer_sort_order(text);
        // The result is read on the next line, so a refused word must end the test here.
        ASSERT_TRUE(parsed) << text.value_or("(unset)");
        EXPECT_EQ(*parsed, order);
    }
    for (std::string text : {"Size", "", "sizes"}) {
        auto parsed = buffer_commands::parse_buffer_sort_order(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), proto::ZenkError::server("invalid sort order: " + text));
    }
}

// The temporary file is a hidden one in the target's own directory, where a rename can replace the
// target in one step. The number is written as 16 hex digits, 0x2a as 000000000000002a. A path
// without a directory part gets "./".
TEST(BufferCommandPieces, TemporaryFileOfAPathWithoutAFileNameIsCalledBuffer) {
    EXPECT_EQ(buffer_commands::save_buffer_temp_path("dir/out.txt", 0x2a),
              fs::path("dir/.out.txt.zenk-save-buffer-000000000000002a.tmp"));
    EXPECT_EQ(buffer_commands::save_buffer_temp_path("dir/", 1), fs::path("dir/.buffer.zenk-save-buffer-0000000000000001.tmp"));
    EXPECT_EQ(buffer_commands::save_buffer_temp_path(".", 1), fs::path("./.buffer.zenk-save-buffer-0000000000000001.tmp"));
    EXPECT_EQ(buffer_commands::save_buffer_temp_path("plain", 1), fs::path("./.plain.zenk-save-buffer-0000000000000001.tmp"));
}

// A file is read to its end within the limit; one that is longer, or has
// no end at all, fails instead of filling the server's memory. The limit is
// what all loads in flight hold together: beside another load's bytes, a
// file that would take them past it is refused before it is read, and a
// stream once it reaches it. A FIFO is handed back unread, writer or not.
TEST(BufferCommandPieces, BufferFilesAreReadUpToTheLimit) {
    // The process id in the name keeps test runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("zenk-buffer-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    constexpr std::size_t kLimit = 100000;
    // The file is named after its size, so each size can be used for one file only. The stream is
    // a temporary and is closed at the end of its statement, before the path is handed on.
    const auto file_of = [&](std::size_t size) {
        const fs::path path = dir / std::to_string(size);
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    };
    const fs::path fifo = dir / "fifo";
    // Nobody opens the writing end. An ordinary blocking open for reading would wait here for a
    // writer, so the FIFO case would hang if the reader opened it that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string larger = "larger than 100000 bytes";
    const std::string past = "would take the loads in flight past 100000 bytes";
    // With 60000 bytes held elsewhere, a file of 40000 reaches exactly 100000 and is read, while
    // 40001 would make 100001 and is refused. /dev/zero never ends, so only the limit stops it.
    // The error text differs by whether the file alone is too large or only together with the
    // other loads.
    const struct {
        fs::path path;
        std::size_t held_by_others;
        std::string read;  // "read N", or the error
    } cases[] = {
        {file_of(0), 0, "read 0"},
        {file_of(kLimit), 0, "read 100000"},
        {file_of(kLimit + 1), 0, larger},
        {"/dev/zero", 0, larger},
        {file_of(40000), 60000, "read 40000"},
        {file_of(40001), 60000, past},
        {"/dev/zero", 60000, past},
        {fifo, 0, "a stream"},
    };
    // Each case gets a budget of its own, so nothing held in one case counts in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " beside " + std::to_string(c.held_by_others));
        buffer_commands::BufferLoadBudget budget(kLimit);
        {
            buffer_commands::BufferLoad other(budget);
            // Claims the bytes without reading anything; this load stands in for another one in
            // flight.
            ASSERT_TRUE(other.expect(c.held_by_others));
            auto read = buffer_commands::read_buffer_file(c.path, budget);
            // Turns the three outcomes into one text: the error, the length of the string read, or
            // "a stream" for the alternative that holds no string.
            std::string seen = read.has_value() ? std::string("a stream") : read.error();
            if (read && std::holds_alternative<std::string>(*read)) {
                seen = "read " + std::to_string(std::get<std::string>(*read).size());
            }
            EXPECT_EQ(seen, c.read);
            // Checked while the text read is still in scope: a finished string no longer counts
            // against the budget, only the other load does.
            EXPECT_EQ(budget.held(), c.held_by_others) << "what the read held is given back";
        }
        // The other load has gone out of scope, and its destructor gave back what it claimed.
        EXPECT_EQ(budget.held(), 0u);
    }
    fs::remove_all(dir);
}

// A stream longer than a load's first mapping keeps every byte as the
// mapping grows and becomes one string in pieces; what it held goes back.
TEST(BufferCommandPieces, StreamedLoadsKeepEveryByteAsTheyGrow) {
    // Rising numbers make every stretch of the text different, so a piece lost, doubled or swapped
    // as the mapping grows changes the result. A single repeated character would hide that. The
    // text is a little over three mebibytes.
    std::string sent;
    for (std::size_t i = 0; sent.size() < 3 * 1048576 + 5; ++i) sent += std::to_string(i) + ",";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A pipe holds far less than this text, so writing it all before reading would block for good.
    // A write may take only part of what it is given, so the loop goes on from the count returned.
    // Closing the end afterwards is what lets the reader see the end of the stream.
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size();) {
            const ssize_t n = ::write(pipe_fds[1], sent.data() + at, sent.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(pipe_fds[1]);
    });
    // Well above the length of the text, so the limit plays no part in this test.
    buffer_commands::BufferLoadBudget budget(16 * 1048576);
    std::string loaded;
    {
        buffer_commands::BufferLoad load(budget);
        // Every result but Ended means that more may follow, so the loop asks again.
        for (;;) {
            auto read = buffer_commands::read_buffer_piece(pipe_fds[0], load);
            ASSERT_TRUE(read.has_value()) << read.error();
            if (*read == buffer_commands::PieceRead::Ended) break;
        }
        // The budget counts the bytes read so far, not the size of the mapping that holds them.
        EXPECT_EQ(budget.held(), sent.size());
        // Taking the text gives its bytes back at once, while the load itself is still alive.
        loaded = load.take();
        EXPECT_EQ(budget.held(), 0u);
    }
    writer.join();
    ::close(pipe_fds[0]);
    EXPECT_EQ(loaded.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of three mebibytes;
    // the size check above gives the useful number.
    EXPECT_TRUE(loaded == sent);
}

// Runs the buffer commands against a server context of its own for each test. The events member is
// initialised from handler and must stay declared after it; subscribing there means that no event
// of a test's commands is missed.
struct BufferHandlers : ::testing::Test {
    ServerContext handler = ServerContext::with_owner_uid_and_environment(::getuid(), ServerContext::Environment{},
                                                                          core::events::SubscriptionLimits{});
    async::BroadcastReceiver<QueuedLifecycleEvent> events = handler.subscribe_lifecycle_events();
    HookRuntime hooks;
    fs::path dir = fs::temp_directory_path() / ("zenk-buffers-" + std::to_string(::getpid()));

    // Clears the directory first, since a process id can come round again and find the files of an
    // aborted run.
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Gives the owner full access again before removing, and uses the error code forms so that a
    // failed clean-up does not throw.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    // The lock is tried once and released before the caller uses the reference, so call this only
    // while no command is running.
    ServerState& state() { return **handler.state().try_lock(); }

    // Reduces a response to one string: the error text behind "error: ", the name of the buffer
    // acted on, or the printed output. Any other kind gives a text that no test expects, so a
    // wrong kind of answer fails the comparison.
    static std::string answer_of(const Response& response) {
        if (const auto* error = response.get_if<ResponseKind::Error>()) return "error: " + error->error.message();
        if (const auto* set = response.get_if<ResponseKind::SetBuffer>()) return set->buffer_name;
        if (const auto* deleted = response.get_if<ResponseKind::DeleteBuffer>()) return deleted->buffer_name;
        if (const auto* pasted = response.get_if<ResponseKind::PasteBuffer>()) return pasted->buffer_name;
        if (const auto* loaded = response.get_if<ResponseKind::LoadBuffer>()) return loaded->buffer_name;
        if (const auto* saved = response.get_if<ResponseKind::SaveBuffer>()) return saved->buffer_name;
        if (const auto* shown = response.get_if<ResponseKind::ShowBuffer>()) {
            return std::string(shown->output.stdout.begin(), shown->output.stdout.end());
        }
        if (const auto* listed = response.get_if<ResponseKind::ListBuffers>()) {
            return std::string(listed->output.stdout.begin(), listed->output.stdout.end());
        }
        return "unexpected answer";
    }

    // A new_name turns the request into a rename, and the content is then not stored.
    std::string set(std::optional<std::string> name, std::string_view content, bool append = false,
                    std::optional<std::string> new_name = std::nullopt) {
        proto::SetBufferRequest request{std::move(name), buffer_bytes(content), append, std::move(new_name), false};
        return answer_of(
            run_async(run_command(commands::set_buffer, handler, std::move(request), RequestOrigin{0, 0, hooks})));
    }
    // Without a name the request carries none, and the command picks the buffer.
    std::string show(std::optional<std::string> name = std::nullopt) {
        return answer_of(run_async(run_command(commands::show_buffer, handler, std::move(name))));
    }
    // By default only the names are printed, one per line, which makes the order easy to compare.
    // Passing std::nullopt as the format asks for the command's own line format.
    std::string list(std::optional<std::string> sort = std::nullopt, bool reversed = false,
                     std::optional<std::string> filter = std::nullopt,
                     std::optional<std::string> format = std::string("#{buffer_name}")) {
        proto::ListBuffersRequest request{std::move(format), std::move(filter), std::move(sort), reversed};
        return answer_of(run_async(run_command(commands::list_buffers, handler, std::move(request))));
    }

    // The paste-buffer events raised since the last call, as "+name" for a
    // change and "-name" for a deletion.
    std::vector<std::string> raised() { return paste_buffer_events(events); }
    using Seen = std::vector<std::string>;
};

TEST_F(BufferHandlers, SetBufferNamesAppendsAndRaisesOneChangePerStore) {
    // Empty content stores nothing: the answer has no name, no event is raised and no number is
    // used, so the next automatic name is still buffer0.
    EXPECT_EQ(set(std::nullopt, ""), "");
    EXPECT_EQ(raised(), Seen{});
    EXPECT_EQ(show(), "error: server error: no buffers");

    EXPECT_EQ(set(std::nullopt, "one"), "buffer0");
    // A given name uses up no number; the next automatic buffer further down is buffer1.
    EXPECT_EQ(set("named", "two"), "named");
    EXPECT_EQ(raised(), (Seen{"+buffer0", "+named"}));

    // Appending is one store of the joined text, so it raises a single change and no deletion.
    EXPECT_EQ(set("named", "+more", true), "named");
    EXPECT_EQ(show("named"), "two+more");
    // Appending without a name, or to a missing buffer, starts from nothing.
    EXPECT_EQ(set(std::nullopt, "fresh", true), "buffer1");
    EXPECT_EQ(show("buffer1"), "fresh");
    EXPECT_EQ(set("missing", "alone", true), "missing");
    EXPECT_EQ(show("missing"), "alone");
    EXPECT_EQ(raised(), (Seen{"+named", "+buffer1", "+missing"}));

    // The most recent buffer is the one a command without a name takes.
    EXPECT_EQ(show(), "alone");
    // An unknown name, and a name that is given but empty, are both errors; neither leaves an
    // event behind.
    EXPECT_EQ(show("nope"), "error: server error: no buffer nope");
    EXPECT_EQ(set("", "x"), "error: server error: buffer name must not be empty");
    EXPECT_EQ(raised(), Seen{});
}

// A rename is seen by subscribers as deletions followed by one change under the new name. The
// content goes along, and the text sent with the request is ignored.
TEST_F(BufferHandlers, RenameRaisesDeletionsBeforeTheChange) {
    ASSERT_EQ(set("keep", "k"), "keep");
    ASSERT_EQ(set(std::nullopt, "auto"), "buffer0");
    raised();
    // Without -b the most recent buffer moves.
    EXPECT_EQ(set(std::nullopt, "ignored", false, "moved"), "moved");
    // The old name is reported gone before the new one appears.
    EXPECT_EQ(raised(), (Seen{"-buffer0", "+moved"}));
    EXPECT_EQ(show("moved"), "auto");
    // Onto an existing name: that buffer goes first.
    EXPECT_EQ(set("moved", "", false, "keep"), "keep");
    // The replaced buffer goes first, then the old name, then the change. If "+keep" came before
    // "-keep", a subscriber that follows the names in order would end up without the buffer.
    EXPECT_EQ(raised(), (Seen{"-keep", "-moved", "+keep"}));
    // The content is that of the moved buffer, not the "k" that keep held before.
    EXPECT_EQ(show("keep"), "auto");
    EXPECT_EQ(list(), "keep\n");
    EXPECT_EQ(set("gone", "", false, "other"), "error: server error: no buffer gone");
    EXPECT_EQ(raised(), Seen{});
}

TEST_F(BufferHandlers, BufferLimitEvictsTheOldestAutomaticBuffersFirst) {
    for (const char* content : {"a", "b", "c"}) set(std::nullopt, content);
    set("named", "n");
    // The limit is lowered directly in the options when three automatic buffers are already
    // stored; the next store has to bring the number down.
    ASSERT_TRUE(state().options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, proto::OptionName::BufferLimit,
                                    "1", proto::SetOptionMode::Replace));
    raised();
    // With buffer3 there would be four automatic buffers against a limit of 1, so three go, oldest
    // first, and before the new one is reported. The named buffer neither counts nor is evicted.
    EXPECT_EQ(set(std::nullopt, "d"), "buffer3");
    EXPECT_EQ(raised(), (Seen{"-buffer0", "-buffer1", "-buffer2", "+buffer3"}));
    EXPECT_EQ(list("name"), "buffer3\nnamed\n");
}

TEST_F(BufferHandlers, DeleteBufferTakesTheNamedOrTheMostRecentBuffer) {
    set("a", "1");
    set("b", "2");
    raised();
    // Without a name the buffer stored last goes, which is b; a is then deleted by its name.
    EXPECT_EQ(
        answer_of(run_async(run_command(commands::delete_buffer, handler, std::nullopt, RequestOrigin{0, 0, hooks}))),
        "b");
    EXPECT_EQ(answer_of(run_async(
                  run_command(commands::delete_buffer, handler, std::string("a"), RequestOrigin{0, 0, hooks}))),
              "a");
    EXPECT_EQ(raised(), (Seen{"-b", "-a"}));
    // With nothing stored, a request without a name and one with a name fail with different texts,
    // and neither raises an event.
    EXPECT_EQ(
        answer_of(run_async(run_command(commands::delete_buffer, handler, std::nullopt, RequestOrigin{0, 0, hooks}))),
        "error: server error: no buffers");
    EXPECT_EQ(answer_of(run_async(
                  run_command(commands::delete_buffer, handler, std::string("a"), RequestOrigin{0, 0, hooks}))),
              "error: server error: no buffer a");
    EXPECT_EQ(raised(), Seen{});
}

TEST_F(BufferHandlers, ListBuffersSortsFiltersAndFormats) {
    EXPECT_EQ(list(), "");
    set("mid", "12345");
    set("big", "1234567890");
    set("low", "1");
    // The buffers were stored as mid, big, low with 5, 10 and 1 bytes. The default order is newest
    // first, while "creation" is oldest first, so reversing it gives the default again. "activity"
    // sorts by name: big, low, mid.
    const std::pair<std::pair<std::optional<std::string>, bool>, std::string> cases[] = {
        {{std::nullopt, false}, "low\nbig\nmid\n"},  {{"creation", false}, "mid\nbig\nlow\n"},
        {{"creation", true}, "low\nbig\nmid\n"},      {{"activity", false}, "big\nlow\nmid\n"},
        {{"size", false}, "low\nmid\nbig\n"},         {{"size", true}, "big\nmid\nlow\n"},
    };
    for (const auto& [sort, expected] : cases) {
        EXPECT_EQ(list(sort.first, sort.second), expected) << sort.first.value_or("(unset)") << sort.second;
    }
    EXPECT_EQ(list("Size"), "error: server error: invalid sort order: Size");
    // The filter is a format expanded for each buffer: "0" drops them all and "1" keeps them all.
    EXPECT_EQ(list(std::nullopt, false, "0"), "");
    EXPECT_EQ(list(std::nullopt, false, "1"), "low\nbig\nmid\n");
    // Only mid has 5 bytes, so the comparison is true for that buffer alone.
    EXPECT_EQ(list(std::nullopt, false, "#{==:#{buffer_size},5}"), "mid\n");
    set("esc", "a\x1b\n");
    // The command's own format shows name, size and a quoted sample. The three bytes are the
    // letter, ESC and a line feed; the last two are made visible as \033 and \n.
    EXPECT_EQ(list("name", false, "#{==:#{buffer_name},esc}", std::nullopt), "esc: 3 bytes: \"a\\033\\n\"\n");
}

TEST_F(BufferHandlers, LoadAndSaveResolveRelativePathsAgainstTheRequestDirectory) {
    {
        // The stream is a temporary, so the file is written and closed before the load below reads
        // it.
        std::ofstream(dir / "in.txt", std::ios::binary) << "from file\n";
    }
    proto::LoadBufferRequest load{"in.txt", dir, std::string("loaded"), false};
    EXPECT_EQ(
        answer_of(run_async(run_command(commands::load_buffer, handler, std::move(load), RequestOrigin{0, 0, hooks}))),
        "loaded");
    EXPECT_EQ(raised(), Seen{"+loaded"});
    EXPECT_EQ(show("loaded"), "from file\n");

    // The error names the path as the request gave it, not the one resolved against the directory.
    proto::LoadBufferRequest missing{"nope.txt", dir, std::nullopt, false};
    EXPECT_EQ(answer_of(run_async(
                  run_command(commands::load_buffer, handler, std::move(missing), RequestOrigin{0, 0, hooks}))),
              "error: server error: failed to read buffer file 'nope.txt': No such file or directory (os error 2)");
    EXPECT_EQ(raised(), Seen{});

    // An empty file is no error, but it stores no buffer: the answer has no name and no event is
    // raised.
    std::ofstream(dir / "empty.txt").close();
    proto::LoadBufferRequest empty{(dir / "empty.txt").string(), std::nullopt, std::nullopt, false};
    EXPECT_EQ(
        answer_of(run_async(run_command(commands::load_buffer, handler, std::move(empty), RequestOrigin{0, 0, hooks}))),
        "");
    EXPECT_EQ(raised(), Seen{});
    // Removed so that the count of files at the end covers only in.txt and out.txt.
    fs::remove(dir / "empty.txt");

    // Without a name the most recent buffer is saved, and the answer tells which one it was.
    proto::SaveBufferRequest save{"out.txt", dir, std::nullopt, false};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(save)))), "loaded");
    EXPECT_EQ(buffer_file_text(dir / "out.txt"), "from file\n");
    // An absolute path is used as it is, so the request's directory, /elsewhere, has no effect.
    proto::SaveBufferRequest append{(dir / "out.txt").string(), fs::path("/elsewhere"), std::string("loaded"), true};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(append)))), "loaded");
    EXPECT_EQ(buffer_file_text(dir / "out.txt"), "from file\nfrom file\n");
    // Saving again replaces the file whole.
    set("loaded", "short");
    // The file holds 20 bytes by now and the new content only 5, so a write over the old bytes
    // would leave a tail behind.
    proto::SaveBufferRequest replace{"out.txt", dir, std::nullopt, false};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(replace)))), "loaded");
    EXPECT_EQ(buffer_file_text(dir / "out.txt"), "short");
    // Two entries, in.txt and out.txt: the saves left no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    proto::SaveBufferRequest unknown{"x", dir, std::string("none"), false};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(unknown)))),
              "error: server error: no buffer none");
}

// Saving over a file replaces its bytes, not its mode; saving to a link
// writes the file the link names (a new file beside it) and keeps the link.
TEST_F(BufferHandlers, SaveKeepsTheTargetsModeAndWritesThroughLinks) {
    set("b", "secret");
    auto save = [&](std::string path) {
        proto::SaveBufferRequest request{std::move(path), dir, std::nullopt, false};
        return answer_of(run_async(run_command(commands::save_buffer, handler, std::move(request))));
    };
    // Uses lstat, so a link would report its own mode and not that of its target. A path that
    // cannot be read gives -1, which matches no mode.
    auto mode = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    std::ofstream(dir / "private.txt") << "old";
    // Mode 0600 is narrower than what a new file gets under a common umask, so a replacement made
    // with default permissions would show.
    fs::permissions(dir / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(save("private.txt"), "b");
    EXPECT_EQ(buffer_file_text(dir / "private.txt"), "secret");
    EXPECT_EQ(mode(dir / "private.txt"), 0600);

    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "target.txt") << "old";
    fs::permissions(dir / "real" / "target.txt", fs::perms::owner_read | fs::perms::owner_write);
    // The link text is relative and counts from the link's own directory. Saving to chain.txt has
    // to follow two links, by way of link.txt, to reach real/target.txt.
    fs::create_symlink("real/target.txt", dir / "link.txt");
    fs::create_symlink("link.txt", dir / "chain.txt");
    EXPECT_EQ(save("chain.txt"), "b");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.txt")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "chain.txt")));
    EXPECT_EQ(buffer_file_text(dir / "real" / "target.txt"), "secret");
    EXPECT_EQ(mode(dir / "real" / "target.txt"), 0600);
    // A link to a file that does not exist yet creates that file.
    fs::create_symlink("real/new.txt", dir / "dangling.txt");
    EXPECT_EQ(save("dangling.txt"), "b");
    EXPECT_EQ(buffer_file_text(dir / "real" / "new.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling.txt")));
    // No temporary file is left anywhere.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
    // The five entries are private.txt, real, link.txt, chain.txt and dangling.txt; the two in
    // real are target.txt and new.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
}

TEST_F(BufferHandlers, FailedSaveLeavesNoTemporaryFile) {
    set("b", "bytes");
    // The temporary file is written, then cannot replace a directory.
    fs::create_directories(dir / "taken" / "inside");
    // The target is a directory that is not empty, so a file cannot take its place. The only entry
    // left afterwards is that directory.
    proto::SaveBufferRequest over_directory{"taken", dir, std::nullopt, false};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(over_directory)))),
              "error: server error: failed to write buffer file 'taken': Is a directory (os error 21)");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // Permission bits do not stop root, so the second half cannot fail as expected there; the
    // first half has already been checked.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    fs::create_directories(dir / "locked");
    // Read and execute without write: the directory can be entered and listed, but no file can be
    // created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    proto::SaveBufferRequest save{"locked/out.txt", dir, std::nullopt, false};
    EXPECT_EQ(answer_of(run_async(run_command(commands::save_buffer, handler, std::move(save)))),
              "error: server error: failed to write buffer file 'locked/out.txt': Permission denied (os error 13)");
    // TearDown restores only the top directory, so this one is opened up here; a file left inside
    // could otherwise not be removed.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

// Each request is wrong in one way less than the one before, so the error shows which check comes
// first. The first has no session, buffer or pane, the second lacks buffer and pane, and the third
// lacks only pane 7.
TEST_F(BufferHandlers, PasteChecksTheSessionThenTheBufferThenThePane) {
    ASSERT_TRUE(state().sessions.create_session_with_base_index(*proto::SessionName::make("s"), {80, 24}, 0));
    auto paste = [&](std::string session, std::uint32_t pane, std::optional<std::string> name) {
        proto::PasteBufferRequest request;
        request.name = std::move(name);
        request.target = proto::PaneTarget{*proto::SessionName::make(session), 0, pane};
        return answer_of(
            run_async(run_command(commands::paste_buffer, handler, std::move(request), RequestOrigin{0, 0, hooks})));
    };
    EXPECT_EQ(paste("absent", 0, "x"), "error: " + proto::ZenkError::session_not_found("absent").message());
    EXPECT_EQ(paste("s", 7, "x"), "error: server error: no buffer x");
    set("x", "bytes");
    EXPECT_EQ(paste("s", 7, "x"),
              "error: " + core::invalid_pane_target(*proto::SessionName::make("s"), 0, 7, core::kPaneIndexMissing).message());
    // A paste that fails leaves the buffer and its content in place.
    EXPECT_EQ(show("x"), "bytes");
}

}  // namespace
}  // namespace zenk::server
