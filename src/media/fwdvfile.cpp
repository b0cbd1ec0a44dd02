/*
 * fwdvfile.cpp -- the DV files of a FireWire DV device: recording files
 * (and their mirror), files being played with their buffers read ahead,
 * and the transport of the current file (fwdv.h).
 *
 * A played file is cut into buffers of the setup's playback buffer size.
 * The current buffer holds the position; the next buffer is the one after
 * it (before it when stepping backward). Loads run on the main thread, one
 * at a time; buffers left behind are marked stale by the step and released
 * by the I/O task, never by the completion that stepped.
 */
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/dirs.h"
#include "core/fsobj.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "media/fileformat.h"
#include "media/fwdv.h"

namespace {

constexpr uint32_t kRawDv = CP_FOURCC("dvc!"), kMovie = CP_FOURCC("MooV");
constexpr uint32_t kReadMode = 13;
constexpr uint32_t kUrlVolume = 6, kUrlVolume2 = 4;

// Time codes enter and leave this code as packed words, while positions, selections and lengths
// are held as frame numbers. Each time code argument goes through here before it is compared with
// anything.
uint32_t framesOf(uint32_t packed)
{
    const SMPTERec t = SMPTE_FROM_WORD(packed);
    return SMPTE_TIME2FRAMES(&t);
}

// Takes the record out of the device's list without freeing it or closing anything. A record with
// no predecessor is the head, so the device's own pointer has to move. The record's own links are
// left as they were.
void unlinkFile(FWDV_DV_FILE *f)
{
    FWDV_DEVICE *d = f->device;
    if (f->prev) f->prev->next = f->next;
    else d->files = f->next;
    if (f->next) f->next->prev = f->prev;
}

// For an open that fails before a media file exists: it closes no file. Once f->file is set, the
// way out is refuse() in openPlaying or FWDV_DEVICE_DV_FILE_CLOSE.
void dropFile(FWDV_DV_FILE *f)
{
    unlinkFile(f);
    delete f;
}

// Gives back the reference that playHook took when the read arrived. Clearing data is what marks
// the buffer as not loaded, so CHECK_LOAD will read it again. The lock is the caller's business:
// hold busy as long as a completion may still reach this buffer.
void releaseBuffer(FWDV_BUFFER &b)
{
    if (b.object) MEM_OBJ_REFCOUNT_DEC(&b.object);
    b.object = nullptr;
    b.data = nullptr;
    b.stale = 0;
}

int32_t recordHook(DFF_FILE *, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t, uintptr_t,
                   uintptr_t refcon)
{
    auto *f = reinterpret_cast<FWDV_DV_FILE *>(refcon);
    // The zero test keeps the unsigned counter from wrapping to its maximum on a written event
    // that has no write outstanding.
    if (event == DFF_EV_WRITTEN && f->pending) f->pending--;
    return 0;
}

// The same as recordHook, with a counter of its own, so that writes outstanding on the mirror are
// told apart from those on the main file.
int32_t mirrorHook(DFF_FILE *, uint32_t event, uintptr_t, uint32_t, uint32_t, uintptr_t, int32_t, uintptr_t,
                   uintptr_t refcon)
{
    auto *f = reinterpret_cast<FWDV_DV_FILE *>(refcon);
    if (event == DFF_EV_WRITTEN && f->mirrorPending) f->mirrorPending--;
    return 0;
}

// Receives the media file's events for a played file. It takes busy itself when a read succeeds or
// the file closes, so whatever triggers those events must not be holding busy: std::mutex is not
// recursive and the thread would block on itself.
int32_t playHook(DFF_FILE *, uint32_t event, uintptr_t a, uint32_t, uint32_t, uintptr_t, int32_t e, uintptr_t obj,
                 uintptr_t refcon)
{
    auto *f = reinterpret_cast<FWDV_DV_FILE *>(refcon);
    switch (event) {
    case DFF_EV_READ:
        if (!e && f->loading) {
            MEM_OBJ *o = reinterpret_cast<MEM_OBJ *>(obj);
            std::lock_guard<std::mutex> hold(f->device->busy);
            // The extra reference keeps the frames alive for as long as the buffer points into
            // them; releaseBuffer drops it. Object, data and the end of the load change together
            // under busy, so a completion that holds it can't see a half-filled buffer.
            if (o) MEM_OBJ_REFCOUNT_INC(o);
            f->loading->object = o;
            f->loading->data = reinterpret_cast<uint8_t *>(a);
            f->loading = nullptr;
        } else if (e) {
            // The load is dropped for every file, so that later buffers still
            // load; only a file that is not growing reports it.
            if (!f->growing) CP_CORE_ERRORC("_FWDV_DEVICE_DV_FILE_HOOK Read Error", e, nullptr);
            f->loading = nullptr;
        }
        break;
    case DFF_EV_WRITTEN:
        if (e) {
            f->errors++;
            if (f->count) f->count--;
        }
        break;
    // The current, next and loading pointers point into the vector, so they must be cleared along
    // with it. An empty vector also makes NEXT_FRAME return at once, so a late step does no harm.
    case DFF_EV_CLOSED: {
        std::lock_guard<std::mutex> hold(f->device->busy);
        for (FWDV_BUFFER &b : f->buffers) releaseBuffer(b);
        f->buffers.clear();
        f->current = f->nextBuffer = f->loading = nullptr;
        break;
    }
    default: break;
    }
    return 0;
}

// A new media file for recording, or none.
DFF_FILE *newRecording(const CP_FSSPEC *spec, uint32_t format, uint8_t mode, DFF_HOOK hook, FWDV_DV_FILE *f,
                       uint16_t update)
{
    const uint32_t flags = mode == FWDV_FILE_APPEND ? DFF_OPEN_F_SYNC | DFF_OPEN_F_APPEND : DFF_OPEN_F_SYNC;
    CP_FSSPEC s = *spec;
    DFF_FILE *file = DFF_NEW(&s, format, flags, hook, reinterpret_cast<uintptr_t>(f));
    if (!file) return nullptr;
    DEF_FILEFORMATS_CONFORM(format, &file->spec, 1);
    if (update) DFF_SET_PROPERTY(file, DFF_P_UPDATE_SECS, &update);
    return file;
}

// The same file on another volume (the mirror's): 1 with out filled.
bool onVolume(const CP_FSSPEC *spec, const uint8_t *volume, bool bothFields, CP_FSSPEC *out)
{
    char url[OBJURL_SIZE] = {};
    if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(spec, url, 0)) return false;
    if (!CP_FS_OBJ_OBJURL_SET_VAL(url, kUrlVolume, volume)) return false;
    if (bothFields && !CP_FS_OBJ_OBJURL_SET_VAL(url, kUrlVolume2, volume)) return false;
    return CP_FS_OBJ_OBJURL_TO_FSPEC(url, out, OBJURL_F_MOUNT, 1) != 0;
}

bool fileSize(const CP_FSSPEC *spec, uint64_t *size)
{
    *size = 0;
    return CP_FS_OBJ_GET_PROPERTY(spec, CP_FS_OBJ_P_DATA_SIZE, size) != 0;
}

// Sets up the record for recording and opens the main file, then the mirror. The time code is the
// maximum duration here; none or zero means no limit and skips the disk space test. The file isn't
// made current: that takes FWDV_CMD_RECORD.
FWDV_DV_FILE *openRecording(FWDV_DEVICE *d, FWDV_DV_FILE *f, const CP_FSSPEC *spec, uint8_t recMode,
                            const uint32_t *timeCode, uint32_t format, uint16_t update)
{
    f->length = timeCode ? framesOf(*timeCode) : 0;
    if (f->length) {
        // Compared in 64 bits whatever the space: a large volume is no excuse to skip it.
        const uint64_t need = uint64_t(f->length) * d->frameSize + FWDV_RECORD_SPARE_BYTES;
        // With 1500 frames of 144000 bytes the need is 216000000 + 1000000 = 217000000 bytes. The
        // test looks at the main file's volume, not at the mirror's.
        if (FT_GETV_FREESPACE(spec->vRefNum) < need) {
            CP_CORE_ERRORC("[FVDV] Not enough diskspace to record requested duration", -1, nullptr);
            dropFile(f);
            return nullptr;
        }
    }
    f->recMode = recMode;
    const uint32_t flags = FWDV_SETUP_GET_FLAGS(&d->setup);
    // A format given by the caller wins. Without one the extension decides: "mov" takes the
    // setup's format, or dual mono if the setup has none, and anything else is recorded as raw DV.
    // The setup's format bit is added to a given format or the setup's own, not to the dual mono
    // default.
    if (format) {
        if (flags & FWDV_SF_FORMAT_BIT) format |= FWDV_FORMAT_BIT;
    } else {
        uint8_t ext[8] = {};
        CP_FS_OBJ_GET_PROPERTY(spec, CP_FS_OBJ_P_EXTENSION, ext);
        if (STR_TEXT(ext) == "mov") {
            format = FWDV_SETUP_GET_FORMAT(&d->setup);
            if (!format) format = FWDV_FORMAT_DUAL_MONO;
            else if (flags & FWDV_SF_FORMAT_BIT) format |= FWDV_FORMAT_BIT;
        } else {
            format = kRawDv;
        }
    }
    f->file = newRecording(spec, format, recMode, recordHook, f, update);
    if (!f->file) {
        dropFile(f);
        return nullptr;
    }
    const uint8_t *mirror = FWDV_SETUP_MIRROR(&d->setup);
    CP_FSSPEC there{};
    // The mirror's path is built from the opened file's spec rather than the caller's. A mirror
    // that can't be opened doesn't fail the recording: f->mirror stays null and the main file is
    // used alone.
    if (mirror[0] && onVolume(&f->file->spec, mirror, false, &there))
        f->mirror = newRecording(&there, format, recMode, mirrorHook, f, update);
    return f;
}

// Checks the file, opens it, cuts it into buffers, applies the selection and cues its first frame.
// Failures before DFF_OPEN_EXT succeeds go through dropFile, later ones through refuse. On success
// the time code receives the length.
FWDV_DV_FILE *openPlaying(FWDV_DEVICE *d, FWDV_DV_FILE *f, const CP_FSSPEC *given, uint32_t *timeCode,
                          const uint32_t *inPoint, const uint32_t *outPoint, uint32_t audio, uint8_t loop)
{
    const uint32_t flags = FWDV_SETUP_GET_FLAGS(&d->setup);
    CP_FSSPEC spec = *given;
    uint64_t size = 0;
    bool sized = fileSize(&spec, &size);
    const uint8_t *mirror = FWDV_SETUP_MIRROR(&d->setup);
    // When the given file's size can't be read, the same path is tried on the mirror volume. The
    // spec is replaced too, so format detection and opening then work on the mirror's copy.
    if (!sized && mirror[0]) {
        CP_FSSPEC there{};
        if (onVolume(&spec, mirror, true, &there) && fileSize(&there, &size)) {
            spec = there;
            sized = true;
        }
    }
    const uint32_t format = DEF_FILEFORMATS_DETECT(&spec, nullptr);
    if (format != kRawDv && !(format == kMovie && flags & FWDV_SF_ANY_FILE)) {
        CP_CORE_ERRORC("[FWDV] Wrong file format", 0, STR_TEXT(spec.name).c_str());
        dropFile(f);
        return nullptr;
    }
    if (!sized || (!(flags & FWDV_SF_ANY_FILE) && size < FWDV_MIN_PLAY_BYTES)) {
        dropFile(f);
        return nullptr;
    }
    const uint32_t mask = audio == 1 ? 3 : audio == 2 ? 12 : 0;
    f->file = DFF_OPEN_EXT(&spec, DFF_OPEN_F_SYNC | DFF_OPEN_F_WIRED, playHook, reinterpret_cast<uintptr_t>(f), mask);
    if (!f->file) {
        dropFile(f);
        return nullptr;
    }
    DATA_DESCRIPTION desc{};
    DFF_GET_PROPERTY(f->file, DFF_P_DESC, &desc);
    // playHook is still attached while the file closes and may use the record, so the record is
    // deleted after DFF_CLOSE, not before.
    auto refuse = [&] {
        DFF_FILE *file = f->file;
        unlinkFile(f);
        f->file = nullptr;
        DFF_CLOSE(&file, 0);
        delete f;
        return nullptr;
    };
    // Buffers are addressed by frame number on the assumption that each sample is one frame of the
    // device's size, so a file with another sample size can't be played.
    if (desc.sampleSize != d->frameSize) {
        CP_CORE_ERRORC("[FWDV] Wrong DV format", -int32_t(d->frameSize), STR_TEXT(spec.name).c_str());
        return refuse();
    }
    f->loop = loop;
    f->length = uint32_t(desc.sampleCount);
    // An out point beyond the present end marks a file that is still being written. With 500
    // samples there and an out point of 800, the length becomes 800 and the buffers cover all 800
    // frames; reads that fail because the frames aren't there yet go unreported.
    if (outPoint && (desc.sampleCount >> 32) == 0) {
        const uint32_t out = framesOf(*outPoint);
        if (out > desc.sampleCount) {
            f->growing = 1;
            f->length = out;
        }
    }
    if (timeCode) *timeCode = SMPTE_FRAMES2TIME(f->length);
    // A zero length must not get past this point: NEXT_FRAME clamps to length - 1, which would
    // wrap.
    if (!f->length) return refuse();
    f->selEnd = f->length;
    f->framesPerBuffer = FWDV_SETUP_PLAY_BUFFER(&d->setup);
    // The division rounds down, so one buffer is added for the remainder. A length of 250 with 100
    // frames per buffer gives three buffers starting at 0, 100 and 200, the last holding 50
    // frames.
    const uint32_t count = f->length / f->framesPerBuffer + 1;
    f->buffers.assign(count, FWDV_BUFFER{});
    for (uint32_t i = 0; i < count; i++) {
        f->buffers[i].firstFrame = i * f->framesPerBuffer;
        f->buffers[i].frameCount = std::min(f->framesPerBuffer, f->length - f->buffers[i].firstFrame);
    }
    FWDV_DEVICE_DV_FILE_SET_SELECTION(f, inPoint, outPoint);
    _FWDV_DEVICE_DV_FILE_CUE(d, f, f->selStart);
    // The device's only file becomes current at once and shows its first frame as a still. With
    // other files in the list, the current one is left alone until a transport command switches.
    // Output is started before busy is taken.
    if (d->files == f && !f->next) {
        if (!d->transmitting) FWDV_DEVICE_DV_IO_START(d, FWDV_IO_TRANSMIT);
        std::lock_guard<std::mutex> hold(d->busy);
        d->playMode = FWDV_STILL;
        d->currentFile = f;
    }
    return f;
}

// Accepts null, so the device's current file can be passed without a test. A file being recorded
// gives false.
bool isPlaying(const FWDV_DV_FILE *f) { return f && f->recMode == FWDV_FILE_PLAY; }

// The current file and its play mode, once no completion runs; a still
// keeps the underrun it had, play and stop start afresh.
void switchPlay(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t mode)
{
    std::lock_guard<std::mutex> hold(d->busy);
    d->keepSound = 0;
    d->currentFile = f;
    d->playMode = mode;
    if (mode != FWDV_STILL) d->underrun = 0;
}

}  // namespace

// Two arguments change meaning with recMode: timeCode is the maximum duration for a recording but
// receives the length of a played file, and formatOrAudio is a format for one and an audio choice
// for the other. A null result means the record is already unlinked and freed.
FWDV_DV_FILE *FWDV_DEVICE_DV_FILE_OPEN(FWDV_DEVICE *d, const CP_FSSPEC *spec, uint8_t recMode, uint32_t *timeCode,
                                       const uint32_t *inPoint, const uint32_t *outPoint, uint32_t formatOrAudio,
                                       uint8_t loop, uint16_t updateInterval)
{
    if (!d || !spec) return nullptr;
    // The empty parentheses zero the plain members. Later code relies on it: null file, mirror and
    // buffer pointers mean not opened or not loaded.
    auto *f = new FWDV_DV_FILE();
    f->device = d;
    FWDV_DV_FILE **tail = &d->files;
    FWDV_DV_FILE *last = nullptr;
    while (*tail) {
        last = *tail;
        tail = &(*tail)->next;
    }
    *tail = f;
    f->prev = last;
    if (recMode != FWDV_FILE_PLAY)
        return openRecording(d, f, spec, recMode, timeCode, formatOrAudio, updateInterval);
    return openPlaying(d, f, spec, timeCode, inPoint, outPoint, formatOrAudio, loop);
}

// Invalid points fall back instead of failing. An out point of zero or past the length becomes the
// length, and an in point at or after the end becomes 0. The end is settled first because the in
// point is tested against it. The position isn't moved; a cue does that.
int32_t FWDV_DEVICE_DV_FILE_SET_SELECTION(FWDV_DV_FILE *f, const uint32_t *inPoint, const uint32_t *outPoint)
{
    if (!f) return 0;
    const uint32_t out = outPoint ? framesOf(*outPoint) : 0;
    f->selEnd = out && out <= f->length ? out : f->length;
    const uint32_t in = inPoint ? framesOf(*inPoint) : 0;
    f->selStart = inPoint && in < f->selEnd ? in : 0;
    return 1;
}

int32_t FWDV_DEVICE_DV_FILE_PRESET_TC(FWDV_DV_FILE *f, const uint8_t tc[8])
{
    if (!f || f->recMode == FWDV_FILE_PLAY) return 0;
    std::memcpy(f->presetTc, tc, sizeof f->presetTc);
    // The mirror gets the same start time code, so both copies stay alike.
    DFF_SET_PROPERTY(f->file, DFF_P_START_TC, f->presetTc);
    if (f->mirror) DFF_SET_PROPERTY(f->mirror, DFF_P_START_TC, f->presetTc);
    return 1;
}

// The order matters: detach from the device under busy, unlink, silence the hooks, close the media
// files, then free. The length returned comes from count, which is the frames written for a
// recording but the last position for a played file.
int32_t FWDV_DEVICE_DV_FILE_CLOSE(FWDV_DV_FILE **variable, uint32_t *length)
{
    if (!variable || !*variable) return 0;
    FWDV_DV_FILE *f = *variable;
    FWDV_DEVICE *d = f->device;
    {
        // A completion that uses the file has finished once we hold busy.
        std::lock_guard<std::mutex> hold(d->busy);
        if (d->currentFile == f) {
            d->currentFile = nullptr;
            d->playMode = FWDV_STOPPED;
        }
    }
    if (length) *length = SMPTE_FRAMES2TIME(f->count);
    unlinkFile(f);
    const uint32_t flags = f->recMode == FWDV_FILE_PLAY ? 0u : uint32_t(DFF_CLOSE_F_SYNC);
    // The record goes now: the media files finish closing without calling it back.
    for (DFF_FILE **m : {&f->file, &f->mirror}) {
        if (!*m) continue;
        (*m)->hook = nullptr;
        DFF_CLOSE(m, flags);
    }
    for (FWDV_BUFFER &b : f->buffers) releaseBuffer(b);
    delete f;
    *variable = nullptr;
    return 1;
}

void _FWDV_DEVICE_DV_FILE_RELEASE_STALE(FWDV_DV_FILE *f)
{
    std::lock_guard<std::mutex> hold(f->device->busy);
    for (FWDV_BUFFER &b : f->buffers)
        if (b.stale) releaseBuffer(b);
}

// Loads the current buffer first, then the next one, since the current one is needed sooner. The
// caller must not hold busy. If the first read is still under way after the yield, the second pass
// finds loading set and returns, which keeps it to one load at a time.
void _FWDV_DEVICE_DV_FILE_CHECK_LOAD(FWDV_DEVICE *d, FWDV_DV_FILE *f)
{
    for (int pass = 0; pass < 2; pass++) {
        FWDV_BUFFER *b;
        {
            std::lock_guard<std::mutex> hold(d->busy);
            if (f->loading) return;
            b = pass == 0 ? f->current : f->nextBuffer;
            if (!b || b->data) continue;
            d->underrunReported = 0;
            b->stale = 0;
            f->loading = b;
        }
        // The read is started outside busy because playHook locks it when the data arrives. If the
        // read can't be started, loading is cleared again, or no later load could begin.
        if (!DFF_READ_SAMPLES(f->file, 0, b->firstFrame, 0, b->frameCount, 0, 0, kReadMode, 0)) {
            std::lock_guard<std::mutex> hold(d->busy);
            if (f->loading == b) f->loading = nullptr;
            continue;
        }
        CP_CORE_YIELD_NO_SLEEP();
    }
}

// Works out the next position for the given mode, then the two buffers that belong to it. In still
// mode the position stays and only the buffers are chosen anew. With fromCompletion set the caller
// holds busy; without it the caller must not, because CHECK_LOAD locks it.
void _FWDV_DEVICE_DV_FILE_NEXT_FRAME(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t playMode, int32_t fromCompletion)
{
    if (!f || f->buffers.empty()) return;
    const uint32_t end = f->selEnd ? f->selEnd : f->length;
    const bool loop = (d->flags & FWDV_SF_LOOP) || f->loop;
    uint32_t next = f->position;
    auto still = [&] {
        // The play mode belongs to the device, so a file that isn't current must not change it.
        if (d->currentFile == f) d->playMode = FWDV_STILL;
    };
    if (playMode == FWDV_PLAY) {
        // The end is exclusive. With a selection of 10 to 50, the step after frame 49 goes to 10
        // when looping; otherwise it stays on 49 and turns into a still.
        next = f->position + 1;
        if (next >= end) {
            if (loop) {
                next = f->selStart;
            } else {
                next = end - 1;
                still();
            }
        }
    } else if (playMode == FWDV_SHUTTLE) {
        // The counter restarts at 0, so that a period of n shows each frame n times.
        if (++d->shuttleCounter >= d->shuttlePeriod) {
            d->shuttleCounter = 0;
            if (!d->shuttleBackward) {
                next = f->position + d->shuttleStep;
                if (next >= end) {
                    next = end - 1;
                    still();
                }
            } else if (f->position <= f->selStart + d->shuttleStep) {
                // Comparing with start + step avoids an unsigned subtraction below zero. With
                // start 100 and step 4, position 103 lands on 100 and becomes a still, while 105
                // moves on to 101.
                next = f->selStart;
                still();
            } else {
                next = f->position - d->shuttleStep;
            }
        }
    }
    // A cue to the end arrives with position equal to the length and is brought back to the last
    // frame here.
    if (next >= f->length) next = f->length - 1;
    const bool backward = next < f->position && (playMode == FWDV_STILL || playMode == FWDV_SHUTTLE);
    const size_t n = f->buffers.size();
    const size_t cur = std::min<size_t>(next / f->framesPerBuffer, n - 1);
    // The buffers form a ring: the last is followed by the first, and going backward the first is
    // preceded by the last. A cue to the end counts as backward: with 250 frames in buffers of
    // 100, position 250 becomes 249, so buffer 2 is current and buffer 1 is read ahead.
    const size_t nxt = backward ? (cur == 0 ? n - 1 : cur - 1) : (cur + 1 == n ? 0 : cur + 1);
    FWDV_BUFFER *newCur = &f->buffers[cur], *newNext = &f->buffers[nxt];
    for (FWDV_BUFFER *old : {f->current, f->nextBuffer})
        if (old && old->data && old != newCur && old != newNext) old->stale = 1;
    f->current = newCur;
    f->nextBuffer = newNext;
    f->position = next;
    // Keeps the position where FWDV_DEVICE_DV_FILE_CLOSE picks up the length it reports.
    f->count = next;
    if (!fromCompletion) {
        _FWDV_DEVICE_DV_FILE_CHECK_LOAD(d, f);
    } else if (!f->loading && (!f->current->data || !f->nextBuffer->data)) {
        d->loadRequest = 1;
    }
}

// Moves a file to a frame and loads what it needs there. A current file drops to still, but a file
// that isn't current doesn't become so. The caller must not hold busy.
void _FWDV_DEVICE_DV_FILE_CUE(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t frame)
{
    {
        std::lock_guard<std::mutex> hold(d->busy);
        const uint32_t target = std::min(frame, f->length);
        if (d->currentFile == f) d->playMode = FWDV_STILL;
        f->position = target;
        // Called as if from a completion because busy is held: the other path would run
        // CHECK_LOAD, which locks busy again.
        _FWDV_DEVICE_DV_FILE_NEXT_FRAME(d, f, FWDV_STILL, 1);
    }
    // The load a step asks for runs here, outside busy (it waits for the read).
    d->loadRequest = 0;
    _FWDV_DEVICE_DV_FILE_CHECK_LOAD(d, f);
}

int32_t FWDV_DEVICE_DV_CONTROL(FWDV_DEVICE *d, FWDV_DV_FILE *f, uint32_t command, const uint32_t *timeCode,
                               double speed)
{
    if (!d || !(d->flags & FWDV_DF_DV) || command < FWDV_CMD_START_OUTPUT || command > FWDV_CMD_SHUTTLE) return 0;
    // The two start commands concern the device's streams and need no file, so they come before
    // the null test of f.
    if (command == FWDV_CMD_START_OUTPUT) {
        if (!d->transmitting) FWDV_DEVICE_DV_IO_START(d, FWDV_IO_TRANSMIT);
        return 0;
    }
    if (command == FWDV_CMD_START_INPUT) return d->receiving ? 0 : FWDV_DEVICE_DV_IO_START(d, FWDV_IO_RECEIVE);
    if (!f) return 0;
    const bool keep = FWDV_SETUP_GET_FLAGS(&d->setup) & FWDV_SF_KEEP_SOUND;
    switch (command) {
    case FWDV_CMD_RECORD: {
        // Recording needs input already running; it isn't started here. Count and dropped frames
        // restart at zero, so the drops reported at the stop belong to this recording.
        if (!d->receiving || f->recMode == FWDV_FILE_PLAY) return 0;
        std::lock_guard<std::mutex> hold(d->busy);
        d->droppedFrames = 0;
        f->count = 0;
        d->currentFile = f;
        return 1;
    }
    case FWDV_CMD_STOP_RECORDING:
        if (d->currentFile == f) {
            std::lock_guard<std::mutex> hold(d->busy);
            d->currentFile = nullptr;
            if (const uint32_t dropped = d->droppedFrames)
                CP_CORE_ERRORC("[FWDV] Dropped Frames", int32_t(dropped), nullptr);
        }
        return 1;
    case FWDV_CMD_STOP:
        // Acts on whatever is playing, whichever file was passed, and leaves a recording alone.
        if (isPlaying(d->currentFile)) switchPlay(d, nullptr, FWDV_STOPPED);
        return 1;
    default: break;
    }
    if (!isPlaying(f)) return 0;
    switch (command) {
    case FWDV_CMD_PLAY: {
        if (!d->transmitting) FWDV_DEVICE_DV_IO_START(d, FWDV_IO_TRANSMIT);
        d->described = 0;
        switchPlay(d, f, FWDV_PLAY);
        return 1;
    }
    case FWDV_CMD_STILL: switchPlay(d, f, FWDV_STILL); return 1;
    case FWDV_CMD_TO_START:
    case FWDV_CMD_TO_END:
        d->keepSound = 0;
        // These go to the ends of the file, not of the selection. The length is one past the last
        // frame and is clamped by the step.
        _FWDV_DEVICE_DV_FILE_CUE(d, f, command == FWDV_CMD_TO_START ? 0 : f->length);
        return 1;
    case FWDV_CMD_GOTO:
        if (!timeCode) return 0;
        _FWDV_DEVICE_DV_FILE_CUE(d, f, framesOf(*timeCode));
        return 1;
    case FWDV_CMD_JOG: {
        d->keepSound = keep;
        // For a jog, speed is a signed number of frames, cut toward zero: -0.9 does nothing. The
        // sum is made in 64 bits, so position 10 with -25 clamps to 0 instead of wrapping.
        const int64_t n = int64_t(speed);
        if (n == 0) return 1;
        const int64_t target = std::clamp<int64_t>(int64_t(f->position) + n, 0, f->length);
        _FWDV_DEVICE_DV_FILE_CUE(d, f, uint32_t(target));
        return 1;
    }
    case FWDV_CMD_SHUTTLE: {
        std::lock_guard<std::mutex> hold(d->busy);
        if (speed == 0) {
            // Speed zero holds the current picture without switching to f.
            d->playMode = FWDV_STILL;
            return 1;
        }
        d->keepSound = keep;
        d->shuttleBackward = speed < 0;
        d->shuttleSpeed = float(speed < 0 ? -speed : speed);
        const uint32_t s = uint32_t(d->shuttleSpeed);
        // Up to 25 the step stays at one frame and the period shrinks: speed 1 shows each frame 25
        // times, 20 shows it 6 times and 25 once. Above that the period is 1 and the step grows
        // with the square: speed 31 gives 36 / 12 + 1 = 4 frames per step.
        if (s > 25) {
            d->shuttleStep = uint16_t((s - 25) * (s - 25) / 12 + 1);
            d->shuttlePeriod = 1;
            d->shuttleCounter = 1;
        } else {
            d->shuttleStep = 1;
            d->shuttlePeriod = uint16_t(26 - s);
        }
        d->playMode = FWDV_SHUTTLE;
        d->currentFile = f;
        return 1;
    }
    default: return 0;
    }
}
