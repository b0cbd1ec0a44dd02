/*
 * fwdv.h -- FWDV_: FireWire DV devices (cameras, decks, converters on the
 * DV bus, platform/dvbus.h) and their DV streams.
 *
 * fwdv.cpp lists the devices, opens one record per device in use, wires
 * its DV into the default media router (gvr.h) and the stream modules
 * (mst.h), drives the serial auto switch, hears the bus's notifications
 * and closes it again; fwdvio.cpp moves one DV frame per bus transaction
 * (receive into the router, transmit from a file being played, from the
 * owner's hook or a standby frame) and runs the I/O task; fwdvfile.cpp
 * keeps the DV files of a device (play, record) and their transport.
 *
 * Threads: everything runs on the main thread except the transmit and
 * receive completions, which run on the bus thread. They share with the
 * main thread:
 *  (1) the play state (current file, play mode, shuttle, keep sound, the
 *      files' positions, counts and buffers) only under `busy`: a
 *      completion holds it while it runs, and the main thread takes it
 *      before switching or cueing files or modes, and before freeing
 *      anything a completion reads;
 *  (2) the flags and counters marked atomic below;
 *  (3) received frames through the capture pool, whose objects are taken
 *      without allocating.
 * Buffer loads and releases run on the main thread only: a completion
 * just asks for a load (loadRequest).
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comm/pipe.h"
#include "core/fsspec.h"
#include "core/pools.h"
#include "media/dff.h"
#include "media/fwdvprefs.h"
#include "media/fwvtr.h"
#include "media/gvr.h"
#include "platform/dvbus.h"

struct CPWIND;
struct CP_ASYNC_REC;
struct FWDV_DEVICE;

// Messages of the status hook beyond FWDV_MSG_STATUS (fwvtr.h).
enum : uint32_t {
    FWDV_MSG_RECEIVED = 2,      // a received frame (data-hook mode)
    FWDV_MSG_TRANSMIT = 3,      // fill in a frame pointer (data-hook mode)
};
constexpr uint32_t FWDV_DF_DV = 0x2;   // DV stream input and output

// I/O modes.
enum : uint32_t { FWDV_IO_TRANSMIT = 0x1, FWDV_IO_RECEIVE = 0x2, FWDV_IO_DATA_HOOK = 0x4 };
// Play modes of the current file.
enum : uint32_t { FWDV_PLAY = 16, FWDV_STOPPED = 17, FWDV_STILL = 18, FWDV_SHUTTLE = 23 };
// Transport commands of the DV streams.
enum : uint32_t {
    FWDV_CMD_START_OUTPUT = 12,
    FWDV_CMD_START_INPUT = 13,
    FWDV_CMD_RECORD = 14,
    FWDV_CMD_STOP_RECORDING = 15,
    FWDV_CMD_PLAY = 16,
    FWDV_CMD_STOP = 17,
    FWDV_CMD_STILL = 18,
    FWDV_CMD_TO_START = 19,
    FWDV_CMD_TO_END = 20,
    FWDV_CMD_GOTO = 21,
    FWDV_CMD_JOG = 22,
    FWDV_CMD_SHUTTLE = 23,
};
// Recording modes of a DV file.
enum : uint8_t { FWDV_FILE_PLAY = 0, FWDV_FILE_RECORD = 1, FWDV_FILE_APPEND = 2 };
constexpr int32_t FWDV_IO_FAILED = -97;
constexpr uint32_t FWDV_FRAME_SIZE_DEFAULT = 144000;
// A played raw DV file shorter than this is refused (without FWDV_SF_ANY_FILE).
constexpr uint64_t FWDV_MIN_PLAY_BYTES = 120001;
// Disk space kept free beyond a recording's maximum duration.
constexpr uint64_t FWDV_RECORD_SPARE_BYTES = 1000000;

// One buffer of frames read ahead from a file being played.
struct FWDV_BUFFER {
    MEM_OBJ *object;
    uint8_t stale;           // to be released by the task
    uint8_t *data;           // none: not loaded
    uint32_t frameCount;
    uint32_t firstFrame;
};

struct FWDV_DV_FILE {
    FWDV_DV_FILE *next, *prev;
    FWDV_DEVICE *device;
    DFF_FILE *file, *mirror;
    uint32_t selStart, selEnd;       // frames; the end is exclusive
    uint32_t position;               // the next frame to send
    uint32_t framesPerBuffer;
    std::vector<FWDV_BUFFER> buffers;
    FWDV_BUFFER *current, *nextBuffer, *loading;
    uint32_t count;                  // playing: the position after each step; recording: frames written
    uint32_t length;                 // playing: the file's length; recording: the maximum duration
    uint32_t errors;
    std::atomic<uint32_t> pending, mirrorPending;
    uint8_t recMode, growing, loop;
    uint8_t presetTc[8];
};

struct FWDV_DEVICE {
    FWDV_DEVICE *next, *prev;
    FWDV_VTR vtr;                    // hook, flags, connected, lost, status word, time code, deck control
    uint32_t flags;                  // FWDV_DF_* and FWDV_SF_* (vtr.deviceFlags the same)
    uint8_t busName[64], name[64];   // length-prefixed
    FWDV_SETUP setup;

    /* ---- DV I/O ---- */
    std::atomic<uint8_t> running, receiving, deviceOpen, transmitting, cancelling, completed, streamAlive;
    uint8_t watchdogPhase;
    std::mutex busy;                 // held by a running completion, see (1)
    uint32_t frameSize;
    std::atomic<int32_t> ioStatus;
    uint8_t *doubleBuffer;           // two frames: standby/receive, play
    std::atomic<uint8_t> loadRequest;
    uint8_t previewEnabled;
    uint32_t ioMode;
    uint32_t watchdogDeadline, deckRetryDeadline;   // ticks; 0 none
    std::atomic<uint32_t> droppedFrames;
    MEM_OBJ_POOL capturePool;
    uint8_t capturePoolMade;
    uint32_t captureLimit;
    FWDV_DV_FILE *currentFile, *files;
    uint32_t playMode;
    float shuttleSpeed;
    uint16_t shuttleStep, shuttlePeriod, shuttleCounter;
    uint8_t shuttleBackward;
    uint8_t keepSound;
    std::atomic<uint8_t> underrun;
    uint8_t underrunReported;
    DVBUS_PARAMS params;
    uint32_t switchDeadline;         // ticks: the auto switch's second command is due; 0 none
    uint8_t switchCommand[FWDV_SWITCH_COMMAND_SIZE];

    /* ---- router wiring ---- */
    CLS_PIPE *switchPipe;
    GVR_SOCKET *streamOut, *streamIn;
    uint16_t outPort, inPort, level;
    std::atomic<uint8_t> described;
    uint32_t transcoderId, encoderId;
    uint16_t demuxPort, demuxLevel, demuxAudioPort, demuxAudioLevel, meterPort, meterLevel, encoderPort,
        encoderLevel;

    /* ---- the bus ---- */
    DVBUS_HANDLER *handler;
    uint32_t deviceId;               // 'dvid'
    uint32_t modeId;
    uint32_t deviceType;             // 'dtyp'
    uint8_t modeName[16];
    uint64_t uniqueId;
    CP_ASYNC_REC *deckTask, *ioTask;
    CPWIND *monitor;
};

extern FWDV_DEVICE *gFWDVS;

/* ---- devices (fwdv.cpp) ------------------------------------------------------ */
// The device list (entries of 72 bytes, count = size / 72), or null when
// there is no device or no bus; dispose of it with FWDV_DEVICE_LIST_DISPOSE.
std::vector<FWDV_LIST_ENTRY> *FWDV_DEVICE_LIST(void);
void FWDV_DEVICE_LIST_DISPOSE(std::vector<FWDV_LIST_ENTRY> **list);
FWDV_DEVICE *FWDV_DEVICE_OPEN(uint32_t idHigh, uint32_t idLow, uint32_t deviceFlags, FWDV_STATUS_HOOK hook,
                              void *refCon, const uint8_t *name, const FWDV_SETUP *setup);
void FWDV_DEVICE_CLOSE(FWDV_DEVICE **device);
// The exit hook: closes every open device.
void _FWDV_KILL(uint32_t refcon);
int32_t _FWDV_INIT(void);
int32_t _FWDV_NOTIFY(DVBUS_HANDLER *h, uint32_t event, uint32_t deviceID, void *ref);
// The monitor window's title: the name, and " - " and the id in hex when the setup has one.
void _FWDV_MONITOR_TITLE(const FWDV_DEVICE *d, uint8_t *title);
// The device's monitor window (ui/media/fwdvwin.h), filled by the window
// storey (KELD_UI_MEDIA_REGISTER): opened for a DV device whose setup does
// not say otherwise (0 when it cannot be), closed with the device. A null
// entry: no window.
struct FWDV_MONITOR_HANDLERS {
    int32_t (*open)(FWDV_DEVICE *d);
    void (*close)(FWDV_DEVICE *d);
};
extern FWDV_MONITOR_HANDLERS gFWDV_MONITOR;
// Sends a status word or time code change to the owner's hook.
void _FWDV_DEVICE_SET_STATUS(FWDV_DEVICE *d, uint32_t status, uint32_t timeCode);

/* ---- DV I/O (fwdvio.cpp) ----------------------------------------------------- */
int32_t FWDV_DEVICE_DV_IO_START(FWDV_DEVICE *d, uint32_t mode);
int32_t FWDV_DEVICE_DV_IO_STOP(FWDV_DEVICE *d);
void _FWDV_DEVICE_DV_IO_TXD_COMPLETION(DVBUS_PARAMS *pb);
void _FWDV_DEVICE_DV_IO_TXD_COMPLETION_WITH_DATAHOOK(DVBUS_PARAMS *pb);
void _FWDV_DEVICE_DV_IO_RXD_COMPLETION(DVBUS_PARAMS *pb);
void _FWDV_DEVICE_DVIO_TASKS(FWDV_DEVICE *d);
void _FWDV_DEVICE_PUSH_GVR_DATA(FWDV_DEVICE *d, const uint8_t *frame, uint32_t size, MEM_OBJ *object);
// Clears the 72 sample bytes of every audio block of a DV frame.
void _FWDV_SILENCE_FRAME(uint32_t options, uint8_t *frame);
// The stream-in socket's hook: writes received frames into the recording file.
uint32_t _FWDV_DEVICE_GVR_IMPUT(uint32_t selector, GVR_SOCKET_SETUP *setup, uint32_t flags, void *data,
                                uint32_t *size, MEM_OBJ *obj, uintptr_t context, uint8_t *extraInfo,
                                uint32_t extraArg);
// The standby frame of a frame size (a black frame with silent sound).
const uint8_t *_FWDV_STANDBY_FRAME(uint32_t frameSize);

/* ---- DV files (fwdvfile.cpp) ------------------------------------------------- */
FWDV_DV_FILE *FWDV_DEVICE_DV_FILE_OPEN(FWDV_DEVICE *d, const CP_FSSPEC *spec, uint8_t recMode, uint32_t *timeCode,
                                       const uint32_t *inPoint, const uint32_t *outPoint, uint32_t formatOrAudio,
                                       uint8_t loop, uint16_t updateInterval);
int32_t FWDV_DEVICE_DV_FILE_SET_SELECTION(FWDV_DV_FILE *f, const uint32_t *inPoint, const uint32_t *outPoint);
int32_t FWDV_DEVICE_DV_FILE_PRESET_TC(FWDV_DV_FILE *f, const uint8_t tc[8]);
int32_t FWDV_DEVICE_DV_FILE_CLOSE(FWDV_DV_FILE **f, uint32_t *length);
int32_t FWDV_DEVICE_DV_CONTROL(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t command, const uint32_t *timeCode,
                               double speed);
// Steps the file; from a completion (busy held) only a load is requested.
void _FWDV_DEVICE_DV_FILE_NEXT_FRAME(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t playMode, int32_t fromCompletion);
void _FWDV_DEVICE_DV_FILE_CUE(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t frame);
void _FWDV_DEVICE_DV_FILE_CHECK_LOAD(FWDV_DEVICE *d, FWDV_DV_FILE *f);
// Releases the buffers marked stale (main thread).
void _FWDV_DEVICE_DV_FILE_RELEASE_STALE(FWDV_DV_FILE *f);
