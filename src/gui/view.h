/*
 * view.h -- CP_VIEW: the library's record of one OS window, its six z-order
 * layers, hiliting, suspend and resume, docked toolbars, the dispatch of
 * system events to views, and the cursor.
 *
 * An OS window is a surface of the window server (platform/compositor.h):
 * the view's drawing context draws into the content part of the surface's
 * buffer; frames, backgrounds and the grow box are drawn by the view
 * drawing module (viewdraw.h). Positions are global content
 * origins, sizes content sizes.
 *
 * All views live in gVIEWLIST (newest first); all but drawers also sit in
 * one of the layer tables gVIEW_BCK .. gVIEW_FRT (index 0 the bottom view
 * of its layer). The front-to-back order of the whole desktop is: front
 * layer top to bottom, then dialog, toolbar, palette, document,
 * background.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "core/types.h"
#include "draw/gdi.h"
#include "platform/compositor.h"

struct CPVIEW;
struct CP_PICTURE;
struct CP_DESKTOP_VIEW_DEPTH;

// (view, message, pointer to a point or a size, hook data) -> answer.
typedef uint32_t (*CP_VIEW_HOOK)(CPVIEW *view, uint16_t msg, void *p, void *hookData);

// Kind flags, fixed at creation.
enum : uint32_t {
    CP_VIEW_K_CLOSE      = 0x1,
    CP_VIEW_K_ZOOM       = 0x2,
    CP_VIEW_K_GROW       = 0x4,
    CP_VIEW_K_PALETTE    = 0x8,
    CP_VIEW_K_DIALOG     = 0x10,
    CP_VIEW_K_DOCUMENT   = 0x20,
    CP_VIEW_K_FLOATFRAME = 0x40,
    CP_VIEW_K_PLAIN      = 0x100,
    CP_VIEW_K_TOOLBAR_T  = 0x200,
    CP_VIEW_K_TOOLBAR_B  = 0x400,
    CP_VIEW_K_FRONT      = 0x800,
    CP_VIEW_K_BACKGROUND = 0x1000,
    CP_VIEW_K_NOREMEMBER = 0x2000,
    CP_VIEW_K_PERTITLE   = 0x4000,
    CP_VIEW_K_OWNERASE   = 0x8000,
    CP_VIEW_K_DRAWER     = 0x10000,
    CP_VIEW_K_LAYERS     = 0x8 | 0x10 | 0x20 | 0x200 | 0x400 | 0x800 | 0x1000,
};

// View hook messages.
enum : uint16_t {
    CP_VIEW_M_CLICK = 1, CP_VIEW_M_TITLECLICK, CP_VIEW_M_CLOSE, CP_VIEW_M_ZOOM, CP_VIEW_M_HILITE,
    CP_VIEW_M_UNHILITE, CP_VIEW_M_WILLSHOW, CP_VIEW_M_SHOWN, CP_VIEW_M_WILLHIDE, CP_VIEW_M_DRAW,
    CP_VIEW_M_ERASE, CP_VIEW_M_SIZE, CP_VIEW_M_CURSOR = 23, CP_VIEW_M_WHEEL = 26,
};

struct CP_VIEW_SIZE_REC {
    int16_t height, width;
};

struct CPVIEW {
    CPVIEW *next, *prev;           // gVIEWLIST
    uint16_t dialogID;
    uint8_t title[100];            // length-prefixed, at most 99 characters
    uint16_t titleEncoding;        // the title's text encoding (CONV_ENC_*)
    CPGDI gdi;
    CP_VIEW_HOOK hook;
    void *hookData;                // for a window's view: its CPWIND
    uint32_t ownerTag;             // 'WIND' when a window of elements owns it
    uint8_t hilited;
    uint8_t shown;
    uint8_t shownBeforeSuspend;
    uint32_t kind;
    uint16_t frameLeft, frameTop, frameRight, frameBottom;
    int16_t zoomState;             // 0 initial, 1 maximised, 2 strip, 3 user
    int16_t hiddenByPlacement;
    CP_POINT zoomPos[4];
    CP_VIEW_SIZE_REC zoomSize[4];
    CP_POINT lastClick[2];
    uint16_t bgKind;               // 0 none, 1 colour, 2 image, 3 picture
    CPGDI *bgImage;
    CP_RGB bgColour;
    CP_PICTURE *bgPicture;
    uint16_t bgPictureID;
    PLAT_SURFACE *window;          // null: faceless, or no window
    // The window server's side of the OS window.
    RAS_PORT port;                 // over the surface's content pixels
    uint16_t depthIndex;           // the context's depth index (desktop)
    uint8_t drawerState;           // 0 closed, 2 open
    uint8_t collapsed;
    CPVIEW *drawerParent;
};

// CP_VIEW_GET_PREF / CP_VIEW_SET_PREF record.
struct CP_VIEW_PLACEMENT {
    uint16_t zoomState;
    uint16_t hidden;
    uint8_t gap1[12];
    CP_POINT pos;
    uint8_t gap2[12];
    CP_VIEW_SIZE_REC size;
};
static_assert(sizeof(CP_VIEW_PLACEMENT) == 36);

extern CPVIEW *gVIEWLIST;
extern CPVIEW **gVIEW_BCK, **gVIEW_DOC, **gVIEW_PAL, **gVIEW_TBR, **gVIEW_DLG, **gVIEW_FRT;
extern uint16_t gNUM_VIEW_BCK, gNUM_VIEW_DOC, gNUM_VIEW_PAL, gNUM_VIEW_TBR, gNUM_VIEW_DLG, gNUM_VIEW_FRT;
extern int16_t gOLDCURS;

// Creation and destruction.
CPVIEW *CP_VIEW_NEW(uint16_t dialogID, uint32_t kind, CP_VIEW_HOOK hook, void *hookData);
void CP_VIEW_KILL(CPVIEW *view);
int32_t CP_VIEW_EXISTS(CPVIEW **view);

// Showing and state.
void CP_VIEW_SHOW(CPVIEW *view);
void CP_VIEW_HIDE(CPVIEW *view);
void CP_VIEW_ACTIVATE(CPVIEW *view);
int32_t CP_VIEW_IS_VISIBLE(const CPVIEW *view);
int32_t CP_VIEW_IS_HILITED(const CPVIEW *view);
int32_t CP_VIEW_IS_ACTIVE(const CPVIEW *view);
int32_t CP_VIEW_IS_MINIMIZED(const CPVIEW *view);
void CP_VIEW_MINIMIZE(CPVIEW *view, int32_t collapse);
CPGDI *CP_VIEW_GET_GDI(CPVIEW *view);
CP_RECT CP_VIEW_GET_GDI_RECT(const CPVIEW *view);

// Geometry.
void CP_VIEW_GET_POS(const CPVIEW *view, int16_t *h, int16_t *v);
void CP_VIEW_GET_SIZE(const CPVIEW *view, uint16_t *width, uint16_t *height);
void CP_VIEW_SET_POS_EXTENDED(CPVIEW *view, int16_t h, int16_t v, int32_t clamp);
void CP_VIEW_SET_SIZE(CPVIEW *view, int16_t width, int16_t height, int32_t refresh);
void CP_VIEW_CENTRE(CPVIEW *view);
// At a window's first show without a remembered place: a document view
// still where it was made is placed again among the views visible now.
void _CP_VIEW_PLACE_ON_SHOW(CPVIEW *view);
void CP_VIEW_ZOOM(CPVIEW *view, int16_t state);
void CP_VIEW_GET_PREF(const CPVIEW *view, CP_VIEW_PLACEMENT *p);
void CP_VIEW_SET_PREF(CPVIEW *view, const CP_VIEW_PLACEMENT *p);
int32_t CP_VIEW_DRAG(CPVIEW *view, const CP_POINT *start);

// Coordinates.
void CP_VIEW_LOCAL_TO_GLOBAL_POINT(const CPVIEW *view, const CP_POINT *in, CP_POINT *out);
void CP_VIEW_GLOBAL_TO_LOCAL_POINT(const CPVIEW *view, const CP_POINT *in, CP_POINT *out);
void CP_VIEW_RECT_TO_GLOBAL(const CPVIEW *view, CP_RECT *r);
void CP_VIEW_RECT_TO_LOCAL(const CPVIEW *view, CP_RECT *r);
int32_t CP_VIEW_GET_LOCAL_MOUSE(const CPVIEW *view, CP_POINT *out, const CP_POINT *global);
void CP_VIEW_GET_LOCAL_MOUSE_FROM_CLICK(const CPVIEW *view, CP_POINT *out);
void CP_VIEW_GET_GLOBAL_MOUSE_FROM_CLICK(const CPVIEW *view, CP_POINT *out);
void CP_VIEW_GET_GLOBAL_MOUSE(const CPVIEW *view, CP_POINT *out);

// Properties.
uint32_t CP_VIEW_SET_PROPERTY(CPVIEW *view, uint32_t id, uint32_t value, void *p);
int32_t CP_VIEW_GET_PROPERTY(const CPVIEW *view, uint32_t id, void *buffer);

// Layers (viewlayer.cpp).
CPVIEW **_CP_VIEW_LAYER_GET_TABLE(uint32_t kind, uint16_t *count, CPVIEW **above);
int32_t _CP_VIEW_LAYER_ADD(CPVIEW *view);
void _CP_VIEW_LAYER_DEL(CPVIEW *view);
void _CP_VIEW_LAYER_VIEW_TO_FRONT(CPVIEW *view);
void _CP_VIEW_LAYER_VIEW_TO_BACK(CPVIEW *view);
void _CP_VIEW_LAYER_CHECK_Z_ORDER(void);
void _CP_VIEW_LAYER_CHECK_HILITE(void);
void _CP_VIEW_SEND_FRONT(CPVIEW *view);
void _CP_VIEW_SEND_AFTER(CPVIEW *view, CPVIEW *other);
void _CP_VIEW_SET_HILITE(CPVIEW *view, int32_t on);
int32_t _CP_VIEW_SHOULD_BE_HILITED(const CPVIEW *view);
CPVIEW *CP_VIEW_GET_TOP_WINDOW(void);
CPVIEW *CP_VIEW_GET_TOP_PALETTE(void);
CPVIEW *CP_VIEW_GET_TOP_DIALOG(void);
CPVIEW *CP_VIEW_GET_TOP_FRONTMOST(void);
CPVIEW *CP_VIEW_GET_TOP_BACKMOST(void);
int32_t CP_VIEW_IS_FRONT(const CPVIEW *view);
CPVIEW *CP_VIEW_WALK_TOP_DOWN(int16_t n, int32_t shownOnly);
void _CP_VIEW_SUSRES(uint32_t resume);
void _CP_VIEW_CLEANUP_STICKIES(void);
CPVIEW *_CP_VIEW_GET_VIEW(PLAT_SURFACE *window);
uint32_t _CP_VIEW_SYSTEM_EVENT_MAC(uint32_t kind, uint16_t part, PLAT_SURFACE *window, CP_POINT where,
                                   uint16_t modifiers);
void _CP_VIEW_UPDATE(CPVIEW *view);
void _CP_VIEW_TRACK_GROW(CPVIEW *view, CP_POINT where);

// Cursor.
uint16_t CU_GET(void);
void CU_SET(int16_t id);
void CU_RESET(void);
void CU_BUTTON_STATE(int32_t state);

// The desktop's and the input layer's questions (CP_GUI_REGISTER): a
// view's global rectangle (its position and its context's size) and its
// depth; whether the top dialog is a window's (CP_WIND_GET_TOP_DIALOG
// finds it); a click on the desk ends a top dialog that ends on outside
// clicks (non-zero when one ended).
int32_t _CP_VIEW_GLOBAL_RECT(CPVIEW *view, CP_RECT *global);
void _CP_VIEW_GET_DEPTH(CPVIEW *view, CP_DESKTOP_VIEW_DEPTH *out);
void _CP_VIEW_SET_DEPTH(CPVIEW *view, const CP_DESKTOP_VIEW_DEPTH *in);
int32_t _CP_VIEW_TOP_DIALOG_IS_WINDOW(void);
int32_t _CP_VIEW_DISMISS_TOP_DIALOG(void);

// Start-up and exit of the view layer (called by gui.cpp): at exit every
// view is killed.
void _CP_VIEW_INIT(void);
void _CP_VIEW_KILL_ALL(void);
