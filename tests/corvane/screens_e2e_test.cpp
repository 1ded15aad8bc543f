// The local `chat` screens end to end: an invite, the runner list, renaming
// and revoking a runner session, the context-pack screens, and joining an
// invite (a dry run of the daemon, so nothing reaches a service).

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "browser_peer.hpp"
#include "corvane_process.hpp"
#include "paired_chat.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using corvane_test::write_file;

// Starts each test from a home that is already paired, with its pairing file written directly, so
// no registration is needed.
class ChatScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory given to the pairing is also the one the commands run in.
        write_file(home_.store() / "chat.json",
                   corvane_test::chat_pairing(dirs_.path().string(), "http://127.0.0.1:9/api/v1", std::string(32, 'S'))
                       .dump());
    }

    // NO_COLOR keeps escape sequences out of the output, which the tests compare as exact text.
    RunResult chat(std::vector<std::string> args) const {
        args.insert(args.begin(), "chat");
        return home_.run(args, {{"NO_COLOR", "1"}}, Stdout::Pipe, dirs_.path());
    }

    CorvaneHome home_;
    corvane_test::TempDir dirs_;
};

// One continuous story: the joins use the PIN and refresh key read from the invite screen, and the
// order of the joins decides their outcome.
TEST_F(ChatScreens, InviteJoinListRenameRevoke) {
    auto invite = chat({"invite", "--runner", "claude", "--name", "Review Bot", "--expires-minutes", "500"});
    ASSERT_EQ(invite.status, 0) << invite.err;
    std::string invite_id, handle, pin, refresh, expires;
    // The name "Review Bot" becomes the handle @reviewbot_ with five digits added. The PIN and the
    // refresh key are captured here because, as the screen itself says, the store keeps just
    // hashes, so they could not be read back later.
    ASSERT_TRUE(RE2::FullMatch(invite.out,
                               "Corvane Chat runner invite\nInvite id      : (rinv_[0-9a-f]+)\n"
                               "Workspace      : repo\nRunner handle  : (@reviewbot_[0-9]{5})\n"
                               "Mode           : fresh\nPIN            : ([0-9]{6})\n"
                               "Refresh key    : ([A-Za-z0-9_-]{43})\nExpires        : ([^\n]+)\n"
                               "Setup command  : [^\n]+\n"
                               "Storage        : local SQLite stores only invite and refresh-key "
                               "hashes\n",
                               &invite_id, &handle, &pin, &refresh, &expires))
        << invite.out;

    // The invite is named by its PIN here, not by its rinv_ id. A wrong key does not use the
    // invite up, as the join that follows still succeeds.
    auto wrong = chat({"join", "--invite", pin, "--refresh-key", "nope", "--dry-run"});
    EXPECT_EQ(wrong.err, "Error: runner invite refresh key is invalid\n");
    // The key is joined to its option with "=" because its alphabet includes "-", and a key that
    // begins with one could be taken for another option.
    auto joined = chat({"join", "--invite", pin, "--refresh-key=" + refresh, "--dry-run", "--runner", "claude"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_NE(joined.out.find("Invite accepted: " + handle + " for repo (fresh)\n"), std::string::npos);
    EXPECT_NE(joined.out.find("dry run, list only"), std::string::npos);
    // A dry run uses up the invite as a real join would, so the right key is now refused too.
    auto again = chat({"join", "--invite", pin, "--refresh-key=" + refresh, "--dry-run"});
    EXPECT_EQ(again.err, "Error: runner invite has already been used\n");

    // The dry run accepted the invite but recorded no runner, so the list is still empty. Rename
    // and revoke are therefore tested on an unknown handle, where both give the same error.
    auto none = chat({"runners"});
    EXPECT_EQ(none.out, "Local Corvane Chat runners\nWorkspace      : ws_repo\nRunners        : none recorded locally\n");
    EXPECT_EQ(chat({"runner", "revoke", "@ghost"}).err, "Error: runner handle not found in this workspace\n");
    EXPECT_EQ(chat({"runner", "rename", "@ghost", "x"}).err, "Error: runner handle not found in this workspace\n");
}

TEST_F(ChatScreens, ContextScreensWithoutPacks) {
    auto status = chat({"context", "status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Corvane context status\nWorkspace      : ws_repo\nLast pack      : none recorded\n");
    // Without an id, show needs a last recorded pack and fails when there is none.
    auto show = chat({"context", "show"});
    EXPECT_EQ(show.err, "Error: no context pack recorded for workspace\n");
    // An id that is not in the store is not an error: the heading is printed with no sources under
    // it and the status is 0.
    auto unknown = chat({"context", "show", "--context-pack-id", "ctx_00"});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out, "Corvane context pack sources\nContext pack   : ctx_00\n");
}

}  // namespace
}  // namespace corvane_e2e
