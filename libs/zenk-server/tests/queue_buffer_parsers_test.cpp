/*
 * Feeds word lists to the parsers of the buffer commands and compares what comes back with a
 * request built by hand or with an exact error text. Load and save also take a working directory,
 * which ends up in the request beside the path. Paste takes session state and a context too,
 * because it has to find a pane when no -t is given. For that reason the paste test runs on a
 * fixture, while the tests before it need nothing but words.
 */
#include "queue/buffer_parsers.hpp"

#include "queue_parser_test_support.hpp"

namespace zenk::server::queue {
namespace {

using namespace parser_testing;
using proto::Request;

// Leaves append and set_clipboard at their defaults, so a case with -a or -w sets them itself. A
// name of std::nullopt means no -b was given, which is not the same as an empty name.
proto::SetBufferRequest set_buffer(std::optional<std::string> name, std::string_view content,
                                   std::optional<std::string> new_name = std::nullopt) {
    proto::SetBufferRequest request;
    request.name = std::move(name);
    request.content.assign(content.begin(), content.end());
    request.new_name = std::move(new_name);
    return request;
}

TEST(QueueBufferParsers, SetBufferJoinsItsContent) {
    auto all_flags = set_buffer("x", "text");
    all_flags.append = all_flags.set_clipboard = true;
    // The first word that is not a known flag starts the content and stays in it, so "-x", "y"
    // gives "-x y". A "--" is dropped and turns even "-a" into content. With -n the content may be
    // left out, and a single empty word counts as content.
    const std::vector<std::pair<std::vector<std::string>, proto::SetBufferRequest>> cases = {
        {{"-b", "x", "hello", "there"}, set_buffer("x", "hello there")},
        {{"--", "-a"}, set_buffer(std::nullopt, "-a")},
        {{"-x", "y"}, set_buffer(std::nullopt, "-x y")},
        {{"-", "y"}, set_buffer(std::nullopt, "- y")},
        {{"-b", "x", "-n", "y"}, set_buffer("x", "", "y")},
        {{""}, set_buffer(std::nullopt, "")},
        {{"-a", "-w", "-b", "x", "text"}, all_flags},
    };
    for (const auto& [list, expected] : cases) {
        auto result = parse_set_buffer(CommandTokens(list));
        // Stops the test before a failed result is dereferenced below. Taking list.back() is valid
        // because no list in the table is empty.
        ASSERT_TRUE(result) << list.back() << ": " << result.error();
        EXPECT_EQ(*result, Request::from(expected)) << list.back();
    }
    // Without -n at least one word must remain after the flags. That is why these lists fail while
    // {""} passes above.
    EXPECT_EQ(error_text(parse_set_buffer(words({"-b", "x"}))), server_error("set-buffer requires content"));
    EXPECT_EQ(error_text(parse_set_buffer(words({"--"}))), server_error("set-buffer requires content"));
    EXPECT_EQ(error_text(parse_set_buffer(words({"-n"}))), server_error("missing -n buffer name"));
}

TEST(QueueBufferParsers, LoadAndSaveTakeOnePath) {
    const std::optional<std::string> cwd = "/home/me";
    // The path and the working directory stay separate fields: "-file" is not joined to /home/me.
    // The "--" lets the path begin with a dash.
    EXPECT_EQ(*parse_load_buffer(words({"-b", "x", "--", "-file"}), cwd),
              Request::from(proto::LoadBufferRequest{"-file", std::filesystem::path("/home/me"), "x", false}));
    EXPECT_EQ(*parse_load_buffer(words({"-w", "notes.txt"}), std::nullopt),
              Request::from(proto::LoadBufferRequest{"notes.txt", std::nullopt, std::nullopt, true}));
    EXPECT_EQ(*parse_save_buffer(words({"-a", "out.txt"}), cwd),
              Request::from(proto::SaveBufferRequest{"out.txt", std::filesystem::path("/home/me"), std::nullopt, true}));
    // An empty word is still a path; the missing path error needs the word itself to be absent.
    EXPECT_EQ(*parse_save_buffer(words({""}), std::nullopt),
              Request::from(proto::SaveBufferRequest{"", std::nullopt, std::nullopt, false}));

    using Parser = proto::Result<Request> (*)(CommandTokens, const std::optional<std::string>&);
    // The two parsers differ in their switches: load refuses -a and save refuses -w. Flags end at
    // the path, so a later "-a" is an unexpected argument even for save, which knows it. A lone
    // "-" is taken for a flag, not for a path.
    const std::vector<std::tuple<Parser, std::vector<std::string>, std::string>> errors = {
        {parse_load_buffer, {"-x", "f"}, "unsupported load-buffer flag: -x"},
        {parse_load_buffer, {"-"}, "unsupported load-buffer flag: -"},
        {parse_load_buffer, {"-a", "f"}, "unsupported load-buffer flag: -a"},
        {parse_save_buffer, {"-w", "f"}, "unsupported save-buffer flag: -w"},
        {parse_load_buffer, {"a", "b"}, "unexpected argument 'b' for load-buffer"},
        {parse_save_buffer, {"a", "-a"}, "unexpected argument '-a' for save-buffer"},
        {parse_save_buffer, {}, "missing save-buffer path"},
        {parse_load_buffer, {"--"}, "missing load-buffer path"},
        {parse_load_buffer, {"-b"}, "missing -b buffer name"},
    };
    for (const auto& [parser, list, error] : errors) {
        EXPECT_EQ(error_text(parser(CommandTokens(list), cwd)), server_error(error)) << error;
    }
}

TEST(QueueBufferParsers, ShowDeleteAndListBuffers) {
    using K = proto::RequestKind;
    EXPECT_EQ(*parse_show_buffer(words({"-b", "x"})), Request::make<K::ShowBuffer>("x"));
    EXPECT_EQ(*parse_show_buffer(words({})), Request::make<K::ShowBuffer>(std::nullopt));
    // A repeated -b replaces the earlier value, so only "y" is left.
    EXPECT_EQ(*parse_delete_buffer(words({"-b", "x", "-b", "y"})), Request::make<K::DeleteBuffer>("y"));
    EXPECT_EQ(*parse_list_buffers(words({"-r", "-O", "name", "-F", "#{buffer_name}", "-f", "x"})),
              Request::from(proto::ListBuffersRequest{"#{buffer_name}", "x", "name", true}));

    using Parser = proto::Result<Request> (*)(CommandTokens);
    // These commands do not accept "--" as an end of flags; delete-buffer and list-buffers report
    // it as unsupported. Grouped letters are not split, so "-xb" is reported whole. For
    // show-buffer a lone "-" is a stray word, unlike in load-buffer.
    const std::vector<std::tuple<Parser, std::vector<std::string>, std::string>> errors = {
        {parse_show_buffer, {"x"}, "unexpected argument 'x' for show-buffer"},
        {parse_show_buffer, {"-"}, "unexpected argument '-' for show-buffer"},
        {parse_show_buffer, {"-b", "x", ""}, "unexpected argument '' for show-buffer"},
        {parse_delete_buffer, {"--"}, "unsupported delete-buffer flag: --"},
        {parse_delete_buffer, {"-xb"}, "unsupported delete-buffer flag: -xb"},
        {parse_list_buffers, {"--"}, "unsupported list-buffers flag: --"},
        {parse_list_buffers, {"name"}, "unexpected argument 'name' for list-buffers"},
        {parse_list_buffers, {"-F"}, "missing -F format"},
    };
    for (const auto& [parser, list, error] : errors) {
        EXPECT_EQ(error_text(parser(CommandTokens(list))), server_error(error)) << error;
    }
}

class QueuePasteBufferParser : public QueueParserFixture {};

TEST_F(QueuePasteBufferParser, PastesIntoTheGivenOrCurrentPane) {
    auto paste = [this](std::vector<std::string> list) {
        return parse_paste_buffer(CommandTokens(std::move(list)), sessions, context);
    };
    EXPECT_EQ(*paste({"-d", "-p", "-s", "|", "-t", "s:1.2"}),
              Request::from(proto::PasteBufferRequest{std::nullopt, pane("s", 1, 2), true, "|", false, false, true}));
    // With no -t the pane comes from the fixture's context, here pane 0 of window 1 in "work". The
    // separator stays unset instead of getting a default from the parser.
    EXPECT_EQ(*paste({"-b", "x", "-r", "-S"}),
              Request::from(proto::PasteBufferRequest{"x", pane("work", 1, 0), false, std::nullopt, true, true, false}));
    EXPECT_EQ(error_text(paste({"foo"})), server_error("unexpected argument 'foo' for paste-buffer"));
    EXPECT_EQ(error_text(paste({"--"})), server_error("unsupported paste-buffer flag: --"));
    EXPECT_EQ(error_text(paste({"-s"})), server_error("missing -s separator"));
    // Nothing here can supply a current pane, so the same empty word list that could rely on the
    // context now needs -t.
    EXPECT_EQ(error_text(parse_paste_buffer(words({}), empty_sessions, empty_context)),
              server_error("paste-buffer requires -t target"));
}

}  // namespace
}  // namespace zenk::server::queue
