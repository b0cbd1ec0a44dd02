/*
 * tlerec.h -- the edit the edit pane's Overwrite and Insert buttons make of
 * the four marks: the player's mark in and out on the loaded clip, the
 * recorder's on the timeline. Which marks are set (the mark set, bits
 * below) decides the edit:
 *
 *   set  marks                    source in   source out               at            rate
 *   7    player in, out, rec in   player in   player out               recorder in   1.0
 *   11   player in, out, rec out  player in   player out               rec out less  1.0
 *                                                                      the range
 *   13   player in, rec in, out   player in   in + recorder range, at  recorder in   1.0
 *                                             most the clip's end
 *   15   all four                 player in   in + recorder range      recorder in   player range /
 *                                                                                    recorder range
 *
 * Set 11 with the recorder out fewer frames after time 0 than the range is
 * long shortens the range at its head and puts it at time 0. Insert makes
 * only set 7; every other set, and a range of no frames where the edit
 * divides by it, makes none (the caller beeps). Times are frames from time
 * zero. The edit pane calls it; the routing and the clip add are its own.
 *
 * Marks are set one at a time: a mark in at or after its pair's mark out
 * clears that out, a mark out at or before its in clears the in; a pair's
 * duration shows only while both are set and in order.
 */
#pragma once
#include <cstdint>

enum : uint32_t {
    KELD_GUI_TLE_MARK_PLAYER_IN = 0x1,
    KELD_GUI_TLE_MARK_PLAYER_OUT = 0x2,
    KELD_GUI_TLE_MARK_RECORDER_IN = 0x4,
    KELD_GUI_TLE_MARK_RECORDER_OUT = 0x8,
    KELD_GUI_TLE_MARKS_THREE_POINT = 0x7,        // also the only insert
    KELD_GUI_TLE_MARKS_TO_RECORDER_OUT = 0xB,
    KELD_GUI_TLE_MARKS_RECORDER_RANGE = 0xD,
    KELD_GUI_TLE_MARKS_FIT_TO_FILL = 0xF,
};

struct KELD_GUI_TLE_MARKS {
    uint32_t set;                 // KELD_GUI_TLE_MARK_* of the marks that are set
    uint32_t playerIn, playerOut, recorderIn, recorderOut;   // frames
    uint32_t clipFrames;          // the loaded clip's longest duration (set 13)
};

struct KELD_GUI_TLE_EDIT {
    uint32_t sourceIn, sourceOut;   // frames of the clip
    uint32_t position;              // frames of the timeline
    double rate;
};

// A mark set (player or recorder, in or out: one KELD_GUI_TLE_MARK_* bit)
// at frames: the other mark of the pair goes when the two are not in order
// (an in at or after the out, an out at or before the in).
void KELD_GUI_TLE_MARKS_SET(KELD_GUI_TLE_MARKS *m, uint32_t mark, uint32_t frames);
void KELD_GUI_TLE_MARKS_CLEAR(KELD_GUI_TLE_MARKS *m, uint32_t mark);
// The duration a pair's display shows (in before out, both set); 0 blank.
uint32_t KELD_GUI_TLE_MARKS_DURATION(const KELD_GUI_TLE_MARKS &m, uint8_t recorder);

// 1 with the edit filled; 0 when the marks make none.
int32_t KELD_GUI_TLE_EDIT_OF_MARKS(const KELD_GUI_TLE_MARKS &m, uint8_t insert, KELD_GUI_TLE_EDIT *out);
// Whether the buttons offer the set: Overwrite for 7, 11, 13, 15; Insert for 7.
bool KELD_GUI_TLE_EDIT_OFFERED(uint32_t set, uint8_t insert);
