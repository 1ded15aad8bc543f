/*
 * Checks the client commands' parsers through two tables, one of word lists with the request each
 * must give and one of word lists with the error each must give. The parsers share one signature,
 * so a single loop per table can run them all. Expected requests that need many fields are built
 * before the table, either by a small helper or field by field. Every row carries a sentence that
 * is printed when it fails, which is how a failing row is found.
 */
#include "queue/client_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;
// Sets the session alone, so the comparison also checks that the parser left the other fields at
// their defaults.
proto::ListClientsRequest list_clients_for(const char* session) {
    proto::ListClientsRequest request;
    request.target_session = sname(session);
    return request;
}

// The target is plain optional text here, not a session name type, so "work" is expected exactly
// as typed.
proto::SwitchClientExt3Request switched(std::optional<std::string> target, bool zoom) {
    proto::SwitchClientExt3Request request;
    request.target = std::move(target);
    request.zoom = zoom;
    return request;
}

// An adjustment and a list of subscriptions are independent: the cases fill one and leave the
// other empty.
proto::RefreshClientRequest refreshed(std::optional<std::uint32_t> adjustment, proto::TextList subscriptions = {}) {
    proto::RefreshClientRequest request;
    request.adjustment = adjustment;
    request.subscriptions = std::move(subscriptions);
    return request;
}

TEST(QueueClientParsers, BuildTheirRequests) {
    using K = proto::RequestKind;
    // The words give the session as "a.b" but the request must hold "a_b", since the dot is
    // replaced when the name is made safe.
    proto::ListClientsRequest listed{"#{client_name}", "#{client_flags}", "name", true, sname("a_b")};
    proto::DetachClientExtRequest detached{"c1", true, sname("s1"), true, "exit 0"};
    proto::ServerAccessRequest access_list{false, false, true, false, false, "bob"};
    // All switches stay false because "-x" is not a flag of server-access and is therefore taken
    // as the user.
    proto::ServerAccessRequest access_odd_user{false, false, false, false, false, "-x"};
    // The first "-w" sets a switch and the second, after "--", is the user. The two true values
    // come from -a and that first -w.
    proto::ServerAccessRequest access_dashes{true, false, false, false, true, "-w"};
    // The target stays unset because -p is given, and -p cannot be combined with -t. Zoom has its
    // own case, so it is false here.
    proto::SwitchClientExt3Request every_switch{"c1",   std::nullopt, "root", false, false, true, true,
                                                "time", true,         false};
    proto::RefreshClientRequest every_refresh;
    every_refresh.target_client = "c2";
    // These seven switches match -c, -L, -R, -U, -D, -S and -l in the word list. The adjustment
    // and the -A subscriptions are left out and keep their defaults.
    every_refresh.clear_pan = every_refresh.pan_left = every_refresh.pan_right = true;
    every_refresh.pan_up = every_refresh.pan_down = every_refresh.status_only = every_refresh.clipboard_query = true;
    every_refresh.flags = "read-only";
    // -f and -F fill separate fields, so giving both loses neither value.
    every_refresh.flags_alias = "no-output";
    // -B collects into this list, while -A collects into subscriptions; mixing up the two would
    // still compile, as both hold text.
    every_refresh.subscriptions_format = {"n:%1:#{pane_id}"};
    every_refresh.control_size = "80x24";
    every_refresh.colour_report = "%1:rgb:0/0/0";

    // A flag that takes a value consumes the next word whatever it looks like, so "-t", "-r" names
    // a session "-r" and does not reverse the list. A repeated -t keeps the last value, but a
    // repeated -A adds to the list. Without -t, lock-client fills in "=" while suspend-client
    // leaves its target unset.
    const std::vector<RequestCase> cases = {
        {"lock-client defaults to the current client", parse_lock_client, {}, Request::make<K::LockClient>("=")},
        {"lock-client: the last -t wins", parse_lock_client, {"-t", "a", "-t", "b", "--"},
         Request::make<K::LockClient>("b")},
        {"list-clients, every flag; the session is made safe", parse_list_clients,
         {"-F", "#{client_name}", "-f", "#{client_flags}", "-O", "name", "-r", "-t", "a.b"}, Request::from(listed)},
        {"list-clients: a value may begin with -", parse_list_clients, {"-t", "-r"},
         Request::from(list_clients_for("-r"))},
        {"detach-client takes -t and -s together", parse_detach_client,
         {"-t", "c1", "-s", "s1", "-a", "-P", "-E", "exit 0"}, Request::from(detached)},
        {"server-access -l with a user", parse_server_access, {"-l", "bob"}, Request::from(access_list)},
        {"server-access: an unknown flag is the user", parse_server_access, {"-x"}, Request::from(access_odd_user)},
        {"server-access: -- makes the next word the user", parse_server_access, {"-a", "-w", "--", "-w"},
         Request::from(access_dashes)},
        {"switch-client -t with -Z", parse_switch_client, {"-t", "work", "-Z"}, Request::from(switched("work", true))},
        {"switch-client, every other flag", parse_switch_client,
         {"-c", "c1", "-T", "root", "-p", "-r", "-O", "time", "-E"}, Request::from(every_switch)},
        {"refresh-client: subscriptions accumulate", parse_refresh_client, {"-A", "%1:on", "-A", "%2:off"},
         Request::from(refreshed(std::nullopt, {"%1:on", "%2:off"}))},
        {"refresh-client: an adjustment", parse_refresh_client, {"10"}, Request::from(refreshed(10))},
        {"refresh-client: a plus sign", parse_refresh_client, {"+10"}, Request::from(refreshed(10))},
        {"refresh-client: every flag", parse_refresh_client,
         {"-t", "c2", "-c", "-L", "-R", "-U", "-D", "-S", "-l", "-f", "read-only", "-F", "no-output", "-B",
          "n:%1:#{pane_id}", "-C", "80x24", "-r", "%1:rgb:0/0/0"},
         Request::from(every_refresh)},
        {"suspend-client without -t", parse_suspend_client, {}, Request::make<K::SuspendClient>(std::nullopt)},
        {"suspend-client -t", parse_suspend_client, {"-t", "c1"}, Request::make<K::SuspendClient>("c1")},
    };
    for (const auto& c : cases) {
        auto result = c.parser(CommandTokens(c.words));
        // Ends the whole test at the first row that fails to parse, because the next line reads
        // the value.
        ASSERT_TRUE(result) << c.why << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.why;
    }
}

TEST(QueueClientParsers, RefuseWhatTheyDoNotTake) {
    // Both the text and the choice of error matter. The adjustment is an unsigned 32-bit number,
    // so 4294967296 is one too large. "-5" is an unsupported flag at first, but after "--" it
    // reaches the number parser and is refused there. Once an adjustment has been read, even the
    // known flag "-S" is an unexpected argument. An empty session name gives the name error as it
    // is, without the server_error form used by the other rows. "-aZ" is reported whole although
    // -a alone is valid.
    const std::vector<ErrorCase> cases = {
        {"lock-client never reports a flag as unsupported", parse_lock_client, {"-x"},
         server_error("unexpected argument '-x' for lock-client")},
        {"lock-client: nothing after --", parse_lock_client, {"--", "a"},
         server_error("unexpected argument 'a' for lock-client")},
        {"list-clients: an empty session name", parse_list_clients, {"-t", ""},
         "invalid session name: session names must be non-empty"},
        {"list-clients: an unknown flag", parse_list_clients, {"-z"}, server_error("unsupported list-clients flag: -z")},
        {"list-clients: a stray word", parse_list_clients, {"foo"}, server_error("unexpected argument 'foo' for list-clients")},
        {"list-clients: the empty word is stray", parse_list_clients, {""},
         server_error("unexpected argument '' for list-clients")},
        {"list-clients: a flag after --", parse_list_clients, {"--", "-r"},
         server_error("unexpected argument '-r' for list-clients")},
        {"detach-client: an empty session name", parse_detach_client, {"-s", ""},
         "invalid session name: session names must be non-empty"},
        {"detach-client: a letter of no flag", parse_detach_client, {"-aZ"}, server_error("unsupported detach-client flag: -aZ")},
        {"server-access: a second user", parse_server_access, {"bob", "alice"},
         server_error("unexpected argument 'alice' for server-access")},
        {"switch-client: two choices", parse_switch_client, {"-l", "-n"},
         server_error("switch-client accepts only one of -t, -l, -n, or -p")},
        {"switch-client: -t with -p", parse_switch_client, {"-p", "-t", "work"},
         server_error("switch-client accepts only one of -t, -l, -n, or -p")},
        {"switch-client: a stray word", parse_switch_client, {"work"},
         server_error("unexpected argument 'work' for switch-client")},
        {"refresh-client: a negative number is a flag", parse_refresh_client, {"-5"},
         server_error("unsupported refresh-client flag: -5")},
        {"refresh-client: after -- it is an adjustment", parse_refresh_client, {"--", "-5"},
         server_error("invalid refresh-client adjustment '-5'")},
        {"refresh-client: too large", parse_refresh_client, {"4294967296"},
         server_error("invalid refresh-client adjustment '4294967296'")},
        {"refresh-client: a lone plus", parse_refresh_client, {"+"}, server_error("invalid refresh-client adjustment '+'")},
        {"refresh-client: the empty word", parse_refresh_client, {""}, server_error("invalid refresh-client adjustment ''")},
        {"refresh-client: a second adjustment", parse_refresh_client, {"10", "20"},
         server_error("unexpected argument '20' for refresh-client")},
        {"refresh-client: a flag after the adjustment", parse_refresh_client, {"10", "-S"},
         server_error("unexpected argument '-S' for refresh-client")},
        {"refresh-client: a value flag as the last word", parse_refresh_client, {"-A"}, server_error("missing -A pane:state")},
        {"suspend-client: a value flag as the last word", parse_suspend_client, {"-t"},
         server_error("missing -t target-client")},
        {"suspend-client: an unknown flag", parse_suspend_client, {"-a"}, server_error("unsupported suspend-client flag: -a")},
    };
    // A failure here does not end the loop, so one run shows every row that is wrong. It is enough
    // to compare text because error_text is applied to the result without reading a value first.
    for (const auto& c : cases) EXPECT_EQ(error_text(c.parser(CommandTokens(c.words))), c.error) << c.why;
}

}  // namespace
}  // namespace zenk::server::queue
