// The edit the Overwrite and Insert buttons make of the four marks, as a
// table of mark sets: three-point edits to the recorder in and out, the
// clip's end stopping a recorder range, fit to fill, and the sets and
// ranges that make none.
#include <gtest/gtest.h>

#include "ui/timeline/tlerec.h"

// Checks the return value for each row, then either the four fields of the edit or that a refused
// one left the caller's edit alone. The number opening a row's name is its mark set as a sum of
// bits: player in 1, player out 2, recorder in 4, recorder out 8, so 13 lacks only the player out.
TEST(EditOfMarks, EachMarkSetMakesItsEditOrNone)
{
    constexpr uint32_t P_IN = KELD_GUI_TLE_MARK_PLAYER_IN, P_OUT = KELD_GUI_TLE_MARK_PLAYER_OUT,
                       R_IN = KELD_GUI_TLE_MARK_RECORDER_IN, R_OUT = KELD_GUI_TLE_MARK_RECORDER_OUT;
    const struct {
        const char *what;
        // In order: the mark set, player in, player out, recorder in, recorder out, the clip's
        // end. A mark outside the set is written as 0.
        KELD_GUI_TLE_MARKS marks;
        uint8_t insert;
        int32_t made;
        // Set 11 counts back from the recorder out: 400 - (110 - 10) = 300. With the out at 50
        // that would fall below 0, so the position is 0 and the source starts at 110 - 50 = 60.
        // Set 13 adds the recorder length to the player in: 980 + 60 = 1040, cut to 1000. Set 15
        // takes as many source frames as the recorder range has, out at 10 + 50 = 60, and the rate
        // carries the rest: 100 / 50 = 2.
        KELD_GUI_TLE_EDIT edit;
    } cases[] = {
        {"7: the player range at the recorder in", {P_IN | P_OUT | R_IN, 10, 110, 300, 0, 1000}, 0, 1, {10, 110, 300, 1.0}},
        {"7 inserts too", {P_IN | P_OUT | R_IN, 10, 110, 300, 0, 1000}, 1, 1, {10, 110, 300, 1.0}},
        {"11: ends at the recorder out", {P_IN | P_OUT | R_OUT, 10, 110, 0, 400, 1000}, 0, 1, {10, 110, 300, 1.0}},
        {"11: 50 after time 0, a 100-frame range: its last 50 at 0",
         {P_IN | P_OUT | R_OUT, 10, 110, 0, 50, 1000}, 0, 1, {60, 110, 0, 1.0}},
        {"11: exactly the range after time 0", {P_IN | P_OUT | R_OUT, 10, 110, 0, 100, 1000}, 0, 1, {10, 110, 0, 1.0}},
        {"13: the recorder range from the player in", {P_IN | R_IN | R_OUT, 10, 0, 200, 260, 1000}, 0, 1, {10, 70, 200, 1.0}},
        {"13: near the clip's end the source stops there", {P_IN | R_IN | R_OUT, 980, 0, 200, 260, 1000}, 0, 1,
         {980, 1000, 200, 1.0}},
        {"13: the range exactly to the end", {P_IN | R_IN | R_OUT, 940, 0, 200, 260, 1000}, 0, 1, {940, 1000, 200, 1.0}},
        {"15: 100 against 50 frames at rate 2", {P_IN | P_OUT | R_IN | R_OUT, 10, 110, 200, 250, 1000}, 0, 1,
         {10, 60, 200, 2.0}},
        {"15: 50 against 100 at rate 0.5", {P_IN | P_OUT | R_IN | R_OUT, 10, 60, 200, 300, 1000}, 0, 1, {10, 110, 200, 0.5}},
        {"15: an empty recorder range", {P_IN | P_OUT | R_IN | R_OUT, 10, 110, 200, 200, 1000}, 0, 0, {}},
        {"15 does not insert", {P_IN | P_OUT | R_IN | R_OUT, 10, 110, 200, 250, 1000}, 1, 0, {}},
        {"11 does not insert", {P_IN | P_OUT | R_OUT, 10, 110, 0, 400, 1000}, 1, 0, {}},
        {"player marks only", {P_IN | P_OUT, 10, 110, 0, 0, 1000}, 0, 0, {}},
        {"recorder marks only", {R_IN | R_OUT, 0, 0, 10, 20, 1000}, 0, 0, {}},
        {"no marks", {0, 0, 0, 0, 0, 1000}, 0, 0, {}},
        {"player out and both recorder marks", {P_OUT | R_IN | R_OUT, 0, 110, 10, 20, 1000}, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a sourceIn that no row expects, so a refused edit that still wrote it shows
        // up.
        KELD_GUI_TLE_EDIT e{1, 2, 3, 4.0};
        ASSERT_EQ(KELD_GUI_TLE_EDIT_OF_MARKS(c.marks, c.insert, &e), c.made);
        // The offer looks at the set alone, so 15 with an empty recorder range is still offered
        // though no edit is made. For an insert only 7 is offered.
        EXPECT_EQ(KELD_GUI_TLE_EDIT_OFFERED(c.marks.set, c.insert),
                  c.insert ? c.marks.set == 7 : (c.marks.set == 7 || c.marks.set == 11 || c.marks.set == 13 || c.marks.set == 15));
        if (!c.made) {
            EXPECT_EQ(e.sourceIn, 1u) << "untouched";
            continue;
        }
        EXPECT_EQ(e.sourceIn, c.edit.sourceIn);
        EXPECT_EQ(e.sourceOut, c.edit.sourceOut);
        EXPECT_EQ(e.position, c.edit.position);
        EXPECT_DOUBLE_EQ(e.rate, c.edit.rate);
    }
}

// A mark at or past its partner clears the partner; the duration shows
// only for both marks in order; the other pair is left alone.
TEST(EditOfMarks, AMarkOutOfOrderClearsItsPartner)
{
    constexpr uint32_t P_IN = KELD_GUI_TLE_MARK_PLAYER_IN, P_OUT = KELD_GUI_TLE_MARK_PLAYER_OUT,
                       R_IN = KELD_GUI_TLE_MARK_RECORDER_IN, R_OUT = KELD_GUI_TLE_MARK_RECORDER_OUT;
    const struct {
        const char *what;
        // The marks are set in this order and the later one wins: out 60 then in 60 leaves the in
        // alone, as equal frames make no range. In 10 then out 60 keeps both and shows 60 - 10 =
        // 50.
        uint32_t first, firstAt, second, secondAt;
        uint32_t set;                  // after both
        uint32_t playerShown, recorderShown;
    } cases[] = {
        {"player in then a later out", P_IN, 10, P_OUT, 60, P_IN | P_OUT, 50, 0},
        {"player in at the out clears the out", P_OUT, 60, P_IN, 60, P_IN, 0, 0},
        {"player in after the out clears the out", P_OUT, 60, P_IN, 70, P_IN, 0, 0},
        {"player out before the in clears the in", P_IN, 60, P_OUT, 20, P_OUT, 0, 0},
        {"recorder in at the out clears the out", R_OUT, 40, R_IN, 40, R_IN, 0, 0},
        {"recorder out after the in", R_IN, 40, R_OUT, 90, R_IN | R_OUT, 0, 50},
        {"pairs apart: a player out never clears a recorder in", R_IN, 90, P_OUT, 20, R_IN | P_OUT, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KELD_GUI_TLE_MARKS m{};
        KELD_GUI_TLE_MARKS_SET(&m, c.first, c.firstAt);
        KELD_GUI_TLE_MARKS_SET(&m, c.second, c.secondAt);
        EXPECT_EQ(m.set, c.set);
        // 0 asks for the player pair, 1 for the recorder pair.
        EXPECT_EQ(KELD_GUI_TLE_MARKS_DURATION(m, 0), c.playerShown);
        EXPECT_EQ(KELD_GUI_TLE_MARKS_DURATION(m, 1), c.recorderShown);
    }
    // Clearing a mark directly leaves its partner set, but the 10 frames from 10 to 20 are no
    // longer shown.
    KELD_GUI_TLE_MARKS m{};
    KELD_GUI_TLE_MARKS_SET(&m, P_IN, 10);
    KELD_GUI_TLE_MARKS_SET(&m, P_OUT, 20);
    KELD_GUI_TLE_MARKS_CLEAR(&m, P_OUT);
    EXPECT_EQ(m.set, P_IN);
    EXPECT_EQ(KELD_GUI_TLE_MARKS_DURATION(m, 0), 0u);
}
