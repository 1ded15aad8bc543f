// Fuzzes target strings against a small session store (names with escapes,
// glob characters and shared prefixes; several windows and panes). A target
// that resolves exists in the store (unless the window-index flag allows a
// new index), prints as text that the protocol parses back to the same
// target, and that text resolves to the same target again. Kinds and flags
// are those of real commands' -s and -t.
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/target_find/target_resolution.hpp"
#include "zenk/proto/command_names.hpp"

namespace {

using namespace zenk::core;
using namespace zenk::core::target_find;
using zenk::TerminalSize;
using zenk::fuzz::require;
using zenk::proto::SessionName;

SessionName name(std::string_view text) { return *SessionName::make(text); }

void add_session(SessionStore& store, std::string_view text, std::initializer_list<std::uint32_t> windows,
                 int splits) {
    const SessionName n = name(text);
    require(store.create_session_with_base_index(n, TerminalSize{80, 24}, *windows.begin()).has_value(),
            "setup: session");
    Session& s = *store.session_mut(n);
    for (auto it = windows.begin() + 1; it != windows.end(); ++it)
        require(s.insert_window_with_initial_pane_with_id(*it, TerminalSize{80, 24}, store.take_pane_id()).has_value(),
                "setup: window");
    for (const auto& [index, w] : s.windows) (void)s.rename_window(index, index % 2 ? "logs" : "editor");
    for (int i = 0; i < splits; ++i) {
        const std::uint32_t w = *windows.begin();
        const std::uint32_t active = s.window_at(w)->active_pane;
        require(s.split_pane_in_window_with_id_and_direction_before(w, active, store.take_pane_id(),
                                                                    i % 2 ? Orientation::TopBottom
                                                                          : Orientation::LeftRight,
                                                                    false)
                    .has_value(),
                "setup: split");
    }
}

const SessionStore& store() {
    static const SessionStore built = [] {
        SessionStore s;
        add_session(s, "work", {0, 1, 5}, 2);
        add_session(s, "web", {0}, 0);
        add_session(s, "workshop", {3, 4}, 1);
        add_session(s, std::string("{\0\0\0!last}", 11), {0, 2}, 1);
        add_session(s, "a\\b", {1}, 0);
        add_session(s, "x*y?[z]", {0}, 1);
        return s;
    }();
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    // The kind and flags of a -s or -t of a real command.
    static const std::vector<CommandTargetMetadata> kCommandTargets = [] {
        std::vector<CommandTargetMetadata> found;
        for (std::size_t i = 0; i < zenk::proto::kCommandCount; ++i) {
            if (auto metadata = command_target_metadata(zenk::proto::command_at(i))) found.push_back(*metadata);
        }
        return found;
    }();
    const std::uint8_t command = input.byte();
    const auto* metadata = &kCommandTargets[(command & 0x7F) % kCommandTargets.size()];
    const auto spec = command & 0x80 && metadata->source ? *metadata->source : *metadata->target;
    const TargetType type = spec.type;
    // The exact-name flags come from a leading "=" in the text, never from the table.
    const LookupFlags flags = spec.flags;
    const std::uint8_t context_choice = input.byte();
    const std::string text(input.rest());

    TargetFindContext context;
    switch (context_choice % 4) {
        case 1: context.current = zenk::proto::Target{name("work")}; break;
        case 2: context.current = zenk::proto::Target{zenk::proto::PaneTarget{name("work"), 5, 0}}; break;
        case 3: context.current = zenk::proto::Target{zenk::proto::WindowTarget{name("web"), 7}}; break;
        default: break;
    }
    const std::optional<std::string_view> given =
        context_choice & 0x80 ? std::nullopt : std::optional<std::string_view>(text);

    const auto resolved = resolve_unresolved_target(store(), given, type, flags, context);
    if (!resolved) {
        require(!resolved.error().message().empty(), "an error without a message");
        return 0;
    }
    if (!(flags & kWindowIndex))
        require(parts_for_target(store(), *resolved).has_value(), "a resolved target does not exist");
    const std::string printed = zenk::proto::to_string(*resolved);
    const auto parsed = zenk::proto::Target::parse(printed);
    require(parsed.has_value() && *parsed == *resolved, "a printed target parses as another target");
    const auto again = resolve_unresolved_target(store(), printed, type, flags, context);
    require(again.has_value(), "a printed target does not resolve");
    require(*again == *resolved, "a printed target resolves to another target");
    return 0;
}
