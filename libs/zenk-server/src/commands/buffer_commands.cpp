#include "buffer_commands.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "zenk/core/vis/vis.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/os_error.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server::buffer_commands {

namespace {

// Numbers save-buffer's temporary files, so concurrent saves of one file
// never pick the same name.
std::atomic<std::uint64_t> save_buffer_temp_id{0};

constexpr int kTempAttempts = 128;

std::string last_os_error() { return text::os_error_message(errno); }

// Closes on every road.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::size_t parse_buffer_limit(std::optional<std::string_view> value) {
    if (!value || value->empty()) return kDefaultBufferLimit;
    auto parsed = text::parse_int<std::uint64_t>(*value);
    if (!parsed) return kDefaultBufferLimit;
    return static_cast<std::size_t>(*parsed);
}

proto::Result<BufferSortOrder> parse_buffer_sort_order(const std::optional<std::string>& text) {
    if (!text || *text == "order") return BufferSortOrder::Order;
    const std::string_view keyword = *text;
    for (std::string_view name : {"name", "key", "index", "title", "activity", "modifier"}) {
        if (keyword == name) return BufferSortOrder::Name;
    }
    if (keyword == "creation") return BufferSortOrder::Creation;
    if (keyword == "size") return BufferSortOrder::Size;
    return std::unexpected(proto::ZenkError::server("invalid sort order: " + *text));
}

void sort_buffer_entries(std::vector<core::BufferView>& entries, BufferSortOrder order, bool reversed) {
    using View = core::BufferView;
    switch (order) {
        case BufferSortOrder::Order:
            std::ranges::stable_sort(entries, [](const View& a, const View& b) { return a.order > b.order; });
            break;
        case BufferSortOrder::Name:
            std::ranges::stable_sort(entries, [](const View& a, const View& b) { return a.name < b.name; });
            break;
        case BufferSortOrder::Creation:
            std::ranges::stable_sort(entries, [](const View& a, const View& b) {
                return a.order != b.order ? a.order < b.order : a.name < b.name;
            });
            break;
        case BufferSortOrder::Size:
            std::ranges::stable_sort(entries, [](const View& a, const View& b) {
                return a.content.size() != b.content.size() ? a.content.size() < b.content.size() : a.name < b.name;
            });
            break;
    }
    if (reversed) std::ranges::reverse(entries);
}

void append_paste_chunk(std::string& output, std::string_view chunk, bool raw) {
    if (raw) {
        output += chunk;
        return;
    }
    // Octal for every control byte (no C forms), backslashes kept single.
    core::vis::VisFlags flags;
    flags.octal = true;
    flags.all_controls = true;
    flags.keep_backslash = true;
    output += core::vis::encode_bytes(chunk, flags);
}

std::string render_paste_payload(std::string_view content, const proto::PasteBufferRequest& request) {
    const std::string separator = request.separator ? *request.separator : std::string(request.linefeed ? "\n" : "\r");
    std::string output;
    output.reserve(content.size());
    while (!content.empty()) {
        const std::size_t newline = content.find('\n');
        if (newline == std::string_view::npos) {
            append_paste_chunk(output, content, request.raw);
            break;
        }
        append_paste_chunk(output, content.substr(0, newline), request.raw);
        output += separator;
        content.remove_prefix(newline + 1);
    }
    return output;
}

std::filesystem::path resolve_buffer_path(const std::string& path, const std::optional<std::filesystem::path>& cwd) {
    std::filesystem::path file(path);
    if (file.is_absolute() || !cwd) return file;
    return *cwd / file;
}

std::expected<std::string, std::string> read_buffer_file(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(last_os_error());
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        if (got == 0) break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    return content;
}

std::expected<void, std::string> append_buffer_file(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(last_os_error());
    return write_all(fd.get(), bytes);
}

std::filesystem::path save_buffer_temp_path(const std::filesystem::path& path, std::uint64_t id) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    std::string name = text::decode_utf8_lossy(path.filename().native());
    // "." and ".." name a directory, not a file to write.
    if (name.empty() || name == "." || name == "..") name = "buffer";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
    return directory / ("." + name + ".zenk-save-buffer-" + hex + ".tmp");
}

std::expected<void, std::string> save_buffer_atomically(const std::filesystem::path& path, std::string_view bytes) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::filesystem::path temp = save_buffer_temp_path(path, save_buffer_temp_id.fetch_add(1));
        Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(last_os_error());
        }
        auto written = write_all(fd.get(), bytes);
        if (written && ::fsync(fd.get()) != 0) written = std::unexpected(last_os_error());
        if (!written) {
            ::unlink(temp.c_str());
            return written;
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            std::string error = last_os_error();
            ::unlink(temp.c_str());
            return std::unexpected(std::move(error));
        }
        return {};
    }
    return std::unexpected("failed to allocate a temporary file alongside '" + path.string() + "'");
}

}  // namespace zenk::server::buffer_commands
