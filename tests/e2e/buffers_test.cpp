// Paste buffers through the real binary: set, list, show, paste into a pane
// whose program records what it reads, save and load relative to the
// directory the command was typed in, and delete.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;
using PasteBuffers = ZenkTest;

std::string buffers_cli_failure(const RunResult& result) { return "exit " + std::to_string(result.exit_code) + ": " + result.err; }

TEST_F(PasteBuffers, CommandLineStoresListsShowsPastesAndDeletes) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    ASSERT_TRUE(answered(client.request(new_session_running("rec", recorder(ready, record))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));

    auto ok = [&](const std::vector<std::string>& args) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0) << args.front() << ": " << buffers_cli_failure(result);
        return result.out;
    };
    ok({"set-buffer", "-b", "one", "hello\nw\x1borld"});
    ok({"set-buffer", "second"});
    ok({"set-buffer", "-a", "-b", "buffer0", "!"});
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}:#{buffer_size}"}), "buffer0:7\none:12\n");
    EXPECT_EQ(ok({"show-buffer", "-b", "one"}), "hello\nw\x1borld");
    EXPECT_EQ(ok({"show-buffer"}), "second!");

    // Lines end with a carriage return and control bytes arrive escaped.
    ok({"paste-buffer", "-b", "one", "-t", "rec:0.0"});
    std::string expected = "hello\rw\\033orld";
    auto seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= expected.size(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, expected);
    // -d pastes the most recent buffer and removes it.
    ok({"paste-buffer", "-d", "-t", "rec"});
    expected += "second!";
    seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= expected.size(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, expected);
    EXPECT_EQ(ok({"list-buffers", "-F", "#{buffer_name}"}), "one\n");

    // Relative paths are the caller's, not the server's.
    const std::string work = dir() + "/work";
    std::filesystem::create_directory(work);
    const std::string in_work = "cd " + work + " && exec " + zenk_binary() + " ";
    ok({"-c", in_work + "save-buffer -b one saved.txt"});
    std::ifstream saved(work + "/saved.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "hello\nw\x1borld");
    ok({"-c", in_work + "load-buffer -b again saved.txt"});
    EXPECT_EQ(ok({"show-buffer", "-b", "again"}), "hello\nw\x1borld");

    ok({"delete-buffer", "-b", "one"});
    ok({"delete-buffer"});
    EXPECT_EQ(ok({"list-buffers"}), "");
    RunResult missing = run({"show-buffer", "-b", "one"});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("no buffer one"), std::string::npos) << missing.err;
}

// Pasted text keeps its characters and tabs; only controls that could act in
// the pane are written out, unless -S pastes the bytes raw.
TEST_F(PasteBuffers, PasteKeepsTextAndTabsAndEscapesControls) {
    start_server();
    RawClient client = connect(default_socket());
    const std::string ready = dir() + "/ready", record = dir() + "/record";
    ASSERT_TRUE(answered(client.request(new_session_running("rec", recorder(ready, record))), ResponseKind::NewSession));
    ASSERT_TRUE(wait_for_file(ready));
    const std::string source = dir() + "/mixed";
    std::ofstream(source, std::ios::binary) << "caf\xc3\xa9\tx\x1b[A\x7f\xc2\x85\xff";
    ASSERT_EQ(run({"load-buffer", "-b", "mixed", source}).exit_code, 0);

    ASSERT_EQ(run({"paste-buffer", "-b", "mixed", "-t", "rec"}).exit_code, 0);
    std::string expected = "caf\xc3\xa9\tx\\033[A\\177\\302\\205\\377";
    auto seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= expected.size(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, expected);

    ASSERT_EQ(run({"paste-buffer", "-S", "-b", "mixed", "-t", "rec"}).exit_code, 0);
    expected += "caf\xc3\xa9\tx\x1b[A\x7f\xc2\x85\xff";
    seen = wait_for_file(record, [&](const std::string& text) { return text.size() >= expected.size(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, expected);
}

// The threads of a process named `name`.
int threads_named(pid_t pid, const std::string& name) {
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        auto comm = read_file(task.path().string() + "/comm");
        if (comm && *comm == name + "\n") ++count;
    }
    return count;
}

// The threads of a process.
int threads_of(pid_t pid) {
    std::error_code ec;
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
    return ec ? -1 : static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// The descriptors a process has open on what begins with `name`.
int descriptors_on(pid_t pid, const std::string& name) {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec).string().starts_with(name)) ++count;
    }
    return count;
}

// The sockets a process has open.
int sockets_of(pid_t pid) { return descriptors_on(pid, "socket:"); }

// Writes to a FIFO that has a reader already; false when it has none.
bool write_to_reader(const std::string& fifo, std::string_view bytes) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return written;
}

// A buffer file that blocks (a FIFO with nobody at the other end) holds up
// only the request that named it: other clients are served meanwhile, the
// request finishes once the FIFO is written, and a request whose client went
// away is dropped. A load waits for its FIFO without a thread; a save that
// appends to one waits for a reader on a thread of its own.
TEST_F(PasteBuffers, BlockedBufferFilesHoldUpOnlyTheirOwnRequest) {
    const pid_t server = start_server().pid();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    const std::string fifo = dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string worker = "zenk-buffer-io";
    RunOptions bounded;
    bounded.timeout = 10s;

    PtyClient& loading = start_pty({"load-buffer", "-b", "piped", fifo});
    ASSERT_TRUE(wait_until([&] { return descriptors_on(server, fifo) == 1; }));
    EXPECT_EQ(threads_named(server, worker), 0);
    RunResult listed = run({"list-sessions", "-F", "#{session_name}"}, bounded);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "s\n");
    ASSERT_TRUE(wait_until([&] { return write_to_reader(fifo, "through the fifo"); }));
    EXPECT_TRUE(exited_with(loading.wait_exit(), 0)) << loading.output();
    EXPECT_EQ(run({"show-buffer", "-b", "piped"}).out, "through the fifo");

    // Appending to a FIFO waits for a reader.
    ASSERT_TRUE(wait_until([&] { return threads_named(server, worker) == 0; }));
    PtyClient& saving = start_pty({"save-buffer", "-a", "-b", "piped", fifo});
    ASSERT_TRUE(wait_until([&] { return threads_named(server, worker) == 1; }));
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}, bounded).out, "s\n");
    {
        std::ifstream reader(fifo, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "through the fifo");
    }
    EXPECT_TRUE(exited_with(saving.wait_exit(), 0)) << saving.output();

    // A client that goes away abandons its request: the FIFO is closed, and
    // nobody is left to read what a writer would bring.
    ASSERT_TRUE(wait_until([&] { return threads_named(server, worker) == 0; }));
    const int sockets = sockets_of(server);
    PtyClient& abandoned = start_pty({"load-buffer", "-b", "late", fifo});
    ASSERT_TRUE(wait_until([&] { return descriptors_on(server, fifo) == 1; }));
    abandoned.signal(SIGKILL);
    abandoned.wait_exit();
    // The server closes the connection once it sees its client gone.
    EXPECT_TRUE(wait_until([&] { return sockets_of(server) <= sockets && descriptors_on(server, fifo) == 0; }));
    EXPECT_FALSE(write_to_reader(fifo, "too late"));
    EXPECT_EQ(run({"list-buffers", "-F", "#{buffer_name}"}).out, "piped\n");
}

// Many loads of a FIFO nobody writes, each abandoned by its client: once the
// clients have gone the server holds neither a thread nor a descriptor more
// than before.
TEST_F(PasteBuffers, AbandonedFifoLoadsKeepNoThread) {
    const pid_t server = start_server().pid();
    const std::string fifo = dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int threads = threads_of(server);
    const int sockets = sockets_of(server);
    constexpr int kLoads = 500;
    std::vector<RawClient> clients;
    for (int i = 0; i < kLoads; ++i) {
        clients.push_back(connect(default_socket()));
        const proto::LoadBufferRequest load{fifo, std::nullopt, std::nullopt, false};
        ASSERT_TRUE(clients.back().send(proto::Request::from(load)));
    }
    // Every load is under way: it holds the FIFO open, or a thread waits
    // for the FIFO to open.
    ASSERT_TRUE(wait_until([&] {
        return descriptors_on(server, fifo) + threads_named(server, "zenk-buffer-io") >= kLoads;
    }, 60s)) << descriptors_on(server, fifo) << " open, " << threads_named(server, "zenk-buffer-io") << " threads";
    clients.clear();
    EXPECT_TRUE(wait_until([&] {
        return threads_of(server) <= threads && descriptors_on(server, fifo) == 0 && sockets_of(server) <= sockets;
    }, 60s)) << threads_of(server) << " threads (" << threads << " before), " << descriptors_on(server, fifo)
             << " open on the FIFO";
}

}  // namespace
}  // namespace zenk::e2e
