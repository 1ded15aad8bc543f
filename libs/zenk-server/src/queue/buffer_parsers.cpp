#include "zenk/server/queue/buffer_parsers.hpp"

#include <filesystem>

#include "parser_words.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using parser_words::take_text;
using parser_words::unexpected_argument;
using parser_words::unknown_word;

struct BufferFileWords {
    std::string path;
    std::optional<std::string> name;
    bool flag = false;  // -w of load-buffer, -a of save-buffer
};

// load-buffer and save-buffer: flags, then exactly one path.
proto::Result<BufferFileWords> buffer_parsers_file_words(CommandTokens& tokens, std::string_view command,
                                                         std::string_view flag_word) {
    BufferFileWords words;
    std::optional<std::string> path;
    while (auto word = tokens.next()) {
        if (path) return proto::fail(unexpected_argument(*word, command));
        if (*word == "-b") {
            auto taken = take_text(tokens, "-b buffer name", words.name);
            if (!taken) return proto::fail(taken.error());
        } else if (*word == flag_word) {
            words.flag = true;
        } else if (*word == "--") {
            path = tokens.next();
            if (!path) break;
        } else if (word->starts_with('-')) {
            return proto::fail(unsupported_flag(command, *word));
        } else {
            path = std::move(*word);
        }
    }
    if (!path) return proto::fail(proto::ZenkError::server("missing " + std::string(command) + " path"));
    words.path = std::move(*path);
    return words;
}

std::optional<std::filesystem::path> buffer_parsers_cwd(const std::optional<std::string>& cwd) {
    if (!cwd) return std::nullopt;
    return std::filesystem::path(*cwd);
}

}  // namespace

proto::Result<proto::Request> parse_set_buffer(CommandTokens tokens) {
    proto::SetBufferRequest request;
    while (const auto* word = tokens.peek()) {
        if (*word == "--") {
            tokens.next();
            break;
        }
        if (*word == "-a") {
            request.append = true;
            tokens.next();
        } else if (*word == "-w") {
            request.set_clipboard = true;
            tokens.next();
        } else if (*word == "-b" || *word == "-n") {
            const bool rename = *word == "-n";
            tokens.next();
            auto taken = take_text(tokens, rename ? "-n buffer name" : "-b buffer name",
                                   rename ? request.new_name : request.name);
            if (!taken) return proto::fail(taken.error());
        } else {
            break;
        }
    }
    if (tokens.empty() && !request.new_name) return proto::fail(proto::ZenkError::server("set-buffer requires content"));
    const std::string content = tokens.remaining_joined();
    request.content.assign(content.begin(), content.end());
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_load_buffer(CommandTokens tokens, const std::optional<std::string>& cwd) {
    auto words = buffer_parsers_file_words(tokens, "load-buffer", "-w");
    if (!words) return proto::fail(words.error());
    return proto::Request::from(
        proto::LoadBufferRequest{std::move(words->path), buffer_parsers_cwd(cwd), std::move(words->name), words->flag});
}

proto::Result<proto::Request> parse_save_buffer(CommandTokens tokens, const std::optional<std::string>& cwd) {
    auto words = buffer_parsers_file_words(tokens, "save-buffer", "-a");
    if (!words) return proto::fail(words.error());
    return proto::Request::from(
        proto::SaveBufferRequest{std::move(words->path), buffer_parsers_cwd(cwd), std::move(words->name), words->flag});
}

proto::Result<std::optional<std::string>> parse_optional_buffer_name(CommandTokens& tokens, std::string_view command) {
    std::optional<std::string> name;
    while (const auto* word = tokens.peek()) {
        if (word->size() < 2 || !word->starts_with('-')) break;
        if (*word != "-b") return proto::fail(unsupported_flag(command, *word));
        tokens.next();
        auto taken = take_text(tokens, "-b buffer name", name);
        if (!taken) return proto::fail(taken.error());
    }
    auto extra = tokens.no_extra(command);
    if (!extra) return proto::fail(extra.error());
    return name;
}

proto::Result<proto::Request> parse_show_buffer(CommandTokens tokens) {
    auto name = parse_optional_buffer_name(tokens, "show-buffer");
    if (!name) return proto::fail(name.error());
    return proto::Request::make<proto::RequestKind::ShowBuffer>(std::move(*name));
}

proto::Result<proto::Request> parse_delete_buffer(CommandTokens tokens) {
    auto name = parse_optional_buffer_name(tokens, "delete-buffer");
    if (!name) return proto::fail(name.error());
    return proto::Request::make<proto::RequestKind::DeleteBuffer>(std::move(*name));
}

proto::Result<proto::Request> parse_list_buffers(CommandTokens tokens) {
    constexpr std::string_view command = "list-buffers";
    proto::ListBuffersRequest request;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-F") {
            taken = take_text(tokens, "-F format", request.format);
        } else if (*word == "-f") {
            taken = take_text(tokens, "-f filter", request.filter);
        } else if (*word == "-O") {
            taken = take_text(tokens, "-O sort-order", request.sort_order);
        } else if (*word == "-r") {
            request.reversed = true;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    return proto::Request::from(std::move(request));
}

proto::Result<proto::Request> parse_paste_buffer(CommandTokens tokens, const core::SessionStore& sessions,
                                                 const core::target_find::TargetFindContext& context) {
    constexpr std::string_view command = "paste-buffer";
    proto::PasteBufferRequest request;
    std::optional<proto::PaneTarget> target;
    while (auto word = tokens.next()) {
        proto::Result<void> taken;
        if (*word == "-b") {
            taken = take_text(tokens, "-b buffer name", request.name);
        } else if (*word == "-s") {
            taken = take_text(tokens, "-s separator", request.separator);
        } else if (*word == "-t") {
            auto value = tokens.required("-t target");
            if (!value) return proto::fail(value.error());
            auto pane = parse_pane_target(command, *value);
            if (!pane) return proto::fail(pane.error());
            target = std::move(*pane);
        } else if (*word == "-d") {
            request.delete_after = true;
        } else if (*word == "-p") {
            request.bracketed = true;
        } else if (*word == "-r") {
            request.linefeed = true;
        } else if (*word == "-S") {
            request.raw = true;
        } else {
            return proto::fail(unknown_word(*word, command));
        }
        if (!taken) return proto::fail(taken.error());
    }
    if (!target) {
        auto current = parser_words::implicit_pane(sessions, context, command);
        if (!current) return proto::fail(current.error());
        target = std::move(*current);
    }
    request.target = std::move(*target);
    return proto::Request::from(std::move(request));
}

}  // namespace zenk::server::queue
