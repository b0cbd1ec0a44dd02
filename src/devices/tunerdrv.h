/*
 * tunerdrv.h -- what the receiver makes share: their descriptors (listed
 * by type in tuner.cpp's table) and small text helpers of their frames.
 * Only the layer and the make files include it.
 */
#pragma once
#include <cstdint>
#include <new>
#include <string>

#include "devices/tuner.h"

extern const TUNER_MAKE gcTUNER_MAKE_ROVER_DSR;
extern const TUNER_MAKE gcTUNER_MAKE_STR601;
extern const TUNER_MAKE gcTUNER_MAKE_TT1100;
extern const TUNER_MAKE gcTUNER_MAKE_TDR6;
extern const TUNER_MAKE gcTUNER_MAKE_ALTEIA;
extern const TUNER_MAKE gcTUNER_MAKE_NTC2197;
extern const TUNER_MAKE gcTUNER_MAKE_IRD2600;

// A text frame (at most 255 bytes are queued).
inline int32_t _TUNER_DRV_WRITE_TEXT(TUNER *t, const std::string &s, uint16_t wait)
{
    return _TUNER_DRV_WRITE(t, s.data(), uint16_t(s.size() > 255 ? 255 : s.size()), wait);
}

// A make's close for a data block made with new.
template <class T> void _TUNER_DISPOSE(TUNER *t)
{
    delete static_cast<T *>(t->data);
    t->data = nullptr;
}

// The steps of a make whose driver makes its block T at open, polls at
// idle, reads replies and tunes, and after a silence drops the tuning and
// starts its reply reader afresh.
template <class T> struct TUNER_DRV_STEPS {
    void (*opened)(T *);    // after the block is made; null: nothing
    void (*idle)(TUNER *);
    void (*silence)(T *);   // the reader's reset on TUNER_M_TIMEOUT; null: none
    void (*received)(TUNER *, uintptr_t);
    void (*tune)(TUNER *, const TUNER_PARAMS *);
};

// The driver of such a make: without its block (not made) it answers
// every message but refuses a tuning.
template <class T>
uint32_t _TUNER_DRV_DRIVE(const TUNER_DRV_STEPS<T> &steps, TUNER *t, uint32_t message, uintptr_t argument)
{
    if (message == TUNER_M_OPEN) t->data = new (std::nothrow) T;
    T *d = static_cast<T *>(t->data);
    if (!d) return message == TUNER_M_TUNE ? 0 : 1;
    switch (message) {
    case TUNER_M_OPEN:
        if (steps.opened) steps.opened(d);
        break;
    case TUNER_M_IDLE: steps.idle(t); break;
    case TUNER_M_TIMEOUT:
        if (steps.silence) steps.silence(d);
        t->tunePending = 0;
        break;
    case TUNER_M_RECEIVED: steps.received(t, argument); break;
    case TUNER_M_TUNE: steps.tune(t, reinterpret_cast<const TUNER_PARAMS *>(argument)); break;
    default: break;
    }
    return 1;
}

// Received bytes of message TUNER_M_RECEIVED.
struct TUNER_BYTES {
    const uint8_t *p;
    uint32_t n;
};
inline TUNER_BYTES _TUNER_RECEIVED(uintptr_t argument)
{
    const auto *b = reinterpret_cast<const uint8_t *>(argument);
    return b ? TUNER_BYTES{b + 1, b[0]} : TUNER_BYTES{nullptr, 0};
}

// A length-prefixed text cut to max characters; appends keep to it.
struct TUNER_TEXT {
    std::string s;
    uint32_t max;
    void add(char c)
    {
        if (s.size() < max) s += c;
    }
};

// The code rate of an FEC 1 to 5 as "1/2" to "7/8" (null for others), and
// back (compared without regard to case; keep when none matches).
const char *_TUNER_FEC_TEXT(uint16_t fec);
uint16_t _TUNER_FEC_OF_TEXT(const std::string &text, uint16_t keep);
// Case-insensitive prefix test.
bool _TUNER_HAS_PREFIX(const std::string &s, const char *prefix);
// The decimal number at the start of s (digits only, stops at the first
// other character; saturates at 2^32 - 1).
uint32_t _TUNER_DECIMAL(const std::string &s);
// The timer of a make: a deadline in ticks, 0 unset.
void _TUNER_SET_TIMER(uint32_t *deadline, uint32_t seconds);
bool _TUNER_TIMER_RAN_OUT(uint32_t deadline);
// Queues "text" (code, info the receiver's name) as an error.
void _TUNER_ERROR(TUNER *t, const char *text);
