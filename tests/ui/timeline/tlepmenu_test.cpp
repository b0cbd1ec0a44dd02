// The edit pane's menu enable table as cases: what a timeline, a clip,
// the marks, the follow flags and rights word 4 turn on.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "ui/timeline/tlepmenu.h"
#include "ui/timeline/tlerec.h"

namespace {

using Item = std::pair<int16_t, int16_t>;

// Reduces the table for one state to the pairs that are on, as a set, so cases compare without
// regard to the table's order. A second set takes each listed pair, on or off, and a repeat fails
// the test, since two entries for one item could contradict each other.
std::set<Item> onItems(const KELD_GUI_TLE_EDIT_MENU_STATE &s)
{
    std::set<Item> on;
    std::set<Item> seen;
    for (const KELD_GUI_TLE_MENU_ITEM &i : KELD_GUI_TLE_EDIT_MENU_STATES(s)) {
        // EXPECT and not ASSERT: a fatal gtest assertion needs a function that returns void, and
        // this one returns the set.
        EXPECT_TRUE(seen.insert({i.menu, i.item}).second) << i.menu << "/" << i.item << " twice";
        if (i.on) on.insert({i.menu, i.item});
    }
    return on;
}

}  // namespace

TEST(EditPaneMenus, EnableStatesFollowThePane)
{
    constexpr int16_t T = 3317, M = 101, G = 102, C = 103;
    constexpr uint32_t P_IN = KELD_GUI_TLE_MARK_PLAYER_IN, P_OUT = KELD_GUI_TLE_MARK_PLAYER_OUT,
                       R_IN = KELD_GUI_TLE_MARK_RECORDER_IN, R_OUT = KELD_GUI_TLE_MARK_RECORDER_OUT;
    const std::set<Item> withTimeline = {{T, 11}, {T, 12}, {T, 14}, {T, 15}, {T, 16}, {T, 18}, {T, 20}, {T, 29},
                                         {M, 3},  {M, 4},  {G, 6},  {G, 7},  {G, 8},  {G, 9}};
    // The base set is taken by value, so adding a case's extra items leaves withTimeline as it was
    // for the other rows.
    const auto plus = [](std::set<Item> a, std::initializer_list<Item> b) {
        a.insert(b);
        return a;
    };
    const struct {
        const char *what;
        // Filled by position, so a field added or moved in the struct changes what the rows mean.
        // The first value is the mark set, the second the timeline, the last the rights word: 0x40
        // lets {T, 28} on, while 0xBF, the other seven bits of that byte, does not.
        KELD_GUI_TLE_EDIT_MENU_STATE s;
        std::set<Item> on;
    } cases[] = {
        {"nothing", {}, {}},
        {"a clip only", {0, 0, 0, 1, 0, 0, 0, 0, 0}, {{M, 1}, {M, 2}}},
        {"player marks without a clip", {P_IN | P_OUT, 0, 0, 0, 0, 0, 0, 0, 0}, {{G, 1}, {G, 2}, {C, 1}, {C, 2}, {C, 3}}},
        {"a player mark out alone", {P_OUT, 0, 0, 0, 0, 0, 0, 0, 0}, {{G, 2}, {C, 2}, {C, 3}}},
        {"recorder marks", {R_IN | R_OUT, 0, 0, 0, 0, 0, 0, 0, 0}, {{T, 2}, {G, 3}, {G, 4}, {C, 4}, {C, 5}, {C, 6}}},
        {"a recorder mark in alone", {R_IN, 0, 0, 0, 0, 0, 0, 0, 0}, {{G, 3}, {C, 4}, {C, 6}}},
        {"a timeline", {0, 1, 0, 0, 0, 0, 0, 0, 0}, withTimeline},
        {"a timeline with a selection, object, content and a clip", {0, 1, 1, 1, 1, 1, 0, 0, 0},
         plus(withTimeline, {{T, 1}, {T, 8}, {T, 9}, {T, 21}, {M, 1}, {M, 2}})},
        {"match frame waits while the player follows", {0, 1, 0, 0, 1, 0, 0, 16, 0}, withTimeline},
        {"filing with the right and the view", {0, 1, 0, 0, 0, 0, 1, 0, 0x40}, plus(withTimeline, {{T, 28}})},
        {"filing without the right", {0, 1, 0, 0, 0, 0, 1, 0, 0xBF}, withTimeline},
        {"filing without the view", {0, 1, 0, 0, 0, 0, 0, 0, 0x40}, withTimeline},
        {"filing without a timeline", {0, 0, 0, 0, 0, 0, 1, 0, 0x40}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(onItems(c.s), c.on);
    }
    // Items the table leaves to others are never among its own.
    for (const KELD_GUI_TLE_MENU_ITEM &i : KELD_GUI_TLE_EDIT_MENU_STATES({}))
        if (i.menu == T) {
            // Checked on listed items whether on or off. The barred range is 23 to 26 inclusive,
            // so 22 and 27 pass.
            EXPECT_TRUE(i.item != 19 && (i.item < 23 || i.item > 26) && i.item != 30 && i.item != 32) << i.item;
        }
}
