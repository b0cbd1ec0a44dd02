/*
 * prxitems.cpp -- proxy display items; see prxitems.h. The shared state
 * lives from the first requester to the last; items find themselves again
 * through asynchronous cookies, never through pointers the asynchronous
 * layers hold.
 */
#include "render/prxitems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "content/clipres.h"
#include "content/container.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/pixels.h"
#include "media/dvframe.h"
#include "media/movie.h"
#include "media/mvdesc.h"
#include "media/qtpctl.h"
#include "media/qtpdisp.h"
#include "media/qtplay.h"
#include "media/qtptrack.h"

// Renders waveforms and single-frame pictures of clips into pixel buffers that requesters create,
// paint and dispose of by id. Creating an item only allocates and queues it: the idle hook then
// steps it through fetching materials, choosing one, resolving its container, opening the file,
// and reading sound or drawing a frame. Asynchronous stages park the item in the WAITING state
// until their callback sets the next one. Items share opened movies through a cache ordered by
// user count, and material events mostly just flag items for a reload, which the next step carries
// out. KELD_PROXY_INIT has to come first, since the other calls need the id it returns, and
// killing the last requester frees everything shared.
CPGDI *(*gKELD_PROXY_WINDOW_GDI)(void *window) = nullptr;
// The item steps call the content layer through this table, so replacing its entries redirects
// both requests without touching the state machine.
KELD_PROXY_CONTENT_CALLS gKELD_PROXY_CONTENT = {KELDCOM_CLIP2MATERIALS_ASYNC, KELDCOM_RESOLVE_CONTAINER_ASYNC};

namespace {

constexpr const char *kLocation = "KELD PRX";
constexpr uint32_t kModuleId = CP_FOURCC("mevd");
constexpr uint32_t kFileMovie = 0;
constexpr uint32_t kDvAudio1 = CP_FOURCC("dvca"), kDvAudio2 = CP_FOURCC("vdva"), kLittle = CP_FOURCC("sowt");
constexpr uint32_t kSamplesPerFrameDivisor = 25;
constexpr uint32_t kProgressEvery = 5;
constexpr uint32_t kOpenMode = 6;
// A picture whose chosen material has one of these statuses is not reported as finished after it
// is drawn. It waits in WAIT_RELOAD for the file to grow.
constexpr int32_t kStatusRecorded[] = {1, 6, 7};   // the file is still being written

struct Item;
typedef void (*FileCompletion)(struct File *file, uint32_t cookie);

// Someone to call once a file has opened or failed. It holds the item's cookie and not its
// address, so an item freed in the meantime is simply not found.
struct Waiter {
    FileCompletion completion;
    uint32_t cookie;
};

// One cache entry, shared by the items that need the same file. An entry with no users can stay in
// the list, still open, until room is needed or a release asks for closing. Waiters are already
// counted in users before the file is open.
struct File {
    CP_FSSPEC spec{};
    uint32_t kind = kFileMovie;
    CP_QT *movie = nullptr;
    bool open = false;
    MV_RECT box{};
    uint32_t users = 0;
    uint32_t reloadDeadline = 0;   // 0: none
    uint32_t cookie = 0;           // the movie's hook finds the file by it
    std::list<Waiter> waiters;
};

// Sampling plan and results for one waveform. T is the media time scale, S is T / 25, C the
// channels, B the bytes per sample and F the bytes per sample frame. Each point averages A samples
// lying D apart, and successive points lie step samples apart. The peaks vectors hold mean
// magnitudes, two points for each column of the full waveform, and the second vector stays empty
// for mono sound.
struct Wave {
    MV_TRACK track = nullptr;
    MV_MEDIA media = nullptr;
    uint32_t T = 0, S = 0, A = 0, points = 0, format = 0;
    float step = 0;
    uint32_t F = 0, D = 0, C = 0, B = 0;
    bool little = false;
    uint32_t steps = 0;
    std::vector<int16_t> peaks[2];
};

// One proxy and its place in the state machine. At most one cookie is registered for it at a time,
// so an answer to an older request no longer finds it. hold is the time before which the item may
// not be evicted, and disposedWaiting marks one that has left its requester but still has an
// answer to come.
struct Item {
    uint32_t requester = 0, id = 0, userValue = 0, secondValue = 0;
    uint32_t cookie = 0;
    KELD_PROXY_PARAMS p{};   // the rectangle moved to the origin
    uint32_t state = KELD_PROXY_ST_CREATING;
    uint32_t hold = 0;
    bool disposedWaiting = false, reload = false, emptied = false;
    KELDCOM_CLIP2MAT_RESULT *materials = nullptr;
    int32_t chosen = -1;
    uint32_t chosenId = 0;
    File *file = nullptr;
    CPGDI buffer{};
    bool hasBuffer = false;
    Wave wave;
};

struct Requester {
    uint32_t id = 0, flags = 0, maximum = 0, count = 0;
    uint16_t perPass = KELD_PROXY_ITEMS_PER_PASS;
    KELD_PROXY_HOOK hook = nullptr;
    uintptr_t refcon = 0;
    std::list<Item *> items;   // most recently drawn first
};

// Exists while there is at least one requester. The two sample buffers are shared by all items,
// which works because a waveform step fills and consumes them before it returns.
struct Main {
    std::list<Requester> requesters;
    uint32_t lastId = 0;
    std::list<File *> files;   // by user count, highest first
    uint32_t openMovies = 0;
    uint32_t hook = 0;
    std::vector<uint8_t> samples;   // the shared sample handle
    std::vector<uint8_t> dvAudio;   // the shared DV audio buffer
    std::set<Item *> orphans;       // unlinked while waiting
    uint32_t readsThisTurn = 0;
};

Main *gKELD_PROXY_MAIN = nullptr;
// Outlives the shared state, so the event catcher is registered once even when the last requester
// goes and a new one arrives. If the registration fails, the next mainInit tries again.
bool sCatcherRegistered = false;

void notice(const char *text, int32_t code, const char *info)
{
    CP_CORE_MESSAGEC(text, code, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

std::string fileName(const File *f)
{
    char name[256];
    STR_P2C(f->spec.name, name);
    return name;
}

Requester *requesterOf(uint32_t id)
{
    if (!gKELD_PROXY_MAIN || !id) return nullptr;
    for (Requester &r : gKELD_PROXY_MAIN->requesters)
        if (r.id == id) return &r;
    return nullptr;
}

Item *itemOf(Requester *r, uint32_t id)
{
    if (!r) return nullptr;
    for (Item *i : r->items)
        if (i->id == id) return i;
    return nullptr;
}

// Requesters and items draw from the same counter. Zero is skipped on wraparound because the
// lookups and the public calls use it for "none".
uint32_t nextId(void)
{
    if (++gKELD_PROXY_MAIN->lastId == 0) ++gKELD_PROXY_MAIN->lastId;
    return gKELD_PROXY_MAIN->lastId;
}

// Accepts a null requester, so callers can pass the result of a lookup directly. The hook may
// dispose of items or kill requesters, so callers must not rely on r or i afterwards without
// looking them up again.
void send(Requester *r, uint32_t code, const Item *i, void *data = nullptr, uint32_t value = 0)
{
    if (r && r->hook)
        r->hook(r->id, code, i ? i->id : 0, i ? i->userValue : 0, i ? i->secondValue : 0, data, value, r->refcon);
}

/* ---- the open-file cache ---------------------------------------------------------------------- */

// Moves f before the first file whose count is not higher than its own.
void moveByCount(File *f)
{
    // The cache stays sorted by falling user count. With counts 3, 2, 1, a file that now has 2
    // goes ahead of the existing 2. Among unused files the one just released therefore comes
    // first, and the one idle longest sits at the tail, where fileOpenAsync evicts.
    auto &files = gKELD_PROXY_MAIN->files;
    files.remove(f);
    auto at = files.begin();
    while (at != files.end() && (*at)->users > f->users) ++at;
    files.insert(at, f);
}

// Gives up one use without closing anything. The entry is re-sorted at once, because the eviction
// loop judges the whole list by its tail.
void fileRelease(File *f)
{
    if (!f) return;
    if (f->users) f->users--;
    moveByCount(f);
}

void fileFree(File *f)
{
    // The cookie goes first, so a hook call made during the disposal no longer finds the file.
    if (f->cookie) CP_ASYNC_UNREGISTER_COOKIE(f->cookie);
    if (f->movie) CP_QT_DISPOSE(&f->movie, 0);
    delete f;
}

// Closes f when nobody uses it.
void fileClose(File *f)
{
    if (!f || f->users) return;
    gKELD_PROXY_MAIN->files.remove(f);
    // Only files that reported a successful open were counted, so one still opening must not lower
    // the total.
    if (f->open && gKELD_PROXY_MAIN->openMovies) gKELD_PROXY_MAIN->openMovies--;
    fileFree(f);
}

// Clears the item's pointer before the file can be freed. With close set, the file is closed if
// this was its last user; otherwise it stays cached for the next item that wants it.
void itemReleaseFile(Item *i, bool close)
{
    File *f = i->file;
    i->file = nullptr;
    fileRelease(f);
    if (close) fileClose(f);
}

void callWaiters(File *f, File *given)
{
    // The list is emptied before the first call, so a completion that leads to another request for
    // this file cannot disturb the loop, and no waiter is called twice.
    std::list<Waiter> waiters;
    waiters.swap(f->waiters);
    for (const Waiter &w : waiters) w.completion(given, w.cookie);
}

// The movie's natural rectangle: its first enabled picture track's size,
// else the box the object shows it in.
MV_RECT naturalBox(CP_QT *o)
{
    MV_MOVIE movie = nullptr;
    // Track sizes are 16.16 fixed point, so the shift keeps the whole pixels: 720 << 16 gives 720.
    // The rectangle's order is top, left, bottom, right, which is why the height comes before the
    // width.
    if (CP_QT_GET_PROPERTY(o, CP_QT_P_MOVIE, &movie) && movie)
        for (const auto &t : movie->tracks)
            if (t->enabled && t->media && t->media->handler == MV_VIDEO_TYPE && t->width > 0 && t->height > 0)
                return MV_RECT{0, 0, int16_t(t->height >> 16), int16_t(t->width >> 16)};
    MV_RECT box{};
    CP_QT_GET_PROPERTY(o, CP_QT_P_GET_BOX, &box);
    return box;
}

uint32_t movieHook(CP_QT *o, uint32_t code, uint32_t sub, int32_t result, void *, uint32_t, uintptr_t refCon)
{
    // The reference constant is a cookie, so a late call for a file already freed finds nothing
    // and is ignored.
    File *f = static_cast<File *>(CP_ASYNC_FIND_COOKIE(uint32_t(refCon)));
    if (!f || !gKELD_PROXY_MAIN) return 0;
    switch (code) {
    case CP_QT_HOOK_CREATED: {
        // The movie is given an offscreen target as soon as it exists, because its frames are
        // drawn into item buffers and not into a window.
        CP_QT_VISUAL_CONTEXT offscreen{};
        offscreen.kind = CP_QT_VC_OFFSCREEN;
        CP_QT_SET_PROPERTY(o, CP_QT_P_VISUAL, &offscreen, 0);
        CP_QT_SET_PROPERTY(o, CP_QT_P_PROXY, nullptr, 1);
        break;
    }
    case CP_QT_HOOK_OPENED:
        // A repeated report is ignored, so openMovies counts the file once.
        if (f->open) break;
        if (result != 0) {
            CP_CORE_MESSAGEC("[PROX] Cache file open failed!!", result, fileName(f).c_str(), kLocation, 0,
                             CP_MSG_LEVEL_ERROR);
            // The entry leaves the list before the waiters run, so a request made from one of them
            // cannot find the failed file. They receive null, which leaves their items without a
            // file, and the next step reports that. The entry itself is freed last, because
            // callWaiters still reads it.
            gKELD_PROXY_MAIN->files.remove(f);
            callWaiters(f, nullptr);
            fileFree(f);
            break;
        }
        gKELD_PROXY_MAIN->openMovies++;
        f->open = true;
        f->box = naturalBox(o);
        callWaiters(f, f);
        break;
    case CP_QT_HOOK_CHANGED:
        if (sub != CP_QT_SUB_GROWN) break;
        notice("[PROX] Cache file was updated", 0, fileName(f).c_str());
        // Further growth does not push an existing deadline back, so a file that keeps growing is
        // still redrawn at intervals. mainIdle clears the deadline when it expires, and the next
        // growth sets a new one.
        if (!f->reloadDeadline) f->reloadDeadline = TIMEOUT_MARK(0, KELD_PROXY_RELOAD_SECONDS);
        break;
    default:
        break;
    }
    return 0;
}

// 1 when the completion was called or will be; 0 when the file cannot be opened.
int32_t fileOpenAsync(const CP_FSSPEC *spec, uint32_t kind, FileCompletion completion, uint32_t cookie)
{
    Main *m = gKELD_PROXY_MAIN;
    File *found = nullptr;
    // The whole spec is compared byte by byte, unused bytes included, so callers have to build it
    // in zeroed storage as containerResolved does.
    for (File *f : m->files)
        if (f->kind == kind && !std::memcmp(&f->spec, spec, sizeof *spec)) found = f;
    if (found) {
        // The use is counted before the eviction loop below, which protects the file from being
        // closed to make room for itself.
        found->users++;
        moveByCount(found);
        if (found->open) {
            // An open file is answered at once, before this function returns, so the caller's item
            // may already be in its next state.
            completion(found, cookie);
            return 1;
        }
    }
    // Closes unused files from the tail until the number of open movies is under the limit. The
    // list is sorted by count, so a tail in use means every file is in use. The new file is then
    // opened anyway, which makes the limit a soft one.
    while (m->openMovies >= KELD_PROXY_MAX_OPEN_MOVIES && !m->files.empty()) {
        File *tail = m->files.back();
        if (tail->users || tail == found) break;
        fileClose(tail);
    }
    // The file is known but still opening. The completion runs when movieHook hears the outcome.
    if (found) {
        found->waiters.push_back({completion, cookie});
        return 1;
    }
    File *f = new (std::nothrow) File;
    if (!f) return 0;
    f->spec = *spec;
    f->kind = kind;
    f->users = 1;
    f->waiters.push_back({completion, cookie});
    notice("[PROX] New cache file: OPEN", 0, fileName(f).c_str());
    auto at = m->files.begin();
    while (at != m->files.end() && (*at)->users > 1) ++at;
    m->files.insert(at, f);
    if (kind != kFileMovie) return 1;
    f->cookie = CP_ASYNC_REGISTER_COOKIE(f);
    // Without a cookie the hook could not find the file, so no movie is created and the entry is
    // taken back below.
    f->movie = f->cookie ? CP_QT_CREATE_FROM_FILE(kOpenMode, spec, movieHook, f->cookie) : nullptr;
    if (f->movie) return 1;
    m->files.remove(f);
    fileFree(f);
    return 0;
}

/* ---- items ------------------------------------------------------------------------------------ */

void dropCookie(Item *i)
{
    if (i->cookie) CP_ASYNC_UNREGISTER_COOKIE(i->cookie);
    i->cookie = 0;
}

// Replaces any cookie the item already has, so only the answer to the request now being made can
// reach it.
uint32_t takeCookie(Item *i)
{
    dropCookie(i);
    i->cookie = CP_ASYNC_REGISTER_COOKIE(i);
    return i->cookie;
}

// Resets chosen together with the list it indexes. Other code takes chosen >= 0 to mean that
// materials is present.
void freeMaterials(Item *i)
{
    if (i->materials) KELDCOM_CLIP2MATERIALS_DISPOSE(&i->materials);
    i->chosen = -1;
}

void itemFree(Item *i)
{
    dropCookie(i);
    if (i->file) itemReleaseFile(i, false);
    freeMaterials(i);
    if (i->hasBuffer) GDI_DISPOSE(&i->buffer);
    delete i;
}

// Takes an item away from its requester. The message goes out first, while the item is still
// listed and the hook can look it up. An item that is not WAITING is freed at once. A waiting one
// moves to orphans with its buffer and cookie intact, and answered() or mainKill frees it later.
void itemUnlink(Requester *r, Item *i, bool message)
{
    if (message) send(r, KELD_PROXY_ITEM_DISPOSED, i);
    r->items.remove(i);
    if (r->count) r->count--;
    if (i->file) itemReleaseFile(i, false);
    if (i->state != KELD_PROXY_ST_WAITING) {
        itemFree(i);
        return;
    }
    i->disposedWaiting = true;
    gKELD_PROXY_MAIN->orphans.insert(i);
}

// The item an answer is for; an orphan is freed here and null returned.
Item *answered(uint32_t cookie)
{
    // The cookie stays registered for a live item. Each caller drops it, or passes it on as
    // containerResolved does.
    Item *i = static_cast<Item *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (!i || !gKELD_PROXY_MAIN) return nullptr;
    if (i->disposedWaiting) {
        gKELD_PROXY_MAIN->orphans.erase(i);
        itemFree(i);
        return nullptr;
    }
    return i;
}

// Ends an item's work with a success or failure message. The state is set before the hook runs,
// and callers must not touch the item afterwards, since the hook may dispose of it.
void finish(Item *i, const char *failure)
{
    i->state = KELD_PROXY_ST_DONE;
    uint8_t text[256] = {};
    KELD_PROXY_RESULT res{failure ? 0u : 1u, nullptr};
    if (failure) {
        const size_t n = std::min<size_t>(std::strlen(failure), 255);
        // The text is a Pascal string: a length byte, then at most 255 characters. "Unable to draw
        // frame" gives text[0] = 20, and success gives 0. Both the text and the result live on
        // this stack frame, so a hook that wants to keep them has to copy them.
        text[0] = uint8_t(n);
        std::memcpy(text + 1, failure, n);
        res.text = text;
    }
    send(requesterOf(i->requester), KELD_PROXY_ITEM_CHANGED, i, &res, text[0]);
}

int16_t widthOf(const Item *i) { return int16_t(i->p.right - i->p.left); }
int16_t heightOf(const Item *i) { return int16_t(i->p.bottom - i->p.top); }

void fillRect(CPGDI *gdi, const CP_RECT &r, uint16_t red, uint16_t green, uint16_t blue)
{
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    GDI_SET_FORE_RGB(gdi, red, green, blue);
    DRW_PAINT_RECT(gdi, &r);
    GDI_LEAVE(gdi, &save);
}

CP_RECT itemRect(const Item *i)
{
    CP_RECT r{};
    r.top = i->p.top;
    r.left = i->p.left;
    r.bottom = i->p.bottom;
    r.right = i->p.right;
    return r;
}

int32_t newBuffer(Item *i)
{
    // The old buffer goes first and the flag is cleared with it. If the allocation then fails, the
    // item has no buffer, later drawing calls return 0, and nothing is disposed of twice.
    if (i->hasBuffer) GDI_DISPOSE(&i->buffer);
    i->hasBuffer = false;
    // A zero or negative size becomes one pixel. KELD_PROXY_ITEM_CREATE checks the width but not
    // the height, so this also covers an empty height.
    const int16_t w = std::max<int16_t>(widthOf(i), 1), h = std::max<int16_t>(heightOf(i), 1);
    if (!GDI_NEW(&i->buffer, uint16_t(w), uint16_t(h), GDI_FORMAT_OF_DEPTH(i->p.depth), 0)) return 0;
    i->hasBuffer = true;
    return 1;
}

/* ---- the waveform ----------------------------------------------------------------------------- */

const char *waveformPrepare(Item *i)
{
    Wave &w = i->wave;
    const KELD_MATERIAL_SPEC &m = i->materials->specs[i->chosen];
    uint32_t trackId = 0;
    if (!CP_QT_TRACK_FIND_BY_ID(i->file->movie, m.track, &w.track, &w.media, &trackId) || !w.track)
        return "Unable to find audio track in QT movie";
    w.media = MV_GET_TRACK_MEDIA(w.track);
    if (!w.media) return "Unable to get track media";
    if (w.media->timeScale <= 0) return "Unable to get media timescale";
    w.T = uint32_t(w.media->timeScale);
    w.S = w.T / kSamplesPerFrameDivisor;
    const uint32_t W = uint32_t(std::max<int16_t>(i->p.waveWidth, 1));
    // Spreads the item's sound over two points for each column. With T = 48000, S is 1920; a
    // length of 100, a span of 1 and a width of 400 give 1920 * 100 / 800 = 240 samples per point.
    w.step = float(double(w.S) * double(i->p.length) * double(i->p.span) / double(2 * W));
    const uint32_t whole = w.step > 0 ? uint32_t(w.step) : 0;
    // Below 10 samples a step averages one sample.
    w.A = std::clamp<uint32_t>(whole / 10, 1, KELD_PROXY_MAX_AVERAGED);
    std::vector<uint8_t> desc;
    MV_SOUND_DESC sd{};
    if (MV_GET_MEDIA_SAMPLE_DESCRIPTION(w.media, 1, &desc) || !MV_SOUND_DESC_READ(desc, &sd))
        return "Unable to find audio track in QT movie";
    w.C = sd.channels;
    w.B = sd.sampleSize / 8u;
    w.format = sd.format;
    w.little = sd.format == kLittle;
    w.F = w.C * w.B;
    // A frame size of zero is refused here because waveformRead divides by it. A sample size under
    // 8 bits gives B = 0 and ends up here.
    if (!w.F) return "Unable to find audio track in QT movie";
    // Spaces the averaged samples over the step. With 240 samples a step and A = 24, every tenth
    // sample is taken. D is at least 1, so the samples of one point are always distinct.
    w.D = std::max<uint32_t>(whole / w.A, 1);
    for (uint32_t c = 0; c < 2; c++) {
        w.peaks[c].clear();
        if (c == 1 && w.C < 2) break;
        try {
            // Both vectors get their full size now, filled with zeros. That size tells
            // waveformRead when it is done, and a drawing made halfway shows unread columns as a
            // flat line.
            w.peaks[c].assign(2u * W, 0);
        } catch (const std::bad_alloc &) {
            return "Unable to create memory buffer for waveform data";
        }
    }
    w.points = w.steps = 0;
    i->state = KELD_PROXY_ST_READING;
    return nullptr;
}

bool dvAudio(const Wave &w) { return w.format == kDvAudio1 || w.format == kDvAudio2; }

// Assembles the value from single bytes, so it depends neither on the machine's byte order nor on
// alignment.
int16_t sampleAt(const uint8_t *data, uint32_t index, bool little)
{
    const uint8_t *p = data + 2u * index;
    return int16_t(little ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]));
}

// One step: at most one second of media (one DV frame); failure text or null.
const char *waveformRead(Item *i)
{
    Main *m = gKELD_PROXY_MAIN;
    Wave &w = i->wave;
    const uint32_t W2 = uint32_t(w.peaks[0].size());
    const uint64_t whole = w.step > 0 ? uint64_t(w.step) : 0;
    // The position is computed afresh from the point count and the fractional step. Within one
    // chunk o advances by whole samples only, so this keeps the dropped fractions from adding up
    // over the entire waveform.
    const uint64_t p = uint64_t(i->p.frame) * w.S + uint64_t(double(w.points) * double(w.step));
    // Splits the position into the start of its second, c, and the offset into it, o. With T =
    // 48000, p = 100000 gives c = 96000 and o = 4000. For DV sound, c moves on to the start of the
    // frame holding p: with S = 1920, skip is 3840, so c = 99840 and o = 160.
    uint64_t c = uint64_t(w.T) * (p / w.T), o = p - c;
    const bool dv = dvAudio(w);
    if (dv && w.S) {
        const uint64_t skip = w.S * (o / w.S);
        c += skip;
        o -= skip;
    }
    // The samples from media time c: one DV frame, or at most T samples and
    // the handle's size.
    std::vector<uint8_t> chunk;
    int64_t sampleTime = 0;
    uint32_t duration = 0, index = 0;
    const int32_t rc = dv ? MV_GET_MEDIA_SAMPLE2(w.media, int64_t(c), &chunk, &index, &sampleTime, &duration)
                          : MV_GET_MEDIA_SAMPLES(w.media, int64_t(c), KELD_PROXY_SAMPLE_BYTES, w.T, &chunk,
                                                 &sampleTime, &duration);
    if (rc) {
        // Static because the pointer outlives this call. The next error overwrites it, which does
        // no harm since finish() copies the text before it calls the hook.
        static char text[64];
        std::snprintf(text, sizeof text, "GetMediaSample error: %d", int(rc));
        return text;
    }
    // A sample of several sample frames that began before c.
    const size_t skip = !dv && sampleTime < int64_t(c) ? size_t(uint64_t(int64_t(c) - sampleTime) * w.F) : 0;
    const uint32_t size0 = skip < chunk.size() ? uint32_t(std::min<size_t>(chunk.size() - skip, KELD_PROXY_SAMPLE_BYTES)) : 0;
    if (size0) std::memcpy(m->samples.data(), chunk.data() + skip, size0);
    uint32_t size = size0;
    const uint32_t firstDuration = duration;
    const uint8_t *data = m->samples.data();
    if (dv) {
        DATA_DESCRIPTION frame{};
        if (!DV_STD_FRAME2DATADESCRIPTION(m->samples.data(), size, &frame))
            return "Unable to get data description from DV frame";
        // The buffer is shared, so it is cleared to keep sound from an earlier frame out of places
        // the extraction does not fill.
        std::fill(m->dvAudio.begin(), m->dvAudio.end(), 0);
        // Checked before extracting, at four bytes per audio frame, because the extraction call is
        // not given the size of the buffer.
        if (uint64_t(frame.audioFramesPerSample) * 4u > KELD_PROXY_DV_AUDIO_BYTES)
            return "Unable to get data description from DV frame";
        DV_STD_EXTRACT_AUDIO_SAMPLES(0, m->samples.data(), m->dvAudio.data(), nullptr, nullptr, &frame, nullptr);
        data = m->dvAudio.data();
        size = std::min<uint32_t>(w.F * firstDuration, KELD_PROXY_DV_AUDIO_BYTES);
    }
    const uint64_t frames = size / w.F;
    const uint32_t limit16 = size / 2u;   // 16-bit values held
    // Each pass makes one point per channel from the mean magnitude of up to A samples. Near the
    // end of the chunk fewer may be left, so the sum is divided by n, the number really read. The
    // loop stops at the end of the chunk or when the peaks are full, and the next step goes on
    // from w.points.
    while (o < frames && w.points < W2) {
        int64_t sum[2] = {0, 0};
        uint32_t n = 0;
        for (uint32_t k = 0; k < w.A; k++) {
            const uint64_t at = o + uint64_t(k) * w.D;
            if (at >= frames) break;
            const uint64_t index = at * w.C;
            // The right channel's value follows the left one's, so for stereo both have to lie
            // inside the data before either is read.
            if (index + (w.C > 1 ? 1 : 0) >= limit16) break;
            sum[0] += std::abs(int32_t(sampleAt(data, uint32_t(index), w.little)));
            if (w.C > 1) sum[1] += std::abs(int32_t(sampleAt(data, uint32_t(index + 1), w.little)));
            n++;
        }
        if (!n) break;
        w.peaks[0][w.points] = int16_t(sum[0] / n);
        if (w.C > 1) w.peaks[1][w.points] = int16_t(sum[1] / n);
        w.points++;
        o += whole;
    }
    w.steps++;
    return nullptr;
}

// Draws from the stored points without reading media, so it also serves resizing and scrolling.
// Columns outside the stored points are left as they are, which is why a new buffer needs erase.
void waveformDraw(Item *i, bool erase)
{
    if (!i->hasBuffer) return;
    Wave &w = i->wave;
    const int16_t h = heightOf(i);
    // Scaled so that with 16-bit samples a mean of 8192 fills half a lane. For h = 100, stereo has
    // F = 4 and gives 25 pixels each way around centres 25 and 75, and mono has F = 2 and gives 50
    // pixels around centre 50.
    const double scale = double(h) / double(std::max<uint32_t>(w.F, 1)) / 8192.0;
    int16_t centres[2];
    if (w.C < 2) centres[0] = centres[1] = int16_t(h / 2);
    else {
        centres[0] = int16_t(h / 4);
        centres[1] = int16_t(3 * (h / 4));
    }
    CPGDI *g = &i->buffer;
    CPGDISAVE save;
    GDI_ENTER(g, &save);
    if (erase) {
        GDI_SET_FORE_RGB(g, i->p.backColour[0], i->p.backColour[1], i->p.backColour[2]);
        const CP_RECT r = itemRect(i);
        DRW_PAINT_RECT(g, &r);
    }
    GDI_SET_FORE_RGB(g, i->p.waveColour[0], i->p.waveColour[1], i->p.waveColour[2]);
    const size_t held = w.peaks[0].size();
    for (int16_t x = 0; x < widthOf(i); x++) {
        // Each column uses two neighbouring points: the even one sets how far the line goes above
        // the centre, the odd one how far below. firstColumn shifts the window, so with
        // firstColumn = 10, column 0 shows points 20 and 21.
        const int64_t j = 2 * (int64_t(i->p.firstColumn) + x);
        if (j < 0 || size_t(j + 1) >= held) continue;
        for (uint32_t c = 0; c < (w.C > 1 ? 2u : 1u); c++) {
            const std::vector<int16_t> &pk = w.peaks[c];
            DRW_MOVETO(g, x, int16_t(centres[c] - int32_t(pk[size_t(j)] * scale)));
            DRW_LINETO(g, x, int16_t(centres[c] + int32_t(pk[size_t(j + 1)] * scale)));
        }
    }
    GDI_LEAVE(g, &save);
}

/* ---- the picture stamp ------------------------------------------------------------------------ */

bool stillWritten(uint32_t status)
{
    for (int32_t s : kStatusRecorded)
        if (uint32_t(s) == status) return true;
    return false;
}

// Ends the wait begun by stampDraw. If the material is still being written, the item keeps its
// file and waits for a reload without a finished message. Otherwise DRAWN lets the next step
// release the file and report, outside this callback.
void frameDrawn(CP_QT *, uint32_t code, int32_t result, uintptr_t refCon)
{
    Item *i = answered(uint32_t(refCon));
    if (!i || code != CP_QT_FRAME_DRAWN) return;
    dropCookie(i);
    if (result == 0 && i->materials && i->chosen >= 0 && stillWritten(i->materials->specs[i->chosen].status))
        i->state = KELD_PROXY_ST_WAIT_RELOAD;
    else i->state = KELD_PROXY_ST_DRAWN;
}

const char *stampDraw(Item *i)
{
    const CP_RECT area = itemRect(i);
    // A file without a usable box is drawn over the whole item. Otherwise the frame is fitted
    // inside it with its proportions kept, and the grey filled in below remains visible around it.
    CP_RECT target = area;
    File *f = i->file;
    if (f->box.right - f->box.left > 0 && f->box.bottom - f->box.top > 0) {
        CP_RECT source{};
        source.top = f->box.top;
        source.left = f->box.left;
        source.bottom = f->box.bottom;
        source.right = f->box.right;
        DRW_LETTERBOX_RECT(&source, &area, &target);
    }
    fillRect(&i->buffer, area, KELD_PROXY_STAMP_GREY, KELD_PROXY_STAMP_GREY, KELD_PROXY_STAMP_GREY);
    const MV_RECT mv{target.top, target.left, target.bottom, target.right};
    // WAITING is set before the call, because a callback that came at once would set the next
    // state and must not be overwritten. The other requests in stepByState follow the same order.
    i->state = KELD_PROXY_ST_WAITING;
    if (!CP_QT_DRAW_FRAME(i->file->movie, &i->buffer, &mv, i->p.frame, frameDrawn, takeCookie(i))) {
        dropCookie(i);
        return "Unable to draw frame";
    }
    return nullptr;
}

/* ---- the answers that move an item on --------------------------------------------------------- */

void materialsArrived(KELDCOM_CLIP2MAT_RESULT *result, uintptr_t refcon)
{
    Item *i = answered(uint32_t(refcon));
    if (!i) {
        if (result) KELDCOM_CLIP2MATERIALS_DISPOSE(&result);
        return;
    }
    dropCookie(i);
    freeMaterials(i);
    i->materials = result;
    i->state = KELD_PROXY_ST_CHOOSE;
}

void fileOpened(File *f, uint32_t cookie)
{
    // Looks the item up itself instead of calling answered() first, because the use counted for an
    // orphan has to be given back before the orphan is freed.
    Item *i = static_cast<Item *>(CP_ASYNC_FIND_COOKIE(cookie));
    if (!i || i->disposedWaiting) {
        // The cache counted the item as a user: it lets the file go.
        if (f) fileRelease(f);
        if (i) answered(cookie);
        return;
    }
    i->file = f;
    dropCookie(i);
    i->state = KELD_PROXY_ST_OPENED;
}

void containerResolved(int32_t found, const KELDCOM_CONTAINER_INFO *info, uintptr_t refcon)
{
    Item *i = answered(uint32_t(refcon));
    if (!i) return;
    CP_FSSPEC spec{};
    // The chosen index is still valid here. The item has been WAITING since the choice, and
    // nothing replaces its materials in that state.
    const KELD_MATERIAL_SPEC &m = i->materials->specs[i->chosen];
    // A container that is not a folder gives no file.
    const bool built = found && info && KELDCOM_RESOLVE_MATERIAL_FILESPEC_EXT(info, m.fileName, &spec, nullptr, 0) &&
                       spec.name[0];
    // The same cookie goes on to the file cache, so the item stays WAITING under it. The cache may
    // already have answered by the time the call returns, so the item must not be changed after
    // success.
    if (built && (i->p.kind == KELD_PROXY_KIND_WAVEFORM || i->p.kind == KELD_PROXY_KIND_PICTURE) &&
        fileOpenAsync(&spec, kFileMovie, fileOpened, i->cookie))
        return;
    // Without a file the item still moves to OPENED, where the step finds no movie and reports the
    // failure in the usual way.
    dropCookie(i);
    i->state = KELD_PROXY_ST_OPENED;
}

/* ---- the item step ---------------------------------------------------------------------------- */

const char *stepByState(Requester *r, Item *i)
{
    switch (i->state) {
    case KELD_PROXY_ST_FETCH:
        i->state = KELD_PROXY_ST_WAITING;
        if (!gKELD_PROXY_CONTENT.clip2materials(KELDCLM_GET_CURRENT_INFO(), i->p.clipId, nullptr, 0, materialsArrived,
                                                 takeCookie(i))) {
            dropCookie(i);
            return "Unable to fetch material";
        }
        return nullptr;
    case KELD_PROXY_ST_CHOOSE: {
        i->state = KELD_PROXY_ST_WAITING;
        i->chosen = i->materials ? _KELD_PROXY_MATERIAL_CHOOSE(i->materials->specs, i->materials->count,
                                                               i->p.component,
                                                               _KELD_PROXY_RIGHTS(KELDCLM_GET_CURRENT_INFO()))
                                 : -1;
        if (i->chosen < 0) return "No material found";
        const KELD_MATERIAL_SPEC &m = i->materials->specs[i->chosen];
        i->chosenId = m.materialId;
        if (!gKELD_PROXY_CONTENT.resolveContainer(m.containerId, containerResolved, takeCookie(i))) {
            dropCookie(i);
            return "Unable to resolve container";
        }
        return nullptr;
    }
    case KELD_PROXY_ST_OPENED:
        if (!i->file || !i->file->movie) return "Couldn't open material file";
        if (i->p.kind == KELD_PROXY_KIND_WAVEFORM) {
            if (const char *e = waveformPrepare(i)) {
                itemReleaseFile(i, true);
                return e;
            }
            return nullptr;
        }
        return stampDraw(i);
    case KELD_PROXY_ST_READING: {
        gKELD_PROXY_MAIN->readsThisTurn++;
        if (const char *e = waveformRead(i)) {
            itemReleaseFile(i, false);
            return e;
        }
        if (i->wave.points >= i->wave.peaks[0].size()) {
            // The file is released but left open in the cache, so another item on the same file
            // need not open it again.
            itemReleaseFile(i, false);
            waveformDraw(i, false);
            finish(i, nullptr);
        } else if ((r->flags & KELD_PROXY_F_PROGRESS) && i->wave.steps % kProgressEvery == 0) {
            waveformDraw(i, true);
            send(r, KELD_PROXY_ITEM_PROGRESSED, i);
        }
        return nullptr;
    }
    case KELD_PROXY_ST_REDRAW:
        if (!i->file || !i->file->movie) return "Couldn't open material file";
        return stampDraw(i);
    case KELD_PROXY_ST_DRAWN:
        // Closes the movie as well, unless another item still uses it.
        itemReleaseFile(i, true);
        finish(i, nullptr);
        return nullptr;
    default:
        return nullptr;
    }
}

void itemStep(Requester *r, Item *i)
{
    if (i->reload) {
        // A reload starts over from the material list, since the event may have changed which
        // material is best. The file is released with closing, so if no one else uses it a changed
        // file is opened anew.
        i->reload = false;
        if (i->file) itemReleaseFile(i, true);
        i->state = KELD_PROXY_ST_FETCH;
    }
    if (const char *failure = stepByState(r, i)) finish(i, failure);
}

void mainIdle(uint32_t)
{
    Main *m = gKELD_PROXY_MAIN;
    if (!m) return;
    for (File *f : m->files) {
        if (!f->reloadDeadline || !TIMEOUT_IS_EXPIRED(f->reloadDeadline)) continue;
        f->reloadDeadline = 0;
        // Only items parked after drawing a growing file are redrawn. They still hold the file, so
        // the new frame needs no fetch and no open.
        for (Requester &r : m->requesters)
            for (Item *i : r.items)
                if (i->file == f && i->state == KELD_PROXY_ST_WAIT_RELOAD) i->state = KELD_PROXY_ST_REDRAW;
    }
    m->readsThisTurn = 0;
    bool looked = false;
    // By ids: a requester's hook may dispose items or kill requesters.
    std::vector<uint32_t> requesters;
    for (const Requester &r : m->requesters) requesters.push_back(r.id);
    for (uint32_t rid : requesters) {
        Requester *r = requesterOf(rid);
        if (!r) continue;
        uint32_t waiting = 0;
        for (const Item *i : r->items) waiting += i->state == KELD_PROXY_ST_WAITING;
        // A requester with too many answers outstanding starts nothing more this turn, which keeps
        // it from piling up requests.
        if (waiting > KELD_PROXY_WAITING_LIMIT) continue;
        std::vector<uint32_t> items;
        // The list is kept with the most recently drawn items first, so those are served first
        // when the pass limit cuts the turn short.
        for (const Item *i : r->items) items.push_back(i->id);
        uint32_t seen = 0;
        const uint16_t perPass = r->perPass;
        for (uint32_t id : items) {
            if (seen >= perPass || !gKELD_PROXY_MAIN) break;
            // Looked up again for every item, because the previous step may have run a hook that
            // killed this requester or, with the last one, the whole shared state.
            r = requesterOf(rid);
            Item *i = itemOf(r, id);
            if (!i) continue;
            // States with work to do must have values above WAITING. An item that is WAITING is
            // not due even when reload is set: the flag stays until the answer has moved it on, so
            // two requests never run for one item.
            const bool due = i->state > KELD_PROXY_ST_WAITING || (i->state == KELD_PROXY_ST_DONE && i->reload);
            if (!due) continue;
            // Items skipped below also count towards the pass limit.
            seen++;
            // A picture waiting for its file's reload has nothing to do until then.
            if (i->state == KELD_PROXY_ST_WAIT_RELOAD && !i->reload) continue;
            // The read budget is shared by all requesters and starts again each turn, since
            // reading media is done right here in the idle hook.
            if (i->state == KELD_PROXY_ST_READING && !i->reload &&
                gKELD_PROXY_MAIN->readsThisTurn >= KELD_PROXY_READS_PER_TURN)
                continue;
            looked = true;
            itemStep(r, i);
        }
        if (!gKELD_PROXY_MAIN) break;
    }
    if (looked) CP_CORE_YIELD_NO_SLEEP();
}

/* ---- the content events ----------------------------------------------------------------------- */

void emptied(Requester *r, Item *i)
{
    if (i->emptied) return;
    i->emptied = true;
    if (i->file) itemReleaseFile(i, true);
    if (i->hasBuffer) fillRect(&i->buffer, itemRect(i), 0, 0, 0);
    KELD_PROXY_RESULT res{1, nullptr};
    i->state = KELD_PROXY_ST_DONE;
    send(r, KELD_PROXY_ITEM_CHANGED, i, &res, 0);
}

int32_t mainCatcher(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_EVENT || !gKELD_PROXY_MAIN || !data) return 0;
    if (code < KELDACM_EVENT_MATERIAL_RECORD || code > KELDACM_EVENT_MATERIAL_ADDED) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    const bool record = code == KELDACM_EVENT_MATERIAL_RECORD;
    // A record event carries a whole material spec, so its id lies at that field's offset. The
    // other events begin with the id, stored big-endian. Data too short to hold it is ignored.
    const uint32_t at = record ? uint32_t(offsetof(KELD_MATERIAL_SPEC, materialId)) : 0;
    if (size < at + 4) return 0;
    const uint32_t id = CORE_GET_BE32(b + at);
    const bool clipEvent = code == KELDACM_EVENT_MATERIAL_CHANGED || code == KELDACM_EVENT_PROXY_DONE ||
                           code == KELDACM_EVENT_NEXT_PROXY || code == KELDACM_EVENT_MATERIAL_ADDED;
    if (!record && !clipEvent && code != KELDCOM_EVENT_CLIP_EMPTIED) return 0;
    // By ids: a requester's hook may dispose items or kill requesters.
    std::vector<std::pair<uint32_t, uint32_t>> items;
    for (const Requester &r : gKELD_PROXY_MAIN->requesters)
        for (const Item *i : r.items) items.push_back({r.id, i->id});
    for (const auto &[rid, iid] : items) {
        Requester *r = requesterOf(rid);
        Item *i = itemOf(r, iid);
        if (!i) continue;
        // chosenId keeps its old value while a new material list is awaited, so it only counts
        // when chosen is valid. Setting the flag is enough, as the idle hook does the work later.
        if (record && i->chosen >= 0 && i->chosenId == id) i->reload = true;
        if (clipEvent && i->p.clipId == id) i->reload = true;
        // An item that is WAITING is left alone, because its pending answer would overwrite the
        // DONE state.
        if (code == KELDCOM_EVENT_CLIP_EMPTIED && i->p.clipId == id && i->state != KELD_PROXY_ST_WAITING)
            emptied(r, i);
    }
    return 0;
}

/* ---- the shared state ------------------------------------------------------------------------- */

int32_t mainInit(void)
{
    Main *m = new (std::nothrow) Main;
    if (!m) return 0;
    try {
        // These buffers keep a fixed size: waveformRead limits its copies and checks by the same
        // two constants, so both places must change together.
        m->samples.assign(KELD_PROXY_SAMPLE_BYTES, 0);
        m->dvAudio.assign(KELD_PROXY_DV_AUDIO_BYTES, 0);
    } catch (const std::bad_alloc &) {
        delete m;
        CP_CORE_ERRORC("No memory for the proxy items' sample buffers", -108, "KELD_PROXY_INIT");
        return 0;
    }
    gKELD_PROXY_MAIN = m;
    // A Pascal string: octal 017 is 15, the length of the text after it.
    static const uint8_t name[] = "\017KELD Proxy Hook";
    m->hook = CP_CORE_HOOK_REGISTER_EXTENDED(mainIdle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, name, 1);
    if (!sCatcherRegistered) sCatcherRegistered = KELDACM_IMC_REGISTER_MODULE_EXT(kModuleId, mainCatcher, 0, 0, 0, 0, 0);
    return 1;
}

void mainKill(void)
{
    Main *m = gKELD_PROXY_MAIN;
    if (!m) return;
    // Every file goes (nobody is left to use one), then the items that
    // were waiting for them.
    for (File *f : m->files) fileFree(f);
    m->files.clear();
    for (Item *i : m->orphans) itemFree(i);
    m->orphans.clear();
    if (m->hook) CP_CORE_HOOK_UNREGISTER(m->hook);
    delete m;
    gKELD_PROXY_MAIN = nullptr;
}

}  // namespace

/* ---- the material choice ---------------------------------------------------------------------- */

uint32_t _KELD_PROXY_RIGHTS(const KELDACM_CLIENT_INFO *client)
{
    // Without client information no restriction bit is set, so both full and proxy materials are
    // allowed.
    return client ? client->rights[KELD_PROXY_RIGHTS_WORD] : 0;
}

// Picks the index of the material to show, or -1. A permitted entry of the wanted component wins
// at once. Otherwise the choice goes by rank in the table, where a lower index is better.
int32_t _KELD_PROXY_MATERIAL_CHOOSE(const KELD_MATERIAL_SPEC *specs, uint32_t count, uint32_t component,
                                    uint32_t rights)
{
    static const uint32_t ranked[] = {CP_FOURCC("VISO"), CP_FOURCC("VIS1"), CP_FOURCC("VIS2"), CP_FOURCC("TICG")};
    auto rank = [](uint32_t code) {
        for (uint32_t k = 0; k < 4; k++)
            if (ranked[k] == code) return int32_t(k);
        return -1;
    };
    const bool noFull = rights & KELD_PROXY_NO_FULL, noProxy = rights & KELD_PROXY_NO_PROXY;
    for (int pass = 0; pass < 2; pass++) {
        // The second pass runs only for clients barred from full material but allowed proxies, and
        // only when the first found nothing. It then admits full materials flagged to be shown
        // anyway.
        if (pass == 1 && !(noFull && !noProxy)) break;
        int32_t choice = -1;
        for (uint32_t k = 0; specs && k < count; k++) {
            const KELD_MATERIAL_SPEC &m = specs[k];
            if (m.status != KELDCOM_MSTA_READY && m.status != KELDCOM_MSTA_TRANSCODING) continue;
            if (m.flavor != CP_FOURCC("MooV") && m.flavor != CP_FOURCC("MooW") && m.flavor != 0xFF000000u) continue;
            const bool proxy = m.materialFlags & KELD_PROXY_MF_PROXY;
            if (proxy ? noProxy : (noFull && !(pass == 1 && (m.materialFlags & KELD_PROXY_MF_SHOWN_ANYWAY)))) continue;
            if (m.component == component) return int32_t(k);
            const int32_t r = rank(m.component);
            if (r < 0) continue;
            if (choice < 0) choice = int32_t(k);
            else if (!(specs[choice].materialFlags & KELD_PROXY_MF_PROXY) && r <= rank(specs[choice].component))
                choice = int32_t(k);
        }
        if (choice >= 0) return choice;
    }
    return -1;
}

/* ---- requesters and items --------------------------------------------------------------------- */

uint32_t KELD_PROXY_INIT(uint32_t maximumItems, uint32_t flag, KELD_PROXY_HOOK hook, uintptr_t refcon)
{
    if (!hook) return 0;
    if (!gKELD_PROXY_MAIN && !mainInit()) return 0;
    Requester r;
    r.id = nextId();
    r.maximum = maximumItems ? maximumItems : KELD_PROXY_DEFAULT_ITEMS;
    r.flags = flag;
    r.hook = hook;
    r.refcon = refcon;
    gKELD_PROXY_MAIN->requesters.push_back(r);
    // The hook hears its id here, before the caller gets it as the return value. The id returned
    // comes from the local copy, so it does not depend on the listed requester still existing.
    send(&gKELD_PROXY_MAIN->requesters.back(), KELD_PROXY_REQUESTER_CREATED, nullptr);
    return r.id;
}

void KELD_PROXY_KILL(uint32_t requester)
{
    // Each item is reported as disposed before the requester itself is reported as killed, and the
    // hook is still reachable for both. Removal goes by id.
    Requester *r = requesterOf(requester);
    if (!r) return;
    while (!r->items.empty()) {
        // An item waiting keeps its cookie: its answer frees it (a frame
        // being drawn still writes into its buffer).
        itemUnlink(r, r->items.front(), true);
    }
    send(r, KELD_PROXY_REQUESTER_KILLED, nullptr);
    gKELD_PROXY_MAIN->requesters.remove_if([&](const Requester &x) { return x.id == requester; });
    if (gKELD_PROXY_MAIN->requesters.empty()) mainKill();
}

uint32_t KELD_PROXY_ITEM_CREATE(uint32_t requester, const KELD_PROXY_PARAMS *params, uint32_t userValue,
                                uint32_t secondValue)
{
    Requester *r = requesterOf(requester);
    if (!r || !params || params->mask != KELD_PROXY_ALL_FIELDS || params->right <= params->left) return 0;
    // Evicts from the tail, the item drawn longest ago, and stops at the first one still within
    // its hold time, so the maximum can be exceeded. The test runs before the new item is added:
    // with a maximum of 10, a list of 11 drops to 10 and ends at 11 again.
    while (r->count > r->maximum && !r->items.empty() && TIMEOUT_IS_EXPIRED(r->items.back()->hold))
        itemUnlink(r, r->items.back(), true);
    Item *i = new (std::nothrow) Item;
    if (!i) return 0;
    i->requester = requester;
    i->userValue = userValue;
    i->secondValue = secondValue;
    i->p = *params;
    i->p.bottom = int16_t(params->bottom - params->top);
    i->p.right = int16_t(params->right - params->left);
    // The item keeps only its size. Its rectangle starts at the origin because it describes the
    // item's own buffer, and the place on screen comes with each drawing call.
    i->p.top = i->p.left = 0;
    i->hold = TIMEOUT_MARK(0, KELD_PROXY_HOLD_SECONDS);
    if (!newBuffer(i)) {
        delete i;
        return 0;
    }
    // The buffer gets a background at once, so drawing the item before its content is ready shows
    // plain colour.
    if (i->p.kind == KELD_PROXY_KIND_WAVEFORM)
        fillRect(&i->buffer, itemRect(i), i->p.backColour[0], i->p.backColour[1], i->p.backColour[2]);
    else if (i->p.kind == KELD_PROXY_KIND_PICTURE) fillRect(&i->buffer, itemRect(i), 0, 0, 0);
    i->id = nextId();
    r->items.push_front(i);
    r->count++;
    // Nothing is requested here. The idle hook picks the item up from this state.
    i->state = KELD_PROXY_ST_FETCH;
    send(r, KELD_PROXY_ITEM_CREATED, i);
    return i->id;
}

int32_t KELD_PROXY_ITEM_DISPOSE(uint32_t requester, uint32_t item)
{
    Requester *r = requesterOf(requester);
    Item *i = itemOf(r, item);
    if (!i) return 0;
    itemUnlink(r, i, true);
    return 1;
}

int32_t KELD_PROXY_ITEM_DRAW(uint32_t requester, uint32_t item, void *view, CPGDI *gdi, const CP_RECT *rect,
                             int16_t hidden, const uint16_t *colour, uint32_t flags)
{
    if (!requester || !item || !view || !rect) return 0;
    Requester *r = requesterOf(requester);
    Item *i = itemOf(r, item);
    if (!i || !i->hasBuffer) return 0;
    if (!gdi && gKELD_PROXY_WINDOW_GDI) gdi = gKELD_PROXY_WINDOW_GDI(view);
    if (!gdi) return 0;
    // Drawing counts as use: it moves the item to the front, where it is served first and evicted
    // last, and renews its hold time.
    r->items.remove(i);
    r->items.push_front(i);
    i->hold = TIMEOUT_MARK(0, KELD_PROXY_HOLD_SECONDS);
    const int16_t width = int16_t(rect->right - rect->left);
    // Only waveforms whose points may be drawn now are adapted to the view. A width off by one
    // pixel is tolerated, which avoids a new buffer for rounding differences. The points cover the
    // whole waveWidth, so resizing or scrolling redraws from memory and reads no media.
    if (i->p.kind == KELD_PROXY_KIND_WAVEFORM &&
        (i->state == KELD_PROXY_ST_READING || i->state == KELD_PROXY_ST_DONE)) {
        if (std::abs(width - widthOf(i)) > 1) {
            i->p.right = std::max<int16_t>(width, 1);
            i->p.firstColumn = hidden;
            if (!newBuffer(i)) return 0;
            waveformDraw(i, true);
        } else if (hidden != i->p.firstColumn) {
            i->p.firstColumn = hidden;
            waveformDraw(i, true);
        }
    }
    CPGDISAVE save;
    if (flags & KELD_PROXY_DRAW_ENTER) GDI_ENTER(gdi, &save);
    const CP_RECT source = itemRect(i);
    GDI_COPYBITS_EXTENDED(&i->buffer, nullptr, gdi, source, *rect, 0, 0, nullptr, nullptr);
    if (colour && (flags & KELD_PROXY_DRAW_FRAME)) {
        const CP_RGB base{colour[0], colour[1], colour[2]};
        CP_RGB bright{}, dark{};
        GDI_FADE_RGB(&base, &bright, KELD_PROXY_BEVEL_BRIGHT);
        GDI_FADE_RGB(&base, &dark, KELD_PROXY_BEVEL_DARK);
        const bool raised = flags & KELD_PROXY_DRAW_RAISED;
        const CP_RGB &topLeft = raised ? bright : dark, &bottomRight = raised ? dark : bright;
        // Right and bottom lie outside the rectangle, so the last pixels are one less: a 100 by 50
        // rectangle at the origin gives rr = 99 and b = 49.
        const int16_t l = rect->left, t = rect->top, rr = int16_t(rect->right - 1), b = int16_t(rect->bottom - 1);
        GDI_SET_FORE_RGB(gdi, topLeft.red, topLeft.green, topLeft.blue);
        DRW_MOVETO(gdi, l, b);
        DRW_LINETO(gdi, l, t);
        DRW_LINETO(gdi, rr, t);
        GDI_SET_FORE_RGB(gdi, bottomRight.red, bottomRight.green, bottomRight.blue);
        // Starts one pixel below the top and stops one short of the left edge, so the corners
        // drawn by the first stroke keep its colour.
        DRW_MOVETO(gdi, rr, int16_t(t + 1));
        DRW_LINETO(gdi, rr, b);
        DRW_LINETO(gdi, int16_t(l + 1), b);
    }
    if (flags & KELD_PROXY_DRAW_ENTER) GDI_LEAVE(gdi, &save);
    return 1;
}

/* ---- tests ------------------------------------------------------------------------------------ */

uint32_t _KELD_PROXY_COUNT(void) { return gKELD_PROXY_MAIN ? uint32_t(gKELD_PROXY_MAIN->requesters.size()) : 0; }

// Each output is optional. The buffer and the movie remain owned by the item and the file cache,
// so the pointers must not be disposed of or kept.
int32_t _KELD_PROXY_ITEM_PEEK(uint32_t requester, uint32_t item, uint32_t *state, CPGDI **buffer, CP_QT **movie)
{
    Item *i = itemOf(requesterOf(requester), item);
    if (!i) return 0;
    if (state) *state = i->state;
    if (buffer) *buffer = i->hasBuffer ? &i->buffer : nullptr;
    if (movie) *movie = i->file ? i->file->movie : nullptr;
    return 1;
}

// The array has its full size from the start, but only the first *points entries have been read so
// far; the rest are zero. The pointer is good only until the waveform is prepared again or the
// item is freed.
const int16_t *_KELD_PROXY_ITEM_PEAKS(uint32_t requester, uint32_t item, uint32_t channel, uint32_t *points,
                                      uint32_t *averaged)
{
    Item *i = itemOf(requesterOf(requester), item);
    if (!i || channel > 1 || i->wave.peaks[channel].empty()) return nullptr;
    if (points) *points = i->wave.points;
    if (averaged) *averaged = i->wave.A;
    return i->wave.peaks[channel].data();
}

void _KELD_PROXY_RESET(void)
{
    // Killing the last requester frees the shared state, so the pointer is tested again before
    // every round. Clearing the flag afterwards makes the next KELD_PROXY_INIT register the
    // catcher again.
    while (gKELD_PROXY_MAIN && !gKELD_PROXY_MAIN->requesters.empty())
        KELD_PROXY_KILL(gKELD_PROXY_MAIN->requesters.front().id);
    sCatcherRegistered = false;
}

uint32_t _KELD_PROXY_FILE_COUNT(void) { return gKELD_PROXY_MAIN ? uint32_t(gKELD_PROXY_MAIN->files.size()) : 0; }
// Gives the user count of the first cached file with this name. Zero means cached but unused,
// while -1 means not in the cache.
int32_t _KELD_PROXY_FILE_USERS(const char *name)
{
    if (!gKELD_PROXY_MAIN || !name) return -1;
    for (const File *f : gKELD_PROXY_MAIN->files)
        if (fileName(f) == name) return int32_t(f->users);
    return -1;
}

uint32_t _KELD_PROXY_OPEN_MOVIES(void) { return gKELD_PROXY_MAIN ? gKELD_PROXY_MAIN->openMovies : 0; }
