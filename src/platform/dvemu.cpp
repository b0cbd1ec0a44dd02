/*
 * dvemu.cpp -- the DV-bus emulator: devices in the process, a bus thread
 * that runs one cycle per frame, and a tape deck answering AV/C.
 *
 * One lock guards the devices, the handlers and the cycle count; a
 * completion runs on the bus thread with the lock released and its
 * handler marked busy, so that cancel and close wait for it.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/dvbus.h"

namespace {

// The tape transport of one device. A tapeFrames of 0 means no tape; with a tape, position stays
// within 0 to tapeFrames - 1.
struct Deck {
    uint32_t tapeFrames = 0;
    uint32_t position = 0;
    uint8_t mode = 0xC4;     // wind, stopped
    uint8_t state = 0x60;
    // While set, commands are still answered and change mode and state, but position does not
    // move.
    uint8_t stuck = 0;
    // Forced answer codes by opcode; 0 leaves the deck to answer for itself.
    uint8_t answers[256] = {};
};

// One emulated device. Removal clears onBus and keeps the entry, so the id, the deck and the frame
// counts survive until it is reconnected.
struct Device {
    DVBUS_EMU_DEVICE spec{};
    uint32_t id = 0;
    bool onBus = true;
    Deck deck;
    DVBUS_EMU_SOURCE source = nullptr;
    void *sourceRef = nullptr;
    DVBUS_EMU_SINK sink = nullptr;
    void *sinkRef = nullptr;
    uint64_t framesRead = 0, framesWritten = 0;
};

// What a DVBUS_HANDLER pointer really points to. It holds one transfer at a time: pending is set
// by issue() and taken by runCycle(), and inCompletion covers the time the bus thread works on it
// without the lock.
struct Handler {
    DVBUS_NOTIFICATION note{};
    uint32_t deviceID = 0;
    int32_t permission = 0;
    DVBUS_PARAMS *pending = nullptr;
    bool pendingWrite = false;
    bool inCompletion = false;
    // The cycle that last served this handler, which limits it to one transfer per cycle.
    uint64_t lastCycle = 0;
};

// Never destroyed: the bus thread waits on them while the process ends.
std::mutex &sLock = *new std::mutex;
std::condition_variable &sWake = *new std::condition_variable;   // the bus thread waits on it
std::condition_variable &sDone = *new std::condition_variable;   // cycles run, completions ended
std::vector<Device> sDevices;
std::vector<Handler *> sHandlers;
std::vector<DVBUS_EMU_COMMAND> sCommands;
uint64_t sCycles = 0;
// Cycles asked for by DVBUS_EMU_RUN and not finished yet; the bus thread lowers it after a cycle's
// completions have returned.
uint32_t sToRun = 0;
bool sFreeRun = false;
// Ids start at 1, so 0 can mean "no device" in a new handler and in the result of DVBUS_EMU_ADD.
uint32_t sNextID = 1;
bool sBusStarted = false;
std::thread::id sBusID;

Handler *H(DVBUS_HANDLER *h) { return reinterpret_cast<Handler *>(h); }
DVBUS_HANDLER *PUB(Handler *h) { return reinterpret_cast<DVBUS_HANDLER *>(h); }

// Needs sLock. The pointer goes into a vector that DVBUS_EMU_ADD may reallocate, so it must not be
// used once the lock has been released.
Device *findDevice(uint32_t id)
{
    for (Device &d : sDevices)
        if (d.id == id) return &d;
    return nullptr;
}

uint32_t frameSize(const Device &d)
{
    return d.spec.pal ? DVBUS_FRAME_SIZE_625 : DVBUS_FRAME_SIZE_525;
}

/* ---- the deck ---------------------------------------------------------------- */

uint32_t framesPerSecond(const Device &d) { return d.spec.pal ? 25 : 30; }

// Packs two decimal digits into a byte, 37 giving 0x37. Values above 99 do not fit.
uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// Unpacks a BCD byte and refuses digits above 9 and values from limit up: with a limit of 25, 0x24
// gives 24 while 0x25 and 0x1A fail.
bool fromBcd(uint8_t b, uint32_t limit, uint32_t *out)
{
    if ((b >> 4) > 9 || (b & 15) > 9) return false;
    *out = (b >> 4) * 10 + (b & 15);
    return *out < limit;
}

// Writes the position as four BCD bytes: frames, seconds, minutes, hours. At 25 frames per second,
// position 93784 is 3751 seconds and 9 frames, so the bytes are 09 31 02 01. Without a tape they
// are all FF.
void timeCodeOperands(const Device &d, uint8_t *out)
{
    if (!d.deck.tapeFrames) {
        memset(out, 0xFF, 4);
        return;
    }
    uint32_t fps = framesPerSecond(d), p = d.deck.position;
    out[0] = bcd(p % fps);
    out[1] = bcd(p / fps % 60);
    out[2] = bcd(p / fps / 60 % 60);
    out[3] = bcd(p / fps / 3600 % 24);
}

// The inverse of timeCodeOperands(), with the same byte order: 09 31 02 01 at 25 frames per second
// gives 3751 * 25 + 9 = 93784. It does not compare the result with the tape's length; the caller
// does.
bool positionOf(const Device &d, const uint8_t *tc, uint32_t *out)
{
    uint32_t f, s, m, h, fps = framesPerSecond(d);
    if (!fromBcd(tc[0], fps, &f) || !fromBcd(tc[1], 60, &s) || !fromBcd(tc[2], 60, &m) || !fromBcd(tc[3], 24, &h))
        return false;
    *out = ((h * 60 + m) * 60 + s) * fps + f;
    return true;
}

// Needs a tape: with tapeFrames at 0 the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
void moveTo(Deck &k, int64_t to)
{
    k.position = uint32_t(std::clamp<int64_t>(to, 0, int64_t(k.tapeFrames) - 1));
}

// Frames per cycle the transport moves the tape.
int32_t speedOf(const Deck &k)
{
    switch (k.mode) {
    case 0xC3:
        // 0x38 and 0x48 are tested ahead of the ranges below, which would otherwise make them 8
        // and -8.
        if (k.state == 0x75 || k.state == 0x38) return 1;
        if (k.state == 0x65 || k.state == 0x48) return -1;
        // The low digit is the speed: 0x33 moves 3 frames per cycle and 0x43 moves -3. 0x30 and
        // 0x40 fall through to 0, since deckAnswer() carries them out as single steps.
        if (k.state > 0x30 && k.state <= 0x3F) return k.state - 0x30;
        if (k.state > 0x40 && k.state <= 0x4F) return -(k.state - 0x40);
        return 0;
    case 0xC4:
        if (k.state == 0x75) return 30;
        if (k.state == 0x65 || k.state == 0x45) return -30;
        return 0;
    case 0xC2:
        return k.state == 0x75 ? 1 : 0;
    default:
        return 0;
    }
}

// Moves the tape by one cycle's worth. On a tape of 100 frames at position 80, a speed of 30 aims
// at 110, so the tape halts on frame 99 and the transport stops.
void advance(Deck &k)
{
    int32_t speed = speedOf(k);
    if (!k.tapeFrames || k.stuck || !speed) return;
    // Signed 64-bit, so that winding back past frame 0 gives a negative number instead of wrapping
    // round.
    int64_t to = int64_t(k.position) + speed;
    moveTo(k, to);
    if (to < 0 || to >= int64_t(k.tapeFrames)) {   // the tape's end stops the transport
        k.mode = 0xC4;
        k.state = 0x60;
    }
}

bool validPlay(uint8_t o)
{
    return (o >= 0x30 && o <= 0x4F) || o == 0x65 || o == 0x6D || o == 0x75 || o == 0x7D;
}

// The answer code to command c of length n; may fill operands of r.
uint8_t deckAnswer(Device &d, const uint8_t *c, uint32_t n, uint8_t *r)
{
    Deck &k = d.deck;
    uint8_t op = c[2];
    // A forced answer comes before every other check and skips the command's effect, even on a
    // device without a deck.
    if (k.answers[op]) return k.answers[op];
    if (!d.spec.deck || c[1] != 0x20) return 0x08;
    const uint8_t *o = c + 3;
    // Cannot wrap: emuAvc() refuses commands shorter than 3 bytes.
    uint32_t ops = n - 3;
    if (c[0] == 0x01) {   // STATUS
        if (op == 0xD0 && ops >= 1 && o[0] == 0x7F) {
            // No tape is reported as 0xC1/0x60 whatever mode and state hold, as
            // DVBUS_EMU_DECK_TRANSPORT does too.
            if (!k.tapeFrames) {
                r[2] = 0xC1;
                r[3] = 0x60;
            } else {
                r[2] = k.mode;
                r[3] = k.state;
            }
            return 0x0C;
        }
        if (op == 0x51 && ops >= 5 && o[0] == 0x71) {
            timeCodeOperands(d, r + 4);
            return 0x0C;
        }
        return 0x08;
    }
    if (c[0] != 0x00) return 0x08;
    switch (op) {
    case 0xC1:   // LOAD MEDIUM
        if (ops < 1 || o[0] != 0x60 || !k.tapeFrames) return 0x0A;
        // Taking the tape out is just a length of 0; from then on the transport commands below are
        // refused with 0x0A.
        k.tapeFrames = 0;
        k.position = 0;
        k.mode = 0xC1;
        k.state = 0x60;
        return 0x0C;
    case 0xC2:   // RECORD
    case 0xC3:   // PLAY
    case 0xC4:   // WIND
        // The operand checks come before mode and state are set, so a refused command leaves the
        // transport as it was.
        if (!k.tapeFrames || ops < 1) return 0x0A;
        if (op == 0xC3 && !validPlay(o[0])) return 0x0A;
        if (op == 0xC4 && o[0] != 0x60 && o[0] != 0x65 && o[0] != 0x75 && o[0] != 0x45) return 0x0A;
        if (op == 0xC2 && o[0] != 0x75 && o[0] != 0x7D) return 0x0A;
        k.mode = op;
        k.state = o[0];
        if (op == 0xC3 && (o[0] == 0x30 || o[0] == 0x40)) {   // one frame, then still
            if (!k.stuck) moveTo(k, int64_t(k.position) + (o[0] == 0x30 ? 1 : -1));
            // State 0x7D has speed 0, so advance() adds nothing to the single step.
            k.state = 0x7D;
        }
        return 0x0C;
    case 0x51: {   // TIME CODE: go to
        uint32_t to;
        // A target past the end is refused, not clamped: on a tape of 100 frames, frame 99 is
        // reachable and frame 100 is not.
        if (!k.tapeFrames || ops < 5 || o[0] != 0x20 || !positionOf(d, o + 1, &to) || to >= k.tapeFrames)
            return 0x0A;
        if (!k.stuck) k.position = to;
        k.mode = 0xC3;
        k.state = 0x7D;
        return 0x0C;
    }
    case 0x55:   // FORWARD / BACKWARD by frames
    case 0x56:
        if (!k.tapeFrames || ops < 5) return 0x0A;
        // Moves by o[1] frames, 0 to 255, clamped to the tape. The cast to a signed type keeps the
        // backward count negative; mode and state stay as they were.
        if (!k.stuck) moveTo(k, int64_t(k.position) + (op == 0x55 ? o[1] : -int32_t(o[1])));
        return 0x0C;
    default:
        return 0x08;
    }
}

/* ---- the bus thread ------------------------------------------------------------ */

double cyclePeriod(void)
{
    for (const Device &d : sDevices)
        if (d.spec.pal) return 1.0 / 25;
    return 1001.0 / 30000;
}

// One cycle; lock held on entry and exit.
void runCycle(std::unique_lock<std::mutex> &lk)
{
    // The count and the tapes move first, so the callbacks of this cycle see the new cycle number
    // and positions.
    sCycles++;
    for (Device &d : sDevices)
        if (d.onBus) advance(d.deck);
    // The search starts afresh after each completion, because sHandlers may have changed while the
    // lock was released.
    for (;;) {
        Handler *h = nullptr;
        for (Handler *c : sHandlers)
            if (c->pending && c->lastCycle != sCycles) {
                h = c;
                break;
            }
        if (!h) break;
        // Marked before the completion runs: a completion that issues the next transfer sets
        // pending again, and without this mark the loop would serve it in the same cycle and might
        // not end.
        h->lastCycle = sCycles;
        DVBUS_PARAMS *pb = h->pending;
        // Cleared before the completion, so that issue() accepts a new transfer from inside it.
        h->pending = nullptr;
        // Set while the lock is still held, so emuCancel() and emuClose() find either a pending
        // transfer they can drop or a busy handler they must wait for.
        h->inCompletion = true;
        Device *d = findDevice(h->deviceID);
        pb->actualCount = 0;
        // A transfer that was pending when its device left still completes, with an error and an
        // actualCount of 0.
        if (!d || !d->onBus) {
            pb->result = DVBUS_ERR_DEVICE_LOST;
        } else {
            pb->result = 0;
            // A request larger than a frame is cut to the frame size; a smaller one moves just
            // what was asked.
            uint32_t size = std::min(pb->requestedCount, frameSize(*d));
            uint32_t id = d->id;
            uint64_t cycle = sCycles;
            if (h->pendingWrite) {
                d->framesWritten++;
                // Callback, ref and id are copied out because d may dangle once the lock is
                // released.
                DVBUS_EMU_SINK sink = d->sink;
                void *ref = d->sinkRef;
                lk.unlock();
                if (sink) sink(ref, id, cycle, pb->buffer, size);
                lk.lock();
            } else {
                d->framesRead++;
                DVBUS_EMU_SOURCE source = d->source;
                void *ref = d->sourceRef;
                lk.unlock();
                if (source)
                    source(ref, id, cycle, pb->buffer, size);
                else
                    memset(pb->buffer, 0, size);
                lk.lock();
            }
            pb->actualCount = size;
        }
        lk.unlock();
        pb->completion(pb);
        lk.lock();
        h->inCompletion = false;
        sDone.notify_all();
    }
}

void busThread(void)
{
    std::unique_lock<std::mutex> lk(sLock);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (sToRun) {
            runCycle(lk);
            // Counted down after the cycle, so whoever waits for 0 knows that the last cycle's
            // completions have returned.
            if (!--sToRun) sDone.notify_all();
            continue;
        }
        if (sFreeRun) {
            // Requested cycles are handled above without pacing; free-running ones wait for their
            // time.
            if (std::chrono::steady_clock::now() >= next) {
                runCycle(lk);
                // Added to the planned time, not to the present, so that small delays do not add
                // up.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(cyclePeriod()));
                continue;
            }
            sWake.wait_until(lk, next);
        } else {
            sWake.wait(lk);
            // After an idle spell the schedule restarts from now; otherwise free running would
            // rush through cycles for the time spent idle.
            next = std::chrono::steady_clock::now();
        }
    }
}

// Starts the bus thread once; the caller holds sLock. The new thread must take that lock before it
// does anything, so sBusID is set before the first cycle runs.
void ensureBus(void)
{
    if (sBusStarted) return;
    std::thread bus(busThread);
    sBusID = bus.get_id();
    sBusStarted = true;
    bus.detach();   // lives as long as the process
}

// Waits, lock held, until h runs no completion (not from inside one).
void waitIdle(std::unique_lock<std::mutex> &lk, Handler *h)
{
    // A completion that cancels its own handler would otherwise wait for itself, as the flag is
    // cleared only after it returns.
    if (std::this_thread::get_id() == sBusID) return;
    sDone.wait(lk, [h] { return !h->inCompletion; });
}

/* ---- the backend ------------------------------------------------------------------ */

int32_t emuOpen(DVBUS_HANDLER **out)
{
    if (!out) return DVBUS_ERR_PARAM;
    Handler *h = new Handler;
    h->note.handler = PUB(h);
    DVBUS_NOTIFICATION_REGISTER(&h->note);
    std::lock_guard<std::mutex> g(sLock);
    sHandlers.push_back(h);
    *out = PUB(h);
    return 0;
}

// Drops the pending transfer without calling its completion, waits out one that is running, and
// frees the handler once the bus thread can no longer find it.
void emuClose(DVBUS_HANDLER *ph)
{
    Handler *h = H(ph);
    if (!h) return;
    DVBUS_NOTIFICATION_UNREGISTER(&h->note);
    std::unique_lock<std::mutex> lk(sLock);
    // Cleared before the wait, so that no new completion can start on this handler while the lock
    // is given up.
    h->pending = nullptr;
    waitIdle(lk, h);
    std::erase(sHandlers, h);
    lk.unlock();
    delete h;
}

int32_t emuDeviceList(DVBUS_HANDLER *, std::vector<uint8_t> *out)
{
    if (!out) return DVBUS_ERR_PARAM;
    std::vector<DVBUS_LIST_DEVICE> list;
    {
        std::lock_guard<std::mutex> g(sLock);
        for (const Device &d : sDevices) {
            // A removed device is left out of the list but keeps its id for a reconnect.
            if (!d.onBus) continue;
            list.push_back({d.spec.uniqueID, std::string(d.spec.name, strnlen(d.spec.name, sizeof d.spec.name)), d.id,
                            {DVBUS_DV_MODE(d.spec.pal)}});
        }
    }
    DVBUS_LIST_FLATTEN(list, out);
    return 0;
}

int32_t emuSetConfiguration(DVBUS_HANDLER *ph, uint32_t deviceID, uint32_t modeID)
{
    std::lock_guard<std::mutex> g(sLock);
    Device *d = findDevice(deviceID);
    // Mode 1 is the one mode accepted; a device off the bus cannot be chosen.
    if (!ph || !d || !d->onBus || modeID != 1) return DVBUS_ERR_NO_DEVICE;
    H(ph)->deviceID = deviceID;
    return 0;
}

int32_t emuOpenDevice(DVBUS_HANDLER *ph, int32_t permission)
{
    if (!ph || (permission != DVBUS_READ && permission != DVBUS_WRITE)) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(sLock);
    Device *d = findDevice(H(ph)->deviceID);
    // No device was chosen, or a reset emptied the list; a device that was merely removed is
    // reported as lost instead.
    if (!d) return DVBUS_ERR_NO_DEVICE;
    if (!d->onBus) return DVBUS_ERR_DEVICE_LOST;
    H(ph)->permission = permission;
    ensureBus();
    return 0;
}

// Discards the pending transfer: its completion is not called and its result stays 1. Called from
// another thread, it returns only when a running completion has ended.
int32_t emuCancel(DVBUS_HANDLER *ph)
{
    if (!ph) return DVBUS_ERR_PARAM;
    std::unique_lock<std::mutex> lk(sLock);
    H(ph)->pending = nullptr;
    waitIdle(lk, H(ph));
    return 0;
}

int32_t emuCloseDevice(DVBUS_HANDLER *ph)
{
    if (!ph) return DVBUS_ERR_PARAM;
    // Runs before the lock is taken, as emuCancel() locks sLock itself and a std::mutex cannot be
    // locked twice by one thread.
    emuCancel(ph);
    std::lock_guard<std::mutex> g(sLock);
    H(ph)->permission = 0;
    return 0;
}

// Shared by read and write: it only parks the transfer, which the bus thread picks up in a later
// step. The parameters and buffer must stay valid until the completion runs or a cancel returns.
int32_t issue(DVBUS_HANDLER *ph, DVBUS_PARAMS *pb, int32_t permission)
{
    if (!ph || !pb || !pb->buffer || !pb->completion) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(sLock);
    Handler *h = H(ph);
    Device *d = findDevice(h->deviceID);
    // A closed device has permission 0, which matches neither reading nor writing.
    if (h->permission != permission) return DVBUS_ERR_PERMISSION;
    if (!d || !d->onBus) return DVBUS_ERR_DEVICE_LOST;
    if (h->pending) return DVBUS_ERR_BUSY;
    // 1 marks a transfer in progress; runCycle() replaces it with 0 or an error.
    pb->result = 1;
    h->pending = pb;
    h->pendingWrite = permission == DVBUS_WRITE;
    return 0;
}

int32_t emuRead(DVBUS_HANDLER *h, DVBUS_PARAMS *pb) { return issue(h, pb, DVBUS_READ); }
int32_t emuWrite(DVBUS_HANDLER *h, DVBUS_PARAMS *pb) { return issue(h, pb, DVBUS_WRITE); }

int32_t emuDeviceControl(DVBUS_HANDLER *ph, DVBUS_CONTROL **out)
{
    if (!ph || !out) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(sLock);
    if (!findDevice(H(ph)->deviceID)) return DVBUS_ERR_NO_DEVICE;
    *out = reinterpret_cast<DVBUS_CONTROL *>(ph);
    return 0;
}

int32_t emuAvc(DVBUS_CONTROL *c, const uint8_t *command, uint32_t length, uint8_t *response,
               uint32_t *responseLength)
{
    if (!c || !command || length < 3 || length > 512 || !response || !responseLength) return DVBUS_ERR_PARAM;
    std::lock_guard<std::mutex> g(sLock);
    Device *d = findDevice(reinterpret_cast<Handler *>(c)->deviceID);
    if (!d) return DVBUS_ERR_NO_DEVICE;
    // Logged before the bus check, so commands sent to a removed device are recorded as well.
    sCommands.push_back({d->id, sCycles, std::vector<uint8_t>(command, command + length)});
    if (!d->onBus) return DVBUS_ERR_DEVICE_LOST;
    uint32_t n = std::min(length, DVBUS_AVC_RESPONSE_MAX);
    // The answer starts as a copy of the command; deckAnswer() overwrites the operands it reports,
    // and its return value replaces the first byte.
    memcpy(response, command, n);
    response[0] = deckAnswer(*d, command, length, response);
    *responseLength = n;
    return 0;
}

}  // namespace

// The designated initialisers must keep the member order of DVBUS_BACKEND.
const DVBUS_BACKEND gDVBUS_EMULATOR = {
    .name = "emulator",
    .open = emuOpen,
    .close = emuClose,
    .deviceList = emuDeviceList,
    .setConfiguration = emuSetConfiguration,
    .notifyMeWhen = DVBUS_NOTIFY_ME_WHEN,
    .disposeNotification = DVBUS_DISPOSE_NOTIFICATION,
    .openDevice = emuOpenDevice,
    .closeDevice = emuCloseDevice,
    .read = emuRead,
    .write = emuWrite,
    .cancelPendingIO = emuCancel,
    .deviceControl = emuDeviceControl,
    .avcTransaction = emuAvc,
};

/* ---- set-up and inspection ------------------------------------------------------------ */

void DVBUS_EMU_RESET(void)
{
    {
        std::unique_lock<std::mutex> lk(sLock);
        sFreeRun = false;
        // Cycles already requested are finished first, so they still see their devices.
        sDone.wait(lk, [] { return sToRun == 0; });
        sDevices.clear();
        sCommands.clear();
        sCycles = 0;
        sNextID = 1;
    }
    DVBUS_FLUSH_NOTICES();
}

uint32_t DVBUS_EMU_ADD(const DVBUS_EMU_DEVICE *spec)
{
    if (!spec) return 0;
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(sLock);
        Device d;
        d.spec = *spec;
        // Ends the name even when the caller filled the whole array.
        d.spec.name[sizeof d.spec.name - 1] = 0;
        d.id = id = sNextID++;
        d.deck.tapeFrames = spec->tapeFrames;
        // Starts on an existing frame: position 500 on a tape of 100 becomes 99.
        if (spec->tapeFrames) d.deck.position = std::min(spec->position, spec->tapeFrames - 1);
        sDevices.push_back(d);
    }
    DVBUS_QUEUE_NOTICE(DVBUS_EV_ADDED, id);
    return id;
}

namespace {
// Runs fn on the device under the lock; then queues event (when not 0)
// for it. 0, or DVBUS_ERR_NO_DEVICE.
template <typename F>
int32_t onDevice(uint32_t id, uint32_t event, F fn)
{
    {
        std::lock_guard<std::mutex> g(sLock);
        Device *d = findDevice(id);
        if (!d) return DVBUS_ERR_NO_DEVICE;
        fn(*d);
    }
    if (event) DVBUS_QUEUE_NOTICE(event, id);
    return 0;
}
}  // namespace

int32_t DVBUS_EMU_REMOVE(uint32_t id)
{
    // Transfers already pending on the device end with DVBUS_ERR_DEVICE_LOST at the next cycle.
    return onDevice(id, DVBUS_EV_REMOVED, [](Device &d) { d.onBus = false; });
}

int32_t DVBUS_EMU_RECONNECT(uint32_t id)
{
    return onDevice(id, DVBUS_EV_ADDED, [](Device &d) { d.onBus = true; });
}

int32_t DVBUS_EMU_CHANGE(uint32_t id)
{
    return onDevice(id, DVBUS_EV_CHANGED, [](Device &) {});
}

// Queues the notice alone; transfers and frame counts are untouched.
int32_t DVBUS_EMU_DROP_FRAME(uint32_t id)
{
    return onDevice(id, DVBUS_EV_FRAME_DROPPED, [](Device &) {});
}

// Runs count cycles at full speed and returns when they are done, along with those requested
// meanwhile by other threads.
void DVBUS_EMU_RUN(uint32_t count)
{
    std::unique_lock<std::mutex> lk(sLock);
    // On the bus thread the wait below could not end, since that thread does the counting.
    if (!count || std::this_thread::get_id() == sBusID) return;
    ensureBus();
    sToRun += count;
    sWake.notify_all();
    sDone.wait(lk, [] { return sToRun == 0; });
}

void DVBUS_EMU_FREE_RUN(int32_t on)
{
    std::lock_guard<std::mutex> g(sLock);
    sFreeRun = on != 0;
    if (sFreeRun) ensureBus();
    // Also needed when switching off: it ends the timed wait, and the thread goes to its idle
    // wait.
    sWake.notify_all();
}

uint64_t DVBUS_EMU_CYCLES(void)
{
    std::lock_guard<std::mutex> g(sLock);
    return sCycles;
}

// A null source makes reads deliver zeros. The bus thread calls the source without the lock, so a
// call that has begun may still use the old ref after this returns.
int32_t DVBUS_EMU_SET_SOURCE(uint32_t id, DVBUS_EMU_SOURCE source, void *ref)
{
    return onDevice(id, 0, [&](Device &d) {
        d.source = source;
        d.sourceRef = ref;
    });
}

// With a null sink, written frames are counted and discarded.
int32_t DVBUS_EMU_SET_SINK(uint32_t id, DVBUS_EMU_SINK sink, void *ref)
{
    return onDevice(id, 0, [&](Device &d) {
        d.sink = sink;
        d.sinkRef = ref;
    });
}

uint64_t DVBUS_EMU_FRAMES_READ(uint32_t id)
{
    uint64_t n = 0;
    // An unknown id leaves n at 0, the same as a device that has read nothing.
    onDevice(id, 0, [&](Device &d) { n = d.framesRead; });
    return n;
}

uint64_t DVBUS_EMU_FRAMES_WRITTEN(uint32_t id)
{
    uint64_t n = 0;
    onDevice(id, 0, [&](Device &d) { n = d.framesWritten; });
    return n;
}

// A responseCode of 0 takes the forced answer away again.
int32_t DVBUS_EMU_DECK_ANSWER(uint32_t id, uint8_t opcode, uint8_t responseCode)
{
    return onDevice(id, 0, [&](Device &d) { d.deck.answers[opcode] = responseCode; });
}

int32_t DVBUS_EMU_DECK_STUCK(uint32_t id, int32_t stuck)
{
    return onDevice(id, 0, [&](Device &d) { d.deck.stuck = stuck != 0; });
}

// Puts in a tape, or takes it out when tapeFrames is 0.
int32_t DVBUS_EMU_DECK_TAPE(uint32_t id, uint32_t tapeFrames, uint32_t position)
{
    return onDevice(id, 0, [&](Device &d) {
        d.deck.tapeFrames = tapeFrames;
        d.deck.position = tapeFrames ? std::min(position, tapeFrames - 1) : 0;
        d.deck.mode = 0xC4;   // a tape put in stands stopped
        d.deck.state = 0x60;
    });
}

uint32_t DVBUS_EMU_DECK_POSITION(uint32_t id)
{
    uint32_t p = 0;
    onDevice(id, 0, [&](Device &d) { p = d.deck.position; });
    return p;
}

int32_t DVBUS_EMU_DECK_TRANSPORT(uint32_t id, uint8_t *mode, uint8_t *state)
{
    return onDevice(id, 0, [&](Device &d) {
        if (mode) *mode = d.deck.tapeFrames ? d.deck.mode : 0xC1;
        if (state) *state = d.deck.tapeFrames ? d.deck.state : 0x60;
    });
}

std::vector<DVBUS_EMU_COMMAND> DVBUS_EMU_TAKE_COMMANDS(void)
{
    std::lock_guard<std::mutex> g(sLock);
    std::vector<DVBUS_EMU_COMMAND> out;
    // Swapping under the lock empties the log in the same step, so a command is neither lost nor
    // handed out twice.
    out.swap(sCommands);
    return out;
}
