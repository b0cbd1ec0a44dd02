/*
 * prxitems.h -- proxy display items: a requester asks for pictures of
 * clips (a frame of the clip's movie, or the waveform of its audio over a
 * span of frames) and copies them into its panes when they are ready; its
 * hook hears when an item is made, progressed, finished or gone.
 *
 * Each item renders once, in the background (the idle hook "KELD Proxy
 * Hook"), into an offscreen buffer of its own: the clip's materials come
 * from the content client, one is chosen, its movie file is opened through
 * a cache of open movies shared by every requester (at most
 * KELD_PROXY_MAX_OPEN_MOVIES, ordered by user count, the tail closed
 * first), and the picture or the waveform is drawn into the buffer. Content
 * events (module 'mevd') make items follow changes of their clips.
 *
 * Item states: 0 being created, 5 fetch the materials, 2 waiting for an
 * answer, 6 choose a material and open its file, 7 file opened (or not):
 * start, 8 reading waveform samples (one step a turn), 3 draw the picture
 * again, 4 drawn from a file still being written: wait for its reload,
 * 9 drawn: release the file and report, 1 done or failed.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "content/clipres.h"
#include "content/container.h"
#include "draw/gdi.h"

struct CP_QT;
struct KELD_MATERIAL_SPEC;
struct KELDACM_CLIENT_INFO;

// Messages to a requester's hook.
enum : uint32_t {
    KELD_PROXY_REQUESTER_CREATED = 0,
    KELD_PROXY_REQUESTER_KILLED = 1,
    KELD_PROXY_ITEM_CREATED = 2,
    KELD_PROXY_ITEM_DISPOSED = 3,     // unlinked: disposed, evicted or its requester killed
    KELD_PROXY_ITEM_PROGRESSED = 4,   // requester flag KELD_PROXY_F_PROGRESS: the waveform so far is drawn
    KELD_PROXY_ITEM_CHANGED = 5,      // finished: data is a KELD_PROXY_RESULT
};
// Requester flags.
constexpr uint32_t KELD_PROXY_F_PROGRESS = 0x1;
// Item kinds (other values: a plain rectangle).
enum : uint32_t { KELD_PROXY_KIND_WAVEFORM = 0, KELD_PROXY_KIND_PICTURE = 1 };
// Drawing flags.
enum : uint32_t { KELD_PROXY_DRAW_ENTER = 1, KELD_PROXY_DRAW_FRAME = 2, KELD_PROXY_DRAW_RAISED = 4 };

// Item states.
enum : uint32_t {
    KELD_PROXY_ST_CREATING = 0,
    KELD_PROXY_ST_DONE = 1,
    KELD_PROXY_ST_WAITING = 2,
    KELD_PROXY_ST_REDRAW = 3,
    KELD_PROXY_ST_WAIT_RELOAD = 4,
    KELD_PROXY_ST_FETCH = 5,
    KELD_PROXY_ST_CHOOSE = 6,
    KELD_PROXY_ST_OPENED = 7,
    KELD_PROXY_ST_READING = 8,
    KELD_PROXY_ST_DRAWN = 9,
};

constexpr uint32_t KELD_PROXY_DEFAULT_ITEMS = 50;
constexpr uint16_t KELD_PROXY_ITEMS_PER_PASS = 4;
constexpr uint32_t KELD_PROXY_WAITING_LIMIT = 4;     // a requester with more items waiting is skipped
constexpr uint32_t KELD_PROXY_READS_PER_TURN = 2;    // waveform steps a turn over all requesters
constexpr uint32_t KELD_PROXY_HOLD_SECONDS = 3;      // a drawn item is not evicted before
constexpr uint32_t KELD_PROXY_MAX_OPEN_MOVIES = 26;
constexpr uint32_t KELD_PROXY_RELOAD_SECONDS = 5;    // after its file changed
constexpr uint32_t KELD_PROXY_SAMPLE_BYTES = 192000;
constexpr uint32_t KELD_PROXY_DV_AUDIO_BYTES = 7680;
constexpr uint32_t KELD_PROXY_MAX_AVERAGED = 64;
constexpr uint16_t KELD_PROXY_STAMP_GREY = 10240;
constexpr int32_t KELD_PROXY_BEVEL_BRIGHT = 130, KELD_PROXY_BEVEL_DARK = 45;   // percent
constexpr uint32_t KELD_PROXY_ALL_FIELDS = 0xFFFFFFFF;
// Rights bits of the logged-on user (word 51).
constexpr uint32_t KELD_PROXY_RIGHTS_WORD = 51;
constexpr uint32_t KELD_PROXY_NO_FULL = 0x8, KELD_PROXY_NO_PROXY = 0x800;
// Material flags looked at.
constexpr uint32_t KELD_PROXY_MF_PROXY = 0x1, KELD_PROXY_MF_SHOWN_ANYWAY = 0x1000;

// A pane's display parameters, 56 bytes (in this process's byte order).
struct KELD_PROXY_PARAMS {
    uint32_t mask;          // KELD_PROXY_ALL_FIELDS
    uint32_t clipId;
    uint32_t component;     // wanted component, e.g. 'VISO'
    uint32_t kind;          // KELD_PROXY_KIND_*
    uint32_t frame;         // the picture's time, or the waveform's first frame
    uint32_t length;        // waveform frames
    float span;             // multiplied into the waveform's sample span
    int16_t top, left, bottom, right;
    int16_t waveWidth;      // columns the waveform is sampled for
    int16_t firstColumn;    // first waveform column shown
    int16_t depth;          // of the offscreen buffer: 1, 4, 8, 16 or 32
    uint16_t waveColour[3];
    uint16_t backColour[3];
    uint16_t zero;
};
static_assert(sizeof(KELD_PROXY_PARAMS) == 56 && offsetof(KELD_PROXY_PARAMS, top) == 28 &&
              offsetof(KELD_PROXY_PARAMS, waveWidth) == 36 && offsetof(KELD_PROXY_PARAMS, waveColour) == 42 &&
              offsetof(KELD_PROXY_PARAMS, backColour) == 48);

// Message 5's data: the result word first (1 done, 0 failed), then the
// failure text (length-prefixed) or null. The message's value is the
// text's length.
struct KELD_PROXY_RESULT {
    uint32_t result;
    const uint8_t *text;
};

// (requester, message, item, user value, second value, data, value, reference value).
typedef void (*KELD_PROXY_HOOK)(uint32_t requester, uint32_t code, uint32_t item, uint32_t userValue,
                                uint32_t secondValue, void *data, uint32_t value, uintptr_t refcon);

// A new requester (maximum 0: 50): its id, 0 without a hook.
uint32_t KELD_PROXY_INIT(uint32_t maximumItems, uint32_t flag, KELD_PROXY_HOOK hook, uintptr_t refcon);
// The item's id, 0 when none was made (no requester, no parameters, a mask
// other than all ones, no width, no buffer).
uint32_t KELD_PROXY_ITEM_CREATE(uint32_t requester, const KELD_PROXY_PARAMS *params, uint32_t userValue,
                                uint32_t secondValue);
// 0 when the requester or the item is not there.
int32_t KELD_PROXY_ITEM_DISPOSE(uint32_t requester, uint32_t item);
// Copies the item's buffer into rect of gdi (null: the window's context,
// through gKELD_PROXY_WINDOW_GDI); 0 when an id, the window or the rect is
// missing, the item is not there or has no buffer.
int32_t KELD_PROXY_ITEM_DRAW(uint32_t requester, uint32_t item, void *view, CPGDI *gdi, const CP_RECT *rect,
                             int16_t hidden, const uint16_t *colour, uint32_t flags);
// The requester and all its items go; an id of none is tolerated.
void KELD_PROXY_KILL(uint32_t requester);

// The window storey gives a window's drawing context (null: none).
extern CPGDI *(*gKELD_PROXY_WINDOW_GDI)(void *window);

// The content client's calls an item makes (tests answer them themselves).
struct KELD_PROXY_CONTENT_CALLS {
    int32_t (*clip2materials)(const KELDACM_CLIENT_INFO *client, uint32_t clipId, KELD_MATERIAL_SPEC *specs,
                              uint32_t component, KELDCOM_CLIP2MAT_HOOK hook, uintptr_t refcon);
    int32_t (*resolveContainer)(uint32_t containerId, KELDCOM_CONTAINER_HOOK hook, uintptr_t refcon);
};
extern KELD_PROXY_CONTENT_CALLS gKELD_PROXY_CONTENT;

/* ---- the material choice --------------------------------------------------------------- */

// The index of the material an item shows among count specifications, or -1.
// rights: the rights word (0 when nobody is logged on).
int32_t _KELD_PROXY_MATERIAL_CHOOSE(const KELD_MATERIAL_SPEC *specs, uint32_t count, uint32_t component,
                                    uint32_t rights);
// The rights word of the logged-on user, 0 when nobody is.
uint32_t _KELD_PROXY_RIGHTS(const KELDACM_CLIENT_INFO *client);

/* ---- tests ------------------------------------------------------------------------------ */

// Requesters alive.
uint32_t _KELD_PROXY_COUNT(void);
// An item's state, its buffer (null when none) and its open file's movie;
// 0 when it is not there.
int32_t _KELD_PROXY_ITEM_PEEK(uint32_t requester, uint32_t item, uint32_t *state, CPGDI **buffer, CP_QT **movie);
// Waveform peaks read so far (channel 0 or 1) and their count; null when none.
const int16_t *_KELD_PROXY_ITEM_PEAKS(uint32_t requester, uint32_t item, uint32_t channel, uint32_t *points,
                                      uint32_t *averaged);
// Every requester killed; the event catcher registers again (the message
// bus was reset).
void _KELD_PROXY_RESET(void);
// Open files, the movies among them, open.
uint32_t _KELD_PROXY_FILE_COUNT(void);
uint32_t _KELD_PROXY_OPEN_MOVIES(void);
// The user count of the cached file of that name, -1 when none is cached.
int32_t _KELD_PROXY_FILE_USERS(const char *name);
