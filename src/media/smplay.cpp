/*
 * smplay.cpp -- the sound layer and its players (smplay.h): start and
 * exit, open and close, buffers and read-ahead, block start and
 * completion, the idle, and the player's controls.
 */
#include "media/smplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/core.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/prefs.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "media/acap.h"
#include "media/movie.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/sminfo.h"
#include "media/smout.h"
#include "platform/audio.h"

// Plays sound files by reading them ahead in blocks and passing the blocks to an output channel,
// or by driving a movie. SM_OPEN builds a block index and a few buffers; _SM_BUF_CHECK fills
// buffers from the file, bufStart hands one to the channel, and playCompletion, on the audio
// thread, chains to the next. The audio thread only sets flags such as finished and underrun;
// _SM_IDLE turns them into status calls on the main thread. Each player's lock guards its entries
// and buffers, is taken before the channel's lock, and is released before the status, sample and
// buffer hooks are called.
SM_STATE *gSM;
SM_WINDOW_HANDLERS gSM_WINDOWS = {nullptr, nullptr, nullptr, nullptr, nullptr};
const uint8_t SM_PREFS_KEY[] = "\x0CSound System";
std::atomic<uint8_t> gSM_PLAYER_CLOSED;

namespace {

constexpr uint32_t kVarSoundManager = 4;
constexpr int16_t kNoRecord = 2;
constexpr uint32_t kStartWaitSeconds = 5;
constexpr uint32_t kReadWaitTicks = 300;
constexpr uint32_t kMaxBlocks = 1u << 22;   // index entries of one player (a rate of a few hertz)
const uint8_t kHookName[] = "\x02SM";
const uint8_t kVarName[] = "\x0DSound Manager";

void status(SM_PLAYER *p, uint32_t s)
{
    // A hook may close the player from inside this call, so a caller that goes on using p
    // afterwards has to check gSM_PLAYER_CLOSED first, as _SM_IDLE does.
    if (p->statusHook) p->statusHook(p, s);
}

SM_PREFS defaultPrefs()
{
    SM_PREFS d{};
    d.bufferCount = 2;
    d.repeatOnUnderrun = 1;
    d.localSeconds = 1;
    d.serverSeconds = 4;
    return d;
}

// The entry after e within the selection: the selection's last entry is
// followed by its first, the file's last entry by none.
SM_INDEX *successor(SM_PLAYER *p, SM_INDEX *e)
{
    // The wrap applies whether or not looping is on, so read-ahead prepares the first block again
    // for a loop or a restart. playCompletion therefore tests for the last entry itself when it is
    // not looping.
    if (e == p->last) return p->first;
    const size_t k = size_t(e - p->index.data()) + 1;
    return k < p->index.size() ? &p->index[k] : nullptr;
}

// Detaches e's buffer (kept loaded for reuse); the lock held.
void release(SM_INDEX *e)
{
    if (!e || !e->buffer) return;
    // Both directions of the link are cleared together. State, start and frames stay in the
    // buffer, which is how _SM_BUF_CHECK recognises the block later and avoids a second read.
    e->buffer->entry = nullptr;
    e->buffer = nullptr;
}

void releaseAll(SM_PLAYER *p)
{
    for (SM_BUFFER &b : p->buffers) {
        // A buffer being filled keeps its entry, because readCompletion still has to attach the
        // two when the read ends.
        if (&b == p->reading) continue;
        if (b.entry) b.entry->buffer = nullptr;
        b.entry = nullptr;
    }
    p->waiting = nullptr;
}

void freeBuffers(SM_PLAYER *p)
{
    // The channel plays straight from this memory and a read writes straight into it, so both must
    // have ended before this is called. The entry pointers are cleared as well because they point
    // into the index emptied here.
    for (SM_BUFFER &b : p->buffers) delete[] b.data;
    p->buffers.clear();
    p->index.clear();
    p->reading = nullptr;
    p->playingEntry = p->waiting = p->first = p->last = nullptr;
}

// Starts entry e's block when nothing plays and its buffer is loaded; the
// lock held. 1 when the channel took it.
int32_t bufStart(SM_PLAYER *p, SM_INDEX *e)
{
    // A block already playing, or a buffer that is missing, still being read or failed, all give
    // 0; the caller decides whether to wait, repeat or finish.
    if (p->playingEntry || !e || !e->buffer || e->buffer->state != SM_BUF_LOADED || e->buffer->entry != e) return 0;
    const SM_BUFFER *b = e->buffer;
    const uint32_t bpf = p->info.bytesPerFrame;
    const uint8_t *data = b->data;
    uint32_t frames = b->frames, first = b->start;
    if (e == p->first && first < p->selStart) {
        // The selection can begin inside its first block. With a block at 0 of 44100 frames and
        // selStart 1000, playback starts 1000 frames in and 43100 frames remain.
        const uint32_t skip = std::min(p->selStart - first, frames);
        data += size_t(skip) * bpf;
        frames -= skip;
        first += skip;
    }
    const uint64_t end = uint64_t(b->start) + b->frames;
    // The tail past the selection is cut off. Continuing with selStart 1000 and selEnd 5000, the
    // block ends at 44100, so 39100 of the remaining 43100 frames go and 4000 are played. The min
    // keeps the unsigned count from going below 0.
    if (e == p->last && end > p->selEnd) frames -= uint32_t(std::min<uint64_t>(frames, end - std::max(p->selEnd, first)));
    CP_ASYNC_CLOCK_TIME(&p->blockClock);
    p->blockStart = first;
    // Set before the hand-over and taken back if the channel refuses. The audio thread cannot see
    // the intermediate value, since playCompletion needs the lock held here.
    p->playingEntry = e;
    if (!SM_OUT_PLAY_BUFFER(p->channel, data, frames)) {
        p->playingEntry = nullptr;
        return 0;
    }
    return 1;
}

// The channel's completion (audio thread): the next block, a loop, a
// repeat on underrun or the end.
void playCompletion(SM_OUT *, void *refcon)
{
    auto *p = static_cast<SM_PLAYER *>(refcon);
    std::lock_guard<std::mutex> g(p->lock);
    SM_INDEX *e = p->playingEntry;
    // A completion that had to wait for SM_STOP's lock finds no playing entry and must not start
    // anything.
    if (!e) return;
    p->playingEntry = nullptr;
    SM_INDEX *next = nullptr;
    if (p->loopMode == SM_LOOP) {
        // A pass is counted when its first block ends and checked when its last one ends. With
        // loopCount 2 the counter is 1 at the end of the first pass, which goes round again, and 2
        // at the end of the second, which finishes. A loopCount of 0 loops until stopped, and a
        // one-block selection does both steps in the same call.
        if (e == p->first && p->loopCount) p->loopCounter++;
        if (e == p->last && p->loopCount && p->loopCounter == p->loopCount) {
            p->finished = 1;
            release(e);
            return;
        }
        next = successor(p, e);
    } else {
        if (e == p->last) {
            p->finished = 1;
            release(e);
            return;
        }
        next = successor(p, e);
    }
    // There is no successor when the block that just ended is the file's last but not the
    // selection's, for example after the selection was moved forward during play.
    if (!next) {
        p->finished = 1;
        release(e);
        return;
    }
    if (!bufStart(p, next)) {
        // With repeat on, the block just played is started again while the next is still missing.
        // Its buffer must not be released, so this path returns early.
        if (p->repeat) {
            if (!bufStart(p, e)) p->finished = 1;
            return;
        }
        // With repeat off the sound breaks off here, and _SM_IDLE starts the waiting entry once
        // its buffer is loaded.
        p->waiting = next;
        p->underrun = 1;
    }
    // When one block loops onto itself, playingEntry is e again and its buffer has to stay
    // attached. Otherwise the buffer becomes free for the next read.
    if (p->playingEntry != e) release(e);
}

// A read has ended (error 0 or -1).
void readCompletion(SM_PLAYER *p, int32_t error, uint32_t bytes)
{
    SM_BUFFER *b = nullptr;
    {
        std::lock_guard<std::mutex> g(p->lock);
        b = p->reading;
        p->reading = nullptr;
        // Clearing reading under the lock makes this take effect once per read; a further
        // completion finds nothing to finish.
        if (!b) return;
        if (error) {
            // A failed buffer is detached, so the next check can pick it for a new attempt.
            b->state = SM_BUF_FAILED;
            if (b->entry) b->entry->buffer = nullptr;
            b->entry = nullptr;
            return;
        }
        b->state = SM_BUF_LOADED;
        if (b->entry) b->entry->buffer = b;
    }
    // The hooks run after the lock is released, because a hook that calls back into the player
    // would otherwise block on a mutex this thread already holds.
    if (p->sampleHook) p->sampleHook(b->data, bytes, p);
    if (p->bufferHook) p->bufferHook(p, b);
}

// An asynchronous read's completion (main thread, through the file layer's idle).
void asyncReadDone(int32_t result, int64_t count, uint32_t refcon)
{
    // The request carries a cookie instead of a pointer. SM_CLOSE unregisters it, so a completion
    // that arrives after the player is gone finds no player and is dropped.
    if (auto *p = static_cast<SM_PLAYER *>(CP_ASYNC_FIND_COOKIE(refcon)))
        readCompletion(p, result ? -1 : 0, uint32_t(std::max<int64_t>(count, 0)));
}

// Waits for a read in progress; the file layer hands its completion over.
void waitRead(SM_PLAYER *p)
{
    const uint32_t deadline = TIMEOUT_MARK(kReadWaitTicks, 0);
    while (p->reading && !TIMEOUT_IS_EXPIRED(deadline)) {
        // The completion is delivered on this thread by the idle call, so only pumping it can
        // clear reading; a plain wait would last until the timeout.
        _FT_ASYNC_IDLE(0);
        if (p->reading) std::this_thread::yield();
    }
    if (!p->reading) return;
    CP_CORE_ERRORC("Waiting for async read to finish, timed out", -1, "");
    FT_ASYNC_ABORT(p->stream);   // the buffer is not written after it
    _FT_ASYNC_IDLE(0);
}

// N buffers of B frames, or one for the whole file.
int32_t bufInit(SM_PLAYER *p)
{
    uint32_t n = std::max<uint16_t>(gSM->prefs.bufferCount, 2);
    uint16_t seconds = gSM->prefs.localSeconds;
    uint8_t serverCopy = 0, serverVolume = 0, catalog = 0;
    if (FT_GETV_INFO(p->spec.vRefNum, &serverCopy, &serverVolume, &catalog) && serverVolume)
        seconds = gSM->prefs.serverSeconds;
    // The block length is the sample rate times the seconds: 44100 Hz and 1 second make 44100
    // frames. Volumes on a server use their own, separately set number of seconds.
    const uint32_t block = _SM_TRUNC(float(double(p->info.sampleRate) / 65536.0) * float(std::max<uint16_t>(seconds, 1)));
    const uint32_t bpf = p->info.bytesPerFrame, frames = p->framesToPlay;
    const uint32_t b = std::max<uint32_t>(block, 1);
    // Blocks are used only if the sound does not fit into all buffers together. With two buffers
    // of 44100 frames, a sound of 88200 frames or fewer is held whole in one buffer.
    const bool blocks = uint64_t(b) * n < frames && !p->wholeFile;
    const uint64_t capacity = uint64_t(blocks ? b : frames) * bpf;
    // Capacities and read sizes are 32-bit, so a larger product is refused here before it could be
    // cut short by the cast below.
    if (!bpf || capacity > UINT32_MAX || (blocks && frames / b >= kMaxBlocks)) {
        char info[64];
        snprintf(info, sizeof info, "%llu bytes", (unsigned long long)capacity);
        CP_CORE_ERRORC("[SM] no buffer for the sound", -108, info);
        return 0;
    }
    if (!blocks) n = 1;
    p->buffers.assign(n, SM_BUFFER{});
    for (SM_BUFFER &x : p->buffers) {
        x.capacity = uint32_t(capacity);
        x.data = new (std::nothrow) uint8_t[std::max<uint64_t>(capacity, 1)];
        if (!x.data) {
            freeBuffers(p);
            CP_CORE_ERRORC("[SM] no memory for the sound buffers", -108, "");
            return 0;
        }
    }
    if (blocks) {
        // The index is sized once and not grown later, since first, last, playingEntry and the
        // buffers all point into it. For b = 44100, 100000 frames give entries of 44100, 44100 and
        // 11800. An exact multiple such as 132300 gives a fourth entry with 0 frames.
        p->index.resize(frames / b + 1);
        uint32_t at = 0;
        for (SM_INDEX &e : p->index) {
            e.start = at;
            e.frames = std::min(b, frames - at);
            at += e.frames;
        }
    } else {
        p->index.assign(1, SM_INDEX{frames, 0, nullptr});
        // An 'snd ' source has no data stream to read from later, so its samples are loaded now.
        // The other sources get their single block through _SM_BUF_CHECK.
        if (p->info.sourceKind == MEDIA_AUDIO_SOURCE_SND && !p->fileHook(p, SM_FILE_LOAD, &p->buffers[0], 0)) {
            freeBuffers(p);
            return 0;
        }
    }
    p->first = &p->index.front();
    p->last = &p->index.back();
    return 1;
}

// The channel for a movie player: its sound goes to the chosen device.
int32_t openMovie(SM_PLAYER *p, uint32_t deviceIndex)
{
    p->movie = QT_MOVIE_OPEN(&p->spec, QT_MOVIE_F_SOUND_ONLY);
    if (!p->movie) return 0;
    char device[256] = "";
    if (deviceIndex > 0 && int64_t(deviceIndex) <= AUD_DEVICE_COUNT())
        AUD_DEVICE_NAME(int32_t(deviceIndex) - 1, device, sizeof device);
    MV_SET_MOVIE_SOUND_OUTPUT(p->movie->movie, device[0] ? device : nullptr);
    return 1;
}

void unlink(SM_PLAYER *p)
{
    // Walking the links themselves removes the head and an inner player in the same way. A player
    // no longer in the list is left alone, so unlinking twice does no harm.
    for (SM_PLAYER **q = &gSM->players; *q; q = &(*q)->next)
        if (*q == p) {
            *q = p->next;
            break;
        }
}

void takeSlot(SM_PLAYER *p)
{
    // With all slots taken the player keeps slot -1 and plays without a place in the monitor.
    for (int32_t i = 0; i < SM_MONITOR_SLOTS; i++)
        if (!gSM->slots[i]) {
            gSM->slots[i] = p;
            p->slot = i;
            if (gSM_WINDOWS.monitorSlotChanged) gSM_WINDOWS.monitorSlotChanged(i);
            return;
        }
}

// Opens and closes the data stream for the readers that play from it.
int32_t dataStreamHook(SM_PLAYER *p, uint32_t message)
{
    if (message == SM_FILE_OPEN) {
        if (!FT_R_OPEN_EXTENDED(&p->spec, &p->stream, 0) || !p->stream) {
            _SM_SET_LAST_RESULT(SM_NO_FRAMES);
            return 0;
        }
    } else if (message == SM_FILE_CLOSE) {
        FT_R_CLOSE(&p->stream);
    }
    return 1;
}

}  // namespace

void SM_PREFS_SWAP(SM_PREFS *p)
{
    // The stored form is big-endian. Swapping is its own inverse, so the same routine serves after
    // reading and before writing.
    p->bufferCount = CORE_BE(p->bufferCount);
    p->localSeconds = CORE_BE(p->localSeconds);
    p->serverSeconds = CORE_BE(p->serverSeconds);
}

void _SM_SET_LAST_RESULT(int16_t rc)
{
    if (gSM) gSM->lastResult = rc;
}

/* ---- the layer ------------------------------------------------------------------------ */

int32_t SM_INIT(void)
{
    if (gSM) return 1;
    SM_REGISTER_FILETYPES();
    gSM = new (std::nothrow) SM_STATE{};
    if (!gSM) {
        CP_CORE_ERRORC("Sound Manager", -108, "no memory for the sound layer");
        return 0;
    }
    // gSM is already set at this point, which matters because the silence keepers started below
    // call SM_OUT_NEW and through it SM_INIT again; that inner call returns at once.
    gSM->prefs = defaultPrefs();
    SM_PREFS read{};
    if (FT_PREFS_READ(&read, sizeof read, SM_PREFS_KEY, nullptr, 0, nullptr, nullptr) == 1) {
        SM_PREFS_SWAP(&read);
        gSM->prefs = read;
    }
    SM_PREFS &pr = gSM->prefs;
    // Stored preferences may hold zeros, so they are checked after reading. At least two buffers
    // are needed so that one can be filled while the other plays.
    pr.bufferCount = std::max<uint16_t>(pr.bufferCount, 2);
    if (!pr.localSeconds) pr.localSeconds = 1;
    if (!pr.serverSeconds) pr.serverSeconds = 4;
    if (pr.silenceKeepers) _SM_SILENCE_FIX();
    gSM->idleHook = CP_CORE_HOOK_REGISTER(_SM_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName);
    gSM->killHook = CP_CORE_HOOK_REGISTER(_SM_KILL, 0, CP_HOOK_LATE_EXIT, kHookName);
    CP_CORE_VAR_REGISTER(kVarName, kVarSoundManager, 1);
    if (pr.openMonitor && gSM_WINDOWS.monitorOpen) gSM_WINDOWS.monitorOpen();
    return 1;
}

void _SM_KILL(uint32_t)
{
    if (!gSM) return;
    // SM_CLOSE takes each player out of the list, which is what ends this loop. It has to run
    // while gSM still exists, because closing uses the slots and the list.
    while (gSM->players) {
        SM_PLAYER *p = gSM->players;
        SM_CLOSE(&p);
    }
    if (gSM_WINDOWS.monitorClose) gSM_WINDOWS.monitorClose();
    SM_PREFS out = gSM->prefs;
    SM_PREFS_SWAP(&out);
    FT_PREFS_WRITE(&out, sizeof out, SM_PREFS_KEY, nullptr, 0, nullptr);
    _SM_SILENCE_KILL();
    CP_CORE_HOOK_UNREGISTER(gSM->idleHook);
    CP_CORE_HOOK_UNREGISTER(gSM->killHook);
    delete gSM;
    gSM = nullptr;
}

/* ---- open and close --------------------------------------------------------------------- */

SM_PLAYER *_SM_PLAYER_NEW(const CP_FSSPEC *spec, SM_STATUS_HOOK hook, void *owner)
{
    if (!spec || !SM_INIT()) return nullptr;
    auto *p = new (std::nothrow) SM_PLAYER{};
    if (!p) {
        gSM->lastResult = kNoRecord;
        return nullptr;
    }
    // The cleared record would otherwise claim slot 0, and SM_CLOSE would empty a slot belonging
    // to another player.
    p->slot = -1;
    p->cookie = CP_ASYNC_REGISTER_COOKIE(p);
    p->owner = owner;
    p->statusHook = hook;
    p->spec = *spec;
    p->next = gSM->players;
    gSM->players = p;
    return p;
}

// Frees a player that has not been opened: no status is sent, and no stream, buffer or channel is
// released, so those must already be gone.
void _SM_PLAYER_DROP(SM_PLAYER *p)
{
    if (!p) return;
    CP_ASYNC_UNREGISTER_COOKIE(p->cookie);
    if (gSM) unlink(p);
    delete p;
}

void _SM_PLAYER_UNLINK(SM_PLAYER *p)
{
    if (p && gSM) unlink(p);
}

SM_PLAYER *SM_OPEN(const CP_FSSPEC *spec, uint32_t mode, uint32_t deviceIndex, uint32_t wholeFile,
                   SM_STATUS_HOOK hook, void *owner)
{
    SM_PLAYER *p = _SM_PLAYER_NEW(spec, hook, owner);
    if (!p) return nullptr;
    const auto fail = [&]() -> SM_PLAYER * {
        _SM_PLAYER_DROP(p);
        return nullptr;
    };
    if (const int16_t rc = SM_INFO(&p->spec, &p->info)) {
        // The name is length-prefixed, so it is copied without its first byte and terminated for
        // the message. A length byte of at most 255 leaves room for the terminator.
        char name[256];
        memcpy(name, p->spec.name + 1, p->spec.name[0]);
        name[p->spec.name[0]] = 0;
        CP_CORE_ERRORC("SM_INFO failed", rc, name);
        return fail();
    }
    p->wholeFile = wholeFile ? 1 : 0;
    p->selEnd = p->framesToPlay = p->info.sampleFrames;
    p->volume = SM_VOLUME_UNITY;
    if (p->info.sourceKind == MEDIA_AUDIO_SOURCE_MOVIE) {
        if (!openMovie(p, deviceIndex)) return fail();
    } else {
        switch (p->info.sourceKind) {
        case MEDIA_AUDIO_SOURCE_AIFF: p->fileHook = SM_AIFF_HOOK; break;
        case MEDIA_AUDIO_SOURCE_WAVE: p->fileHook = SM_WAVE_HOOK; break;
        case MEDIA_AUDIO_SOURCE_SD2: p->fileHook = SM_SDII_HOOK; break;
        default: p->fileHook = SM_SND_HOOK, p->wholeFile = 1; break;
        }
        // From here on each failure undoes just the steps already taken. bufInit frees its own
        // buffers, so its failure only closes the file, while a channel failure also has to free
        // the buffers.
        if (!p->fileHook(p, SM_FILE_OPEN, nullptr, 0)) return fail();
        if (!bufInit(p)) {
            p->fileHook(p, SM_FILE_CLOSE, nullptr, 0);
            return fail();
        }
        p->channel = SM_OUT_NEW(deviceIndex, mode, p->info.channels, playCompletion, p);
        if (!p->channel || !SM_OUT_SETUP_BY_INFO(p->channel, &p->info)) {
            SM_OUT_KILL(&p->channel);
            p->fileHook(p, SM_FILE_CLOSE, nullptr, 0);
            freeBuffers(p);
            return fail();
        }
    }
    // The opened status goes out while open is still 0, so a control such as SM_START called from
    // the hook returns without acting. SM_REW needs open set and therefore comes after it.
    status(p, SM_STATUS_OPENED);
    p->open = 1;
    SM_REW(p);
    gSM->lastResult = 0;
    takeSlot(p);
    return p;
}

void SM_CLOSE(SM_PLAYER **handle)
{
    if (!handle || !*handle) return;
    SM_PLAYER *p = *handle;
    *handle = nullptr;
    if (p->open) {
        if (gSM && p->slot >= 0) {
            gSM->slots[p->slot] = nullptr;
            if (gSM_WINDOWS.monitorSlotChanged) gSM_WINDOWS.monitorSlotChanged(p->slot);
        }
        // The read writes into a buffer and uses the stream, so it must be over before either is
        // released.
        if (p->reading) waitRead(p);
        // Tells a running _SM_IDLE that its saved next pointer may now be stale, so that it leaves
        // its loop.
        gSM_PLAYER_CLOSED = 1;
        // Detaching puts the saved status hook back, so the stopped and closed statuses below
        // reach the hook that was there before the attachment.
        if (p->ui) SM_UI_DETTACH(&p->ui);
        SM_STOP(p);
        if (p->channel) {
            SM_OUT_KILL(&p->channel);   // no completion runs after it
            if (p->fileHook) p->fileHook(p, SM_FILE_CLOSE, nullptr, 0);
            freeBuffers(p);
        } else if (p->movie) {
            QT_MOVIE_DISPOSE(&p->movie);
        }
        p->open = 0;
    }
    if (p->capture) ACAP_KILL(&p->capture);   // a recording never finished
    // The closed status is sent while the record is still whole; after it the owner must drop its
    // pointer.
    status(p, SM_STATUS_CLOSED);
    CP_ASYNC_UNREGISTER_COOKIE(p->cookie);
    if (gSM) unlink(p);
    freeBuffers(p);
    delete p;
}

/* ---- read-ahead and idle ------------------------------------------------------------------ */

int32_t _SM_BUF_CHECK(SM_PLAYER *p)
{
    if (!p || !p->channel) return 0;
    SM_BUFFER *b = nullptr;
    uint32_t bytes = 0;
    {
        std::lock_guard<std::mutex> g(p->lock);
        if (p->reading) return 1;
        // Read-ahead starts from the block most urgently needed: the selection's first when
        // stopped, the waiting one after an underrun, otherwise the one playing.
        SM_INDEX *e = !p->playing ? p->first : (p->waiting ? p->waiting : p->playingEntry);
        if (!e) e = p->first;
        const uint32_t bpf = p->info.bytesPerFrame;
        // At most as many entries are visited as there are buffers, since looking further ahead
        // could not be stored. The loop ends as soon as one read is chosen, so a call starts one
        // read at most.
        for (size_t visit = 0; visit < p->buffers.size() && e && !b; visit++, e = successor(p, e)) {
            if (e->buffer) continue;
            SM_BUFFER *pick = nullptr;
            for (SM_BUFFER &x : p->buffers)
                if (!x.entry && x.state == SM_BUF_LOADED && x.start == e->start && x.frames == e->frames && &x != p->reading) {
                    pick = &x;
                    break;
                }
            if (pick) {   // the block is still there: no read
                pick->entry = e;
                e->buffer = pick;
                continue;
            }
            for (SM_BUFFER &x : p->buffers)
                if (!x.entry) {
                    pick = &x;
                    break;
                }
            // All buffers belong to entries; the next one comes free when playCompletion releases
            // a played block.
            if (!pick) break;
            if (!p->stream) continue;
            pick->state = SM_BUF_NEW;
            pick->start = e->start;
            pick->frames = e->frames;
            // The sum is done in 64 bits so that large files do not wrap. Entry start 44100 with 4
            // bytes per frame lies 176400 bytes past dataOffset.
            pick->offset = p->info.dataOffset + uint64_t(e->start) * bpf;
            const uint64_t want = uint64_t(e->frames) * bpf;
            if (want > pick->capacity) continue;
            pick->entry = e;   // attached, not yet the entry's (invariant (2))
            p->reading = b = pick;
            bytes = uint32_t(want);
        }
        // A result of 0 also means that nothing was left to read, so callers that need a block
        // have to look at the entry's buffer too, as SM_START does.
        if (!b) return p->reading ? 1 : 0;
    }
    // The read runs without the lock: the completion never starts a buffer in state SM_BUF_NEW.
    if (gSM->prefs.asyncReads) {
        if (FT_ASYNC_READOBJ(p->stream, b->offset, int32_t(bytes), b->data, 0, asyncReadDone, p->cookie)) return 1;
        // A request that could not be queued gets no completion from the file layer. It is ended
        // here, or reading would stay set and block further reads.
        readCompletion(p, -1, 0);
        return 0;
    }
    const int32_t ok = FT_SET_FPOS(p->stream, b->offset) && FT_R_READOBJ(p->stream, bytes, b->data);
    // The synchronous path ends through the same routine as the asynchronous one. It takes the
    // lock itself, which is why the block above had to release it.
    readCompletion(p, ok ? 0 : -1, bytes);
    return ok;   // a failed read is tried again by the next check
}

void _SM_IDLE(uint32_t)
{
    if (!gSM) return;
    gSM->withChannel = gSM->readingCount = 0;
    gSM_PLAYER_CLOSED = 0;
    for (SM_PLAYER *p = gSM->players, *next = nullptr; p; p = next) {
        // The link is read before any hook can run, because a hook may free this player.
        next = p->next;
        if (p->channel) {
            gSM->withChannel++;
            _SM_BUF_CHECK(p);
            if (p->reading) gSM->readingCount++;
        }
        bool underrun = false, finished = false;
        {
            std::lock_guard<std::mutex> g(p->lock);
            // Restarts a sound that ran dry, once the block it waits for has been loaded. If the
            // start fails, waiting stays set and the next idle tries again.
            if (p->waiting && p->waiting->buffer != p->reading && bufStart(p, p->waiting)) p->waiting = nullptr;
            underrun = p->underrun;
            // The flag is taken and cleared under the lock but reported outside it, so the hook
            // can call controls that lock the player.
            p->underrun = 0;
        }
        if (underrun) {
            status(p, SM_STATUS_UNDERRUN);
            // Leaving early skips the remaining players and the monitor for this round; the next
            // idle picks them up.
            if (gSM_PLAYER_CLOSED) return;   // the list changed under us
        }
        if (p->movie && p->playing) {
            QT_MOVIE_IDLE(p->movie);
            uint8_t playing = 1;
            QT_MOVIE_GET_PROPERTY(p->movie, QT_MP_PLAYING, &playing);
            if (!playing) p->finished = 1;
        }
        {
            std::lock_guard<std::mutex> g(p->lock);
            // A finish is reported only for a player still playing, so one stopped in the meantime
            // sends no late finished status.
            finished = p->playing && p->finished;
            if (finished) p->finished = 0;
        }
        if (finished) {
            status(p, SM_STATUS_FINISHED);
            if (gSM_PLAYER_CLOSED) return;
            // The finished hook may already have stopped the player, in which case a second stop
            // is not needed.
            if (p->playing) SM_STOP(p);
            if (gSM_PLAYER_CLOSED) return;   // closed from the stopped status
        }
    }
    if (gSM_WINDOWS.monitorIdle) gSM_WINDOWS.monitorIdle();
}

/* ---- controls ------------------------------------------------------------------------------ */

uint8_t SM_START(SM_PLAYER *p)
{
    if (!p || !p->open) return 0;
    if (p->paused) {
        // Starting a paused player resumes it where it was instead of starting over.
        SM_PAUSE(p);
        return 1;
    }
    if (p->playing) {
        SM_STOP(p);
        _SM_BUF_CHECK(p);
    }
    {
        std::lock_guard<std::mutex> g(p->lock);
        p->playing = p->paused = p->finished = p->underrun = 0;
    }
    if (p->movie) {
        p->playing = QT_MOVIE_DO(p->movie, QT_DO_PLAY, nullptr) ? 1 : 0;
    } else {
        p->repeat = gSM->prefs.repeatOnUnderrun;
        if (!p->first) return 0;
        const uint32_t deadline = TIMEOUT_MARK(0, kStartWaitSeconds);
        // The first block must be loaded before anything can start. With asynchronous reads
        // waitRead pumps the completion; a failed read that leaves no buffer ends the wait early,
        // and the deadline limits repeated attempts.
        while (!p->first->buffer && !TIMEOUT_IS_EXPIRED(deadline)) {
            if (!_SM_BUF_CHECK(p) && !p->first->buffer) break;   // nothing more can be read
            if (p->reading) waitRead(p);
        }
        SM_OUT_VOLUME(p->channel, p->volume);
        std::lock_guard<std::mutex> g(p->lock);
        // If the first block did not arrive, bufStart gives 0, no started status is sent and the
        // caller gets 0.
        p->playing = uint8_t(bufStart(p, p->first));
    }
    if (p->playing) status(p, SM_STATUS_STARTED);
    return p->playing;
}

void SM_STOP(SM_PLAYER *p)
{
    if (!p || !p->open) return;
    if (p->channel) {
        if (p->channel->held) SM_OUT_HOLD(p->channel, 0);   // a stop ends a pause
        // The volume goes to 0 for the duration of the stop and is restored below, so the next
        // start finds the player's own level.
        SM_OUT_VOLUME(p->channel, 0);
        {
            // Under the lock: a completion either ran before or finds nothing playing.
            std::lock_guard<std::mutex> g(p->lock);
            SM_OUT_STOP(p->channel);
            release(p->playingEntry);
            p->playingEntry = nullptr;
            // Detached buffers keep their contents, so a restart from the same place can reuse
            // them without reading the file.
            releaseAll(p);
            p->paused = p->finished = p->underrun = 0;
        }
        SM_OUT_VOLUME(p->channel, p->volume);
    } else {
        p->paused = p->finished = p->underrun = 0;
        if (p->movie) QT_MOVIE_DO(p->movie, QT_DO_STOP, nullptr);
    }
    const bool was = p->playing;
    // Cleared before the status is sent, so a hook that asks sees a stopped player. The status is
    // sent only if something was playing, and p is not touched after it because the hook may close
    // it.
    p->playing = 0;
    if (was) status(p, SM_STATUS_STOPPED);
}

void SM_PAUSE(SM_PLAYER *p)
{
    if (!p || !p->open || !p->playing) return;
    // The call toggles, so a second one resumes. For a movie the new state is passed on and no
    // status is sent from here.
    p->paused = !p->paused;
    if (p->movie) {
        uint8_t paused = p->paused;
        QT_MOVIE_DO(p->movie, QT_DO_PAUSE, &paused);
        return;
    }
    SM_OUT_HOLD(p->channel, p->paused);
    status(p, p->paused ? SM_STATUS_PAUSED : SM_STATUS_RESUMED);
}

void SM_REW(SM_PLAYER *p)
{
    if (!p || !p->open) return;
    if (p->movie) {
        QT_MOVIE_DO(p->movie, QT_DO_TO_START, nullptr);
        return;
    }
    std::lock_guard<std::mutex> g(p->lock);
    p->loopCounter = 0;
    // Playback itself is not moved; only the loop count and the position used for time readings go
    // back to the selection's first block.
    p->blockStart = p->first ? p->first->start : 0;
}

void SM_PREROLL(SM_PLAYER *p)
{
    if (!p || !p->open) return;
    if (p->playing) SM_STOP(p);
    if (p->movie) QT_MOVIE_DO(p->movie, QT_DO_RECUE, nullptr);
    else _SM_BUF_CHECK(p);
}

int32_t SM_GET_PLAY_STATUS(SM_PLAYER *p) { return p && p->open && p->playing ? 1 : 0; }

int32_t SM_SET_SELECTION_AF(SM_PLAYER *p, uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t loopCount,
                            uint32_t loopMode)
{
    if (!p || !p->open) return 0;
    if (p->movie) {
        uint8_t loop = loopMode == SM_LOOP;
        QT_MOVIE_SET_PROPERTY(p->movie, QT_MP_LOOP, &loop);
        return 1;
    }
    // An end of 0 means the end of the sound.
    if (!b) b = p->framesToPlay;
    std::lock_guard<std::mutex> g(p->lock);
    p->loopCount = loopCount;
    p->loopMode = loopMode;
    // The two ends may come in either order: 5000 and 1000 select 1000 up to but not including
    // 5000. Equal ends select the whole sound with looping off.
    uint32_t start = std::min(a, b), end = std::max(a, b);
    if (start == end || !end) {
        start = 0, end = p->framesToPlay;
        p->loopMode = 0;
    }
    p->selStart = start;
    p->selEnd = end;
    const auto holding = [&](uint32_t f) -> SM_INDEX * {
        for (SM_INDEX &e : p->index)
            if (f >= e.start && f - e.start < e.frames) return &e;
        return nullptr;
    };
    if (!p->index.empty()) {
        // The end is exclusive, so the last block is the one holding end - 1. With blocks of 44100
        // frames an end of 88200 belongs to the second block, not the third.
        SM_INDEX *first = holding(start), *last = holding(end - 1);
        p->first = first ? first : &p->index.front();
        p->last = last ? last : &p->index.back();
    }
    // During play the buffers stay attached, since the channel is still using one; playCompletion
    // follows the new first and last from the next block on.
    if (!p->playing) releaseAll(p);
    return 1;
}

int32_t SM_SET_SELECTION_VF(SM_PLAYER *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t loopCount,
                            uint32_t loopMode)
{
    if (!p || !p->open) return 0;
    if (p->movie) {
        if (!b) b = p->info.durationFrames;
        uint32_t segment[2] = {std::min(a, b), std::max(a, b)};
        QT_MOVIE_SET_PROPERTY(p->movie, QT_MP_ACTIVE_SEGMENT, segment);
        return 1;
    }
    const uint32_t r = p->info.sampleRate;
    // An end of 0 is passed on unconverted so that it keeps its meaning of playing to the end.
    return SM_SET_SELECTION_AF(p, SM_VF2AF(r, a), b ? SM_VF2AF(r, b) : 0, SM_VF2AF(r, c), SM_VF2AF(r, d), loopCount,
                               loopMode);
}

int32_t SM_GET_PROPERTY(SM_PLAYER *p, uint32_t property, uint32_t *out)
{
    if (!p || !out || (property != SM_PROP_SMPTE && property != SM_PROP_FRAMES)) return 0;
    if (p->movie) return QT_MOVIE_GET_PROPERTY(p->movie, property == SM_PROP_SMPTE ? QT_MP_TIME : QT_MP_TIME_FRAMES, out);
    if (p->playing && !p->paused && p->channel) {
        CPT clock{};
        uint32_t blockStart = 0;
        {
            std::lock_guard<std::mutex> g(p->lock);
            // Clock and block start must be copied together, because the audio thread replaces
            // both when it starts a block.
            clock = p->blockClock;
            blockStart = p->blockStart;
        }
        if (blockStart) {
            CPT now{};
            CP_ASYNC_CLOCK_TIME(&now);
            CPD d{};
            CPT_COMPARE(&now, &clock, &d);
            const float rate = float(double(p->channel->rateMultiplier) / 65536.0);
            // The time since the block started is scaled by the playback rate: at a multiplier of
            // 0x8000, 20 elapsed frames count as 10. While stopped or paused the values of the
            // last reading are returned.
            const uint32_t elapsed = _SM_TRUNC(float(CPD_TO_FRAMES(&d)) * rate);
            p->lastFrames = SM_AF2VF(p->info.sampleRate, blockStart) + elapsed;
            p->lastSmpte = SMPTE_FRAMES2TIME(p->lastFrames);
        }
    }
    *out = property == SM_PROP_SMPTE ? p->lastSmpte : p->lastFrames;
    return 1;
}

int32_t SM_SET_PROPERTY(SM_PLAYER *p, uint32_t property, uint32_t value)
{
    if (!p || (property != SM_PROP_SMPTE && property != SM_PROP_FRAMES)) return 0;
    if (p->movie)
        return QT_MOVIE_SET_PROPERTY(p->movie, property == SM_PROP_SMPTE ? QT_MP_TIME : QT_MP_TIME_FRAMES, &value);
    uint32_t frames = value;
    if (property == SM_PROP_SMPTE) {
        const SMPTERec t = SMPTE_FROM_WORD(value);
        frames = SMPTE_TIME2FRAMES(&t);
    }
    // A channel player is positioned by selecting from there to the end of the sound. This
    // replaces the earlier selection and turns looping off.
    return SM_SET_SELECTION_AF(p, SM_VF2AF(p->info.sampleRate, frames), p->framesToPlay, 0, 0, 0, 0);
}

void SM_SET_PITCH(SM_PLAYER *p, uint32_t rate)
{
    if (!p) return;
    if (p->movie) {
        auto r = int32_t(rate);
        QT_MOVIE_SET_PROPERTY(p->movie, QT_MP_RATE, &r);
    } else {
        SM_OUT_PITCH(p->channel, rate);
    }
}

void SM_GET_VULEVEL(SM_PLAYER *p, uint8_t *right, uint8_t *left, uint32_t)
{
    uint8_t l = 0, r = 0;
    if (p && p->open && p->playing && !p->paused && !p->finished) {
        if (p->channel) {
            // The parameter order differs: this function takes right before left, SM_OUT_GET_VU
            // left before right.
            SM_OUT_GET_VU(p->channel, &l, &r);
        } else if (p->movie) {
            uint32_t w = 0;
            QT_MOVIE_GET_PROPERTY(p->movie, QT_MP_LEVEL, &w);
            // A movie packs both levels into one word, left in the upper half and right in the
            // lower. Each is limited to 255 because the cast to a byte would otherwise wrap.
            l = uint8_t(std::min<uint32_t>(w >> 16, 255));
            r = uint8_t(std::min<uint32_t>(w & 0xFFFF, 255));
        }
    }
    if (right) *right = r;
    if (left) *left = l;
}

void SM_UI_DETTACH(SM_UI **attachment)
{
    if (!attachment || !*attachment) return;
    SM_UI *ui = *attachment;
    *attachment = nullptr;
    if (ui->window && gSM_WINDOWS.windowKill) gSM_WINDOWS.windowKill(ui->window);
    if (ui->player) {
        // The hook saved in the attachment goes back to the player before the attachment is freed,
        // and the player's own pointer is cleared even when a different handle was passed in.
        ui->player->statusHook = ui->savedHook;
        ui->player->ui = nullptr;
    }
    delete ui;
}

/* ---- file hooks ---------------------------------------------------------------------------- */

int32_t SM_AIFF_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *, uint32_t) { return dataStreamHook(p, message); }
int32_t SM_WAVE_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *, uint32_t) { return dataStreamHook(p, message); }
int32_t SM_SDII_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *, uint32_t) { return dataStreamHook(p, message); }

int32_t SM_SND_HOOK(SM_PLAYER *p, uint32_t message, SM_BUFFER *buffer, uint32_t)
{
    // The resource is fetched whole on load, so opening and closing have nothing to do and simply
    // succeed.
    if (message != SM_FILE_LOAD) return 1;
    if (!p || !buffer) return 0;
    std::vector<uint8_t> r;
    if (const int16_t err = SM_SND_GET_RESOURCE(&p->spec, 0, r)) {
        _SM_SET_LAST_RESULT(err);
        return 0;
    }
    // Limiting the offset first keeps the subtraction below from wrapping, and the count then
    // stays within both the resource and the buffer.
    const size_t from = std::min<size_t>(p->info.dataOffset, r.size());
    const size_t n = std::min<size_t>(buffer->capacity, r.size() - from);
    if (n) memcpy(buffer->data, r.data() + from, n);
    buffer->state = SM_BUF_LOADED;
    // Start and frame count match the single index entry exactly. _SM_BUF_CHECK relies on that to
    // attach the loaded buffer without a read.
    buffer->start = 0;
    buffer->frames = p->framesToPlay;
    return 1;
}
