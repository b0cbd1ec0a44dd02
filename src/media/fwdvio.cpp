/*
 * fwdvio.cpp -- DV frames in and out of a FireWire DV device, one frame per
 * bus transaction (fwdv.h), and the device's I/O task.
 *
 * Transmit: each completion picks the next frame (the file's frame, the
 * previous one silenced when its buffer is late, or the standby frame),
 * issues its write and steps the file. Receive: each completion copies the
 * frame into an object of the capture pool and pushes it to the stream-out
 * socket, from where the router brings it to the stream-in socket, which
 * writes it into the recording file.
 */
#include <algorithm>
#include <cstring>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "core/types.h"
#include "media/dvframe.h"
#include "media/fwdv.h"
#include "platform/ticks.h"

namespace {

// Runs an endless chain of single-frame transfers: START issues the first read or write, and each
// completion that succeeds issues the next one from its own callback. The chain shares one
// parameter record and one two-frame buffer in the device, so one transfer is pending at a time.
// Transmit completions hold the busy lock while they choose, send and step. STOP breaks the chain
// by raising the cancelling flag, waiting for the bus's cancel and then freeing the buffer. The
// task function runs beside the chain and does the slower work the completions leave as flags:
// loads, error reports, deck and switch commands, and the status word.
constexpr uint32_t kPushFlags = 6;
constexpr uint32_t kStandby625 = 4900, kStandby525 = 4901;
constexpr uint32_t kResData = CP_FOURCC("DATA");
constexpr uint32_t kWatchdogTicks = 4;
constexpr uint32_t kSwitchGapTicks = 30;     // half a second between the switch's two commands
constexpr uint32_t kDeckRetrySeconds = 5;
constexpr uint32_t kPoolFlags = MEM_OBJ_F_WIRED | 1;
constexpr uint32_t kTakeFlags = MEM_OBJ_F_WIRED | MEM_OBJ_F_POOL_ONLY | 1;
const char kPrepare[] = "FWDV_DEVICE_DV_IO_PREPARE";

// The DV frame's audio blocks: 9 per DIF sequence, 72 sample bytes after
// the 3-byte block id and the 5-byte pack.
constexpr uint32_t kAudioBlock0 = 480, kAudioBlockStep = 1280, kAudioBlocks = 9, kAudioSkip = 8,
                   kAudioBytes = 72;

FWDV_DEVICE *deviceOf(DVBUS_PARAMS *pb) { return static_cast<FWDV_DEVICE *>(pb->refCon); }

// The buffer's first half is the standby frame when transmitting and the bus's read target when
// receiving. The second half is used when transmitting, for the file's frame.
uint8_t *standbyFrame(FWDV_DEVICE *d) { return d->doubleBuffer; }
uint8_t *playFrame(FWDV_DEVICE *d) { return d->doubleBuffer + d->frameSize; }

void prepare(FWDV_DEVICE *d, uint8_t *frame, DVBUS_COMPLETION completion)
{
    // The record is cleared and refilled for every transfer. A completion must therefore read its
    // result before it comes here.
    d->params = DVBUS_PARAMS{};
    d->params.buffer = frame;
    d->params.requestedCount = d->frameSize;
    d->params.completion = completion;
    d->params.refCon = d;
}

// Changes flags only, because it runs inside completions. The device stays open and the buffer
// allocated until FWDV_DEVICE_DV_IO_STOP releases them.
void failed(FWDV_DEVICE *d, std::atomic<uint8_t> &direction)
{
    d->ioStatus = FWDV_IO_FAILED;
    direction = 0;
    d->running = 0;
}

// Busy held: whether the frame went out with no cancel under way; else transmitting ends.
bool sentOk(FWDV_DEVICE *d, const DVBUS_PARAMS *pb)
{
    // A cancel under way ends the chain even when the frame went out well. Otherwise this
    // completion would issue a new write while STOP is cancelling.
    if (pb->result != 0 || d->cancelling) {
        failed(d, d->transmitting);
        return false;
    }
    // The watchdog in _FWDV_DEVICE_DVIO_TASKS clears this flag and later looks whether a
    // completion has set it again.
    d->completed = 1;
    return true;
}

void sendNext(FWDV_DEVICE *d, uint8_t *frame, DVBUS_COMPLETION completion)
{
    prepare(d, frame, completion);
    // A refused write brings no completion, so nothing would continue the chain; the direction is
    // marked as ended here.
    if (gDVBUS->write(d->handler, &d->params) != 0) failed(d, d->transmitting);
}

// The frame the owner's hook gives for the next transmission (the standby frame when none).
uint8_t *hookFrame(FWDV_DEVICE *d)
{
    uint8_t *frame = nullptr;
    // The hook answers through the pointer and the bus sends straight from that memory, so the
    // frame must stay valid until its transfer completes. From a completion the hook runs with
    // busy held: calling STOP or taking busy there would deadlock.
    if (d->vtr.hook) d->vtr.hook(d, FWDV_MSG_TRANSMIT, 0, &frame, d->frameSize, d->vtr.refCon);
    return frame ? frame : standbyFrame(d);
}

void sendDeckTransport(FWDV_DEVICE *d)
{
    const uint8_t stop[] = {AVC_CTYPE_CONTROL, AVC_SUBUNIT_TAPE, AVC_OP_WIND, AVC_WIND_STOP};
    const uint8_t play[] = {AVC_CTYPE_CONTROL, AVC_SUBUNIT_TAPE, AVC_OP_PLAY, AVC_PLAY_FORWARD};
    // To receive, the deck has to play its tape; to transmit, its transport is stopped.
    if (d->ioMode & FWDV_IO_RECEIVE) FWDV_DEVICE_RAW_AVC_CONTROL(&d->vtr, play, sizeof play, 0);
    else FWDV_DEVICE_RAW_AVC_CONTROL(&d->vtr, stop, sizeof stop, 0);
}

bool isDeck(const FWDV_DEVICE *d) { return FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_DECK; }

void writeSwitch(FWDV_DEVICE *d)
{
    uint32_t n = FWDV_SWITCH_COMMAND_SIZE;
    CLS_PIPE_WRITE(d->switchPipe, d->switchCommand, &n);
}

// The transmit completion's choice of frame, busy held. Answers whether the file steps.
uint8_t *nextFileFrame(FWDV_DEVICE *d, bool *step)
{
    *step = false;
    FWDV_DV_FILE *f = d->currentFile;
    // No step is asked for here, so a file that is stopped, not open for playing or without a
    // buffer keeps its position.
    if (d->playMode == FWDV_STOPPED || !f || f->recMode != FWDV_FILE_PLAY || !f->current) return standbyFrame(d);
    uint8_t *out = playFrame(d);
    const FWDV_BUFFER *b = f->current;
    // A buffer without data has not been filled yet. The play frame still holds the last picture
    // because frames are copied into it, and step stays false, so the same position is tried again
    // at the next completion.
    if (!b->data) {
        // Late: the previous frame again, without its sound.
        _FWDV_SILENCE_FRAME(0, out);
        d->underrun = 1;
        return out;
    }
    // The index is unsigned and wraps when the position lies before the buffer, hence the separate
    // test of the position below. With firstFrame 100, frameCount 25 and position 110 the index is
    // 10, and the copy starts ten frames into the data.
    const uint32_t index = f->position - b->firstFrame;
    if (f->position >= b->firstFrame && index < b->frameCount) {
        std::memcpy(out, b->data + size_t(index) * d->frameSize, d->frameSize);
        // The time code comes from the file position and is written into the copy, so the loaded
        // buffer keeps its own.
        const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(f->position));
        const uint8_t bytes[4] = {tc.hours, tc.minutes, tc.seconds, tc.frames};
        DV_STD_WRITE_TC_IN_FRAME(out, bytes);
        f->count++;
    } else {
        // The position is outside this buffer: the last picture goes out silent, but unlike the
        // late case the file still steps.
        _FWDV_SILENCE_FRAME(0, out);
    }
    // A still frame is sent over and over, and its sound would repeat with it; keepSound allows
    // that.
    if (d->playMode == FWDV_STILL && !d->keepSound) _FWDV_SILENCE_FRAME(0, out);
    *step = true;
    return out;
}

}  // namespace

const uint8_t *_FWDV_STANDBY_FRAME(uint32_t frameSize)
{
    uint32_t size = 0;
    // Every size other than the 625-line one gets the 525-line picture.
    const int16_t id = int16_t(frameSize == DV_FRAME_625 ? kStandby625 : kStandby525);
    const void *bytes = CP_RES_GET_BYTES(kResData, id, &size);
    // Null when the resource is missing or shorter than a frame, so the caller can copy frameSize
    // bytes from any other answer.
    return bytes && size >= frameSize ? static_cast<const uint8_t *>(bytes) : nullptr;
}

void _FWDV_SILENCE_FRAME(uint32_t options, uint8_t *frame)
{
    // The top bit of the header's fourth byte tells the system in the DV format: 12 DIF sequences
    // for 625 lines, 10 for 525. Option 0x4 silences only the first half of them, 6 or 5.
    uint32_t sequences = (frame[3] & 0x80) ? 12 : 10;
    if (options & 0x4) sequences /= 2;
    // Block ids and packs are left as they are, so the frame stays well formed. In each sequence
    // the first cleared range starts at 480 + 8 = 488 and the ninth at 480 + 8 * 1280 + 8 = 10728.
    for (uint32_t s = 0; s < sequences; s++)
        for (uint32_t k = 0; k < kAudioBlocks; k++)
            std::memset(frame + s * DV_SEQUENCE_BYTES + kAudioBlock0 + k * kAudioBlockStep + kAudioSkip, 0,
                        kAudioBytes);
}

int32_t FWDV_DEVICE_DV_IO_START(FWDV_DEVICE *d, uint32_t mode)
{
    if (!d || !(d->flags & FWDV_DF_DV)) return 0;
    const bool receive = mode & FWDV_IO_RECEIVE;
    // A second start in the direction already running changes nothing. Any other start first stops
    // what is there, which also frees the old buffer.
    if (d->deviceOpen && d->running && (receive ? d->receiving.load() : d->transmitting.load())) return 1;
    FWDV_DEVICE_DV_IO_STOP(d);
    // Makes the first push of this run describe the stream to the socket again.
    d->described = 0;
    d->ioMode = mode;
    d->watchdogPhase = 0;
    if (d->deviceOpen) {
        CP_CORE_MESSAGEC("[FWDV] FWDV_DEVICE_DV_IO_PREPARE Fail, already opened another", -1, kPrepare, nullptr, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    // Zero-filled, so that without a standby resource the frames sent are zeros and not leftover
    // memory. Two 625-line frames of 144000 bytes take 288000.
    d->doubleBuffer = new (std::nothrow) uint8_t[size_t(d->frameSize) * 2]();
    if (!d->doubleBuffer) return 0;
    if (isDeck(d)) sendDeckTransport(d);
    if (gDVBUS->openDevice(d->handler, receive ? DVBUS_READ : DVBUS_WRITE) != 0) {
        CP_CORE_MESSAGEC("[FWDV] IDHOpenDevice failed", -1, kPrepare, nullptr, 0, CP_MSG_LEVEL_ERROR);
        delete[] d->doubleBuffer;
        d->doubleBuffer = nullptr;
        return 0;
    }
    d->deviceOpen = 1;
    if (receive) {
        // The pool outlives STOP and is reused by the next receive, so a changed capture buffer
        // setting does not resize it while capturePoolMade is set.
        if (!d->capturePoolMade) {
            d->captureLimit = FWDV_SETUP_CAPTURE_BUFFER(&d->setup);
            MEM_OBJ_POOL_CREATE(&d->capturePool);
            d->capturePool.freeLimit = d->captureLimit;
            d->capturePoolMade = 1;
            // Made and released at once: the pool starts full, the completion never allocates.
            std::vector<MEM_OBJ *> made;
            // The objects are held together until all are made. Releasing each one inside this
            // loop would let the next call take the same object again.
            for (uint32_t i = 0; i < d->captureLimit; i++)
                if (MEM_OBJ *o = MEM_OBJ_NEW(&d->capturePool, d->frameSize, kPoolFlags)) made.push_back(o);
            for (MEM_OBJ *&o : made) MEM_OBJ_REFCOUNT_DEC(&o);
        }
        prepare(d, standbyFrame(d), _FWDV_DEVICE_DV_IO_RXD_COMPLETION);
        // Set before the read is issued: the completion may run before read returns, and a failure
        // it records must not be overwritten afterwards.
        d->receiving = 1;
        if (gDVBUS->read(d->handler, &d->params) != 0) {
            d->receiving = 0;
            CP_CORE_ERRORC("[FWDV] IDHRead failed", -1, nullptr);
        }
        d->running = d->receiving.load();
    } else {
        // Both halves get the picture, so a file whose first buffer is late repeats the standby
        // frame.
        if (const uint8_t *standby = _FWDV_STANDBY_FRAME(d->frameSize)) {
            std::memcpy(standbyFrame(d), standby, d->frameSize);
            std::memcpy(playFrame(d), standby, d->frameSize);
        }
        d->deckRetryDeadline = 0;
        const bool hook = mode & FWDV_IO_DATA_HOOK;
        // The completion given here decides the whole run, since each completion passes itself on
        // to the next transfer.
        prepare(d, hook ? hookFrame(d) : standbyFrame(d),
                hook ? _FWDV_DEVICE_DV_IO_TXD_COMPLETION_WITH_DATAHOOK : _FWDV_DEVICE_DV_IO_TXD_COMPLETION);
        // Set before the write for the same reason as receiving above.
        d->transmitting = 1;
        if (gDVBUS->write(d->handler, &d->params) != 0) {
            d->transmitting = 0;
            CP_CORE_ERRORC("[FWDV] IDHWrite failed", -1, nullptr);
        }
        d->running = d->transmitting.load();
    }
    if (isDeck(d)) sendDeckTransport(d);
    if (FWDV_SETUP_GET_MODE(&d->setup) == FWDV_MODE_SWITCHED && d->switchPipe) {
        // The switch takes its command twice; the second goes half a second
        // later from the I/O task, so that the main thread never sleeps here.
        CLS_PIPE_FLUSH(d->switchPipe);
        // The command is kept in the device, so the I/O task sends the same bytes the second time.
        FWDV_SWITCH_COMMAND(receive, d->switchCommand);
        writeSwitch(d);
        d->switchDeadline = PLAT_TICKS() + kSwitchGapTicks;
        // Zero means that no second command is due, so a tick sum that wraps to exactly 0 is moved
        // to 1.
        if (!d->switchDeadline) d->switchDeadline = 1;
    }
    return d->running;
}

int32_t FWDV_DEVICE_DV_IO_STOP(FWDV_DEVICE *d)
{
    if (!d) return 0;
    d->running = 0;
    d->completed = 0;
    if (d->deviceOpen) {
        // The bus's cancel returns once no completion runs: nothing below
        // is touched by a completion after it.
        d->cancelling = 1;
        // Busy must not be held here: the cancel waits for running completions, and a transmit
        // completion waits for busy.
        gDVBUS->cancelPendingIO(d->handler);
        d->cancelling = 0;
        gDVBUS->closeDevice(d->handler);
        d->deviceOpen = 0;
    }
    {
        std::lock_guard<std::mutex> hold(d->busy);
        d->transmitting = 0;
        d->receiving = 0;
    }
    // Comes after the cancel and the close, because the bus reads from or writes into this memory
    // while a transfer is pending. Deleting null is harmless, so STOP may be called on a device
    // that never started.
    delete[] d->doubleBuffer;
    d->doubleBuffer = nullptr;
    return 1;
}

void _FWDV_DEVICE_DV_IO_TXD_COMPLETION(DVBUS_PARAMS *pb)
{
    FWDV_DEVICE *d = deviceOf(pb);
    std::lock_guard<std::mutex> hold(d->busy);
    if (!sentOk(d, pb)) return;
    bool step = false;
    uint8_t *frame = nextFileFrame(d, &step);
    FWDV_DV_FILE *f = d->currentFile;
    // Taken once, so that the step and the preview test below go by the same mode.
    const uint32_t mode = d->playMode;
    // The write goes first, so the time spent on stepping and preview does not delay the next
    // frame on the bus.
    sendNext(d, frame, _FWDV_DEVICE_DV_IO_TXD_COMPLETION);
    if (step) _FWDV_DEVICE_DV_FILE_NEXT_FRAME(d, f, mode, 1);
    // The preview reads the buffer being sent. It is not refilled meanwhile, since the next
    // completion has to wait for busy.
    if (d->previewEnabled && mode != FWDV_STOPPED && mode != FWDV_STILL)
        _FWDV_DEVICE_PUSH_GVR_DATA(d, frame, d->frameSize, nullptr);
}

void _FWDV_DEVICE_DV_IO_TXD_COMPLETION_WITH_DATAHOOK(DVBUS_PARAMS *pb)
{
    FWDV_DEVICE *d = deviceOf(pb);
    std::lock_guard<std::mutex> hold(d->busy);
    // The file is neither read nor stepped in this mode; the hook alone supplies the pictures.
    if (sentOk(d, pb)) sendNext(d, hookFrame(d), _FWDV_DEVICE_DV_IO_TXD_COMPLETION_WITH_DATAHOOK);
}

void _FWDV_DEVICE_DV_IO_RXD_COMPLETION(DVBUS_PARAMS *pb)
{
    FWDV_DEVICE *d = deviceOf(pb);
    if (pb->result != 0 || d->cancelling) {
        failed(d, d->receiving);
        return;
    }
    d->completed = 1;
    // The bus has just filled this buffer and the next read fills it again, so the hook or the
    // copy must be done with it before the read at the end.
    const uint8_t *frame = standbyFrame(d);
    if (d->ioMode & FWDV_IO_DATA_HOOK) {
        if (d->vtr.hook)
            d->vtr.hook(d, FWDV_MSG_RECEIVED, 0, const_cast<uint8_t *>(frame), d->frameSize, d->vtr.refCon);
    } else if (MEM_OBJ *o = MEM_OBJ_NEW(&d->capturePool, d->frameSize, kTakeFlags)) {
        MEM_OBJ_SET_DATA(o, frame, d->frameSize, 0);
        _FWDV_DEVICE_PUSH_GVR_DATA(d, static_cast<uint8_t *>(MEM_OBJ_GET_BASE(o)), d->frameSize, o);
        // Gives up the completion's own reference; the object goes back to the pool once its last
        // holder has released it.
        MEM_OBJ_REFCOUNT_DEC(&o);
        CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    } else {
        // With every pool object in use the frame is counted and skipped, and reception goes on.
        d->droppedFrames++;
    }
    prepare(d, standbyFrame(d), _FWDV_DEVICE_DV_IO_RXD_COMPLETION);
    if (gDVBUS->read(d->handler, &d->params) != 0) failed(d, d->receiving);
}

void _FWDV_DEVICE_PUSH_GVR_DATA(FWDV_DEVICE *d, const uint8_t *frame, uint32_t size, MEM_OBJ *object)
{
    if (!d->streamOut) return;
    if (!d->described) {
        DATA_DESCRIPTION desc{};
        DV_STD_FRAME2DATADESCRIPTION(frame, size, &desc);
        std::memcpy(desc.name, d->name, sizeof desc.name);
        GVR_SOCKET_DESCRIBE_DATA(d->streamOut, &desc, 0);
        d->described = 1;
    }
    CPT now{};
    CP_ASYNC_CLOCK_TIME(&now);
    uint8_t stamp[GVR_SIZEOF_EXTRA];
    // Only the leading GVR_SIZEOF_EXTRA bytes of the clock time travel with the frame, so CPT must
    // be at least that long.
    std::memcpy(stamp, &now, sizeof stamp);
    GVR_SOCKET_PUSH_DATA_EXT(d->streamOut, frame, size, kPushFlags, object, stamp, 0);
}

uint32_t _FWDV_DEVICE_GVR_IMPUT(uint32_t selector, GVR_SOCKET_SETUP *, uint32_t, void *data, uint32_t *size,
                                MEM_OBJ *obj, uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_DATA) return 1;
    auto *d = reinterpret_cast<FWDV_DEVICE *>(context);
    FWDV_DV_FILE *f = d->currentFile;
    if (!f || f->recMode == FWDV_FILE_PLAY || !f->file) return 1;
    // Three quarters of the capture buffer, divided first: a setting of 125 gives 31 * 3 = 93
    // frames. Past that backlog the frame is counted as an error and no write is tried.
    const uint32_t limit = (FWDV_SETUP_CAPTURE_BUFFER(&d->setup) / 4) * 3;
    if (f->pending <= limit &&
        DFF_WRITE_VIDEO_SAMPLES(f->file, f->count, 1, data, *size, obj, nullptr)) {
        f->pending++;
        f->count++;
    } else {
        f->errors++;
    }
    if (f->mirror && f->mirrorPending < limit && DFF_WRITE_VIDEO_SAMPLES(f->mirror, f->count, 1, data, *size, obj, nullptr))
        f->mirrorPending++;
    // Detaching the file ends the recording. The count grows with accepted frames only, so a
    // length of 250 means 250 written frames; a length of 0 sets no limit.
    if (f->length && f->count >= f->length) d->currentFile = nullptr;
    return 1;
}

void _FWDV_DEVICE_DVIO_TASKS(FWDV_DEVICE *d)
{
    DVBUS_DELIVER_NOTICES();
    // 1. The deck that did not start streaming gets its transport again.
    if (d->deckRetryDeadline && TIMEOUT_IS_EXPIRED(d->deckRetryDeadline)) {
        // The retry ends once the stream runs or the device is closed; until then the command is
        // repeated every five seconds.
        if (!d->deviceOpen || d->streamAlive) {
            d->deckRetryDeadline = 0;
        } else {
            sendDeckTransport(d);
            d->deckRetryDeadline = TIMEOUT_MARK(0, kDeckRetrySeconds);
        }
    }
    // The auto switch's second command.
    if (d->switchDeadline && int32_t(PLAT_TICKS() - d->switchDeadline) >= 0) {
        d->switchDeadline = 0;
        if (d->switchPipe) writeSwitch(d);
    }
    // 2. Buffers the completions left behind.
    for (FWDV_DV_FILE *f = d->files; f; f = f->next) _FWDV_DEVICE_DV_FILE_RELEASE_STALE(f);
    // 3. The watchdog.
    if (d->deviceOpen && (!d->watchdogDeadline || TIMEOUT_IS_EXPIRED(d->watchdogDeadline))) {
        d->watchdogDeadline = TIMEOUT_MARK(kWatchdogTicks, 0);
        // Works in pairs of passes: the first clears the flag, the next sees whether a frame
        // completed in between. An interruption is reported only when the stream was alive before,
        // so a silent device gives one message.
        if (d->watchdogPhase == 0) {
            d->completed = 0;
            d->watchdogPhase = 1;
        } else {
            if (d->streamAlive && !d->completed) CP_CORE_ERRORC("[FWDV] FW Stream interrupted", 0, nullptr);
            d->streamAlive = d->completed.load();
            d->watchdogPhase = 0;
        }
    }
    // 4. An underrun is told once per load.
    if (d->streamAlive && d->underrun && !d->underrunReported && d->playMode == FWDV_PLAY) {
        d->underrun = 0;
        d->underrunReported = 1;
        CP_CORE_ERRORC("[FWDV] Playback Disk Read Underrun, Frozen Frame(s)", -1, nullptr);
    }
    // 5. Loads a completion asked for.
    if (d->loadRequest && d->currentFile) {
        _FWDV_DEVICE_DV_FILE_CHECK_LOAD(d, d->currentFile);
        d->loadRequest = 0;
    }
    // 6.
    if (d->switchPipe) CLS_PIPE_IDLE(d->switchPipe);
    // 7. Status word and time code.
    FWDV_VTR &v = d->vtr;
    v.connected = !v.lost;
    uint32_t status = FWDV_ST_STOPPED, tc = FWDV_NO_TIME;
    if (v.connected) {
        // Keeps a transmit completion from changing the file's count or mode halfway through; the
        // lock is released before the status is set.
        std::lock_guard<std::mutex> hold(d->busy);
        FWDV_DV_FILE *f = d->currentFile;
        if (d->ioMode & FWDV_IO_RECEIVE && f && f->recMode != FWDV_FILE_PLAY) {
            if (f->count > 0 && d->deviceOpen && d->streamAlive) {
                status = FWDV_ST_RECORDING;
                tc = SMPTE_FRAMES2TIME(f->count);
            }
        } else if (d->ioMode & FWDV_IO_TRANSMIT && f) {
            switch (d->playMode) {
            case FWDV_STOPPED: break;
            case FWDV_PLAY: status = FWDV_ST_PLAYING; break;
            case FWDV_STILL: status = FWDV_ST_STILL; break;
            case FWDV_SHUTTLE: status = FWDV_ST_SHUTTLE; break;
            default: tc = v.timeCode; break;
            }
            if (d->playMode == FWDV_PLAY || d->playMode == FWDV_STILL || d->playMode == FWDV_SHUTTLE)
                tc = SMPTE_FRAMES2TIME(f->count);
            // The count is compared with the last frame inside the selection: with selEnd 100 the
            // bit is set from 99 on. A selEnd of 0 means no end.
            if (f->selEnd && f->count >= f->selEnd - 1) status |= FWDV_ST_SELECTION_END;
        }
    } else {
        status |= FWDV_ST_OFFLINE;
    }
    _FWDV_DEVICE_SET_STATUS(d, status, tc);
}
