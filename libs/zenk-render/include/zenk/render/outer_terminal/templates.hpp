// Capability templates: the small substitution language in which an outer
// terminal's sequences are written, and the base64 encoder of clipboard
// writes.
//
// A template is plain text in which three placeholders are replaced wherever
// they occur: %p1%d (a decimal number), %p1%s and %p2%s (text arguments); and
// one conditional, exactly "%?%p1%{1}%-%tl%eh%;", which stands for "h" when
// the number argument is 1 and "l" otherwise. Nothing else is interpreted.
// Text arguments are sanitised first: every C0 control, DEL and C1 control
// becomes a space, so a pane title cannot end or inject a sequence.
//
// Pure functions; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::render {

// The text with U+0000..U+001F and U+007F..U+009F replaced by spaces (invalid
// UTF-8 becomes U+FFFD).
std::string sanitize_template_argument(std::string_view text);

// Every %p1%d replaced by the number in decimal.
std::string render_int_template(std::string_view tmpl, std::uint32_t number);

// Every conditional replaced by "h" for 1 and "l" otherwise, then every %p1%d
// by the number.
std::string render_sync_template(std::string_view tmpl, std::uint32_t number);

// Every %p1%s replaced by the sanitised text.
std::string render_string_template(std::string_view tmpl, std::string_view text);

// Every %p1%s replaced by the sanitised first text, then every %p2%s by the
// sanitised second text.
std::string render_string_string_template(std::string_view tmpl, std::string_view first,
                                          std::string_view second);

// open + sanitised text + close when both templates are present, else empty.
std::string render_open_close(const std::optional<std::string>& open,
                              const std::optional<std::string>& close, std::string_view text);

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string encode_base64(std::string_view bytes);

}  // namespace zenk::render
