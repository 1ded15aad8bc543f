// Paste buffers through the real binary: set, list, show, paste into a pane
// whose program records what it reads, save and load relative to the
// directory the command was typed in, and delete.
#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace zenk::e2e
