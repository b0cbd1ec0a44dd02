/*
 * gvrvu.h -- the VU and peak meter stream module (kind 10, "Audio VU &
 * Peak Meter"): one raw audio input shown in a small window of its own
 * (dialog 4910): a bar and a dial per channel moving halfway toward each
 * block's peak, an overload lamp held at least a second, and a listen
 * switch that connects the metered source to a waiting sample player.
 * Five seconds without data drop the bars and the lamp to zero.
 *
 * Peaks are sample magnitudes, 0 .. 32767: 16-bit 'twos', 'NONE'
 * (big-endian) and 'sowt'; 8-bit 'raw ' (distance from 128, times 256) and
 * 'NONE' (the byte times 256); every other format reads 0.
 *
 * Main thread only (router delivery and the window's idle).
 */
#pragma once
#include <cstdint>

#include "media/datadesc.h"
#include "media/mst.h"

constexpr int16_t MST_VU_DLOG = 4910;
constexpr uint32_t MST_VU_KIND = CP_FOURCC("avup");   // the window's class

// Elements of dialog 4910.
enum : uint16_t {
    MST_VU_E_LAMP = 1,
    MST_VU_E_BAR2 = 2,     // second channel (the only one of a mono stream)
    MST_VU_E_BAR1 = 3,     // first channel
    MST_VU_E_DIAL2 = 4,
    MST_VU_E_DIAL1 = 5,
    MST_VU_E_LISTEN = 6,
};

// A meter's readings.
struct MST_VU_LEVELS {
    uint8_t overload;
    uint32_t holdTimeout;       // ticks; 0 none
    uint32_t activityTimeout;   // ticks; 0 none
    float second, first;        // 0 .. 200
};

// The peaks of a block: first and second channel (a mono block's in both).
void MST_VU_PEAKS(const DATA_DESCRIPTION *d, const uint8_t *data, uint32_t size, uint32_t *p1, uint32_t *p2);
// One block: the levels move halfway toward √(peak / 32767) × 200; a peak
// above 30000 lights the lamp for at least a second.
void MST_VU_MEASURE(MST_VU_LEVELS *v, const DATA_DESCRIPTION *d, const uint8_t *data, uint32_t size);
// The idle's check: five seconds after the last block all reads zero.
void MST_VU_EXPIRE(MST_VU_LEVELS *v);
// A level as a meter value, 0 .. 255.
uint32_t MST_VU_BAR(float level);

// A meter as its window sees it: the input's description, the readings,
// how often the window was set up (a block is measured once it was) and
// the window itself.
struct CPWIND;
struct MST_VU_METER {
    DATA_DESCRIPTION desc;
    MST_VU_LEVELS levels;
    uint16_t windowReady;
    CPWIND *window;
};
// The listen switch: on connects the metered source to the waiting sample
// player (once), off clears that crosspoint.
void MST_VU_LISTEN(MST_VU_METER *meter, int32_t on);

// The meter's window (ui/media/gvrvuwin.h), filled by the window storey
// (KELD_UI_MEDIA_REGISTER): made and shown into meter->window when the
// instance starts, titled and sized from each new description, killed
// when it goes. A null entry: no window, nothing measured.
struct MST_VU_WINDOW_HANDLERS {
    void (*open)(MST_VU_METER *meter);
    void (*describe)(MST_VU_METER *meter);
    void (*close)(MST_VU_METER *meter);
};
extern MST_VU_WINDOW_HANDLERS gMST_VU_WINDOW;

extern const MST_MODULE_DESC gMST_AUDIO_VU;
