// AttachStopDetector: watches the output of an attached session for the
// signs that the server has ended the attach: the alternate-screen exit
// sequence of the terminal type, the plain one, and the detached and exited
// messages, also when one is split across reads. It keeps only a short
// tail of the output.
//
// Used by the one thread that reads the attach stream; the flag it sets is
// read by the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zenk::client {

class AttachStopDetector {
public:
    // The needle is the alternate-screen exit sequence of `term`.
    AttachStopDetector(std::atomic<bool>& stop_seen, std::string_view term);

    void observe(std::span<const std::uint8_t> chunk);
    void observe(std::string_view chunk);

    std::size_t carry_size() const { return carry_.size(); }

private:
    bool contains_marker(std::string_view text) const;

    std::atomic<bool>& stop_seen_;
    std::string needle_;
    std::string carry_;
    std::size_t keep_;
};

}  // namespace zenk::client
