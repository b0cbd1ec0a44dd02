/*
 * dff.h -- DFF_: media file access. One interface over the media container
 * formats: a caller opens a file for reading or creates one for writing,
 * gets a DFF_FILE, asks for samples or hands samples over, and learns of
 * every completion through its own hook.
 *
 * All input and output goes through the core's file objects (core/fsfile.h):
 * positioned jobs on the file's worker thread whose completions reach this
 * layer's stream hooks on the main thread. Data handed over as memory
 * objects are written without a copy; other data are copied before the
 * write call returns.
 *
 * Each format is one constant DFF_FORMAT_DESC registered by its format code
 * (dffaiff.cpp, mpeg.cpp, dffavi.cpp, dffdv.cpp, dffldv.cpp, dffqt.cpp; formats not
 * built yet have descriptors that refuse with a message). The generic
 * paths here call the descriptor's members and know no format by name.
 * A code with 0xFF in its top byte is a recording over several media files:
 * the wrapper writer (mfwrap.h) takes every call of that record.
 *
 * Life of a file record:
 *   reading: made (event 10) -> format accepted (event 10) -> stream opening
 *     -> described (event 1) or failed (event 2) -> reads (event 3 each)
 *     -> DFF_CLOSE -> stream closed (event 5) -> released.
 *   writing: made (event 10) -> stream open (event 1) -> description set
 *     (header written) -> writes (events 7 and 4 each, event 6 once, header
 *     rewritten at the update interval) -> DFF_CLOSE (pending writes
 *     finished, header written) -> stream closed (event 5) -> released.
 *
 * Invariants:
 *  (1) a record is released exactly once: on stream message 3, or by the
 *      call that finds it without a stream; its cookie is unregistered then,
 *      so a deferred callback that comes later finds nothing.
 *  (2) a file is deleted at the close only when this record created it
 *      (it did not exist before) and no data byte was ever written to it.
 *      A record is never released inside its own client hook call.
 *  (3) the header never lies: a write that would take an AIFF file's sound
 *      data past its 32-bit sizes is refused as a write error.
 *
 * Main thread only; nothing here takes a lock.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/cpt.h"
#include "core/fsfile.h"
#include "core/fsspec.h"
#include "core/pools.h"
#include "core/types.h"
#include "media/datadesc.h"
#include "media/dvframe.h"

struct DFF_FILE;

// The client hook: (file, event, a, b, c, d, e, f, reference value).
typedef int32_t (*DFF_HOOK)(DFF_FILE *file, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d,
                            int32_t e, uintptr_t f, uintptr_t refcon);

// Client hook events.
enum : uint32_t {
    DFF_EV_OPEN     = 1,    // open and described (reading) or ready for data (writing)
    DFF_EV_FAILED   = 2,    // e = error
    DFF_EV_READ     = 3,    // a = data, b:c = bytes, d = the read's value, e = error, f = data object
    DFF_EV_WRITTEN  = 4,    // a = data, b:c = bytes, e = error
    DFF_EV_CLOSED   = 5,    // e = error; the record is released after the hook returns
    DFF_EV_STARTED  = 6,    // recording started (once)
    DFF_EV_BYTES    = 7,    // b:c = bytes, d = address of the write's u64 position
    DFF_EV_HEADER   = 8,    // header due (formats without a writer) or written (AIFF)
    DFF_EV_DV_SOUND = 9,    // sound of a raw DV frame: a = 'twos' pairs, b:c = bytes, d = the DV_METADATA
    DFF_EV_MADE     = 10,   // the record exists; again once a read format is accepted
};

// Open flags.
enum : uint32_t {
    DFF_OPEN_F_SYNC       = 0x1,
    DFF_OPEN_F_APPEND     = 0x4,      // writing: keep what the file holds, append at its end
    DFF_OPEN_F_WIRED      = 0x8,      // sample buffers with memory-object flags 0x11
    DFF_OPEN_F_DESC_ONLY  = 0x10,
    DFF_OPEN_F_EXT_INFO   = 0x20,
    DFF_OPEN_F_WRAP_OPT   = 0x100,
    DFF_OPEN_F_DV_WORKER  = 0x200,    // raw DV reads complete on the file's worker thread
    DFF_OPEN_F_NO_RESOLVE = 0x1000,
};
// Close flags.
enum : uint32_t {
    DFF_CLOSE_F_SYNC    = 0x2,
    DFF_CLOSE_F_ABANDON = 0x2000,   // pending writes dropped, no header
};
// Controls.
enum : uint32_t {
    DFF_CTL_TO_DATA_END   = 1,
    DFF_CTL_TO_DATA_START = 2,
};
// Properties.
constexpr uint32_t DFF_P_DESC = CP_FOURCC("DESC"), DFF_P_START_TC = CP_FOURCC("prtc"),
                   DFF_P_PREROLL = CP_FOURCC("prer"), DFF_P_UPDATE_SECS = CP_FOURCC("upds"),
                   DFF_P_AUDIO_MASK = CP_FOURCC("Amsk"), DFF_P_TIME_MODE = CP_FOURCC("tims"),
                   DFF_P_MAX_DURATION = CP_FOURCC("maxd");
constexpr uint32_t DFF_EXT_INFO_SIZE = 96;
// What a format's write pre-hook answers for a message it handled in full.
constexpr uint32_t DFF_HOOK_HANDLED = 5;
// Errors of this layer's own.
constexpr int32_t DFF_ERR_FORMAT = -1;        // "Incorrect File Format"
constexpr int32_t DFF_ERR_TOO_LARGE = -34;    // the data would pass the format's sizes
constexpr int32_t DFF_ERR_NOT_BUILT = -4;     // a format whose reader or writer is not built yet

// One format. Null members: the generic behaviour, or (reader, writer) refused.
struct DFF_FORMAT_DESC {
    const char *name;
    // Stream hook when reading; null: the format is refused for reading.
    CP_FS_FILE_CALLBACK readHook;
    // Fills the description once the stream is open: 0, or the error that
    // event 2 reports. Null: nothing to read (the open is reported at once).
    int32_t (*describe)(DFF_FILE *file);
    // (file) -> 1 when the read was queued.
    int32_t (*readSamples)(DFF_FILE *file);
    // (file, first, count, data, bytes, data object or null) -> 1 when queued.
    int32_t (*writeSamples)(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                            MEM_OBJ *object);
    // Writes the header; null: event 8, the client writes its own (result 0).
    int32_t (*writeHeader)(DFF_FILE *file);
    // Sees every stream message of a file being written first; answers
    // DFF_HOOK_HANDLED for one it handled in full.
    uint32_t (*writeHook)(DFF_FILE *file, uint32_t message, void *buffer, uint64_t count, int32_t error,
                          uintptr_t jobRefcon);
    // 1 when `bytes` more at the write position still fit the format.
    int32_t (*admitWrite)(const DFF_FILE *file, uint64_t bytes);
    // At the close, before the last header write.
    void (*beforeClose)(DFF_FILE *file);
    uint8_t noParser;        // read without a parser: described as the format code, one sample
    uint8_t startAtHeader;   // the start is reported by the header hook, not the first write
};

// Registers (or replaces) the descriptor of a format code; 0 when the table is full.
int32_t DFF_FORMAT_REGISTER(uint32_t code, const DFF_FORMAT_DESC *desc);
// The descriptor of a format code, or null.
const DFF_FORMAT_DESC *DFF_FORMAT_FIND(uint32_t code);

// Data-format entry (filled by the movie reader).
struct DFF_DATAFORMAT {
    uint32_t dataType;
    uint32_t trackRef;
    uint32_t streamFlags;
    uint8_t enabled;
    DATA_DESCRIPTION desc;
};

// Where an AVI file's video chunk lies.
struct DFF_AVI_FRAME {
    uint64_t position;
    uint32_t length;
};

struct DFF_FILE {
    CP_FSSPEC spec;               // its name is the information text of messages
    uint32_t format;              // format code; 0 until a read format is accepted
    CP_FS_FILE *stream;
    DFF_HOOK hook;
    uintptr_t refcon;
    uint32_t openFlags;           // DFF_OPEN_F_*
    void *wrapper;                // the wrapper writer's state
    uint32_t cookie;
    uint32_t timeMode;            // 'tims'
    uint64_t maxDuration;         // 'maxd'
    uint64_t bytesWritten;
    uint64_t framesWritten;
    uint64_t writePos;
    uint64_t dataStart;           // control 2
    uint64_t dataEnd;             // control 1: the highest byte position written
    uint32_t updateDeadline;      // tick count; 0 none
    uint8_t started, startReported, isWrapper, writeError;
    uint32_t audioMask;           // 'Amsk'
    CPT startTc;                  // 'prtc'
    uint16_t updateSecs;          // 'upds'
    uint32_t preroll;             // 'prer'
    uint8_t descGiven, dataStartKnown, firstWriteDone, writing;
    uint8_t created;              // the file did not exist before this record opened it
    uint8_t padWritten;           // AIFF: the pad byte of odd sound data is on disk
    uint8_t describePending;      // opened synchronously: DFF_OPEN describes when the open returns
    uint8_t closing;              // DFF_CLOSE was called
    uint32_t inHook;              // client hook calls under way
    DATA_DESCRIPTION desc;
    uint8_t extInfo[DFF_EXT_INFO_SIZE];
    std::vector<DFF_DATAFORMAT> dataFormats;
    void *movie;
    // The last read request.
    uint64_t readFirst, readCount;
    uint32_t readWord1, readWord2;
    uint32_t readMode, readKind;
    MEM_OBJ_POOL pool;
    uint8_t poolMade;
    // The DV carriers (dffdv.cpp, dffavi.cpp, dffldv.cpp).
    DV_METADATA dvMeta;                  // of the last raw DV frame read
    std::vector<uint8_t> dvSound;        // the sound of that frame; sized for each frame
    uint8_t aviDvType;                   // 0 none, 1 DV with its sound ('iavs'), 2 DV video ('vids')
    std::vector<DFF_AVI_FRAME> aviIndex; // one entry per video chunk
    MEM_OBJ *ldvPending;                 // the video frame waiting for its sound
    uint64_t ldvPendingFirst;            // its sample number
    uint64_t ldvPendingBytes;            // what its read delivered
};

DFF_FILE *DFF_NEW_EXT(const CP_FSSPEC *spec, uint32_t format, uint32_t flags, DFF_HOOK hook, uintptr_t refcon,
                      uint32_t maxHigh, uint32_t maxLow);
DFF_FILE *DFF_NEW(const CP_FSSPEC *spec, uint32_t format, uint32_t flags, DFF_HOOK hook, uintptr_t refcon);
DFF_FILE *DFF_OPEN(const CP_FSSPEC *spec, uint32_t flags, DFF_HOOK hook, uintptr_t refcon);
DFF_FILE *DFF_OPEN_EXT(const CP_FSSPEC *spec, uint32_t flags, DFF_HOOK hook, uintptr_t refcon, uint32_t audioMask);
// 1 when the described data type is not 0. A file that cannot be opened: 0, out untouched.
int32_t DFF_DESCRIBE(const CP_FSSPEC *spec, uint32_t flags, DATA_DESCRIPTION *out);
// The outputs (either may be null) are cleared first.
int32_t DFF_DESCRIBE_EXTENDED(const CP_FSSPEC *spec, uint32_t flags, DATA_DESCRIPTION *out, uint8_t *extInfo);
int32_t DFF_GET_PROPERTY(DFF_FILE *file, uint32_t code, void *out);
int32_t DFF_SET_PROPERTY(DFF_FILE *file, uint32_t code, const void *value);
int32_t DFF_CONTROL(DFF_FILE *file, uint32_t code);
int32_t DFF_READ_SAMPLES(DFF_FILE *file, uint32_t firstHigh, uint32_t firstLow, uint32_t countHigh, uint32_t countLow,
                         uint32_t word1, uint32_t word2, uint32_t readMode, uint32_t dataKind);
int32_t DFF_WRITE_TC_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t wrapWord1, MEM_OBJ *object,
                             uint32_t wrapWord2, const DATA_DESCRIPTION *desc);
int32_t DFF_WRITE_AUDIO_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t frames, MEM_OBJ *object,
                                uint32_t channelBits, const DATA_DESCRIPTION *desc);
int32_t DFF_WRITE_VIDEO_SAMPLES2(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                                 MEM_OBJ *object, const DATA_DESCRIPTION *desc, uint16_t track);
int32_t DFF_WRITE_VIDEO_SAMPLES(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                                MEM_OBJ *object, const DATA_DESCRIPTION *desc);
// 1; 0 when there is no file. *file becomes null. Called from the file's
// own hook, the close goes on from a deferred callback after the hook returns.
int32_t DFF_CLOSE(DFF_FILE **file, uint32_t flags);

/* ---- for the format modules ------------------------------------------------ */
// Little-endian numbers of file headers (RIFF, the video server's records).
inline uint16_t _DFF_GET_LE16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t _DFF_GET_LE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t _DFF_CALL_HOOK(DFF_FILE *file, uint32_t event, uintptr_t a, uint32_t b, uint32_t c, uintptr_t d, int32_t e,
                       uintptr_t f);
// A format's read hook on stream message 1. The description reads through
// the stream synchronously, which the stream cannot do from inside its own
// completion: it runs from a deferred callback that finds the record by its
// cookie (or, for a synchronous open, once the open call has returned), and
// then reports the open (event 1, or event 2 with the describer's error).
void _DFF_READ_OPENED(DFF_FILE *file, CP_FS_FILE *stream);
// The common handling of stream messages of files being read. 1.
int32_t _DFF_FILE_READ_MSG(DFF_FILE *file, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                           int32_t error, MEM_OBJ *object);
uint32_t _DFF_FILE_READ_DEFAULT_CPFS_HOOK(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count,
                                          uintptr_t extra, int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon);
uint32_t _DFF_FILE_WRITE_HOOK(CP_FS_FILE *stream, uint32_t message, void *buffer, uint64_t count, uintptr_t extra,
                              int32_t error, uintptr_t fileRefcon, uintptr_t jobRefcon);
int32_t _DFF_WRITE_HEADER(DFF_FILE *file);
// Invariant (1): frees a record (its cookie unregistered); no event.
void _DFF_RELEASE(DFF_FILE *file);
// Start reported: the update deadline starts (when an interval is set) and event 6 is sent.
void _DFF_REPORT_START(DFF_FILE *file);
// Queues `bytes` at the write position (positioned, asynchronous) and
// advances it; with a data object its reference goes with the request.
int32_t _DFF_WRITE_AT_POSITION(DFF_FILE *file, const void *data, uint64_t bytes, MEM_OBJ *object);
void _DFF_ADD_DATAFORMAT(DFF_FILE *file, uint32_t dataType, uint32_t streamFlags, uint32_t trackRef, uint8_t enabled,
                         const DATA_DESCRIPTION *desc);
// Deferred callbacks (a = the record's cookie): events 1, 1, and 5 with the release.
void _DFF_NEW_DEFERRED_OPEN(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t);
void _DFF_NEW_DEFERRED_NEW(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t);
void _DFF_CLOSE_DEFERRED_CLOSE(uintptr_t cookie, uintptr_t, uintptr_t, uintptr_t);
// Queues a message with the file's name as its information text (module "DFF").
void _DFF_REPORT(const DFF_FILE *file, const char *text, int32_t code);
// For describers: reads n bytes at pos through the file's stream and waits
// for them. 1 when all n were read. The format's read hook hands every read
// completion to _DFF_READ_AT_TAKEN first.
int32_t _DFF_READ_AT(DFF_FILE *file, uint64_t pos, void *buffer, uint32_t n);
// 1 when a stream message is the completion of a _DFF_READ_AT on this
// thread (it is then taken), else 0.
int32_t _DFF_READ_AT_TAKEN(uint32_t message, uint64_t count, int32_t error, uintptr_t jobRefcon);
// The writer of formats whose samples follow one another: one sample per
// call, started once the position has moved; count x sample size bytes
// when `bytes` is 0. 1 when queued.
int32_t _DFF_WRITE_RAW_SAMPLES(DFF_FILE *file, uint64_t count, const void *data, uint64_t bytes, MEM_OBJ *object);
