// AnswerBudget: how much format output one answer may come to (internal).
//
// Each expansion has a byte limit of its own, but an answer that expands a
// format once per pane, window, session, client or buffer would add those
// limits up to gigabytes. An answer never holds more than one frame carries,
// so the handlers that expand per item count each result here while they
// build the answer and stop at the first item that takes it over the frame
// limit: the answer is then an error. Plain value; one per answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zenk/proto/error.hpp"
#include "zenk/proto/frame.hpp"

namespace zenk::server {

class AnswerBudget {
public:
    // Counts one item's text; false once the answer is over the limit.
    bool add(std::string_view text) {
        used_ += text.size();
        return used_ <= proto::codec::kMaxFramePayload;
    }
    bool exceeded() const { return used_ > proto::codec::kMaxFramePayload; }

    // Also the error of printed output that could not be sent (beyond a
    // frame, or beyond the pieces of a split answer).
    static proto::ZenkError error(std::size_t maximum = proto::codec::kMaxFramePayload) {
        return proto::ZenkError::server("command output exceeds maximum " + std::to_string(maximum) + " bytes");
    }

private:
    std::size_t used_ = 0;
};

}  // namespace zenk::server
