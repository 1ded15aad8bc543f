// The pieces of the paste-buffer commands that need no server state: the
// buffer limit, list sorting, the bytes a paste writes, and the file side of
// save-buffer (load-buffer's is buffer_loads.hpp).
//
// Thread-safety: pure functions, except `save_buffer_atomically`, which
// numbers its temporary files with a process-wide atomic counter and may be
// called from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/buffers/buffer_store.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::proto {
struct PasteBufferRequest;
}

namespace zenk::server::buffer_commands {

// Automatic buffers kept when "buffer-limit" is unset or unusable.
inline constexpr std::size_t kDefaultBufferLimit = 50;

// The "buffer-limit" value: one leading "+" allowed, then decimal digits;
// anything else (or an overflow) gives the default.
std::size_t parse_buffer_limit(std::optional<std::string_view> value);

enum class BufferSortOrder { Order, Name, Creation, Size };

// Absent means Order; an unknown keyword is "invalid sort order: {}".
proto::Result<BufferSortOrder> parse_buffer_sort_order(const std::optional<std::string>& text);

// Stable sort of the store's views; `reversed` flips the sorted list.
void sort_buffer_entries(std::vector<core::BufferView>& entries, BufferSortOrder order, bool reversed);

// Appends `chunk` unchanged when `raw`; otherwise printable ASCII, tabs and
// well-formed UTF-8 characters unchanged and every other control character
// or invalid byte as a backslash and three octal digits.
void append_paste_chunk(std::string& output, std::string_view chunk, bool raw);

// The bytes a paste writes to the pane, without bracket markers: each line
// escaped (unless raw) and ended by the separator in place of its line feed.
std::string render_paste_payload(std::string_view content, const proto::PasteBufferRequest& request);

// `path` itself when absolute or without `cwd`, else `cwd` joined with it.
std::filesystem::path resolve_buffer_path(const std::string& path, const std::optional<std::filesystem::path>& cwd);

// Appends the bytes, creating the file (0666 before the umask) when missing.
std::expected<void, std::string> append_buffer_file(const std::filesystem::path& path, std::string_view bytes);

// `path` with its symbolic links followed to the file they name (which may
// not exist yet); relative link targets are taken from the link's directory.
std::filesystem::path follow_symbolic_links(const std::filesystem::path& path);

// Writes a temporary file beside the file `path` names (through symbolic
// links), flushes it to stable storage and renames it over that file, which
// keeps its mode when it existed; no temporary file is left behind on
// failure.
std::expected<void, std::string> save_buffer_atomically(const std::filesystem::path& path, std::string_view bytes);

// The temporary file name `save_buffer_atomically` uses for `path` and id.
std::filesystem::path save_buffer_temp_path(const std::filesystem::path& path, std::uint64_t id);

}  // namespace zenk::server::buffer_commands
