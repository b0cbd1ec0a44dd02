/*
 * prxitems.h -- proxy display items: a requester asks for pictures of
 * clips (a frame of the proxy, or a waveform) and draws them when they are
 * ready; its hook hears when an item is made, ready, changed or gone.
 *
 * For now a requester makes no items: KELD_PROXY_ITEM_CREATE answers 0
 * and KELD_PROXY_ITEM_DRAW has nothing to draw, so a window that shows
 * thumbnails opens and draws without them. The requesters themselves are
 * real: ids are unique, and a killed requester answers nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "draw/gdi.h"

// Hook codes.
enum : uint32_t {
    KELD_PROXY_ITEM_CREATED = 2,
    KELD_PROXY_ITEM_DISPOSED = 3,
    KELD_PROXY_ITEM_READY = 4,
    KELD_PROXY_ITEM_CHANGED = 5,
};
// Item kinds of a request.
enum : uint32_t { KELD_PROXY_KIND_WAVEFORM = 0, KELD_PROXY_KIND_PICTURE = 1 };
// Drawing flags.
enum : uint32_t { KELD_PROXY_DRAW_ENTER = 1, KELD_PROXY_DRAW_FRAME = 2 };

// (requester, code, item, clip, frame, data, value, reference value).
typedef void (*KELD_PROXY_HOOK)(uint32_t requester, uint32_t code, uint32_t item, uint32_t clip, uint32_t frame,
                                void *data, uint32_t value, uintptr_t refcon);

// One item asked for, in this order.
struct KELD_PROXY_REQUEST {
    uint32_t itemId;           // 0xFFFFFFFF: a new item
    uint32_t clipId;
    uint32_t component;
    uint32_t kind;             // KELD_PROXY_KIND_*
    uint32_t sourceFrame;
    uint32_t length;           // frames
    float rate;
    int16_t top, left, bottom, right;
    int16_t drawWidth;         // the drawing width less 2
    int16_t hiddenLeft;
    int16_t pixelFormat;
    uint16_t colour1[3], colour2[3];
};

// A new requester: its id, 0 when none could be made.
uint32_t KELD_PROXY_INIT(uint32_t maximumItems, uint32_t flag, KELD_PROXY_HOOK hook, uintptr_t refcon);
// The item's id, 0 when none was made.
uint32_t KELD_PROXY_ITEM_CREATE(uint32_t requester, const KELD_PROXY_REQUEST *request, uint32_t, uint32_t,
                                uint32_t);
// 0 when the item does not exist or has no picture.
int32_t KELD_PROXY_ITEM_DRAW(uint32_t requester, uint32_t item, void *view, CPGDI *gdi, const CP_RECT *rect,
                             int16_t hidden, const uint16_t *colour, uint32_t flags);
// The requester and all its items go; an id of none is tolerated.
void KELD_PROXY_KILL(uint32_t requester);

// Requesters alive (tests).
uint32_t _KELD_PROXY_COUNT(void);
