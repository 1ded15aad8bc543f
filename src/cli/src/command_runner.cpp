#include "zenk/cli/command_runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zenk/cli/cli_response.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {

Outcome write_command_output(const proto::CommandOutput& output) { return write_output_bytes(output.stdout); }

Outcome write_output_bytes(proto::ByteView bytes) {
    const auto* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A reader that went away takes the rest of the output with it.
            if (errno == EPIPE) return 0;
            return fail(std::string("failed to write command output: ") + std::strerror(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

Outcome write_lines_output(const std::vector<std::string>& lines) {
    if (lines.empty()) return 0;
    proto::CommandOutput output;
    for (const auto& line : lines) {
        output.stdout.insert(output.stdout.end(), line.begin(), line.end());
        output.stdout.push_back('\n');
    }
    return write_command_output(output);
}

Outcome finish_command_success(proto::Response reply, std::string_view command) {
    std::optional<proto::CommandOutput> output;
    if (const auto* carried = reply.command_output()) output = *carried;
    if (auto accepted = cli_response::expect_command_success(reply, command); !accepted) {
        return std::unexpected(std::move(accepted).error());
    }
    if (output) return write_command_output(*output);
    return 0;
}

Outcome finish_payload_command(const proto::Response& reply, std::string_view command) {
    auto output = cli_response::expect_command_output(reply, command);
    if (!output) return std::unexpected(std::move(output).error());
    return write_command_output(**output);
}

Outcome run_queued_server_command(const std::string& socket_path, std::string_view command, std::string text) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    proto::SourceFileRequest request;
    request.paths = {"-"};
    request.stdin = std::move(text);
    auto reply = client::commands::source_file(*connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_command_success(std::move(*reply), command);
}

}  // namespace zenk::cli
