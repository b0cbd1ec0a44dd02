/*
 * smpte.h -- SMPTE time code: the format table, the current format and the
 * conversions between frame counts and HH:MM:SS:FF time codes.
 *
 * A time code is four bytes (hours, minutes, seconds, frames), also handled
 * as one word hours << 24 | minutes << 16 | seconds << 8 | frames. The word
 * with all bits set means "no time" to the text routines.
 *
 * Formats (gSMTPE rows):
 *   0 24   1 25   2 30   3 29.97 drop frame   4 100   5 59.94 (real rate)
 *   6 60   7 50   8 29.97 (real rate)
 * Whole-frame formats and drop frame convert in exact integers; the two
 * real-rate formats in double precision over the table's binary32 rates,
 * so a real-rate count usually comes back one lower (60 -> 00:00:01:00 ->
 * 59 at 59.94).
 *
 * Threading: the conversions keep no state and run on any thread; the
 * current format is set from the main thread.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct SMPTERec {
    uint8_t hours;    // 0-23
    uint8_t minutes;  // 0-59
    uint8_t seconds;  // 0-59
    uint8_t frames;   // 0 .. frames per second - 1
};
static_assert(sizeof(SMPTERec) == 4);

// One row of the format table, 20 bytes: whole milliseconds per frame (used
// only to turn a clock's milliseconds into a frame) and binary32 rates.
struct SMPTE_FORMAT {
    int32_t msPerFrame;
    float perSecond;
    float perMinute;
    float perHour;
    float perDay;
};
static_assert(sizeof(SMPTE_FORMAT) == 20);

enum : uint16_t {
    SMPTE_F_24 = 0,
    SMPTE_F_25 = 1,
    SMPTE_F_30 = 2,
    SMPTE_F_2997_DROP = 3,
    SMPTE_F_100 = 4,
    SMPTE_F_5994 = 5,
    SMPTE_F_60 = 6,
    SMPTE_F_50 = 7,
    SMPTE_F_2997 = 8,
    SMPTE_FORMAT_COUNT = 9,
};

constexpr uint32_t SMPTE_NO_TIME = 0xFFFFFFFFu;

extern const SMPTE_FORMAT gSMTPE[SMPTE_FORMAT_COUNT];

inline uint32_t SMPTE_TO_WORD(const SMPTERec *t)
{
    return (uint32_t(t->hours) << 24) | (uint32_t(t->minutes) << 16) | (uint32_t(t->seconds) << 8) | t->frames;
}
inline SMPTERec SMPTE_FROM_WORD(uint32_t w)
{
    return SMPTERec{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

const SMPTE_FORMAT *SMPTE_GETIT(void);
uint16_t SMPTE_GET_FORMAT(void);
// Makes `format` current; 0 (and an error message) for a format above 8.
int32_t SMPTE_SET_FORMAT(uint16_t format);

uint32_t SMPTE_TIME2FRAMES(const SMPTERec *t);
// 0 (and an error message) for a format above 8.
uint32_t SMPTE_TIME2FRAMES_WF(const SMPTERec *t, uint16_t format);
uint32_t SMPTE_FRAMES2TIME(uint32_t count);
// Adds n frames, wrapping within one day; writes the result back. 0.
int32_t SMPTE_TIMEADD(SMPTERec *t, int32_t n);
// The same two on a time word (SMPTE_TO_WORD's).
inline int32_t SMPTE_WORD2FRAMES(uint32_t w)
{
    const SMPTERec t = SMPTE_FROM_WORD(w);
    return int32_t(SMPTE_TIME2FRAMES(&t));
}
inline uint32_t SMPTE_WORD_ADD(uint32_t w, int32_t n)
{
    SMPTERec t = SMPTE_FROM_WORD(w);
    SMPTE_TIMEADD(&t, n);
    return SMPTE_TO_WORD(&t);
}
// Drop frame: a dropped label (frame 0 or 1 of a minute not divisible by 10)
// moves to frame 2. 1.
int32_t SMPTE_TIME_VALIDATE(SMPTERec *t);
// Parses "HH:MM:SS:FF" (any separators when the third character is ':') or
// "HHMMSSFF". 1; 0 (t untouched, error message) when the text is too short
// or a field is not two digits.
int32_t SMPTE_STRING2TIME(SMPTERec *t, const uint8_t *text);
// "HH:MM:SS:FF" (separators != 0) or "HHMMSSFF"; dashes for the no-time word.
// `text` holds 12 bytes (16 when a field may be above 99).
void SMPTE_TIME2STRING(const SMPTERec *t, uint8_t *text, int32_t separators);
// Rescales the frame field from rate `from` to rate `to` (0: the current
// format's whole frames per second); hours, minutes, seconds copied. 1.
int32_t SMPTE_CONVERT_TIMEBASE(const SMPTERec *src, SMPTERec *dst, uint32_t from, uint32_t to);
