/*
 * dvbus.h -- DVBUS_: DV devices on the FireWire bus: their list, one DV
 * frame per isochronous transaction, notifications and AV/C transactions.
 *
 * One DVBUS_BACKEND of function pointers per backend, chosen by a setting:
 * the real bus (libraw1394, libiec61883 and libavc1394; it finds devices
 * only where /dev/fw* exists) or the in-process emulator with a deck model
 * (tests, and machines without a bus).
 *
 * A handler is opened, asked for its device list and configured with one
 * device and one of its modes; then the device is opened for reading
 * (receive) or writing (transmit) and every read or write moves one frame.
 *
 * Device list: the flat form of an atom container (src/media's MV_ATOM_*
 * reads it), all integers big-endian:
 *
 *   'devc' id n           one per device, in bus order
 *     'unid'  8 bytes     the device's 64-bit unique id
 *     'name'  text        the device's name (no terminator)
 *     'dvid'  4 bytes     the bus device id (what configuration names)
 *     'isoc'              the device's isochronous modes
 *       'mode' id m       one per mode
 *         'av  ' 4 bytes  'vide' (video) or 'soun'
 *         'dtyp' 4 bytes  device type (DVBUS_DTYP_*)
 *         'name' text     the mode's name ("DV-NTSC", "DV-PAL")
 *         'dbuf' 4 bytes  frame size in bytes (120000 or 144000)
 *
 * Notifications (added, removed, changed, frame dropped) are queued by the
 * bus, which posts a wake-up event to the main thread's wait, and run on
 * the main thread from DVBUS_DELIVER_NOTICES (the DV devices' task calls
 * it every frame). A notification is armed once: its proc re-arms it with
 * notifyMeWhen.
 *
 * Threading: everything but the completions runs on the main thread. A
 * read or write completes on the bus thread, where its completion may
 * issue the next read or write; cancel returns once no completion runs.
 * AV/C transactions are synchronous on the caller's thread.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t DVBUS_FOUR(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Atom types of the device list.
constexpr uint32_t DVBUS_ATOM_DEVICE = DVBUS_FOUR("devc");
constexpr uint32_t DVBUS_ATOM_UNIQUE_ID = DVBUS_FOUR("unid");
constexpr uint32_t DVBUS_ATOM_NAME = DVBUS_FOUR("name");
constexpr uint32_t DVBUS_ATOM_DEVICE_ID = DVBUS_FOUR("dvid");
constexpr uint32_t DVBUS_ATOM_ISOC = DVBUS_FOUR("isoc");
constexpr uint32_t DVBUS_ATOM_MODE = DVBUS_FOUR("mode");
constexpr uint32_t DVBUS_ATOM_AV = DVBUS_FOUR("av  ");
constexpr uint32_t DVBUS_ATOM_DEVICE_TYPE = DVBUS_FOUR("dtyp");
constexpr uint32_t DVBUS_ATOM_FRAME_SIZE = DVBUS_FOUR("dbuf");
constexpr uint32_t DVBUS_AV_VIDEO = DVBUS_FOUR("vide");
constexpr uint32_t DVBUS_AV_SOUND = DVBUS_FOUR("soun");
// Device types of a mode.
constexpr uint32_t DVBUS_DTYP_NTSC = DVBUS_FOUR("dvcn");   // 525 lines
constexpr uint32_t DVBUS_DTYP_PAL = DVBUS_FOUR("dvcp");    // 625 lines

constexpr uint32_t DVBUS_FRAME_SIZE_525 = 120000;
constexpr uint32_t DVBUS_FRAME_SIZE_625 = 144000;

// Results: 0, or one of these.
constexpr int32_t DVBUS_ERR_DEVICE_LOST = -14101;     // the device left the bus
constexpr int32_t DVBUS_ERR_NOT_READY = -14102;       // no answer from the device
constexpr int32_t DVBUS_ERR_NO_DEVICE = -14103;       // no such device, or not configured
constexpr int32_t DVBUS_ERR_BUSY = -14104;            // a transaction is pending already
constexpr int32_t DVBUS_ERR_PERMISSION = -14105;      // not opened for that direction
constexpr int32_t DVBUS_ERR_NO_BUS = -14106;          // the bus cannot be opened
constexpr int32_t DVBUS_ERR_PARAM = -50;
constexpr int32_t DVBUS_ERR_CANCELLED = -14107;       // result of a cancelled transaction

// Notification events (a mask when arming).
constexpr uint32_t DVBUS_EV_ADDED = 0x1;
constexpr uint32_t DVBUS_EV_REMOVED = 0x2;
constexpr uint32_t DVBUS_EV_CHANGED = 0x4;
constexpr uint32_t DVBUS_EV_FRAME_DROPPED = 0x10;
constexpr uint32_t DVBUS_EV_ALL = 0x17;

// Open permissions.
constexpr int32_t DVBUS_READ = 1;
constexpr int32_t DVBUS_WRITE = 2;

// AV/C: a response holds at most this many bytes.
constexpr uint32_t DVBUS_AVC_RESPONSE_MAX = 100;

struct DVBUS_HANDLER;
struct DVBUS_CONTROL;
struct DVBUS_PARAMS;

// Runs on the bus thread when the transaction of pb has finished
// (pb->result 0, or an error); may issue the next transaction.
typedef void (*DVBUS_COMPLETION)(DVBUS_PARAMS *pb);
// Runs on the main thread: (handler, event, bus device id, ref).
typedef int32_t (*DVBUS_NOTIFY_PROC)(DVBUS_HANDLER *h, uint32_t event, uint32_t deviceID, void *ref);

// One frame's transaction. The block belongs to the caller and stays put
// until its completion has run.
struct DVBUS_PARAMS {
    uint8_t *buffer;            // the frame
    uint32_t requestedCount;    // frame size
    uint32_t actualCount;       // bytes moved
    DVBUS_COMPLETION completion;
    void *refCon;
    int32_t result;
};

struct DVBUS_BACKEND {
    const char *name;
    // A handler into *out: 0, or DVBUS_ERR_NO_BUS.
    int32_t (*open)(DVBUS_HANDLER **out);
    // Cancels, closes the device and disposes the notifications.
    void (*close)(DVBUS_HANDLER *h);
    // The device list's flat atom container into *out (replaced): 0.
    int32_t (*deviceList)(DVBUS_HANDLER *h, std::vector<uint8_t> *out);
    // Chooses the device (its 'dvid') and its mode (the 'mode' atom's id).
    int32_t (*setConfiguration)(DVBUS_HANDLER *h, uint32_t deviceID, uint32_t modeID);
    // Arms proc once for the events of mask on deviceID (0: every device).
    int32_t (*notifyMeWhen)(DVBUS_HANDLER *h, uint32_t deviceID, uint32_t mask, DVBUS_NOTIFY_PROC proc,
                            void *ref);
    // Disarms the handler's notification.
    void (*disposeNotification)(DVBUS_HANDLER *h);
    // Opens the configured device for DVBUS_READ or DVBUS_WRITE.
    int32_t (*openDevice)(DVBUS_HANDLER *h, int32_t permission);
    // Cancels what is pending and closes the device.
    int32_t (*closeDevice)(DVBUS_HANDLER *h);
    // Issues one frame's transaction: 0 when issued (the completion runs
    // later), else an error and no completion.
    int32_t (*read)(DVBUS_HANDLER *h, DVBUS_PARAMS *pb);
    int32_t (*write)(DVBUS_HANDLER *h, DVBUS_PARAMS *pb);
    // Drops the pending transaction without its completion; returns once
    // no completion of the handler runs.
    int32_t (*cancelPendingIO)(DVBUS_HANDLER *h);
    // The configured device's AV/C control (valid while the handler is).
    int32_t (*deviceControl)(DVBUS_HANDLER *h, DVBUS_CONTROL **out);
    // One AV/C transaction: command (3 to 512 bytes) out, the response
    // (at most DVBUS_AVC_RESPONSE_MAX bytes) into response, its length
    // into *responseLength. 0, DVBUS_ERR_DEVICE_LOST or DVBUS_ERR_NOT_READY.
    int32_t (*avcTransaction)(DVBUS_CONTROL *c, const uint8_t *command, uint32_t length, uint8_t *response,
                              uint32_t *responseLength);
};

// The backend in use (the emulator until another is chosen).
extern const DVBUS_BACKEND *gDVBUS;
extern const DVBUS_BACKEND gDVBUS_EMULATOR;
extern const DVBUS_BACKEND gDVBUS_FIREWIRE;
void DVBUS_USE(const DVBUS_BACKEND *b);
// Chooses by a setting's text: "firewire" the real bus, "emulator" (or
// anything else) the emulator. Answers the backend chosen.
const DVBUS_BACKEND *DVBUS_USE_NAMED(const char *setting);

// Delivers the queued notifications on the calling (main) thread; answers
// how many ran.
int32_t DVBUS_DELIVER_NOTICES(void);
// Notifications waiting.
int32_t DVBUS_NOTICES_PENDING(void);

/* ---- the emulator -----------------------------------------------------------
 * Devices are added by the caller. Time is bus cycles, one frame each:
 * DVBUS_EMU_RUN runs cycles on the bus thread and returns when they are
 * done (tests, on simulated time); DVBUS_EMU_FREE_RUN lets the bus thread
 * run one cycle per frame of the steady clock instead (the program).
 * A cycle completes one pending transaction per open device and moves
 * every deck's tape by its transport.
 *
 * The deck model: a tape of tapeFrames (0: no tape) at a position in
 * frames (its time code, 25 or 30 frames a second, no drop frame), a
 * transport (mode opcode and state operand as the deck reports them) and
 * AV/C answers: 0x0C for what it does, 0x0A for what it refuses, 0x08 for
 * what it does not know. Speeds in frames per cycle: play 1, wind 30,
 * variable play 0x3n / 0x4n (n 1..15) n forward / backward, 0x38 and
 * 0x48 1; steps and next/previous frame move once and pause.
 */
struct DVBUS_EMU_DEVICE {
    uint64_t uniqueID;
    char name[64];
    uint8_t pal;            // 625 lines (144000-byte frames), else 525
    uint8_t deck;           // answers AV/C as a tape deck
    uint32_t tapeFrames;    // 0: no tape
    uint32_t position;      // start position in frames
};

// Reads a received frame's bytes: (ref, device id, cycle, frame, size).
typedef void (*DVBUS_EMU_SOURCE)(void *ref, uint32_t deviceID, uint64_t cycle, uint8_t *frame, uint32_t size);
// Sees a transmitted frame: (ref, device id, cycle, frame, size).
typedef void (*DVBUS_EMU_SINK)(void *ref, uint32_t deviceID, uint64_t cycle, const uint8_t *frame, uint32_t size);

// Removes every device, ends free running, drops queued notifications and
// the command log, resets the cycle count.
void DVBUS_EMU_RESET(void);
// Adds a device (notifies "added"); answers its bus device id (from 1).
uint32_t DVBUS_EMU_ADD(const DVBUS_EMU_DEVICE *d);
// Takes a device off the bus (notifies "removed"; its transactions fail
// with DVBUS_ERR_DEVICE_LOST) and puts it back (notifies "added").
int32_t DVBUS_EMU_REMOVE(uint32_t deviceID);
int32_t DVBUS_EMU_RECONNECT(uint32_t deviceID);
// Notifies "changed", or "frame dropped".
int32_t DVBUS_EMU_CHANGE(uint32_t deviceID);
int32_t DVBUS_EMU_DROP_FRAME(uint32_t deviceID);
// Runs count cycles on the bus thread; returns when they are done.
void DVBUS_EMU_RUN(uint32_t count);
// 1: cycles follow the steady clock at the devices' frame rate; 0: only
// DVBUS_EMU_RUN runs them.
void DVBUS_EMU_FREE_RUN(int32_t on);
uint64_t DVBUS_EMU_CYCLES(void);
// Frame sources and sinks of a device (null: blank frames, none).
int32_t DVBUS_EMU_SET_SOURCE(uint32_t deviceID, DVBUS_EMU_SOURCE source, void *ref);
int32_t DVBUS_EMU_SET_SINK(uint32_t deviceID, DVBUS_EMU_SINK sink, void *ref);
// Frames moved by a device so far.
uint64_t DVBUS_EMU_FRAMES_READ(uint32_t deviceID);
uint64_t DVBUS_EMU_FRAMES_WRITTEN(uint32_t deviceID);

// The deck: a forced answer code for an opcode (0: the model's own), the
// tape stuck (the transport says it moves, the tape does not), a tape put
// in (0 frames: none) at a position, standing stopped; the transport as
// the deck reports it.
int32_t DVBUS_EMU_DECK_ANSWER(uint32_t deviceID, uint8_t opcode, uint8_t responseCode);
int32_t DVBUS_EMU_DECK_STUCK(uint32_t deviceID, int32_t stuck);
int32_t DVBUS_EMU_DECK_TAPE(uint32_t deviceID, uint32_t tapeFrames, uint32_t position);
uint32_t DVBUS_EMU_DECK_POSITION(uint32_t deviceID);
int32_t DVBUS_EMU_DECK_TRANSPORT(uint32_t deviceID, uint8_t *mode, uint8_t *state);
// Every AV/C command the devices received, oldest first (taken: the log
// starts empty again).
struct DVBUS_EMU_COMMAND {
    uint32_t deviceID;
    uint64_t cycle;
    std::vector<uint8_t> bytes;
};
std::vector<DVBUS_EMU_COMMAND> DVBUS_EMU_TAKE_COMMANDS(void);

/* ---- the real bus -----------------------------------------------------------
 * Whether there is a bus to open (/dev/fw*). Without one the real backend
 * lists no device, and its first list says so once through the report.
 */
int32_t DVBUS_FIREWIRE_PRESENT(void);

// Where the bus says what went wrong (text, code); stderr until a caller
// above sets its own (null: back to stderr).
typedef void (*DVBUS_REPORT)(const char *text, int32_t code);
void DVBUS_SET_REPORT(DVBUS_REPORT report);

/* ---- shared by the backends -------------------------------------------------
 * A device of a list and its modes, flattened into the list's atom
 * container; a handler's notification and the queue that carries events
 * to the main thread.
 */
struct DVBUS_LIST_MODE {
    uint32_t av;             // DVBUS_AV_*
    uint32_t deviceType;     // DVBUS_DTYP_*
    const char *name;
    uint32_t frameSize;
};
struct DVBUS_LIST_DEVICE {
    uint64_t uniqueID;
    std::string name;
    uint32_t deviceID;
    std::vector<DVBUS_LIST_MODE> modes;   // ids from 1
};
// The DV video mode of a 625-line (pal) or 525-line device.
DVBUS_LIST_MODE DVBUS_DV_MODE(bool pal);
void DVBUS_LIST_FLATTEN(const std::vector<DVBUS_LIST_DEVICE> &devices, std::vector<uint8_t> *out);

// A handler's armed notification; register it while the handler lives.
struct DVBUS_NOTIFICATION {
    DVBUS_HANDLER *handler;
    uint32_t deviceID;       // 0: every device
    uint32_t mask;           // 0: not armed
    DVBUS_NOTIFY_PROC proc;
    void *ref;
};
void DVBUS_NOTIFICATION_REGISTER(DVBUS_NOTIFICATION *n);
void DVBUS_NOTIFICATION_UNREGISTER(DVBUS_NOTIFICATION *n);
// Arms (mask 0 or no proc: disarms) a notification.
void DVBUS_NOTIFICATION_ARM(DVBUS_NOTIFICATION *n, uint32_t deviceID, uint32_t mask, DVBUS_NOTIFY_PROC proc,
                            void *ref);
// A backend's notifyMeWhen and disposeNotification: arm or disarm the
// notification registered for h.
int32_t DVBUS_NOTIFY_ME_WHEN(DVBUS_HANDLER *h, uint32_t deviceID, uint32_t mask, DVBUS_NOTIFY_PROC proc, void *ref);
void DVBUS_DISPOSE_NOTIFICATION(DVBUS_HANDLER *h);
// Queues an event of a device (any thread) and wakes the main thread.
void DVBUS_QUEUE_NOTICE(uint32_t event, uint32_t deviceID);
// Drops every queued event.
void DVBUS_FLUSH_NOTICES(void);
// Reports through the report set by DVBUS_SET_REPORT.
void DVBUS_SAY(const char *text, int32_t code);
