// Small helpers shared by the layout tests.
#pragma once

#include <string>
#include <vector>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/window/pane.hpp"

namespace zenk::core::testing {

// Panes with ids 0..n-1 and matching indexes.
inline std::vector<Pane> panes_with_ids(std::size_t n) {
    std::vector<Pane> panes(n);
    for (std::size_t i = 0; i < n; ++i) {
        panes[i].id = proto::PaneId{static_cast<std::uint32_t>(i)};
        panes[i].index = static_cast<std::uint32_t>(i);
    }
    return panes;
}

// The body of a layout string (no checksum): leaves as "WxH,X,Y".
inline std::string body_of(const LayoutTree& tree) {
    std::string out;
    std::size_t next = 0;
    tree.root.dump_body(out, {}, next);
    return out;
}

// Geometry of each leaf as "WxH@X,Y", in depth-first order.
inline std::vector<std::string> leaves_of(const LayoutTree& tree) {
    std::vector<std::string> out;
    for (const auto& g : tree.root.collect_leaf_geometries())
        out.push_back(std::to_string(g.width) + "x" + std::to_string(g.height) + "@" +
                      std::to_string(g.x) + "," + std::to_string(g.y));
    return out;
}

// A tree read from a body written without a checksum.
inline LayoutTree tree_from_body(const std::string& body, std::size_t panes) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::uint16_t sum = layout_checksum(body);
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) text += hex[(sum >> shift) & 0xF];
    auto tree = LayoutTree::parse(text + "," + body, panes);
    if (!tree) throw std::runtime_error("bad test layout: " + tree.error().message());
    return *tree;
}

}  // namespace zenk::core::testing
