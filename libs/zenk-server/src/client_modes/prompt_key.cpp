/*
 * Turns a key code into an editing event by looking up the key's name in a small table.
 */
#include "client_modes/prompt_key.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace zenk::server::prompt_keys {

namespace {

using Kind = PromptInputEvent::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 10> kEditingKeys{{
    {"Enter", Kind::Enter},
    {"Escape", Kind::Escape},
    {"BSpace", Kind::BSpace},
    {"DC", Kind::DC},
    {"Left", Kind::Left},
    {"Right", Kind::Right},
    {"Up", Kind::Up},
    {"Down", Kind::Down},
    {"Home", Kind::Home},
    {"End", Kind::End},
}};

}  // namespace

PromptInputEvent decode_prompt_key(core::keys::KeyCode key) {
    // Masking first keeps modifiers out of the name, so Left held with Ctrl still matches the
    // "Left" row. Keys without a row, letters and Tab among them, come back as Text events.
    std::string name = core::keys::key_string_lookup_key(key & core::keys::kKeyMask, false);
    for (const auto& [editing, kind] : kEditingKeys) {
        if (name == editing) return PromptInputEvent::of(kind);
    }
    return PromptInputEvent::named(std::move(name));
}

}  // namespace zenk::server::prompt_keys
