// Copy-mode transfers: the commands that hand text out of the copy (the
// selection, the cursor line or the rest of it) for a paste buffer, a shell
// command's input, or both. They only choose the text and say where it
// goes; the server stores and pipes it after the command.
//
// Thread-safety: none; they change the state they are given.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "copy_mode/copy_mode_data.hpp"
#include "zenk/proto/error.hpp"
#include "copy_mode/copy_mode_command.hpp"

namespace zenk::server::copy_transfer {

enum class TransferText : std::uint8_t { Selection, Line, EndOfLine };

// How the commands of one family read their words: [-CP] [command] [buffer].
struct TransferForm {
    std::string_view family;  // in messages
    TransferText text;
    bool pipe;          // the first word is a shell command
    bool buffer;        // a word names the buffer; without one it is automatic
    bool flags;         // -C and -P are flags, not words
    bool p_means_none;  // -P writes no buffer
};

inline constexpr TransferForm kCopySelection{"copy-selection", TransferText::Selection, false, true, true, true};
inline constexpr TransferForm kCopyPipe{"copy-pipe", TransferText::Selection, true, true, true, true};
inline constexpr TransferForm kPipe{"pipe", TransferText::Selection, true, false, false, false};
inline constexpr TransferForm kCopyLine{"copy-line", TransferText::Line, false, true, true, false};
inline constexpr TransferForm kCopyPipeLine{"copy-line", TransferText::Line, true, true, true, true};
inline constexpr TransferForm kCopyEndOfLine{"copy-end-of-line", TransferText::EndOfLine, false, true, true, false};
inline constexpr TransferForm kCopyPipeEndOfLine{"copy-end-of-line", TransferText::EndOfLine, true, true, true, true};

// A selection transfer clears the selection unless `keep_selection`.
proto::Result<CopyModeCommandOutcome> transfer(CopyModeData& d, std::span<const std::string> words,
                                               const TransferForm& form, bool keep_selection, bool cancel);
// The selection appended to the most recent buffer. The selection goes
// first, so a refused call has still dropped it.
proto::Result<CopyModeCommandOutcome> append_selection(CopyModeData& d, std::span<const std::string> words,
                                                       bool cancel);

}  // namespace zenk::server::copy_transfer
