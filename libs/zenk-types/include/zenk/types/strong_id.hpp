// StrongId: a number that names one kind of thing, typed so that one kind of
// id cannot be passed where another is expected.
//
//     struct PaneIdTag;
//     using PaneId = StrongId<PaneIdTag, std::uint32_t>;
//     PaneId pane{7};  pane.value == 7
//
// Ids with different tags are distinct types; each compares by value and
// hashes (std::hash) to its number, so it can key an unordered container.
// The protocol encodes it as its number. Include this header rather than
// forward-declaring an id: the ids are aliases, not classes. Plain value;
// safe to copy and share between threads.
#pragma once

#include <compare>
#include <cstddef>
#include <string_view>  // declares std::hash (<functional> is far heavier)

namespace zenk {

template <class Tag, class Rep>
struct StrongId {
    using rep_type = Rep;
    Rep value = 0;

    friend constexpr auto operator<=>(const StrongId&, const StrongId&) = default;
};

}  // namespace zenk

template <class Tag, class Rep>
struct std::hash<zenk::StrongId<Tag, Rep>> {
    std::size_t operator()(zenk::StrongId<Tag, Rep> id) const noexcept { return static_cast<std::size_t>(id.value); }
};
