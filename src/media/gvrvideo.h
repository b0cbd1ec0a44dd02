/*
 * gvrvideo.h -- the video transcoder (kind 12, "Video Transcoder") and
 * video monitor (kind 13, "Video Monitor") stream modules, one module
 * function for both. The transcoder decodes incoming frames into an
 * offscreen picture and encodes it into the format of a wanted data
 * description ('DESC') on a worker thread, pushing the result on its
 * 'cvid' output; frames whose codec already is the wanted one pass through
 * untouched. The monitor only decodes.
 *
 * Inputs, in entry order: 'dv25', 'mpeg', 'cvid'; the transcoder adds a
 * 'cvid' output. A description equal byte for byte to the stored one
 * changes nothing; a new one tears the codecs down between jobs and the
 * next idle sets them up again. Set-up runs on the main thread, the worker
 * only converts once set up.
 *
 * The monitor draws each picture into its display element ('DISp') or,
 * without one, into a window of its own (gvrvidwin.h); a transcoder with
 * a display element shows its pictures there too.
 *
 * Threading: router hooks, set-up, tear-down, drawing and the idle on the
 * main thread; conversions and their pushes (queued) on the module's
 * worker. Disposal does not wait for a frame in conversion: the worker
 * finishes it without pushing it, and its completion (main thread) frees
 * the codecs, the picture and the queue.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "media/mst.h"

// Module properties.
constexpr uint32_t MST_VIDEO_PROP_WANTED = CP_FOURCC("DESC");     // DATA_DESCRIPTION
constexpr uint32_t MST_VIDEO_PROP_DISPLAY = CP_FOURCC("DISp");    // the data pointer is the element
constexpr uint32_t MST_VIDEO_PROP_THROUGH = CP_FOURCC("thrp");    // u8
constexpr uint32_t MST_VIDEO_PROP_LOCK = CP_FOURCC("mlok");       // u8
constexpr uint32_t MST_VIDEO_PROP_SETTINGS_LENGTH = CP_FOURCC("opqs");   // u32, at most 5000
constexpr uint32_t MST_VIDEO_PROP_SETTINGS = CP_FOURCC("opqt");   // that many bytes
constexpr uint32_t MST_VIDEO_SETTINGS_MAX = 5000;
constexpr uint32_t MST_VIDEO_META_BYTES = 164;   // metadata after a block's data ('meta')
constexpr uint32_t MST_VIDEO_OVERFLOW_JOBS = 2;   // more queued jobs set the inputs' overflow flag
constexpr uint32_t MST_VIDEO_MAX_JOBS = 16;       // past it the oldest queued job is dropped (counted)

// State flags.
enum : uint32_t {
    MST_VIDEO_S_DESCRIBED = 1,
    MST_VIDEO_S_WANTED = 2,
    MST_VIDEO_S_MONITOR = 4,
    MST_VIDEO_S_SET_UP = 8,
    MST_VIDEO_S_PICTURE = 16,
    MST_VIDEO_S_FAILED = 32,
};

// What a set-up makes of an input and a wanted description: the output
// description (before the compressor's answer), the picture's size, the
// source lines dropped at the top and how far down the picture is drawn.
struct MST_VIDEO_PLAN {
    DATA_DESCRIPTION out;
    uint16_t width, height;
    uint16_t sourceTop;
    uint16_t pictureTop;
};
// 1, or 0 for a depth code that makes no picture.
int32_t MST_VIDEO_PLAN_MAKE(const DATA_DESCRIPTION *input, const DATA_DESCRIPTION *wanted, MST_VIDEO_PLAN *plan);

// The 86-byte image description a decoder starts from: the input's codec
// data when its size word lies between 86 and the codec data length (a
// size above 860 reads as the other byte order and is swapped), else the
// default made from the input. Big-endian.
std::vector<uint8_t> MST_VIDEO_IMAGE_DESC(const DATA_DESCRIPTION *input);

// The picture scaled to the element's width, or to its height when that
// would be too tall, centred in the element.
CP_RECT MST_VIDEO_DRAW_RECT(uint16_t pictureWidth, uint16_t pictureHeight, const CP_RECT &element);

// Where the picture is shown (ui/media/gvrvidwin.h), filled by the window
// storey (KELD_UI_MEDIA_REGISTER): the monitor's own window made into
// *slot, killed and cleared, titled; a display element's rectangle; a
// display element painted black; the picture copied to the element's rectangle or over the window. A null
// entry: no window, nothing shown.
struct CPWIND;
struct CPELEMENT;
struct CPGDI;
struct MST_VIDEO_WINDOW_HANDLERS {
    int32_t (*open)(CPWIND **slot);
    void (*close)(CPWIND **slot);
    void (*title)(CPWIND *w, const uint8_t *title);
    CP_RECT (*rect)(const CPELEMENT *e);
    void (*paint)(CPELEMENT *e);
    void (*show)(CPGDI *picture, CPELEMENT *e, const CP_RECT &rect, CPWIND *w);
};
extern MST_VIDEO_WINDOW_HANDLERS gMST_VIDEO_WINDOWS;

// Test hooks. Hold takes a live module's conversion lock, so that its
// worker stops at its next frame until let go (the answer is the handle,
// valid until the worker's completion ran); converting says whether the
// worker has a frame out of the queue; workers counts the workers whose
// completion has not run yet.
uintptr_t _MST_VIDEO_HOLD(MST_TRANSCODER *inst);
int32_t _MST_VIDEO_CONVERTING(uintptr_t held);
void _MST_VIDEO_LET_GO(uintptr_t held);
uint32_t _MST_VIDEO_WORKERS(void);

extern const MST_MODULE_DESC gMST_VIDEO_TRANSCODER;
extern const MST_MODULE_DESC gMST_VIDEO_MONITOR;
