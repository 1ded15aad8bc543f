// Window: one window of a session.
//
// An ordered list of panes tiling the window's area through a layout tree,
// the active and the previously active pane, the zoom state, the named layout
// to rebuild from when the tree cannot be changed in place, remembered
// main-pane sizes, the name and the flags kept for alerts. Panes are
// addressed by pane index (the number users see) unless an operation says
// position (place in the pane list).
//
// Invariants kept by every operation: pane ids and pane indexes are unique;
// `active_pane` names an existing pane while there are panes; `last_pane`,
// when present, names another pane; the tree has one leaf per pane.
// Operations that fail report before changing anything.
//
// Plain value type (copied with its tree); external synchronisation required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/window/pane.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/ids.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core {

// A direction between panes: resizing a pane's edge, or looking for its
// neighbour (values as the neighbour test and the select requests use them).
enum class PaneDirection : std::uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

// The named layout a window rebuilds as after an insertion or move with the
// given orientation: main-vertical for LeftRight, main-horizontal for
// TopBottom.
constexpr proto::LayoutName layout_name_for(Orientation o) {
    return o == Orientation::LeftRight ? proto::LayoutName::MainVertical
                                       : proto::LayoutName::MainHorizontal;
}

struct Window {
    std::vector<Pane> panes;
    std::optional<std::string> saved_layout;
    std::optional<std::string> name;
    std::optional<LayoutTree> layout;
    std::optional<std::uint32_t> last_pane;
    std::optional<std::uint16_t> main_pane_width;
    std::optional<std::uint16_t> main_pane_height;
    proto::WindowId id;
    std::uint32_t next_pane_index = 0;
    std::uint32_t active_pane = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool custom_layout = false;
    bool automatic_name = true;
    bool zoomed = false;
    bool restore_zoom = false;
    bool alerts_queued = false;
    proto::LayoutName layout_name = proto::LayoutName::MainVertical;
    std::optional<proto::LayoutName> selected_layout;
    std::uint8_t alert_flags = 0;

    static Window new_with_initial_pane(std::uint16_t width, std::uint16_t height,
                                        proto::PaneId pane, proto::WindowId id);

    // Readers.
    const Pane* active() const;
    const Pane* pane(std::uint32_t index) const;
    Pane* pane_mut(std::uint32_t index);
    std::optional<std::size_t> position_of(std::uint32_t index) const;
    std::optional<std::size_t> position_of_id(proto::PaneId id) const;
    bool contains_pane_id(proto::PaneId id) const { return position_of_id(id).has_value(); }
    std::uint64_t max_stamp() const;
    std::string layout_dump() const;
    void set_automatic_name(std::string text);

    // Panes and selection.
    bool select_pane(std::uint32_t index);
    std::optional<Pane> extract_pane(std::uint32_t index);
    proto::Result<void> insert_pane_full_size(Pane pane, Orientation orientation, bool before);
    // With `before` the pane splits the pane it is inserted in front of,
    // else the pane it follows.
    proto::Result<void> insert_pane_at_position(std::size_t position, Pane pane,
                                                Orientation orientation, bool before);
    proto::Result<proto::PaneId> move_pane_by_splitting_target(std::size_t source,
                                                               std::size_t target,
                                                               std::size_t destination,
                                                               Orientation orientation,
                                                               bool before);
    proto::Result<void> replace_pane(std::uint32_t index, Pane pane);
    void rotate_panes_with_zoom(bool first_to_end, bool keep_zoom);
    void renumber_panes_by_position(proto::PaneId active_id, std::optional<proto::PaneId> last_id);
    void renumber_single_pane_to_zero();
    void auto_unzoom();
    // Zooms on the active pane (only with more than one pane): it covers the
    // whole window and the other panes keep their rectangles.
    void zoom_on_active();

    // Layout.
    void rebuild_named_layout_tree(proto::LayoutName layout);
    proto::Result<void> apply_custom_layout(std::string_view text);
    void resize_pane_by(std::uint32_t index, PaneDirection direction, std::uint16_t cells);
    void resize_pane_to(std::uint32_t index, Axis axis, std::uint16_t size);
    void resize_main_pane(Axis axis, std::uint16_t size);
    void resize_pane_width(std::uint32_t index, std::uint16_t size);
    void resize_pane_height(std::uint32_t index, std::uint16_t size);
    // Moves a border of the layout towards column (or row) `to`; false when
    // nothing moved (a zoomed window, a border the tree no longer has, no
    // room on the far side).
    bool drag_border(const LayoutBorder& border, std::uint16_t to);
    // Writes the tree (when there is one) onto the panes.
    void apply_layout();

    friend bool operator==(const Window&, const Window&) = default;

private:
    proto::Result<void> check_new_pane(const Pane& pane) const;
    // Fits the tree (when not zoomed) to the window's size.
    void fit_layout();
    void resize_pane_absolute(std::uint32_t index, Axis axis, std::uint16_t size);
    void remember_main_pane_size();
};

// Whether `candidate` is the neighbour of `current` in `direction` within a
// window of the given size (wrapping around the window's edges).
bool adjacent_pane_score(const Pane& current, const Pane& candidate, PaneDirection direction,
                         std::uint16_t window_width, std::uint16_t window_height);

// "pane id 4 already exists in window @2" and its index twin.
proto::ZenkError pane_id_exists_error(proto::PaneId id, proto::WindowId window);
proto::ZenkError pane_index_exists_error(std::uint32_t index, proto::WindowId window);

}  // namespace zenk::core
