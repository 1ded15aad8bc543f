// Where a capture's bytes go: a text (std::string: paste buffers, formats,
// views) or the output of a printed capture (a byte vector, which goes onto
// the wire as it is, with no copy into a response first). The renderers are
// written once over both; these are the few operations they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::capture_buffer {

using Bytes = std::vector<std::uint8_t>;

inline void put(std::string& out, std::string_view text) { out.append(text); }
inline void put(std::string& out, char c) { out.push_back(c); }
inline void put(Bytes& out, std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), p, p + text.size());
}
inline void put(Bytes& out, char c) { out.push_back(static_cast<std::uint8_t>(c)); }
inline void put(Bytes& out, const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
inline void put(std::string& out, const std::uint8_t* p, std::size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
}

template <class Buffer>
void put_spaces(Buffer& out, std::size_t n) {
    out.resize(out.size() + n, ' ');
}

// Drops the spaces that end what was written from `from` on.
template <class Buffer>
void trim_spaces(Buffer& out, std::size_t from) {
    std::size_t end = out.size();
    while (end > from && out[end - 1] == ' ') --end;
    out.resize(end);
}

}  // namespace zenk::core::capture_buffer
