// `corvane chat attach` end to end against the fake service, delivering into
// a pane of a real zenk server (the built zenk, named by CORVANE_ZENK_BIN).
#include <gtest/gtest.h>

#include "agent_pane.hpp"
#include "browser_peer.hpp"
#include "corvane_process.hpp"
#include "fake_service.hpp"
#include "paired_chat.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::write_file;

// The same key goes into the pairing that SetUp writes and into each job that attach_job builds,
// so both sides have to take it from here.
const std::string kAttachKey(32, 'A');
const std::string kAttachIv(12, 'w');
constexpr const char* kAttachJobs = "/api/v1/inbox/devices/dev_1/jobs";

nlohmann::json attach_job(const std::string& id, const std::string& prompt, const std::string& mode = "review") {
    return corvane_test::queued_job(kAttachKey, kAttachIv, id, prompt, mode);
}

// What the pane's program reads for a prompt pasted by `attach`: the text
// between the bracketed-paste markers, line feeds sent as carriage returns,
// then Enter.
std::string pasted_and_entered(std::string text) {
    // For example "a\nb" comes out as the start marker, "a\rb", the end marker and "\r". Only that
    // last carriage return lies outside the markers, which is what makes it Enter rather than
    // pasted text.
    for (char& c : text)
        if (c == '\n') c = '\r';
    return "\x1b[200~" + text + "\x1b[201~\r";
}

// Adds a paired home and a fake service to the live pane. The service accepts claims and results
// for job_1 and job_2, so a test has to script only the poll on kAttachJobs; a job with another id
// needs replies of its own.
class ChatAttach : public AgentPane {
protected:
    void SetUp() override {
        AgentPane::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the setup would go on with no working pane.
        if (HasFatalFailure()) return;
        write_file(home_.store() / "chat.json",
                   corvane_test::chat_pairing(dirs_.path().string(), service_.api_base(), kAttachKey).dump());
        service_.reply("POST", "/api/v1/inbox/jobs/job_1/claim", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", "/api/v1/inbox/jobs/job_2/claim", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", "/api/v1/inbox/jobs/job_1/result", FakeReply::json(200, {{"ok", true}}));
        service_.reply("POST", "/api/v1/inbox/jobs/job_2/result", FakeReply::json(200, {{"ok", true}}));
    }

    // Runs the command with "--once" ahead of the extra arguments. The three variables are
    // assigned after the caller's map arrives, so they replace entries of the same name; the last
    // two point the command at the test's own zenk binary and server directory.
    RunResult attach(std::vector<std::string> extra, std::map<std::string, std::string> env = {}) const {
        std::vector<std::string> args{"chat", "attach", "--once"};
        args.insert(args.end(), extra.begin(), extra.end());
        env["NO_COLOR"] = "1";
        env["CORVANE_ZENK_BIN"] = zenk::e2e::zenk_binary();
        env["ZENK_TMPDIR"] = dir();
        return home_.run(args, env);
    }

    CorvaneHome home_;
    corvane_test::TempDir dirs_;
    FakeService service_;
};

TEST_F(ChatAttach, DeliversIntoThePaneAndReportsEachJob) {
    // job_2 is in "write" mode, which attach refuses. The run still ends with status 0, and each
    // job gets its own result request.
    service_.reply("GET", kAttachJobs,
                   FakeReply::json(200, {{"results", {attach_job("job_1", "Fix the bug"), attach_job("job_2", "x", "write")}}}));
    auto run = attach({}, {{"ZENK_PANE", pane()}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string label = "zenk pane " + pane();
    EXPECT_TRUE(run.out.starts_with("Corvane Chat attached to " + label +
                                    ". Remote jobs will be delivered into the live local AI CLI.\nSecurity: "))
        << run.out;
    EXPECT_NE(run.out.find("\rQueue     : received 2 encrypted chat jobs\n"), std::string::npos);
    EXPECT_NE(run.out.find("job_1 delivered to " + label + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("job_2 failed: attach mode only supports direct chat jobs in v1\n"), std::string::npos);

    // The hash covers the prompt alone, not the text wrapped around it. The final line feed
    // becomes a carriage return inside the paste, ahead of the separate Enter.
    const std::string expected =
        pasted_and_entered("Corvane Chat job received.\n\nJob: job_1\nMode: review\nPrompt SHA-256: " +
                           corvane_test::sha256_hex("Fix the bug") + "\n\nFix the bug\n");
    // The pane's program writes the record on its own time, so the expected size tells recorded()
    // how long to wait. Comparing the whole text also shows that nothing from job_2 was in it.
    EXPECT_EQ(recorded(expected.size()), expected);
    EXPECT_EQ(buffer_names(), "") << "the buffer is deleted after the paste";

    auto delivered = service_.requests_to("/api/v1/inbox/jobs/job_1/result")[0];
    EXPECT_EQ(delivered.json()["status"], "completed");
    EXPECT_EQ(delivered.json()["result_metadata"],
              (nlohmann::json{{"action", "live_chat_attach"},
                              {"local_audit_written", true},
                              {"mode", "review"},
                              {"safe_summary", "delivered_to_live_chat"},
                              {"target", label}}));
    EXPECT_TRUE(delivered.header("x-corvane-inbox-runner-session")->starts_with("attach_"));
    EXPECT_FALSE(delivered.header("x-corvane-runner-write-authority"));
    auto failed = service_.requests_to("/api/v1/inbox/jobs/job_2/result")[0].json();
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["error_message"], "attach mode only supports direct chat jobs in v1");
    auto audit = nlohmann::json::parse(corvane_test::read_file(home_.store() / "chat-runs" / "job_1.json"));
    EXPECT_EQ(audit["status"], "delivered");
    EXPECT_EQ(service_.requests_to(kAttachJobs)[0].query, "");
}

TEST_F(ChatAttach, PrintOnlyIdleAndRefusals) {
    // The first three runs use these replies in order: one job, an empty queue, then a refusal.
    // Moving one of those runs means moving its reply too.
    service_.reply("GET", kAttachJobs,
                   std::vector<FakeReply>{FakeReply::json(200, {{"results", {attach_job("job_1", "{\"prompt\":\"p\"}")}}}),
                                          FakeReply::json(200, {{"results", nlohmann::json::array()}}),
                                          FakeReply::json(401, {{"error", "bad token"}})});
    auto printed = attach({"--print-only", "--zenk-pane", pane()});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("attached to stdout."), std::string::npos);
    // The prompt is itself JSON text and must come out as it stands, with its quotes not escaped.
    EXPECT_NE(printed.out.find("\n\n{\"prompt\":\"p\"}\n"), std::string::npos) << printed.out;
    // The run was given a real pane, so an empty record shows that "--print-only" wins over the
    // target.
    EXPECT_EQ(zenk::e2e::read_file(record()).value_or(""), "") << "nothing typed into the pane";

    // With no job to deliver, the pane only has to be well formed, not to exist. The interval
    // asked for is 1 second, but the idle line reports 3.
    auto idle = attach({"--poll-seconds", "1"}, {{"ZENK_PANE", "s:1.0"}});
    ASSERT_EQ(idle.status, 0) << idle.err;
    EXPECT_NE(idle.out.find("\rIdle: no queued encrypted chat jobs. Last poll "), std::string::npos);
    EXPECT_TRUE(idle.out.ends_with("Polling every 3s.")) << idle.out;

    auto refused = attach({}, {{"ZENK_PANE", "%1"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;

    // A variable that is set but empty still counts as the target: the run fails on it instead of
    // falling back to the well-formed "%1" in ZENK_PANE.
    auto empty_pane = attach({}, {{"CORVANE_INBOX_ZENK_PANE", ""}, {"ZENK_PANE", "%1"}});
    EXPECT_EQ(empty_pane.status, 1);
    EXPECT_EQ(empty_pane.err, "Error: zenk pane target must be explicit, such as %12 or session:window.pane\n");
    // A bare session name is refused because it is neither a pane id nor a full
    // session:window.pane.
    auto bare = attach({"--zenk-pane", "work"});
    EXPECT_EQ(bare.err, "Error: zenk pane target must be explicit, such as %12 or session:window.pane\n");
    auto none = attach({});
    EXPECT_EQ(none.err,
              "Error: attach target requires --zenk-pane <pane> or ZENK_PANE. Start a local AI CLI in zenk, then run: "
              "corvane chat attach --zenk-pane \"$ZENK_PANE\"\n");
}

// The idle line has no line end, so that the next poll's idle line overwrites
// it; a poll that finds jobs must end it first, or its Queue line is written
// over the idle line and the idle line's tail stays on the console.
TEST_F(ChatAttach, JobsAfterAnIdlePollStartOnALineOfTheirOwn) {
    // The first poll finds nothing and the second finds a job, so one run has to print both lines.
    service_.reply("GET", kAttachJobs,
                   std::vector<FakeReply>{FakeReply::json(200, {{"results", nlohmann::json::array()}}),
                                          FakeReply::json(200, {{"results", {attach_job("job_3", "Fix the bug")}}})});
    // A refused claim ends the run right after the Queue line.
    service_.reply("POST", "/api/v1/inbox/jobs/job_3/claim", FakeReply::json(500, {{"error", "down"}}));
    // Calls home_.run directly because attach() adds "--once", and this run has to poll twice.
    // Writing to stdout means no pane is named.
    auto run = home_.run({"chat", "attach", "--target", "stdout", "--poll-seconds", "1"}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The "\r\n" after the idle text is the line end being checked; the "\r" after it belongs to
    // the Queue line.
    EXPECT_NE(run.out.find("Polling every 3s.\r\n\rQueue     : received 1 encrypted chat job\n"), std::string::npos)
        << run.out;
}

TEST_F(ChatAttach, AnUnknownPaneFailsTheJob) {
    // "%99" is well formed, so it passes the target check and fails only at the paste. That fails
    // the job, not the run, which still exits with 0.
    service_.reply("GET", kAttachJobs, FakeReply::json(200, {{"results", {attach_job("job_1", "Fix the bug")}}}));
    // The pane the variable names loses to the option.
    auto run = attach({"--zenk-pane", "%99"}, {{"CORVANE_INBOX_ZENK_PANE", pane()}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("job_1 failed: zenk paste-buffer failed for target %99\n"), std::string::npos) << run.out;
    auto failed = service_.requests_to("/api/v1/inbox/jobs/job_1/result")[0].json();
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["error_message"], "zenk paste-buffer failed for target %99");
    // The variable names the fixture's real pane, so an empty record shows that the failed paste
    // did not fall back to it.
    EXPECT_EQ(zenk::e2e::read_file(record()).value_or(""), "");
}

}  // namespace
}  // namespace corvane_e2e
