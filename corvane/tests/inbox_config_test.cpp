/*
 * Checks how the pairing config is stored: write_config_in creates a directory and a chat.json
 * that only the owner can use, and read_config_in prefers that file and falls back to inbox.json.
 * Each file test works in its own temporary directory. The expected text is spelled out by hand in
 * text_of, so a change of field order or indentation shows up as a failure.
 */
#include "corvane/inbox/config.hpp"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::TempDir;
using corvane_test::write_file;

InboxConfig sample(std::string workspace_id = "ws_repo") {
    return InboxConfig{
        .workspace_id = std::move(workspace_id),
        .workspace_label = "repo",
        .workspace_path = "/work/repo",
        .schema_version = "corvane.chat/chat-pairing-v1",
        .api_base = "https://api.example/api/v1",
        .device_id = "dev_0123",
        .poll_token = "poll",
        .key_b64 = "a2V5",
    };
}

// Values are inserted without JSON escaping, so a sample must not hold quotes, backslashes or
// control characters.
std::string text_of(const InboxConfig& config) {
    return "{\n"
           "  \"schema_version\": \"" + config.schema_version + "\",\n"
           "  \"api_base\": \"" + config.api_base + "\",\n"
           "  \"device_id\": \"" + config.device_id + "\",\n"
           "  \"poll_token\": \"" + config.poll_token + "\",\n"
           "  \"key_b64\": \"" + config.key_b64 + "\",\n"
           "  \"workspace_id\": \"" + config.workspace_id + "\",\n"
           "  \"workspace_label\": \"" + config.workspace_label + "\",\n"
           "  \"workspace_path\": \"" + config.workspace_path + "\"\n"
           "}\n";
}

// Configs are compared by their JSON form, which covers the fields that to_json() writes.
void expect_same(const InboxConfig& a, const InboxConfig& b) { EXPECT_EQ(a.to_json(), b.to_json()); }

TEST(InboxConfigFile, WrittenPrettyInFieldOrderAndOwnerOnly) {
    TempDir store;
    // With a umask of 0 the 0600 and 0700 below can come only from the modes the writer sets. The
    // umask belongs to the whole process, so it is put back before any ASSERT can return.
    mode_t saved = ::umask(0);
    auto written = write_config_in(store / "nested", sample());
    ::umask(saved);
    ASSERT_TRUE(written) << written.error().report();
    EXPECT_EQ(read_file(store / "nested/chat.json"), text_of(sample()));
    EXPECT_EQ(file_mode(store / "nested/chat.json"), 0600u);
    EXPECT_EQ(file_mode(store / "nested"), 0700u);

    // An earlier, readable file is replaced and tightened.
    ::chmod((store / "nested/chat.json").c_str(), 0644);
    ASSERT_TRUE(write_config_in(store / "nested", sample("ws_other")));
    EXPECT_EQ(file_mode(store / "nested/chat.json"), 0600u);
    expect_same(read_config_in(store / "nested").value(), sample("ws_other"));
}

TEST(InboxConfigFile, LegacyNameIsReadUntilChatJsonExists) {
    TempDir store;
    write_file(store / "inbox.json", text_of(sample("ws_legacy")));
    expect_same(read_config_in(store.path()).value(), sample("ws_legacy"));
    // From here on chat.json exists and takes precedence; inbox.json stays on disk with its old
    // content.
    ASSERT_TRUE(write_config_in(store.path(), sample("ws_new")));
    expect_same(read_config_in(store.path()).value(), sample("ws_new"));
    EXPECT_EQ(read_file(store / "inbox.json"), text_of(sample("ws_legacy"))) << "never written";
}

TEST(InboxConfigFile, ChatJsonWinsEvenWhenMalformed) {
    TempDir store;
    write_file(store / "inbox.json", text_of(sample()));
    // The lone brace is invalid JSON. The read fails and does not fall back to inbox.json,
    // although that file holds a good config.
    write_file(store / "chat.json", "{");
    EXPECT_FALSE(read_config_in(store.path()));
}

TEST(InboxConfigFile, ReadFailures) {
    TempDir store;
    auto missing = read_config_in(store.path());
    ASSERT_FALSE(missing);
    // With neither file present the error names chat.json.
    EXPECT_EQ(missing.error().message(),
              "could not read " + (store / "chat.json").string() + ": No such file or directory (os error 2)");

    nlohmann::ordered_json extra = sample().to_json();
    extra["future_key"] = 1;
    write_file(store / "chat.json", extra.dump());
    EXPECT_TRUE(read_config_in(store.path())) << "unknown keys are ignored";

    nlohmann::ordered_json no_key = sample().to_json();
    no_key.erase("key_b64");
    write_file(store / "chat.json", no_key.dump());
    EXPECT_EQ(read_config_in(store.path()).error().message(), "missing field `key_b64`");

    // A plain JSON parse would keep one of the two values and hide the repeat; here it must be an
    // error that names the field.
    write_file(store / "chat.json", R"({"workspace_id":"a","workspace_id":"b"})");
    EXPECT_EQ(read_config_in(store.path()).error().message(), "duplicate field `workspace_id`");

    write_file(store / "chat.json", text_of(sample()) + "x");
    EXPECT_FALSE(read_config_in(store.path())) << "only white space may follow";
}

TEST(InboxConfigFile, RefusesToWriteThroughASymbolicLink) {
    TempDir store;
    write_file(store / "elsewhere.json", "keep");
    // The link target exists and is writable, so a plain open for writing would overwrite it. The
    // write must fail with both link and target unchanged.
    std::filesystem::create_symlink(store / "elsewhere.json", store / "chat.json");
    auto written = write_config_in(store.path(), sample());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              "refusing to write symlinked Corvane Chat config: " + (store / "chat.json").string());
    EXPECT_TRUE(std::filesystem::is_symlink(store / "chat.json"));
    EXPECT_EQ(read_file(store / "elsewhere.json"), "keep");
}

TEST(InboxConfigFile, PathFollowsTheStoreDirectory) {
    corvane_test::ScopedEnv env;
    env.set("CORVANE_HOME", "/srv/store");
    EXPECT_EQ(config_path().value(), "/srv/store/chat.json");
}

}  // namespace
}  // namespace corvane::inbox
