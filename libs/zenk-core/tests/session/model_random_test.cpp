// Drives sessions through long seeded sequences of random operations and
// checks after every step that the model is consistent, and that every
// operation that reported an error left all sessions exactly as they were.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "session/session_test_util.hpp"
#include "zenk/core/session/session_store.hpp"

namespace zenk::core {
namespace {

using namespace testing;
using proto::LayoutName;

// Problems found in one session, as readable lines (empty: consistent).
void check_window(const Window& w, std::vector<std::string>& bad, const std::string& where) {
    // Problems are collected instead of stopping at the first one. The checks return early only
    // where the later ones would have nothing to work on: no panes, or no layout tree.
    auto fail = [&](const std::string& what) { bad.push_back(where + ": " + what); };
    if (w.panes.empty()) return fail("window without panes");
    std::set<std::uint32_t> ids, indexes;
    for (const Pane& p : w.panes) {
        if (!ids.insert(p.id.value).second) fail("duplicate pane id " + std::to_string(p.id.value));
        if (!indexes.insert(p.index).second) fail("duplicate pane index " + std::to_string(p.index));
        // The next index to hand out must lie above each index in use: with panes 0, 1 and 4 it
        // has to be at least 5.
        if (p.index >= w.next_pane_index) fail("next_pane_index not above every index");
    }
    if (!w.pane(w.active_pane)) fail("active pane missing");
    if (w.last_pane && !w.pane(*w.last_pane)) fail("last pane missing");
    if (w.last_pane && *w.last_pane == w.active_pane) fail("last pane equals active pane");
    if (!w.layout) return fail("no layout tree");
    const LayoutTree& tree = *w.layout;
    if (tree.root.leaf_count() != w.panes.size()) fail("leaf count differs from pane count");
    // An order for n panes must hold each of 0 to n-1 once. With three panes {2,0,1} passes,
    // {0,0,1} has only two distinct values and {0,1,3} reaches too high. The largest element is
    // read last, once the set is known to hold as many values as there are panes, so it is never
    // read from an empty set.
    if (tree.leaf_order) {
        std::set<std::size_t> seen(tree.leaf_order->begin(), tree.leaf_order->end());
        if (tree.leaf_order->size() != w.panes.size() || seen.size() != w.panes.size() ||
            *seen.rbegin() >= w.panes.size())
            fail("leaf order is not a permutation");
    }
    if (!tree.root.check()) fail("layout sizes inconsistent");
    for (const LeafGeometry& g : tree.root.collect_leaf_geometries())
        if (g.width == 0 || g.height == 0) fail("a leaf without cells");
    // The window's layout string reads back as the same tree.
    auto again = LayoutTree::parse(w.layout_dump(), w.panes.size());
    // The pane count is passed along with the string, and only the leaf geometries are compared,
    // so this covers positions and sizes but not the leaf order.
    if (!again)
        fail("layout string refused: " + again.error().message());
    else if (again->root.collect_leaf_geometries() != tree.root.collect_leaf_geometries())
        fail("layout string reads back differently");
    // While zoomed, the active pane has the whole window instead of its place in the tree, so the
    // size and tiling checks below do not apply. A missing active pane was already reported above.
    if (w.zoomed) {
        const Pane* a = w.active();
        if (a && (a->x != 0 || a->y != 0 || a->width != w.width || a->height != w.height))
            fail("zoomed pane does not cover the window");
        return;
    }
    // The tree has the window's size, or is larger along an axis only where
    // its panes cannot give up another cell.
    for (Axis axis : {Axis::Width, Axis::Height}) {
        // Two panes side by side in a window one column wide need three columns, one each plus the
        // border. A root of width 3 is then accepted as long as resize_check finds nothing left to
        // shrink; a root smaller than the window fails in every case.
        const std::uint32_t window = axis == Axis::Width ? w.width : w.height;
        const std::uint32_t root = tree.root.size(axis);
        if (root < window || (root > window && tree.root.resize_check(axis) > 0))
            fail("layout " + std::to_string(tree.root.width) + "x" + std::to_string(tree.root.height) +
                 " does not fit window " + std::to_string(w.width) + "x" + std::to_string(w.height));
    }
    // The panes tile the layout: no overlap, inside it, and together with
    // one-cell borders they account for every cell.
    const std::uint32_t lw = tree.root.width, lh = tree.root.height;
    // One counter per layout cell, row after row. The size is multiplied as std::size_t so that
    // the product is not computed in 32 bits.
    std::vector<std::uint8_t> cover(std::size_t{lw} * lh, 0);
    std::size_t area = 0;
    for (const Pane& p : w.panes) {
        // A pane reaching outside is skipped after the report, because marking its cells would
        // write past the end of the cover vector.
        if (p.x + p.width > lw || p.y + p.height > lh) {
            fail("pane outside the layout");
            continue;
        }
        // The post-increment reads the old count: the first pane on a cell sees 0, a second one
        // sees 1 and is reported, once for each shared cell.
        for (int y = p.y; y < p.y + p.height; ++y)
            for (int x = p.x; x < p.x + p.width; ++x)
                if (cover[std::size_t(y) * lw + x]++) fail("panes overlap");
        area += std::size_t{p.width} * p.height;
    }
    // A lone pane has no border and must fill the layout. In an 80x24 layout split into 40 and 39
    // columns the panes cover 79 * 24 = 1896 of 1920 cells, and the missing column is the border.
    if (w.panes.size() == 1 && area != cover.size()) fail("single pane does not cover the window");
    if (w.panes.size() > 1 && area >= cover.size()) fail("no room left for borders");
}

// Gathers the problems of the session itself and then of each window, prefixed with the session
// name and window index. It sees one session only; ids shared between sessions are found by
// RandomModel::verify.
std::vector<std::string> problems(const Session& s) {
    std::vector<std::string> bad;
    const std::string name = s.name.str();
    if (s.windows.empty()) bad.push_back(name + ": session without windows");
    if (!s.windows.contains(s.active_window)) bad.push_back(name + ": current window missing");
    if (s.last_window && !s.windows.contains(*s.last_window))
        bad.push_back(name + ": last window missing");
    if (s.last_window && *s.last_window == s.active_window)
        bad.push_back(name + ": last window equals current window");
    // Alerts are keyed by window index, so an operation that moves, removes or renumbers a window
    // has to carry or drop its entry too.
    for (const auto& [index, bits] : s.winlink_alerts)
        if (!s.windows.contains(index)) bad.push_back(name + ": alert byte without window");
    for (const auto& [index, w] : s.windows) check_window(w, bad, name + ":" + std::to_string(index));
    return bad;
}

// Compares more than what is visible: next_pane_id is included, so a failed operation that had
// already advanced the session's counter counts as a change.
bool same(const Session& a, const Session& b) {
    return a.windows == b.windows && a.winlink_alerts == b.winlink_alerts &&
           a.active_window == b.active_window && a.last_window == b.last_window &&
           a.next_pane_id == b.next_pane_id && a.name == b.name && a.id == b.id;
}

// Window sizes the model starts with and resizes to; with `sizes` empty it
// resizes to large windows only (120-200 by 40-70).
struct ModelSizes {
    TerminalSize start{120, 40};
    std::vector<TerminalSize> sizes;
    // With 4, pick(0, 4) gives 0 in one of five tries, and since resizing is one of 25 operations
    // about one step in 125 resizes. With 1 it is about one in 50.
    int resize_odds = 4;  // a resize step resizes once in resize_odds + 1 times
};

// Three sessions in one store, changed by operations drawn from a seeded generator. The caller
// runs clear_error, step and verify in that order for each step: step takes the snapshot that
// verify compares with, and does not reset the error flag itself. A flag left over from an earlier
// step would make the next successful change look like damage from a failed operation.
class RandomModel {
public:
    explicit RandomModel(std::uint32_t seed, ModelSizes sizes = {}) : rng_(seed), sizes_(std::move(sizes)) {
        for (const char* n : {"a", "b", "c"})
            must(store_.create_session_with_base_index(sname(n), sizes_.start, 0));
        // The pointers are taken only after all three sessions exist, and the model creates no
        // session later, so no insertion can move a session that is already pointed to.
        for (const char* n : {"a", "b", "c"}) sessions_.push_back(store_.session_mut(sname(n)));
    }

    // One random operation; returns its description.
    std::string step() {
        // All three sessions are copied, not just the ones the operation will use, so a failure
        // that touches an uninvolved session is noticed as well.
        snapshot_.clear();
        for (Session* s : sessions_) snapshot_.push_back(*s);
        const int op = pick(0, 24);
        std::ostringstream what;
        Session& s = *sessions_[pick(0, 2)];
        // This is the same session as `s` in one of three draws, so the two-session operations
        // also run with both sides equal.
        Session& other = *sessions_[pick(0, 2)];
        const std::uint32_t w = any_window(s);
        const std::uint32_t p = any_pane(s, w);
        what << "op " << op << " on " << s.name << ":" << w << "." << p;
        const auto o = pick(0, 1) ? Orientation::LeftRight : Orientation::TopBottom;
        switch (op) {
            // Splitting takes three of the 25 numbers, to keep panes growing against the
            // operations that remove them. The new id comes from the store because verify requires
            // pane ids to be unique over all sessions.
            case 0:
            case 1:
            case 2:
                record(s.split_pane_in_window_with_id_and_direction_before(w, p, store_.take_pane_id(),
                                                                           o, pick(0, 1)));
                break;
            case 3: record(s.kill_pane_in_window(w, p)); break;
            case 4:
                if (pick(0, 3) == 0) record(s.kill_other_panes_in_window(w, p));
                // Runs in only one of four draws, since each success throws away all but one pane
                // of a window.
                break;
            case 5: record(s.resize_pane_in_window(w, p, random_adjustment())); break;
            case 6: record(s.toggle_zoom_in_window(w, p)); break;
            case 7: record(s.rotate_window_with_zoom(w, pick(0, 1), pick(0, 1))); break;
            case 8:
                record(s.move_window(w, pick_index(s), pick(0, 1), pick(0, 1)));
                break;
            case 9: record(s.swap_windows(w, any_window(s))); break;
            case 10: {
                // Link a window taken from another session (a move between
                // sessions), so that ids stay unique across the store.
                if (&other == &s || other.windows.size() < 2) break;
                const std::uint32_t from = any_window(other);
                // The move is made of two calls, so a refused link comes after a removal that has
                // already succeeded. The copy lets this code undo the removal itself; `s` must
                // have been left unchanged by the refused link, which verify then checks.
                // Assigning through the reference keeps the session at the address stored in
                // sessions_.
                const Session before_other = other;
                auto taken = other.remove_window(from);
                if (!taken) break;
                auto linked = s.link_window(pick_index(s), std::move(*taken), pick(0, 1), pick(0, 1));
                if (!linked) {
                    other = before_other;
                    errored_ = true;
                }
                break;
            }
            case 11: record(s.break_pane(w, p, random_break())); break;
            case 12:
                // `other` may be `s`: the one-session form then runs.
                record(s.break_pane_to_session(w, p, other, random_break()));
                break;
            case 13: {
                const std::uint32_t tw = any_window(s);
                // The target may be the source window or even the source pane, so joins of a pane
                // with itself are tried too.
                record(s.join_pane(w, p, tw, any_pane(s, tw), random_join()));
                break;
            }
            case 14: {
                const std::uint32_t sw = any_window(other);
                record(s.join_pane_from_session(w, p, other, sw, any_pane(other, sw), random_join()));
                break;
            }
            case 15: {
                const std::uint32_t w2 = any_window(s);
                record(s.swap_panes(w, p, w2, any_pane(s, w2), pick(0, 1), pick(0, 1)));
                break;
            }
            case 16: {
                const std::uint32_t w2 = any_window(other);
                record(s.swap_panes_with_session(w, p, other, w2, any_pane(other, w2), pick(0, 1),
                                                 pick(0, 1)));
                break;
            }
            case 17: record(s.select_adjacent_pane_in_window(w, p, PaneDirection(pick(0, 3)))); break;
            case 18:
                record(s.next_layout_in_window_with_main_pane_size(w, maybe_size(), maybe_size()));
                break;
            case 19:
                // The cast covers the values 0 to 6; a layout name with a higher value is reached
                // only if this bound is raised.
                record(s.select_layout_in_window_with_main_pane_size(w, LayoutName(pick(0, 6)),
                                                                     maybe_size(), maybe_size()));
                break;
            case 20: {
                // The layout may come from another window with a different number of panes. Either
                // answer is accepted here, provided that a refusal leaves everything unchanged.
                const Window* source = s.window_at(any_window(s));
                record(s.select_custom_layout_in_window(w, source->layout_dump()));
                break;
            }
            case 21:
                if (pick(0, 1)) record(s.save_old_layout_in_window(w));
                else record(s.reapply_old_layout_in_window(w));
                break;
            case 22: record(s.spread_layout_in_window(w)); break;
            case 23:
                // Renumbering returns nothing to record and can change the window indexes, so `w`
                // must not be used after it.
                if (pick(0, 5) == 0) s.reindex_windows();
                else record(s.select_pane_in_window(w, p));
                break;
            case 24:
                if (pick(0, sizes_.resize_odds) == 0) {
                    // These two draws happen even when a size from the list replaces them, so both
                    // kinds of model use up the generator in the same way up to here.
                    TerminalSize size{static_cast<std::uint16_t>(pick(120, 200)),
                                      static_cast<std::uint16_t>(pick(40, 70))};
                    if (!sizes_.sizes.empty())
                        size = sizes_.sizes[pick(0, static_cast<int>(sizes_.sizes.size()) - 1)];
                    what << " resize to " << size.cols << "x" << size.rows;
                    // Every session is resized, whichever one was drawn as `s`, and the outcome
                    // does not set the error flag.
                    for (Session* t : sessions_) t->resize_terminal(size.cols, size.rows);
                }
                break;
        }
        return what.str();
    }

    // Problems after the last step (empty: consistent).
    std::vector<std::string> verify() const {
        std::vector<std::string> bad;
        // Both sets live across the loop over the sessions, so a window or pane that ends up in
        // two places after a move is caught even if each session looks consistent alone.
        std::set<std::uint32_t> pane_ids, window_ids;
        for (const Session* s : sessions_) {
            auto more = problems(*s);
            bad.insert(bad.end(), more.begin(), more.end());
            for (const auto& [index, w] : s->windows) {
                if (!window_ids.insert(w.id.value).second) bad.push_back("window id used twice");
                for (const Pane& p : w.panes)
                    if (!pane_ids.insert(p.id.value).second) bad.push_back("pane id used twice");
            }
        }
        // The snapshots are compared by position, which relies on step filling snapshot_ in the
        // order of sessions_.
        if (errored_) {
            for (std::size_t i = 0; i < sessions_.size(); ++i)
                if (!same(*sessions_[i], snapshot_[i]))
                    bad.push_back(sessions_[i]->name.str() + " changed by a failed operation");
        }
        return bad;
    }

    bool errored() const { return errored_; }
    void clear_error() { errored_ = false; }
    std::size_t pane_count() const {
        std::size_t n = 0;
        for (const Session* s : sessions_)
            for (const auto& [i, w] : s->windows) n += w.panes.size();
        return n;
    }

private:
    // A template because the operations return results of different types. The value is dropped,
    // and the flag is only ever set here, so one failure in a step is enough to require unchanged
    // sessions.
    template <class T>
    void record(const proto::Result<T>& r) {
        if (!r) errored_ = true;
    }

    // Both ends are included, and lo must not exceed hi; callers passing size() - 1 therefore need
    // a container that is not empty. How the distribution maps generator output is up to the
    // standard library, so a seed may give another sequence on another platform.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::uint32_t any_window(const Session& s) {
        auto it = s.windows.begin();
        std::advance(it, pick(0, static_cast<int>(s.windows.size()) - 1));
        return it->first;
    }

    // Mostly an existing pane, sometimes one that is not there.
    std::uint32_t any_pane(const Session& s, std::uint32_t w) {
        const Window* win = s.window_at(w);
        // One draw in twenty ignores the panes and takes any index from 0 to 12, which may still
        // happen to exist. This feeds the error paths.
        if (!win || pick(0, 19) == 0) return static_cast<std::uint32_t>(pick(0, 12));
        return win->panes[pick(0, static_cast<int>(win->panes.size()) - 1)].index;
    }

    std::uint32_t pick_index(const Session& s) {
        // One draw in four names an occupied index on purpose; the others take 0 to 8, which may
        // be free or occupied. Both collisions and plain moves are thus tried.
        return pick(0, 3) == 0 ? any_window(s) : static_cast<std::uint32_t>(pick(0, 8));
    }

    std::optional<std::uint16_t> maybe_size() {
        return pick(0, 2) == 0 ? std::optional<std::uint16_t>(pick(1, 100)) : std::nullopt;
    }

    proto::ResizePaneAdjustment random_adjustment() {
        using Adj = proto::ResizePaneAdjustment;
        // Zero is included, so adjustments by nothing and absolute sizes of 0 are also asked for.
        // The number is drawn even for the cases that do not use it.
        const auto n = static_cast<std::uint16_t>(pick(0, 30));
        switch (pick(0, 7)) {
            case 0: return Adj{Adj::AbsoluteWidth{n}};
            case 1: return Adj{Adj::AbsoluteHeight{n}};
            case 2: return Adj{Adj::Zoom{}};
            case 3: return Adj{Adj::Up{n}};
            case 4: return Adj{Adj::Down{n}};
            case 5: return Adj{Adj::Left{n}};
            case 6: return Adj{Adj::Right{n}};
            default: return Adj{Adj::NoOp{}};
        }
    }

    BreakPaneOptions random_break() {
        BreakPaneOptions o;
        if (pick(0, 3) == 0) o.name = "broken";
        if (pick(0, 2) == 0) o.index = static_cast<std::uint32_t>(pick(0, 6));
        o.detached = pick(0, 1);
        // `after` and `before` are drawn independently, so both are set together in about one of
        // sixteen cases.
        o.after = pick(0, 3) == 0;
        o.before = pick(0, 3) == 0;
        return o;
    }

    JoinPaneOptions random_join() {
        JoinPaneOptions o;
        o.orientation = pick(0, 1) ? Orientation::LeftRight : Orientation::TopBottom;
        // A percentage is given in one of three cases and a cell count in a quarter of the rest,
        // one in six overall; half of the joins carry no size. The ranges include the extremes 0,
        // 100 percent and 50 cells.
        if (pick(0, 2) == 0) o.size = PaneSplitPercentage{static_cast<std::uint8_t>(pick(0, 100))};
        else if (pick(0, 3) == 0) o.size = PaneSplitCells{static_cast<std::uint32_t>(pick(0, 50))};
        o.detached = pick(0, 1);
        o.before = pick(0, 1);
        o.full_size = pick(0, 3) == 0;
        return o;
    }

    std::mt19937 rng_;
    ModelSizes sizes_;
    SessionStore store_;
    // These point into store_, which must live as long as they are used.
    std::vector<Session*> sessions_;
    std::vector<Session> snapshot_;
    bool errored_ = false;
};

TEST(SessionModelRandom, StaysConsistentThroughLongSequences) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 17u, 42u, 1234u}) {
        RandomModel model(seed);
        std::size_t errors = 0;
        for (int step = 0; step < 1000; ++step) {
            model.clear_error();
            const std::string what = model.step();
            // Adds 1 for a step with an error, however many of its calls failed.
            errors += model.errored();
            const auto bad = model.verify();
            ASSERT_TRUE(bad.empty()) << "seed " << seed << " step " << step << " (" << what
                                     << "): " << bad.front();
        }
        // The sequence exercised both paths.
        EXPECT_GT(errors, 10u) << "seed " << seed;
        // A consistent model has at least one window with one pane in each of its three sessions,
        // so 3 is the floor; more than that shows that splits have outlasted the kills.
        EXPECT_GT(model.pane_count(), 3u) << "seed " << seed;
    }
}

// Clients may send any size: windows too small for their panes must still
// hold consistent trees (larger than the window where one cell per pane does
// not fit), and grow back to sound sizes.
TEST(SessionModelRandom, StaysConsistentInTinyWindows) {
    ModelSizes sizes;
    sizes.start = TerminalSize{80, 24};
    sizes.sizes = {{1, 1}, {1, 2}, {2, 2}, {3, 10}, {2, 1}, {10, 3}, {49, 20}, {80, 24}};
    // Resizes come up in about 1500 / 50 = 30 steps per seed, each picking one of the eight sizes,
    // so windows shrink to almost nothing and grow back repeatedly.
    sizes.resize_odds = 1;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 17u, 42u, 1234u}) {
        RandomModel model(seed, sizes);
        std::size_t most_panes = 0;
        for (int step = 0; step < 1500; ++step) {
            model.clear_error();
            const std::string what = model.step();
            const auto bad = model.verify();
            ASSERT_TRUE(bad.empty()) << "seed " << seed << " step " << step << " (" << what
                                     << "): " << bad.front();
            // The peak is kept rather than the final count, because kills near the end could leave
            // few panes although crowded windows were tested before.
            most_panes = std::max(most_panes, model.pane_count());
        }
        EXPECT_GT(most_panes, 6u) << "seed " << seed;
    }
}

}  // namespace
}  // namespace zenk::core
