/*
 * rvpdrag.h -- editing a value-point track (routers/rvp.h) with the mouse
 * where it is drawn (rvpdraw.h): a press on a point drags it in time and
 * value, a press on the line adds a point there and drags it, Shift drags
 * the line between two points, Command alone deletes a point (never the
 * first); in select mode a press reports a frame or, with Shift, the
 * frames of a line. The dragged span is redrawn live off-screen; Escape
 * puts the track back as it was.
 *
 * The track itself changes once, when the button goes up (message 7).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"
#include "draw/gdi.h"

struct CPVIEW;

// Where the track is drawn and where the press was, in the view's
// coordinates; the time stamps of the rectangle's left and right edges.
struct RVP_DRAG_CONTEXT {
    CPVIEW *view;
    CPGDI *gdi;            // the window's context, else the view's
    CP_RECT rect;
    CPT left, right;
    CP_POINT click;
    uint16_t red, green, blue;   // the curve while dragging
};

// What the value-text hook is told, 20 bytes.
struct RVP_DRAG_INFO {
    uint8_t segment;       // a line is dragged
    uint32_t savedFrame;   // the point's frame before the drag
    uint32_t frame;
    float savedValue;
    float value;
};
static_assert(sizeof(RVP_DRAG_INFO) == 20);

// hook(set id, track id, info, length-prefixed text out, 255 at most); 1
// when it wrote the text.
typedef int32_t (*RVP_VALUE_TEXT_HOOK)(uint32_t setId, uint32_t trackId, const RVP_DRAG_INFO *info, uint8_t *text);

// Click flags, in and out.
enum : uint32_t {
    RVP_CLICK_F_SELECT    = 1,         // report frames, change nothing
    RVP_CLICK_F_RELATIVE  = 2,         // a line's two values move by the same amount
    RVP_CLICK_F_VALUE_BOX = 0x400,     // show the value next to the mouse
    RVP_CLICK_F_SEGMENT   = 0x10000,   // out: a line was selected
    RVP_CLICK_F_CANCELLED = 0x20000,   // out: the drag was cancelled
};

constexpr int16_t RVP_CURSOR_POINT = 2015, RVP_CURSOR_SEGMENT = 2022;

// Handles a press in the track's rectangle until the button goes up.
// flags, first, second and hook may be null; first and second are set to
// 0xFFFFFFFF first. 1 when the track changed or a selection was reported.
int32_t RVP_TRACK_HANDLE_CLICK_AND_DRAG(uint32_t setId, uint32_t trackId, const RVP_DRAG_CONTEXT *context,
                                        uint32_t *flags, uint32_t *first, uint32_t *second, RVP_VALUE_TEXT_HOOK hook);
