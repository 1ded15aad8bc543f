/*
 * Turns a command's words into a CopyModeTransfer: the text, an optional shell command and an
 * optional buffer target. A TransferForm tells transfer which text to take and how to read the
 * words, while append_selection has a fixed target and takes no words. Both read the text before
 * they clear the selection, which would otherwise be lost.
 */
#include "copy_mode/transfers.hpp"

#include "copy_mode/command_args.hpp"
#include "copy_mode/copy_lines.hpp"
#include "copy_mode/selection.hpp"

namespace zenk::server::copy_transfer {

namespace {

std::string chosen_text(const CopyModeData& d, TransferText text) {
    switch (text) {
        case TransferText::Selection: return copy_selection::selection_text(d);
        // Line and end-of-line text always ends in a newline, even when the line is empty;
        // selection text is passed on as it is.
        case TransferText::Line: return full_line_text(d.columns(), copy_line(d.screen, d.cursor_line)) + '\n';
        case TransferText::EndOfLine: {
            const CopyLine line = copy_line(d.screen, d.cursor_line);
            return extract_line_range(d.columns(), line, line.owning_or_zero(d.cursor_x), line.line_end_x(), true) +
                   '\n';
        }
    }
    return {};
}

}  // namespace

proto::Result<CopyModeCommandOutcome> transfer(CopyModeData& d, std::span<const std::string> words,
                                               const TransferForm& form, bool keep_selection, bool cancel) {
    const ParsedFlaggedArgs args = parse_flagged_args(words, form.flags ? "CP" : "");
    const std::size_t most = std::size_t{form.pipe} + std::size_t{form.buffer};
    // Refused before anything changes, so the selection survives a call with too many words.
    if (args.positional.size() > most) return proto::fail(too_many_arguments(form.family, most));
    const auto word = [&](std::size_t i) { return i < args.positional.size() ? args.positional[i] : std::string(); };

    CopyModeTransfer out{chosen_text(d, form.text), std::nullopt, std::nullopt, false};
    // An empty first word means no command but still holds its place: for copy-pipe, an empty word
    // followed by "notes" only names the buffer.
    if (form.pipe && !word(0).empty()) out.pipe_command = word(0);
    // Where p_means_none is false, as for kCopyLine, -P is accepted and the buffer is still
    // written.
    if (form.buffer && !(form.p_means_none && args.has_flag('P'))) {
        const std::string name = word(form.pipe ? 1 : 0);
        out.target = name.empty() ? CopyBufferTarget{CopyBufferAutomatic{}} : CopyBufferTarget{CopyBufferNamed{name}};
    }
    if (form.text == TransferText::Selection && !keep_selection) copy_selection::clear_selection(d);
    return CopyModeCommandOutcome{std::move(out), cancel};
}

proto::Result<CopyModeCommandOutcome> append_selection(CopyModeData& d, std::span<const std::string> words,
                                                       bool cancel) {
    std::string text = copy_selection::selection_text(d);
    copy_selection::clear_selection(d);
    if (!words.empty()) return proto::fail(proto::ZenkError::server("append-selection does not accept extra arguments"));
    return CopyModeCommandOutcome{CopyModeTransfer{std::move(text), std::nullopt, CopyBufferTop{}, true}, cancel};
}

}  // namespace zenk::server::copy_transfer
