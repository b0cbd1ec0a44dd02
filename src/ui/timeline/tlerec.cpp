/*
 * tlerec.cpp -- the edit of the four marks (tlerec.h).
 */
#include "ui/timeline/tlerec.h"

namespace {

// The duration of a range in frames; 0 for an out not after its in.
uint32_t span(uint32_t in, uint32_t out) { return out > in ? out - in : 0; }

// Turns one mark bit into the address of its field. Zero or a combination such as 0x3 matches no
// case and gives null, and the set and clear calls then leave the record untouched.
uint32_t *markOf(KELD_GUI_TLE_MARKS *m, uint32_t mark)
{
    switch (mark) {
    case KELD_GUI_TLE_MARK_PLAYER_IN: return &m->playerIn;
    case KELD_GUI_TLE_MARK_PLAYER_OUT: return &m->playerOut;
    case KELD_GUI_TLE_MARK_RECORDER_IN: return &m->recorderIn;
    case KELD_GUI_TLE_MARK_RECORDER_OUT: return &m->recorderOut;
    default: return nullptr;
    }
}

// The other mark of the pair: in <-> out.
uint32_t partner(uint32_t mark)
{
    // The default stands for recorder out, but it would also take a bad value, so the mark must
    // have passed markOf first.
    switch (mark) {
    case KELD_GUI_TLE_MARK_PLAYER_IN: return KELD_GUI_TLE_MARK_PLAYER_OUT;
    case KELD_GUI_TLE_MARK_PLAYER_OUT: return KELD_GUI_TLE_MARK_PLAYER_IN;
    case KELD_GUI_TLE_MARK_RECORDER_IN: return KELD_GUI_TLE_MARK_RECORDER_OUT;
    default: return KELD_GUI_TLE_MARK_RECORDER_IN;
    }
}

bool isIn(uint32_t mark) { return mark == KELD_GUI_TLE_MARK_PLAYER_IN || mark == KELD_GUI_TLE_MARK_RECORDER_IN; }

}  // namespace

void KELD_GUI_TLE_MARKS_SET(KELD_GUI_TLE_MARKS *m, uint32_t mark, uint32_t frames)
{
    uint32_t *at = m ? markOf(m, mark) : nullptr;
    if (!at) return;
    *at = frames;
    m->set |= mark;
    const uint32_t other = partner(mark);
    if (!(m->set & other)) return;
    // No null test is needed: partner returns one of the four single bits, and markOf knows each
    // of them.
    const uint32_t there = *markOf(m, other);
    // With a recorder out at 100, an in set at 100 clears the out, while an in at 99 keeps it and
    // leaves a range of one frame.
    if (isIn(mark) ? there <= frames : there >= frames) KELD_GUI_TLE_MARKS_CLEAR(m, other);
}

void KELD_GUI_TLE_MARKS_CLEAR(KELD_GUI_TLE_MARKS *m, uint32_t mark)
{
    uint32_t *at = m ? markOf(m, mark) : nullptr;
    if (!at) return;
    *at = 0;
    m->set &= ~mark;
}

uint32_t KELD_GUI_TLE_MARKS_DURATION(const KELD_GUI_TLE_MARKS &m, uint8_t recorder)
{
    const uint32_t in = recorder ? KELD_GUI_TLE_MARK_RECORDER_IN : KELD_GUI_TLE_MARK_PLAYER_IN;
    const uint32_t out = recorder ? KELD_GUI_TLE_MARK_RECORDER_OUT : KELD_GUI_TLE_MARK_PLAYER_OUT;
    // A cleared mark reads 0, so without this test a lone out at 50 would show as a range of 50
    // frames.
    if ((m.set & (in | out)) != (in | out)) return 0;
    return recorder ? span(m.recorderIn, m.recorderOut) : span(m.playerIn, m.playerOut);
}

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
    // These start values are already the three-point edit; the cases below change only what
    // differs. Building in a local keeps out unwritten when the marks are refused.
    KELD_GUI_TLE_EDIT e{m.playerIn, m.playerOut, m.recorderIn, 1.0};
    const uint32_t player = span(m.playerIn, m.playerOut), recorder = span(m.recorderIn, m.recorderOut);
    switch (m.set) {
    case KELD_GUI_TLE_MARKS_THREE_POINT: break;
    case KELD_GUI_TLE_MARKS_TO_RECORDER_OUT:
        // The range ends at the recorder out; one that would start before
        // time 0 loses its head.
        if (m.recorderOut < player) {
            // Player 100 to 200 with the recorder out at 60: the source starts at 140, so the last
            // 60 frames land on 0 to 60.
            e.sourceIn = m.playerOut - m.recorderOut;
            e.position = 0;
        } else {
            e.position = m.recorderOut - player;
        }
        break;
    case KELD_GUI_TLE_MARKS_RECORDER_RANGE: {
        const uint32_t left = m.clipFrames - m.playerIn;   // unsigned, as the clip's end is read
        // Player in 80, a clip of 100 frames and a recorder range of 50: only 20 frames are left,
        // so the source ends at 100 and not at 130.
        e.sourceOut = m.playerIn + (recorder >= left ? left : recorder);
        break;
    }
    case KELD_GUI_TLE_MARKS_FIT_TO_FILL:
        if (!player || !recorder) return 0;   // no rate of an empty range
        // The source length is given in recorder frames and the rate carries the player's length:
        // player 0 to 100 over a recorder range of 50 gives source 0 to 50 at rate 2.0.
        e.sourceOut = m.playerIn + recorder;
        e.rate = double(float(player) / float(recorder));
        break;
    default: return 0;
    }
    *out = e;
    return 1;
}
