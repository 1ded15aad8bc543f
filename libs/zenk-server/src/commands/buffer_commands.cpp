#include "buffer_commands.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zenk/proto/request_payload.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/octal_escape.hpp"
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
    // Text stays text: printable ASCII, tabs and well-formed UTF-8 characters
    // pass unchanged. Every other control (C0, DEL, the C1 characters) and
    // every byte of an invalid sequence is written in octal, so nothing pasted
    // can act as a key or start an escape sequence in the pane.
    std::size_t pos = 0;
    while (pos < chunk.size()) {
        const auto byte = static_cast<unsigned char>(chunk[pos]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                text::append_octal_escape(output, byte);
            } else {
                output += static_cast<char>(byte);
            }
            ++pos;
            continue;
        }
        std::size_t invalid = 1;
        const auto decoded = text::decode_scalar(chunk, pos, &invalid);
        const std::size_t length = decoded ? decoded->length : invalid;
        if (decoded && decoded->scalar >= 0xA0) {
            output.append(chunk.substr(pos, length));
        } else {
            for (std::size_t i = 0; i < length; ++i) {
                text::append_octal_escape(output, static_cast<unsigned char>(chunk[pos + i]));
            }
        }
        pos += length;
    }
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
        std::string_view line = content.substr(0, newline);
        // A carriage return before the line feed is part of the line end
        // (text from a CRLF file), which the separator replaces; escaped, it
        // would reach the program as a literal "\015" on every line.
        if (!request.raw && line.ends_with('\r')) line.remove_suffix(1);
        append_paste_chunk(output, line, request.raw);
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

std::filesystem::path follow_symbolic_links(const std::filesystem::path& path) {
    // As many links as the kernel follows in one lookup.
    constexpr int kMaxLinks = 40;
    std::filesystem::path current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) return current;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current;
}

std::expected<void, std::string> save_buffer_atomically(const std::filesystem::path& requested,
                                                        std::string_view bytes) {
    // A link is written through: the file it names is replaced, beside it.
    const std::filesystem::path path = follow_symbolic_links(requested);
    // An existing file keeps its mode. The temporary file is private until
    // it has that mode, so the bytes are never readable by more users than
    // the target allows.
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0;
    const mode_t create_mode = replaces ? 0600 : 0666;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::filesystem::path temp = save_buffer_temp_path(path, save_buffer_temp_id.fetch_add(1));
        Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(last_os_error());
        }
        std::expected<void, std::string> written;
        if (replaces && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) written = std::unexpected(last_os_error());
        if (written) written = write_all(fd.get(), bytes);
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
