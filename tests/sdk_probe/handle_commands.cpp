/*
 * Runs one-shot test commands against a server through the client library's session and pane
 * handles. handle_command picks a row of the command table by name and argument count and returns
 * that row's coroutine, which runs once the caller awaits it. Each command opens its own
 * connection, obtains a handle, and prints results as plain lines on standard output. Results pass
 * through checked, which turns a library error into a thrown ProbeFailure that ends the command,
 * or through outcome_text where the error itself is output to print.
 */
#include "sdk_probe/handle_commands.hpp"

#include <chrono>
#include <functional>
#include <iostream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/sdk/session.hpp"
#include "zenk/sdk/session_name.hpp"
#include "zenk/text/number.hpp"

namespace zenk::sdk_probe {

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Takes the result by value so that its content can be moved out to the caller, which also allows
// move-only types.
template <typename T>
T checked(sdk::Result<T> result) {
    if (!result) throw ProbeFailure{result.error().message()};
    return std::move(*result);
}

// Overload for calls that return no value; as a non-template it wins over the one above.
void checked(const sdk::Result<void>& result) {
    if (!result) throw ProbeFailure{result.error().message()};
}

std::uint16_t size_arg(const std::string& text) {
    auto value = text::parse_int<std::uint16_t>(text);
    if (!value) throw ProbeFailure{"not a size: " + text};
    return *value;
}

// Turns a failure into text instead of throwing, so the command carries on and the probe can still
// exit 0.
std::string outcome_text(const sdk::Result<void>& result) { return result ? "ok" : result.error().message(); }

asio::awaitable<sdk::Zenk> connected() { co_return checked(co_await sdk::ZenkBuilder().connect_or_start()); }

// A handle on the session `name`, over a new connection (sends nothing).
asio::awaitable<sdk::Session> session_named(std::string name) {
    sdk::Zenk zenk = co_await connected();
    // The name is validated only after connecting, so an invalid name fails here when a server may
    // already have been started.
    co_return sdk::Session(checked(sdk::session_name(name)), *zenk.transport());
}

asio::awaitable<sdk::Pane> first_pane(std::string name) {
    sdk::Session session = co_await session_named(std::move(name));
    co_return session.pane(0, 0);
}

// ensure NAME DIR COLS ROWS ARGV...: the persistent runner's builder.
asio::awaitable<void> ensure(Args args) {
    sdk::Zenk zenk = co_await connected();
    auto builder = sdk::EnsureSession::named(args[1]);
    // Words from index 5 on form the program: "ensure w /tmp 80 24 sh -c ls" gives 80 columns, 24
    // rows and the argv sh, -c, ls.
    builder.argv(Args(args.begin() + 5, args.end()))
        .working_directory(args[2])
        .environment({"SECRET_TOKEN=abcd1234"})
        .size({size_arg(args[3]), size_arg(args[4])})
        .tags({"corvane", "persistent-runner"});
    sdk::Session session = checked(co_await zenk.ensure_session(builder));
    std::string tags;
    // A session without tags prints an empty list, not an error.
    for (const auto& tag : session.tags().value_or(Args{})) tags += (tags.empty() ? "" : ",") + tag;
    std::cout << "name " << session.name().str() << "\ncreated " << (session.created() ? "true" : "false")
              << "\ntags " << tags << "\n";
}

// reuse-only [NAME]
asio::awaitable<void> reuse_only(Args args) {
    sdk::Zenk zenk = co_await connected();
    auto builder = args.size() > 1 ? sdk::EnsureSession::named(args[1]) : sdk::EnsureSession::unnamed();
    builder.policy(sdk::EnsurePolicy::ReuseOnly);
    sdk::Session session = checked(co_await zenk.ensure_session(builder));
    std::cout << "reused " << session.name().str() << "\n";
}

// type NAME TEXT: the text, then Enter.
asio::awaitable<void> type(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    checked(co_await pane.send_text(args[2]));
    checked(co_await pane.send_key("Enter"));
}

// wait-line NAME LINE: polls the screen until a row reads LINE.
asio::awaitable<void> wait_line(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    // The newlines on both sides force a whole-row match: "ok" is found in "\n$ run\nok\n" but not
    // in "\nbook\n". The screen text gets the same padding so that its first and last rows can
    // match too.
    const std::string wanted = "\n" + args[2] + "\n";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        sdk::PaneSnapshot screen = checked(co_await pane.snapshot());
        const std::string text = "\n" + screen.visible_text() + "\n";
        if (text.find(wanted) != std::string::npos) break;
        // Checked after the search, so at least one snapshot is examined and a match found past
        // the deadline still counts.
        if (std::chrono::steady_clock::now() > deadline) throw ProbeFailure{"never saw the line; screen:" + text};
        timer.expires_after(50ms);
        // Suspends only this coroutine, leaving the io_context free between polls.
        co_await timer.async_wait(asio::use_awaitable);
    }
    std::cout << "seen\n";
}

asio::awaitable<void> title(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    checked(co_await pane.set_title(args[2]));
}

std::string joined(const Args& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : "|") + word;
    return text;
}

// info NAME: the record counts, then the pane's state, process and start.
asio::awaitable<void> info(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    sdk::InfoSnapshot info = checked(co_await pane.info());
    std::cout << "records " << info.sessions.size() << " " << info.windows.size() << " " << info.panes.size() << "\n";
    for (const auto& record : info.panes) {
        std::cout << "state " << static_cast<int>(record.state) << "\npid " << record.pid << "\ncommand "
                  << joined(record.start_command.value_or(Args{})) << "\npath " << record.start_path.value_or("")
                  << "\nsize " << record.size.cols << "x" << record.size.rows << "\n";
    }
}

asio::awaitable<void> kill(Args args) {
    sdk::Session session = co_await session_named(args[1]);
    checked(co_await session.kill());
}

// gone NAME: every read of a pane that is gone, then a write.
asio::awaitable<void> gone(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    // Reads go through checked, so an error from one of them ends the command before the later
    // lines print; an absent id is a normal answer.
    auto id = checked(co_await pane.id());
    std::cout << "id " << (id ? proto::to_string(*id) : "absent") << "\n";
    sdk::InfoSnapshot info = checked(co_await pane.info());
    std::cout << "records " << info.sessions.size() << " " << info.windows.size() << " " << info.panes.size() << "\n";
    sdk::PaneSnapshot screen = checked(co_await pane.snapshot());
    std::cout << "snapshot " << screen.cols << "x" << screen.rows << " [" << screen.visible_text() << "]\n";
    std::cout << "send_text: " << outcome_text(co_await pane.send_text("x")) << "\n";
}

// resize NAME WINDOW PANE COLS ROWS
asio::awaitable<void> resize(Args args) {
    sdk::Session session = co_await session_named(args[1]);
    auto window = text::parse_int<std::uint32_t>(args[2]);
    auto index = text::parse_int<std::uint32_t>(args[3]);
    if (!window || !index) throw ProbeFailure{"not a pane: " + args[2] + "." + args[3]};
    sdk::Pane pane = session.pane(*window, *index);
    // Both sizes are parsed before the request, so a bad number leaves the pane untouched.
    const TerminalSize wanted{size_arg(args[4]), size_arg(args[5])};
    checked(co_await pane.resize_to_size(wanted));
}

// big NAME: a snapshot, then text on the same handle (connection).
asio::awaitable<void> big(Args args) {
    sdk::Pane pane = co_await first_pane(args[1]);
    // Left unchecked on purpose of the output: a failed snapshot is printed and send_text still
    // runs on the same handle.
    auto screen = co_await pane.snapshot();
    std::cout << "snapshot: " << (screen ? "answered" : screen.error().message()) << "\n";
    std::cout << "send_text: " << outcome_text(co_await pane.send_text(" ")) << "\n";
}

struct Command {
    const char* name;
    std::size_t min_args;  // the name included
    std::size_t max_args;
    // Args is passed by value because the coroutine starts only when awaited; its frame must own
    // the words rather than refer to the caller's vector.
    asio::awaitable<void> (*run)(Args);
};

// The largest size_t, so the upper bound check passes for every count.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// Commands index args without checking, so these bounds must cover the highest index each one
// uses: resize reads args[5] and therefore needs 6.
const Command kCommands[] = {
    {"ensure", 6, kAny, ensure}, {"reuse-only", 1, 2, reuse_only}, {"type", 3, 3, type},
    {"wait-line", 3, 3, wait_line}, {"title", 3, 3, title},       {"info", 2, 2, info},
    {"kill", 2, 2, kill},          {"gone", 2, 2, gone},           {"resize", 6, 6, resize},
    {"big", 2, 2, big},
};

}  // namespace

// A wrong argument count gives the same empty result as an unknown name: {"type", "w"} has 2
// words, below the minimum of 3, so main.cpp goes on to its own commands and then its usage error.
std::optional<asio::awaitable<void>> handle_command(const std::vector<std::string>& args) {
    for (const auto& command : kCommands) {
        if (!args.empty() && args[0] == command.name && args.size() >= command.min_args &&
            args.size() <= command.max_args) {
            return command.run(args);
        }
    }
    return std::nullopt;
}

}  // namespace zenk::sdk_probe
