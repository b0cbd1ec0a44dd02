/*
 * tlerec.cpp -- the edit of the four marks (tlerec.h).
 */
#include "ui/timeline/tlerec.h"

namespace {

// The duration of a range in frames; 0 for an out not after its in.
uint32_t span(uint32_t in, uint32_t out) { return out > in ? out - in : 0; }

}  // namespace

bool KELD_GUI_TLE_EDIT_OFFERED(uint32_t set, uint8_t insert)
{
    if (insert) return set == KELD_GUI_TLE_MARKS_THREE_POINT;
    switch (set) {
    case KELD_GUI_TLE_MARKS_THREE_POINT:
    case KELD_GUI_TLE_MARKS_TO_RECORDER_OUT:
    case KELD_GUI_TLE_MARKS_RECORDER_RANGE:
    case KELD_GUI_TLE_MARKS_FIT_TO_FILL: return true;
    default: return false;
    }
}

int32_t KELD_GUI_TLE_EDIT_OF_MARKS(const KELD_GUI_TLE_MARKS &m, uint8_t insert, KELD_GUI_TLE_EDIT *out)
{
    if (!out || !KELD_GUI_TLE_EDIT_OFFERED(m.set, insert)) return 0;
    KELD_GUI_TLE_EDIT e{m.playerIn, m.playerOut, m.recorderIn, 1.0};
    const uint32_t player = span(m.playerIn, m.playerOut), recorder = span(m.recorderIn, m.recorderOut);
    switch (m.set) {
    case KELD_GUI_TLE_MARKS_THREE_POINT: break;
    case KELD_GUI_TLE_MARKS_TO_RECORDER_OUT:
        // The range ends at the recorder out; one that would start before
        // time 0 loses its head.
        if (m.recorderOut < player) {
            e.sourceIn = m.playerOut - m.recorderOut;
            e.position = 0;
        } else {
            e.position = m.recorderOut - player;
        }
        break;
    case KELD_GUI_TLE_MARKS_RECORDER_RANGE: {
        const uint32_t left = m.clipFrames - m.playerIn;   // unsigned, as the clip's end is read
        e.sourceOut = m.playerIn + (recorder >= left ? left : recorder);
        break;
    }
    case KELD_GUI_TLE_MARKS_FIT_TO_FILL:
        if (!player || !recorder) return 0;   // no rate of an empty range
        e.sourceOut = m.playerIn + recorder;
        e.rate = double(float(player) / float(recorder));
        break;
    default: return 0;
    }
    *out = e;
    return 1;
}
