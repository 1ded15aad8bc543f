/*
 * Turns the words of the queued buffer commands into protocol requests without touching a buffer.
 * Each command pairs a constexpr grammar, which names its flags and operands, with a finish
 * function that reads the recognised words and fills in the request. The parse functions at the
 * end hand that pair to parse_queued, together with a scope holding the command name and whatever
 * context the command needs: a working directory for load and save, the session store and find
 * context for paste. The flag strings in a table and those looked up in its finish function must
 * stay the same.
 */
#include "queue/buffer_parsers.hpp"

#include <filesystem>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;

// The content is every word after the flags; with -n it may be empty (a
// rename).
constexpr QueueFlag kSetBufferFlags[] = {
    Flag::on("-a"),
    Flag::on("-w"),
    Flag::value("-b", "-b buffer name"),
    Flag::value("-n", "-n buffer name"),
};
constexpr QueueOperand kSetBufferOperands[] = {Operand::rest("content")};

// Copies the flags first, because whether content may be missing depends on -n. With neither
// content nor -n the command is refused; "-b a -n b" passes with name "a", new_name "b" and empty
// content.
proto::Result<proto::Request> finish_set_buffer(QueueWords& words, const QueueScope& scope) {
    proto::SetBufferRequest request;
    request.append = words.has("-a");
    request.set_clipboard = words.has("-w");
    request.name = words.text("-b");
    request.new_name = words.text("-n");
    auto content = words.texts("content");
    if (!content && !request.new_name) return std::unexpected(scope.refuse("set-buffer requires content"));
    // Content arrives as separate words and is joined into one string before being copied into the
    // request. Missing content, possible here only with -n, becomes an empty string.
    const std::string joined = content ? join_words(*content) : std::string();
    request.content.assign(joined.begin(), joined.end());
    return proto::Request::from(std::move(request));
}

// load-buffer and save-buffer: -b, the one switch of each, then one path.
constexpr QueueFlag kLoadBufferFlags[] = {Flag::value("-b", "-b buffer name"), Flag::on("-w")};
constexpr QueueFlag kSaveBufferFlags[] = {Flag::value("-b", "-b buffer name"), Flag::on("-a")};
constexpr QueueOperand kBufferFileOperands[] = {Operand::required("path", "{command} path")};

// Converts the queue's directory to a path, or gives nothing when the queue has none. The
// directory travels beside the path in the request; the two are not combined here.
std::optional<std::filesystem::path> buffer_working_directory(const QueueScope& scope) {
    auto cwd = scope.working_directory();
    if (!cwd) return std::nullopt;
    return std::filesystem::path(std::move(*cwd));
}

// The unchecked dereference of "path" relies on kBufferFileOperands declaring that operand as
// required. The request is filled by position: path, directory, buffer name, then the switch,
// which is -w here and -a in finish_save_buffer.
proto::Result<proto::Request> finish_load_buffer(QueueWords& words, const QueueScope& scope) {
    return proto::Request::from(proto::LoadBufferRequest{*words.text("path"), buffer_working_directory(scope),
                                                         words.text("-b"), words.has("-w")});
}

proto::Result<proto::Request> finish_save_buffer(QueueWords& words, const QueueScope& scope) {
    return proto::Request::from(proto::SaveBufferRequest{*words.text("path"), buffer_working_directory(scope),
                                                         words.text("-b"), words.has("-a")});
}

// show-buffer and delete-buffer: -b alone.
constexpr QueueFlag kBufferNameFlags[] = {Flag::value("-b", "-b buffer name")};

proto::Result<proto::Request> finish_show_buffer(QueueWords& words, const QueueScope&) {
    return proto::Request::make<proto::RequestKind::ShowBuffer>(words.text("-b"));
}

proto::Result<proto::Request> finish_delete_buffer(QueueWords& words, const QueueScope&) {
    return proto::Request::make<proto::RequestKind::DeleteBuffer>(words.text("-b"));
}

constexpr QueueFlag kListBuffersFlags[] = {
    Flag::value("-F", "-F format"),
    Flag::value("-f", "-f filter"),
    Flag::value("-O", "-O sort-order"),
    Flag::on("-r"),
};

// Absent value flags stay empty optionals, so format, filter and sort order are passed on
// uninterpreted.
proto::Result<proto::Request> finish_list_buffers(QueueWords& words, const QueueScope&) {
    return proto::Request::from(
        proto::ListBuffersRequest{words.text("-F"), words.text("-f"), words.text("-O"), words.has("-r")});
}

constexpr QueueFlag kPasteBufferFlags[] = {
    Flag::value("-b", "-b buffer name"),
    Flag::value("-s", "-s separator"),
    Flag::value("-t", "-t target", as_pane_target),
    Flag::on("-d"),
    Flag::on("-p"),
    Flag::on("-r"),
    Flag::on("-S"),
};

// Settles the pane while parsing. The current pane is looked up only when -t is absent, so a queue
// without a current pane can still paste to an explicit target; otherwise the lookup's error
// becomes the parse error.
proto::Result<proto::Request> finish_paste_buffer(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::PaneTarget>("-t");
    if (!target) {
        auto current = scope.current_pane();
        if (!current) return std::unexpected(std::move(current).error());
        target = std::move(*current);
    }
    // Filled by position, and the order differs from the flag table: -r, -S and -p are
    // neighbouring booleans, so swapping two of them would still compile.
    return proto::Request::from(proto::PasteBufferRequest{words.text("-b"), std::move(*target), words.has("-d"),
                                                          words.text("-s"), words.has("-r"), words.has("-S"),
                                                          words.has("-p")});
}

// A lone "-" is no flag here: it fails as an unexpected argument.
constexpr QueueGrammar kBufferNameGrammar{
    .flags = kBufferNameFlags, .strays = Strays::unsupported_if_flag_like, .double_dash = DoubleDash::plain};

}  // namespace

// Flags are read from the front only, so that content may contain words that look like flags: in
// "set-buffer foo -a" the "-a" is content and does not set append.
constexpr QueueCommand<proto::Request> kSetBufferCommand{leading(kSetBufferFlags, kSetBufferOperands),
                                                         finish_set_buffer};
// "--" makes the next word the path whatever it looks like.
constexpr QueueCommand<proto::Request> kLoadBufferCommand{
    scanning(kLoadBufferFlags).with_operands(kBufferFileOperands).with_double_dash(DoubleDash::ends_flags),
    finish_load_buffer};
constexpr QueueCommand<proto::Request> kSaveBufferCommand{
    scanning(kSaveBufferFlags).with_operands(kBufferFileOperands).with_double_dash(DoubleDash::ends_flags),
    finish_save_buffer};
constexpr QueueCommand<proto::Request> kShowBufferCommand{kBufferNameGrammar, finish_show_buffer};
// Shares its grammar with show-buffer; the finish function and the name in the scope are what tell
// the two commands apart.
constexpr QueueCommand<proto::Request> kDeleteBufferCommand{kBufferNameGrammar, finish_delete_buffer};
constexpr QueueCommand<proto::Request> kListBuffersCommand{scanning(kListBuffersFlags), finish_list_buffers};
constexpr QueueCommand<proto::Request> kPasteBufferCommand{scanning(kPasteBufferFlags), finish_paste_buffer};

proto::Result<proto::Request> parse_set_buffer(CommandTokens tokens) {
    return parse_queued(kSetBufferCommand, std::move(tokens), {"set-buffer"});
}

proto::Result<proto::Request> parse_load_buffer(CommandTokens tokens, const std::optional<std::string>& cwd) {
    return parse_queued(kLoadBufferCommand, std::move(tokens), {"load-buffer", nullptr, nullptr, &cwd});
}

proto::Result<proto::Request> parse_save_buffer(CommandTokens tokens, const std::optional<std::string>& cwd) {
    return parse_queued(kSaveBufferCommand, std::move(tokens), {"save-buffer", nullptr, nullptr, &cwd});
}

proto::Result<proto::Request> parse_show_buffer(CommandTokens tokens) {
    return parse_queued(kShowBufferCommand, std::move(tokens), {"show-buffer"});
}

proto::Result<proto::Request> parse_delete_buffer(CommandTokens tokens) {
    return parse_queued(kDeleteBufferCommand, std::move(tokens), {"delete-buffer"});
}

proto::Result<proto::Request> parse_list_buffers(CommandTokens tokens) {
    return parse_queued(kListBuffersCommand, std::move(tokens), {"list-buffers"});
}

// The scope carries pointers to the caller's store and context, which finish_paste_buffer needs
// for the current pane and the -t converter receives as well.
proto::Result<proto::Request> parse_paste_buffer(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    return parse_queued(kPasteBufferCommand, std::move(tokens), {"paste-buffer", &sessions, &context});
}

}  // namespace zenk::server::queue
