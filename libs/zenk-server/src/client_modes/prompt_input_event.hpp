// PromptInputEvent: one decoded editing key for a prompt and for the
// built-in keys of the modes that read keys the same way (copy mode): a
// character, one of the named editing keys, a control letter, or a key known
// only by its name.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zenk::server {

struct PromptInputEvent {
    enum class Kind : std::uint8_t {
        Char,  // `character`
        Enter,
        Escape,
        Tab,
        BSpace,
        DC,
        Left,
        Right,
        Up,
        Down,
        Home,
        End,
        Ctrl,  // `character` is the lower-case letter
        Text,  // `text` is the key's name
    };

    Kind kind = Kind::Text;
    char32_t character = 0;
    std::string text;

    static PromptInputEvent of(Kind kind) { return PromptInputEvent{kind, 0, {}}; }
    static PromptInputEvent character_key(char32_t c) { return PromptInputEvent{Kind::Char, c, {}}; }
    static PromptInputEvent ctrl(char letter) { return PromptInputEvent{Kind::Ctrl, static_cast<char32_t>(letter), {}}; }
    static PromptInputEvent named(std::string name) { return PromptInputEvent{Kind::Text, 0, std::move(name)}; }

    friend bool operator==(const PromptInputEvent&, const PromptInputEvent&) = default;
};

}  // namespace zenk::server
