// The option table: one constant row per option the server knows (146 rows),
// fixing its name, the scopes where it may be set, its value type, default,
// limits, alias and the consequences of changing it.
//
// The rows are data (src/options/option_table.cpp), kept in listing order:
// `show-options` without a name prints options in this order. Each row
// carries its `OptionName` (wire index); `option_metadata` finds a row by it
// in constant time.
//
// Constant data built at compile time; safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zenk/proto/names.hpp"

namespace zenk::core::options {

using proto::OptionName;

enum class OptionValueType : std::uint8_t {
    String = 0,
    Number = 1,
    Key = 2,
    Colour = 3,
    Flag = 4,
    Choice = 5,
    Command = 6,
};

// Scope bits of a row's `scopes`.
inline constexpr std::uint8_t kScopeServer = 1;
inline constexpr std::uint8_t kScopeSession = 2;
inline constexpr std::uint8_t kScopeWindow = 4;
inline constexpr std::uint8_t kScopePane = 8;

// Change flags: what a change of the option asks the server to redo.
namespace change {
inline constexpr std::uint32_t kRedraw = 0x00001;
inline constexpr std::uint32_t kPaneStyle = 0x00002;
inline constexpr std::uint32_t kHistory = 0x00004;
inline constexpr std::uint32_t kStyle = 0x00008;
inline constexpr std::uint32_t kTerminalFeatures = 0x00010;
inline constexpr std::uint32_t kKeyTable = 0x00020;
inline constexpr std::uint32_t kUserKeys = 0x00040;
inline constexpr std::uint32_t kCursor = 0x00080;
inline constexpr std::uint32_t kFill = 0x00100;
inline constexpr std::uint32_t kStatus = 0x00200;
inline constexpr std::uint32_t kSilence = 0x00400;
inline constexpr std::uint32_t kPaneFrame = 0x00800;
inline constexpr std::uint32_t kScrollbarStyle = 0x01000;
inline constexpr std::uint32_t kCharacterWidth = 0x02000;
inline constexpr std::uint32_t kInputBuffer = 0x04000;
inline constexpr std::uint32_t kPaneColours = 0x08000;
inline constexpr std::uint32_t kAutomaticRename = 0x10000;
// The flags whose change needs a redraw of attached clients.
inline constexpr std::uint32_t kRenderingMask = 0xBB8B;
}  // namespace change

// The global level that holds an option's global value.
enum class GlobalScope : std::uint8_t { Server, Session, Window };

// A default: one text (possibly empty) or, for `status-format` only, a list.
struct OptionDefault {
    std::string_view text_value;
    std::span<const std::string_view> list_value;
    bool is_list = false;

    static constexpr OptionDefault text(std::string_view value) { return {value, {}, false}; }
    static constexpr OptionDefault list(std::span<const std::string_view> items) { return {{}, items, true}; }
};

struct OptionMetadata {
    std::string_view name;
    OptionName option;
    std::string_view alias;  // empty when the option has none
    OptionValueType value_type;
    std::uint32_t minimum;   // number type only
    std::span<const std::string_view> choices;  // choice type only
    OptionDefault default_value;
    std::string_view separator;
    bool array;
    std::uint8_t scopes;
    std::uint32_t flags;

    constexpr GlobalScope global_scope() const {
        if (scopes & (kScopeWindow | kScopePane)) return GlobalScope::Window;
        if (scopes & kScopeSession) return GlobalScope::Session;
        return GlobalScope::Server;
    }
    constexpr bool has_style() const { return (flags & change::kStyle) != 0; }

    // The default as one text: a list default joined with the separator.
    std::string default_text() const;
};

inline constexpr std::size_t kOptionCount = 146;

// Every row, in table (listing) order.
std::span<const OptionMetadata> option_table();

// The row of an option. Every `OptionName` has one.
const OptionMetadata& option_metadata(OptionName option);

}  // namespace zenk::core::options
