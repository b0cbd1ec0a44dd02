/*
 * poster.h -- a clip's poster frame: the element of four buttons (set to
 * the host's frame, remove, edit the crop, go to it) and the poster editor
 * dialog that crops the frame's picture, optionally to an aspect ratio.
 *
 * The poster frame record is the value of the clip's property 'POST'
 * (kind 'POFR'), 28 bytes in the writer's order with a byte-order mark:
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      2    byte-order mark: 1 in the writer's order
 *   2      1    aspect ratio numerator (new records: 4)
 *   3      1    aspect ratio denominator (3)
 *   4      4    the frame within the clip, or 'JPEG' (a picture the
 *               content base keeps itself)
 *   8      1    keep ratio: the crop keeps the aspect ratio (0)
 *   9      3    zero
 *   12     16   crop left, top, width, height: f32 percent of the picture
 *               (0, 0, 100, 100)
 *
 * Elements and editors share one list and one id counter; callers hold the
 * id, and replies for an id of none, or for another clip, change nothing.
 * The buttons are disabled from each request until its reply.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CPPANE;
struct KELD_PROP_DATA;

constexpr uint32_t KELD_GUI_POSTER_PROPERTY = CP_FOURCC("POST"), KELD_GUI_POSTER_KIND = CP_FOURCC("POFR");
constexpr uint32_t KELD_GUI_POSTER_JPEG = CP_FOURCC("JPEG");
constexpr uint32_t KELD_GUI_POSTER_RECORD_SIZE = 28;
constexpr int16_t KELD_GUI_POSTER_DITL = 3458, KELD_GUI_POSTER_EDIT_DLOG = 3459, KELD_GUI_POSTER_EDIT_DITL = 3462;
constexpr int16_t KELD_GUI_POSTER_STR = 3423;
enum : int16_t { KELD_GUI_POSTER_STR_TITLE = 1, KELD_GUI_POSTER_STR_REPLACE = 6, KELD_GUI_POSTER_STR_REMOVE = 7 };

// The element's buttons (DITL 3458).
enum : uint16_t { KELD_GUI_POSTER_E_SET = 1, KELD_GUI_POSTER_E_REMOVE, KELD_GUI_POSTER_E_EDIT, KELD_GUI_POSTER_E_GOTO };
// The editor's elements (DITL 3462) and the dialog's.
enum : uint16_t {
    KELD_GUI_POSTER_EDIT_E_PICTURE = 1, KELD_GUI_POSTER_EDIT_E_KEEP, KELD_GUI_POSTER_EDIT_E_NUMERATOR,
    KELD_GUI_POSTER_EDIT_E_DENOMINATOR,
};
enum : uint16_t { KELD_GUI_POSTER_DLG_OK = 1, KELD_GUI_POSTER_DLG_CANCEL = 2, KELD_GUI_POSTER_DLG_EDITOR = 3 };

// Owner messages: 0 the frame to set (written to *frame; answer 1 set, 0
// refused, other nothing); 1 show the poster frame.
enum : uint32_t { KELD_GUI_POSTER_MSG_FRAME = 0, KELD_GUI_POSTER_MSG_SHOW = 1 };
// (element id, message, clip id, poster frame, refcon) -> the answer.
typedef uint32_t (*KELD_GUI_POSTER_HOOK)(uint32_t element, uint32_t message, uint32_t *clip, uint32_t *frame,
                                         uintptr_t refcon);

// The record with native numbers.
struct KELD_GUI_POSTER_FRAME {
    uint16_t mark;
    uint8_t numerator, denominator;
    uint32_t frame;
    uint8_t keepRatio;
    uint8_t zero[3];
    float left, top, width, height;
};
static_assert(sizeof(KELD_GUI_POSTER_FRAME) == KELD_GUI_POSTER_RECORD_SIZE);

struct KELD_GUI_POSTER_ELEMENT {
    uint32_t id;
    uint32_t word;
    CPWIND *hostWindow;
    int16_t hostElement;
    CPWIND *paneWindow;
    CPPANE *container;
    uint32_t clip;
    uint32_t posterFrame;     // word 4 of the stored record, 0 none
    KELD_PROP_DATA *data;     // the last reply kept (its value the record), or null
    uint32_t job;             // the request waiting for its reply, 0 none
    KELD_GUI_POSTER_HOOK hook;
    uintptr_t refcon;
};

struct KELD_GUI_POSTER_EDIT_ELEMENT {
    uint32_t id;
    uint32_t word;
    CPWIND *hostWindow;
    int16_t hostElement;
    CPWIND *paneWindow;
    CPPANE *container;
    uint32_t clip;
    KELD_GUI_POSTER_FRAME *record;   // the caller's
    uint32_t proxy, proxyItem;
    uint8_t selectionDrawn;
    float aspect;                    // the picture is drawn 5:4
};

uint32_t KELD_GUI_POSTER_ELEMENT_ADD(CPWIND *host, int16_t hostElement, uint32_t word, KELD_GUI_POSTER_HOOK hook,
                                     uintptr_t refcon);
void KELD_GUI_POSTER_ELEMENT_REMOVE(uint32_t id);
int32_t KELD_GUI_POSTER_ELEMENT_SET_CLIP(uint32_t id, uint32_t clip);
// 1 confirmed (the record changed in place); 0 cancelled (the record as it
// was) or no record. title: length-prefixed, or null.
int32_t KELD_GUI_POSTER_EDIT_DIALOG(uint32_t clip, KELD_GUI_POSTER_FRAME *record, const uint8_t *title);
uint32_t KELD_GUI_POSTER_EDIT_ELEMENT_ADD(CPWIND *host, int16_t hostElement, uint32_t clip,
                                          KELD_GUI_POSTER_FRAME *record, uint32_t word);
void KELD_GUI_POSTER_EDIT_ELEMENT_REMOVE(uint32_t id);
int32_t KELD_GUI_POSTER_FRAME_IS_INTERNAL_JPEG(const KELD_GUI_POSTER_FRAME *record);

/* ---- the crop's rules, and inside ------------------------------------------------------ */

// A new record for a frame: mark 1, 4:3, not kept, the whole picture.
KELD_GUI_POSTER_FRAME KELD_GUI_POSTER_FRAME_NEW(uint32_t frame);
// With the ratio kept: the crop made to fit r = (numerator / denominator) /
// aspect and moved back inside the picture; a crop that cannot fit sets
// left or top to 0 and switches keeping off (false: the user hears a beep).
bool KELD_GUI_POSTER_CROP_RECALC(KELD_GUI_POSTER_FRAME *record, float aspect);
// The area of the crop under a point given in percent of the picture: 2
// top, 4 left, 5 move, 6 right, 8 bottom edge, 0 none (a corner is none).
enum : int32_t {
    KELD_GUI_POSTER_AREA_NONE = 0, KELD_GUI_POSTER_AREA_TOP = 2, KELD_GUI_POSTER_AREA_LEFT = 4,
    KELD_GUI_POSTER_AREA_MOVE = 5, KELD_GUI_POSTER_AREA_RIGHT = 6, KELD_GUI_POSTER_AREA_BOTTOM = 8,
};
int32_t KELD_GUI_POSTER_HIT_AREA(const KELD_GUI_POSTER_FRAME *record, float x, float y);
// The 'CURS' of an area, 0 the standard cursor.
int16_t _KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK_AREA_TO_CURSOR(int32_t area);
// One step of a drag of an area to a point (percent): edges keep the crop
// at least 10 on each axis, the move area keeps it inside the picture;
// with the ratio kept the other axis follows, a step that cannot ignored.
void KELD_GUI_POSTER_CROP_DRAG(KELD_GUI_POSTER_FRAME *record, int32_t area, float x, float y, float aspect);
// The record's byte-order mark made native (a foreign record turned).
void _KELD_GUI_POSTER_FRAME_NATIVE(KELD_GUI_POSTER_FRAME *record);

KELD_GUI_POSTER_ELEMENT *_KELD_GUI_POSTER_ELEMENT_FIND(uint32_t id);
KELD_GUI_POSTER_EDIT_ELEMENT *_KELD_GUI_POSTER_EDIT_ELEMENT_FIND(uint32_t id);
// The editor dialog's user data.
struct KELD_GUI_POSTER_EDIT_DIALOG_STATE {
    uint32_t clip;
    KELD_GUI_POSTER_FRAME *record;
    const uint8_t *title;
    uint32_t editor;   // the editor's id while the dialog is open
};
void _KELD_GUI_POSTER_ELEMENT_PROP_COMPLETION(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t id);
uint32_t _KELD_GUI_POSTER_ELEMENT_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                            uintptr_t b, void *userData);
uint32_t _KELD_GUI_POSTER_EDIT_ELEMENT_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                                 CPELEMENT *element, uintptr_t b, void *userData);
uint32_t _KELD_GUI_POSTER_EDIT_DIALOG_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                           uintptr_t b, void *userData);
