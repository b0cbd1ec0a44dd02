/*
 * mprqt.cpp -- the movie player kind (see mprqt.h).
 */
#include "ui/players/mprqt.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/async.h"
#include "core/codes.h"
#include "core/files.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "media/gvr.h"
#include "media/movie.h"
#include "media/mvdesc.h"
#include "media/mvfile.h"
#include "media/mvplay.h"
#include "media/qtmovie.h"
#include "media/qtmtools.h"
#include "media/qtplay.h"
#include "platform/compositor.h"
#include "platform/display.h"
#include "players/mprclip.h"
#include "players/mprstat.h"
#include "ui/media/qtout.h"

namespace {

constexpr uint16_t kKind = MPR_KIND_QUICKTIME;
constexpr uint16_t kMaxClips = 8;
constexpr uint32_t kOwner = MV_FOUR("MPR ");
constexpr uint32_t kVuKind = MV_FOUR("stvu"), kLevelKind = MV_FOUR("SLEV");
// The track codes property fills a block of QT_TRACK_CODES_BYTES with 32-bit ids, hence the
// division by 4.
constexpr uint32_t kTrackIdsMax = QT_TRACK_CODES_BYTES / 4;
// 1.0 as a 16.16 fixed-point number, the form of the play rate; half speed is 0x8000.
constexpr uint32_t kFixedOne = 0x10000;
// Full screen: the size taken when the display names no screen.
constexpr int16_t kFullWidth = 1280, kFullHeight = 800;
// Socket hook answers.
enum : uint32_t { kHookDone = 1, kHookFailed = 2, kHookSize = 3 };

// One open clip and its movie. Entries are held by value in Priv::clips, so a Clip pointer or
// reference must not be kept across an open or a close, which may move them.
struct Clip {
    MPR_OPEN_CLIP *clip;
    uint32_t ref;
    CP_FSSPEC file;
    uint8_t given;              // the caller owns the movie
    QT_MOVIE *movie;
    uint32_t duration;
    // Each socket carries the movie's address as its hook context, so the sockets have to go
    // before the movie does.
    std::vector<GVR_SOCKET *> sockets;
    // Requests for the movie's idle after the next: the movie's request
    // machine starts a movie at its preferred rate and pauses it where it
    // goes to, so a rate for a movie that is not playing yet and a play
    // after a go-to follow once those are done.
    int32_t rateAfter;
    uint8_t playAfter;
};

// The state of one player, kept in the device's kindPtr[0]. It is made on MPR_SEL_OPEN and deleted
// on MPR_SEL_CLOSE.
struct Priv {
    CPWIND *stage;
    CPWIND *window;
    // The serial number of the window at the time it was set, compared in windowAlive.
    uint32_t windowSerial;
    int16_t element;
    uint8_t vu, edit, lowRes, noOutput;
    uint32_t background;
    uint32_t lastSelected;
    uint32_t growDeadline;      // 0: none
    // The display asked for, 0 for none. It can be set while fullSurface is still null, for
    // instance before a movie is open; openClip and closeClip then try again.
    uint32_t fullNumber;
    QT_MOVIE *fullOwner;        // the movie the full-screen surface was begun with
    PLAT_SURFACE *fullSurface;
    CP_RECT fullRect;
    // Size and time stamp as last seen; the idle compares the file with them to find out whether
    // it has grown.
    uint64_t size;
    CPT stamp;
    // The clip whose position is reported as the player's. A reference is kept and not a pointer,
    // because the entries can move.
    uint32_t current;           // clip reference, 0 none
    // Set once the position was reported as gone, so that an empty player does not report it again
    // on each idle.
    uint8_t positionCleared;
    std::vector<Clip> clips;
};

Priv *priv(MPR_DEVICE *d) { return static_cast<Priv *>(d->kindPtr[0]); }

Clip *clipOf(Priv *p, const MPR_OPEN_CLIP *c)
{
    for (Clip &e : p->clips)
        if (e.clip == c) return &e;
    return nullptr;
}
Clip *clipByRef(Priv *p, uint32_t ref)
{
    for (Clip &e : p->clips)
        if (e.ref == ref) return &e;
    return nullptr;
}

// An address alone does not identify a window, as a new one may be placed where a closed one was.
// The serial number tells the two apart.
bool windowAlive(const Priv *p)
{
    return p->window && CP_WIND_EXISTS(p->window) && p->window->serial == p->windowSerial;
}

// Both results are cleared first, so they hold defined values even if the file cannot be read.
void fileInfo(CP_FSSPEC *file, uint64_t *size, CPT *stamp)
{
    *size = 0;
    *stamp = CPT{};
    FT_GET_FINFO(file, stamp, nullptr, nullptr, size, nullptr);
}

/* ---- output ------------------------------------------------------------------------------- */

CP_RECT naturalBox(const QT_MOVIE *o)
{
    // The movie object's own box counts if it has a width, otherwise that of the movie inside it;
    // with neither, the result is an empty rectangle.
    const MV_RECT b = o->box.right != o->box.left ? o->box : (o->movie ? o->movie->box : MV_RECT{});
    return CP_RECT{b.top, b.left, b.bottom, b.right};
}

// Sends a movie to the first output there is, in this order: the full-screen surface, the window
// set by the caller, the player's own stage, none. It can be called again at any change of the
// outputs.
void applyOutput(Priv *p, Clip &c)
{
    QT_MOVIE *o = c.movie;
    if (!o) return;
    if (p->fullSurface && o->movie) {
        // A movie is shown in one place at a time, so it leaves its window before it is put on the
        // surface.
        if (o->window) QT_MOVIE_SET_OUTPUT(o, nullptr, 0);
        const CP_RECT box = naturalBox(o);
        CP_RECT r = p->fullRect;
        // Fits the movie into the screen with its proportions kept. A movie without a width has
        // none to keep and gets the whole screen.
        if (box.right != box.left) DRW_LETTERBOX_RECT(&box, &p->fullRect, &r);
        // The owner received the surface when full screen was begun with it; the others have to be
        // given it.
        if (o != p->fullOwner) MV_SET_MOVIE_SURFACE_BOXED(o->movie, p->fullSurface);
        const MV_RECT want{r.top, r.left, r.bottom, r.right};
        QT_MOVIE_SET_PROPERTY(o, QT_MP_RECT, const_cast<MV_RECT *>(&want));
    } else if (windowAlive(p)) {
        QT_MOVIE_SET_OUTPUT(o, p->window, uint16_t(p->element));
    } else if (p->stage && CP_WIND_EXISTS(p->stage)) {
        QT_MOVIE_STAGE_ATTACH_MOVIE(o, p->stage);
        CP_WIND_SHOW(p->stage);
    } else {
        QT_MOVIE_SET_OUTPUT(o, nullptr, 0);
        if (o->movie) MV_SET_MOVIE_SURFACE(o->movie, nullptr);
    }
}

void applyAll(Priv *p)
{
    for (Clip &c : p->clips) applyOutput(p, c);
}

// The output rectangle painted black (the element's, or the content).
void paintBlack(Priv *p)
{
    if (!windowAlive(p)) return;
    // Starts from the window's whole rectangle and narrows it to the element's if one is set and
    // found.
    CP_RECT r = CP_WIND_GET_GDI_RECT(p->window);
    if (p->element)
        if (CPELEMENT *e = _CP_ELEMENT_GET(p->window, uint32_t(p->element))) r = e->rect;
    CPGDI *gdi = CP_WIND_GET_GDI(p->window);
    if (!gdi) return;
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    GDI_SET_FORE_RGB(gdi, 0, 0, 0);
    DRW_PAINT_RECT(gdi, &r);
    GDI_LEAVE(gdi, &save);
}

// Ends full screen and puts the movies back to their windows or the stage. Does nothing when no
// surface is up, and leaves fullNumber alone so that full screen can be entered again.
void leaveFull(Priv *p)
{
    if (!p->fullSurface) return;
    QT_MOVIE *owner = p->fullOwner;
    // Cleared before applyAll runs, since applyOutput would otherwise still choose the surface.
    p->fullSurface = nullptr;
    p->fullOwner = nullptr;
    // The other movies let go of the surface before its owner ends it, so none is left drawing to
    // a surface that is gone.
    for (Clip &c : p->clips)
        if (c.movie && c.movie != owner && c.movie->movie) MV_SET_MOVIE_SURFACE(c.movie->movie, nullptr);
    if (owner && owner->movie) MV_END_FULL_SCREEN(owner->movie);
    applyAll(p);
}

// Full screen on the display of that number (1 the first; the main one
// when there are fewer), begun with the first open movie.
void enterFull(Priv *p)
{
    if (!p->fullNumber || p->fullSurface) return;
    QT_MOVIE *owner = nullptr;
    for (Clip &c : p->clips)
        if (!owner && c.movie && c.movie->movie) owner = c.movie;
    if (!owner) return;
    PLAT_SCREEN s{0, 0, kFullHeight, kFullWidth, 0, 0, kFullHeight, kFullWidth, 0};
    if (gPLAT_DISPLAY && gPLAT_DISPLAY->screen) {
        const int32_t count = gPLAT_DISPLAY->screenCount ? gPLAT_DISPLAY->screenCount() : 1;
        // Display numbers start at 1 and indexes at 0: number 2 gives index 1 with two screens,
        // but index 0 when there is just one.
        const int32_t index = int32_t(p->fullNumber) <= count ? int32_t(p->fullNumber) - 1 : 0;
        if (!gPLAT_DISPLAY->screen(index, &s)) gPLAT_DISPLAY->screen(0, &s);
    }
    // Movies leave their windows before the surface is begun; applyAll then places them on it.
    for (Clip &c : p->clips)
        if (c.movie && c.movie->window) QT_MOVIE_SET_OUTPUT(c.movie, nullptr, 0);
    PLAT_SURFACE *surface = nullptr;
    // On failure fullSurface stays null and fullNumber stays set, so the next clip opened or
    // closed tries again.
    if (MV_BEGIN_FULL_SCREEN(owner->movie, &surface) != 0 || !surface) return;
    p->fullSurface = surface;
    p->fullOwner = owner;
    p->fullRect = CP_RECT{s.top, s.left, s.bottom, s.right};
    applyAll(p);
}

/* ---- background ----------------------------------------------------------------------------- */

void removeBackground(QT_MOVIE *o)
{
    if (!o || !o->movie) return;
    // Track numbers start at 1, and disposing of a track moves the later ones down. Counting from
    // the end keeps the numbers still to be visited right.
    for (int32_t i = MV_GET_MOVIE_TRACK_COUNT(o->movie); i >= 1; i--) {
        MV_TRACK t = MV_GET_MOVIE_INDTRACK(o->movie, i);
        if (t && t->layer == CP_QT_BACKGROUND_LAYER) MV_DISPOSE_MOVIE_TRACK(t);
    }
}

void setBackground(Priv *p, Clip *c)
{
    if (!c || !c->movie || !p->background) return;
    // The former background track goes first, otherwise each change would add another one to the
    // movie.
    removeBackground(c->movie);
    QT_MOVIE_SET_BACKGROUND(c->movie, p->background, 0, 0, 0, 1);
}

/* ---- router sockets ------------------------------------------------------------------------- */

uint32_t vuHook(uint32_t selector, GVR_SOCKET_SETUP *setup, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_FILL) return 0;
    if (!size || *size < 4 || !data) return kHookSize;
    uint32_t level = 0;
    if (!QT_MOVIE_GET_TRACK_PROPERTY(reinterpret_cast<QT_MOVIE *>(context), QT_TP_LEVEL, setup->keys[2], &level))
        return kHookFailed;
    memcpy(data, &level, 4);
    *size = 4;
    return kHookDone;
}

// Takes a level from the router and sets it on the track. One hook serves both volume and balance,
// because keys[3] holds the property to set. The data must be exactly one 4-byte float.
uint32_t levelHook(uint32_t selector, GVR_SOCKET_SETUP *setup, uint32_t, void *data, uint32_t *size, MEM_OBJ *,
                   uintptr_t context, uint8_t *, uint32_t)
{
    if (selector != GVR_SEL_DATA) return 0;
    if (!size || *size != 4 || !data) return kHookSize;
    float value = 0;
    memcpy(&value, data, 4);
    return QT_MOVIE_SET_TRACK_PROPERTY(reinterpret_cast<QT_MOVIE *>(context), setup->keys[3], setup->keys[2], value)
               ? kHookDone
               : kHookFailed;
}

void deleteSockets(Clip &c)
{
    for (GVR_SOCKET *&s : c.sockets) GVR_SOCKET_UNREGISTER(&s);
    c.sockets.clear();
}

// Registers three sockets for each track of the movie: its level as output, volume and balance as
// inputs. They are named after player, track and use, so a track Left of the player A gives
// A.Left.vu, A.Left.volume and A.Left.balance.
void addSockets(MPR_DEVICE *d, Clip &c)
{
    uint32_t ids[kTrackIdsMax] = {};
    if (!c.movie || !QT_MOVIE_GET_PROPERTY(c.movie, QT_MP_TRACK_CODES, ids)) return;
    struct Kind {
        const char *suffix;
        uint32_t direction, mode, dataKind, selector;
        GVR_DATA_HOOK hook;
    };
    const Kind kinds[] = {
        {".vu", GVR_DIR_OUTPUT, GVR_MODE_TIMER, kVuKind, MPR_QT_SOCKET_VU, vuHook},
        {".volume", GVR_DIR_INPUT, 0, kLevelKind, MPR_QT_SOCKET_VOLUME, levelHook},
        {".balance", GVR_DIR_INPUT, 0, kLevelKind, MPR_QT_SOCKET_BALANCE, levelHook},
    };
    // The list ends at the first id of 0, or when the array is full.
    for (uint32_t i = 0; i < kTrackIdsMax && ids[i]; i++) {
        uint8_t track[256] = {0};
        QT_MOVIE_GET_TRACK_PROPERTY(c.movie, QT_TP_NAME, ids[i], track);
        for (const Kind &k : kinds) {
            // The limit counts for one clip; tracks beyond it simply have no sockets.
            if (c.sockets.size() >= MPR_QT_SOCKETS_MAX) return;
            GVR_SOCKET_SETUP s{};
            STR_COPY(s.name, d->setup.name);
            // A length-prefixed string written by hand: the length 1, then the dot.
            STR_ADD(s.name, reinterpret_cast<const uint8_t *>("\x01."));
            STR_ADD(s.name, track);
            uint8_t suffix[16];
            STR_C2P(k.suffix, suffix);
            STR_ADD(s.name, suffix);
            s.dataKind = k.dataKind;
            s.owner = kOwner;
            s.keys[0] = d->setup.deviceId;
            s.keys[1] = c.ref;
            s.keys[2] = ids[i];
            s.keys[3] = k.selector;
            s.blockSize = 4;
            s.tickDivider = 1;
            GVR_SOCKET *sock = GVR_SOCKET_REGISTER(GVR_DEFAULT_ROUTER, k.direction, k.mode, &s, 0, k.hook,
                                                   reinterpret_cast<uintptr_t>(c.movie));
            // If the router refuses one, the rest are not tried. Those registered so far stay in
            // the list and are removed with the clip.
            if (!sock) return;
            c.sockets.push_back(sock);
        }
    }
}

/* ---- clips ---------------------------------------------------------------------------------- */

void disposeClip(Priv *p, Clip &c)
{
    if (p->fullOwner == c.movie && c.movie) leaveFull(p);
    deleteSockets(c);
    // Off the element it is shown in first: the element would reach a
    // disposed movie when it goes.
    if (c.movie) QT_MOVIE_SET_OUTPUT(c.movie, nullptr, 0);
    // A movie that came from the caller is only detached and never disposed of here.
    if (c.movie && !c.given) QT_MOVIE_DISPOSE(&c.movie);
    c.movie = nullptr;
}

void makeCurrent(Priv *p, const Clip *c)
{
    if (c) p->current = c->ref;
}

// Opens the clip's movie and adds it to the list. The entry is added only once there is a movie,
// so a failure leaves the list unchanged; a stage made on the way stays for the next clip.
int32_t openClip(MPR_DEVICE *d, Priv *p, MPR_OPEN_CLIP *oc)
{
    // The player's own window is needed only if the caller set none and did not turn the output
    // off.
    if (!p->stage && !p->window && !p->noOutput) {
        p->stage = QT_MOVIE_STAGE_NEW(0, 0, MPR_QT_STAGE_DLOG, MPR_QT_STAGE_ELEMENT);
        if (!p->stage) return MPR_ERR_CLIP_NOT_FOUND;
        if (p->stage->view) CP_VIEW_SET_PROPERTY(p->stage->view, CP_VIEW_P_TITLE, 0, d->setup.name);
        CP_WIND_SHOW(p->stage);
    }
    Clip c{};
    c.rateAfter = int32_t(QT_NONE);
    c.clip = oc;
    c.ref = oc->ref;
    const MPR_CLIPSPEC &spec = oc->spec;
    // Such a clip names a movie that is already open, through a cookie in material[1]. A cookie
    // that finds nothing ends the opening.
    if (spec.flags & MPR_CLIP_F_DATA) {
        c.movie = static_cast<QT_MOVIE *>(CP_ASYNC_FIND_COOKIE(spec.material[1]));
        if (!c.movie) return MPR_ERR_CLIP_NOT_FOUND;
        c.given = 1;
        _QT_MOVIE_GET_INFO(c.movie);
    } else {
        if (!MPR_CLIPSPEC_TO_FSPEC(&spec, &c.file, 0)) return MPR_ERR_CLIP_NOT_FOUND;
        fileInfo(&c.file, &p->size, &p->stamp);
        p->growDeadline = TIMEOUT_MARK(0, MPR_QT_GROW_SECONDS);
        uint32_t flags = QT_MOVIE_F_METER | QT_MOVIE_F_RESOLVE;
        if (p->vu) flags |= QT_MOVIE_F_METER_WIND;
        if (p->lowRes) flags |= QT_MOVIE_F_PROXY;
        c.movie = QT_MOVIE_OPEN(&c.file, flags);
        if (!c.movie) {
            fileInfo(&c.file, &p->size, &p->stamp);
            return MPR_ERR_SOUND;
        }
        // Its sound on this computer's sound output.
        if (c.movie->movie) MV_SET_MOVIE_SOUND_OUTPUT(c.movie->movie, nullptr);
        setBackground(p, &c);
    }
    // Adding may move the entries, so the reference used from here on is taken afterwards.
    p->clips.push_back(c);
    Clip &e = p->clips.back();
    // The first clip becomes current by being opened; later ones only by a command such as play,
    // still or select.
    if (!p->current) makeCurrent(p, &e);
    // Full screen may have been asked for before there was a movie to begin it with. This comes
    // before applyOutput, which then finds the surface.
    if (p->fullNumber && !p->fullSurface) enterFull(p);
    applyOutput(p, e);
    if (spec.flags & MPR_CLIP_F_SELECTION) {
        uint32_t in = spec.inPoint;
        QT_MOVIE_DO(e.movie, QT_DO_GOTO, &in);
    }
    // A movie of the caller's gets no sockets; it is only cued again.
    if (!e.given) addSockets(d, e);
    else QT_MOVIE_DO(e.movie, QT_DO_RECUE, nullptr);
    if (spec.timeFlags & 0x20) {
        uint8_t on = 1;
        QT_MOVIE_SET_PROPERTY(e.movie, QT_MP_LOOP, &on);
    }
    return MPR_OK;
}

// Closes a clip if it is in the list. No other clip is made current in its place: that waits for
// the next command that does so, or for the next opening.
void closeClip(Priv *p, MPR_OPEN_CLIP *oc)
{
    p->growDeadline = 0;
    auto it = std::find_if(p->clips.begin(), p->clips.end(), [oc](const Clip &c) { return c.clip == oc; });
    if (it == p->clips.end()) return;
    if (it->ref == p->current) {
        p->current = 0;
        paintBlack(p);
    }
    if (p->background && !it->given) removeBackground(it->movie);
    disposeClip(p, *it);
    p->clips.erase(it);
    // If the closed movie was the owner, disposing of it ended full screen; it is begun again with
    // another open movie. While the surface is still up this does nothing.
    if (p->fullNumber) enterFull(p);
}

/* ---- properties ----------------------------------------------------------------------------- */

void setProperty(Priv *p, Clip *c, const MPR_PROPERTY &prop)
{
    switch (prop.code) {
    case MPR_QT_PROP_FULL: {
        const uint32_t number = prop.value > 0 ? uint32_t(prop.value) : 0;
        // The same number again changes nothing, which spares the movies a needless move off the
        // surface and back.
        if (number == p->fullNumber) return;
        CP_CORE_ERRORC("QT Full Screen", int32_t(number), nullptr);
        // The old screen has to be left first, because enterFull does nothing while a surface is
        // up.
        leaveFull(p);
        p->fullNumber = number;
        enterFull(p);
        return;
    }
    case MPR_QT_PROP_BACK: {
        Clip *on = c ? c : clipByRef(p, p->current);
        // Removed while the old value still tells that there is one. A new value of 0 then leaves
        // the movie without a background.
        if (on && p->background) removeBackground(on->movie);
        p->background = prop.data;
        setBackground(p, on);
        return;
    }
    case MPR_QT_PROP_EDIT:
        p->edit = uint8_t(int32_t(prop.value));
        if (c && c->movie) QT_MOVIE_SET_PROPERTY(c->movie, QT_MP_NOTHING, &p->edit);
        return;
    // Read when a file is opened, so it counts for clips opened later; the same holds for the low
    // resolution flag below.
    case MPR_QT_PROP_VULE: p->vu = uint8_t(int32_t(prop.value)); return;
    case MPR_QT_PROP_LOWR: p->lowRes = uint8_t(int32_t(prop.value)); return;
    case MPR_PROP_WIND: {
        // The window arrives as a cookie, not as a pointer. One that no longer exists leaves the
        // player without a window.
        auto *w = static_cast<CPWIND *>(CP_ASYNC_FIND_COOKIE(prop.data));
        p->window = w && CP_WIND_EXISTS(w) ? w : nullptr;
        p->windowSerial = p->window ? p->window->serial : 0;
        p->element = int16_t(prop.value);
        // Element 0 means no output at all, which also keeps openClip from making a stage.
        p->noOutput = p->element == 0;
        if (c && c->movie && (p->element == 0 || windowAlive(p)))
            QT_MOVIE_SET_OUTPUT(c->movie, p->window, uint16_t(p->element));
        return;
    }
    default: return;
    }
}

void getProperty(Clip *c, MPR_PROPERTY *prop)
{
    if (prop->code == MPR_QT_PROP_FSPC) {
        // A new data handle with a copy of the clip's file specification, or 0 without a clip.
        prop->data = c ? KELD_MATERIAL_DATA_NEW(&c->file, sizeof c->file) : 0;
    } else if (prop->code == MPR_QT_PROP_PBOX) {
        uint32_t size = 0;
        auto *out = static_cast<uint8_t *>(KELD_MATERIAL_DATA_GET(prop->data, &size));
        // The answer goes into the caller's own data block and takes 8 bytes: top, left, bottom
        // and right, 16 bits each. A smaller block is left as it is.
        if (!out || size < 8) return;
        int16_t box[4] = {0, 0, 0, 0};
        if (c && c->movie) {
            const CP_RECT r = naturalBox(c->movie);
            box[0] = r.top, box[1] = r.left, box[2] = r.bottom, box[3] = r.right;
        }
        memcpy(out, box, 8);
    }
}

/* ---- the driver ----------------------------------------------------------------------------- */

// The time code the movie's time-code track shows now; 0 without one.
int32_t referenceTime(QT_MOVIE *o, uint32_t *out)
{
    if (!o->tcHandler || !o->movie) return 0;
    const int64_t mediaTime = MV_TRACK_TIME_TO_MEDIA_TIME(o->tcHandler->track, MV_GET_MOVIE_TIME(o->movie), nullptr);
    MV_TIMECODE_DEF def{};
    int64_t number = 0;
    if (mediaTime < 0 || MV_TIMECODE_AT_TIME(o->tcHandler, mediaTime, &def, &number) != 0) return 0;
    int32_t h = 0, m = 0, s = 0, f = 0;
    MV_TIMECODE_FROM_FRAME(def, number, &h, &m, &s, &f);
    const SMPTERec tc{uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(f)};
    *out = SMPTE_TO_WORD(&tc);
    return 1;
}

// Drives the movies, carries out what was put off, and gathers the player's status. Position and
// reference come from the current clip, while playing and still are judged over all the clips.
void idle(MPR_DEVICE *d, Priv *p)
{
    bool any = false, playing = false, still = false;
    for (Clip &c : p->clips) {
        if (!c.movie || !QT_MOVIE_IDLE(c.movie)) continue;
        any = true;
        // At most one put-off request is carried out in a pass. A play goes first, and the rate
        // waits until the movie's state really is play.
        if (c.playAfter) {
            c.playAfter = 0;
            QT_MOVIE_DO(c.movie, QT_DO_PLAY, nullptr);
        } else if (c.rateAfter != int32_t(QT_NONE) && c.movie->applied.state == QT_STATE_PLAY) {
            QT_MOVIE_SET_PROPERTY(c.movie, QT_MP_RATE, &c.rateAfter);
            c.rateAfter = int32_t(QT_NONE);
        }
        uint32_t time = 0;
        uint8_t isPlaying = 0, isPaused = 0;
        QT_MOVIE_GET_PROPERTY(c.movie, QT_MP_TIME, &time);
        QT_MOVIE_GET_PROPERTY(c.movie, QT_MP_PLAYING, &isPlaying);
        QT_MOVIE_GET_PROPERTY(c.movie, QT_MP_PAUSED, &isPaused);
        // Pause is asked first, so a movie that reports both counts as still.
        if (isPaused) still = true;
        else if (isPlaying) playing = true;
        if (c.ref != p->current) continue;
        // The status is marked as changed only when the position moved, which keeps a standing
        // movie from reporting on every idle.
        if (time != d->status.position) {
            d->status.end = c.duration;
            d->status.position = time;
            referenceTime(c.movie, &d->status.reference);
            d->statusChanged = 1;
            p->positionCleared = 0;
        }
        // A file may still be being written. Every MPR_QT_GROW_SECONDS its size and stamp are
        // compared with those last seen, and a difference makes the movie take in the new pieces.
        if (!c.given && p->growDeadline && TIMEOUT_IS_EXPIRED(p->growDeadline)) {
            p->growDeadline = TIMEOUT_MARK(0, MPR_QT_GROW_SECONDS);
            uint64_t size = 0;
            CPT stamp{};
            fileInfo(&c.file, &size, &stamp);
            QT_MOVIE_GET_PROPERTY(c.movie, QT_MP_DURATION, &c.duration);
            if (size != p->size || memcmp(&stamp, &p->stamp, sizeof stamp) != 0) {
                p->size = size;
                p->stamp = stamp;
                QT_MOVIE_APPEND_NEW_PIECES(c.movie);
            }
        }
    }
    if (any) {
        // One playing clip is enough for the player to count as playing; still is reported only
        // when none plays. If no movie answered its idle, both stay as they were.
        if (playing) {
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 1);
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, 0);
        } else {
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_PLAYING, 0);
            _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_STILL, still ? 1 : 0);
        }
    }
    // With no clip left the position is set to all ones, once; the next change of position clears
    // the mark again.
    if (p->clips.empty() && !p->positionCleared) {
        d->status.position = 0xFFFFFFFFu;
        d->statusChanged = 1;
        p->positionCleared = 1;
    }
}

uint32_t qtMain(MPR_DEVICE *d, int32_t selector, void *argument)
{
    switch (selector) {
    case MPR_SEL_OPEN:
        // Opening again keeps the state that is there. If memory runs out the answer is 0.
        if (!d->kindPtr[0]) d->kindPtr[0] = new (std::nothrow) Priv{};
        return d->kindPtr[0] ? 1 : 0;
    case MPR_SEL_CLOSE: {
        Priv *p = priv(d);
        if (!p) return 1;
        // Done before the loop, so that no clip on its way out is given a new output.
        leaveFull(p);
        for (Clip &c : p->clips) disposeClip(p, c);
        p->clips.clear();
        // The stage goes after the movies have been taken off it.
        if (p->stage && CP_WIND_EXISTS(p->stage)) CP_WIND_KILL(p->stage);
        delete p;
        d->kindPtr[0] = nullptr;
        return 1;
    }
    case MPR_SEL_IDLE:
        if (Priv *p = priv(d)) idle(d, p);
        return 0;
    case MPR_SEL_DEFAULT_SETUP: {
        auto *s = static_cast<MPR_DEVICE_SETUP *>(argument);
        if (!s) return 0;
        s->general.value[MPR_GS_PLAY_LATENCY] = 1;
        s->general.value[MPR_GS_STILL_LATENCY] = 1;
        return 1;
    }
    case MPR_SEL_DESCRIBE: {
        auto *desc = static_cast<MPR_DESCRIPTION *>(argument);
        desc->capabilities = 0x187E7;
        desc->recordBits = 0;
        desc->maxPlayClips = kMaxClips;
        desc->maxRecordClips = 0;
        const uint32_t formats[] = {MV_FOUR("MooV"), MV_FOUR("MP3f"), MV_FOUR("dvc!"), MV_FOUR("mavi"),
                                    MV_FOUR("m4a ")};
        // The list is cleared first, so the entries after these five formats are 0.
        memset(desc->formats, 0, sizeof desc->formats);
        memcpy(desc->formats, formats, sizeof formats);
        STR_C2P("QuickTime Movie Player", desc->kindText);
        return 1;
    }
    default:
        return 0;
    }
}

void transportShuttle(MPR_DEVICE *d, bool on) { _MPR_DEV_MODIFY_STATUS(d, 0, MPR_TR_SHUTTLE, on ? 1 : 0); }

// Carries out one command. Each path that returns 1 has ended the command with
// _MPR_DEV_CONTROL_END exactly once; a return of 0 means it was not taken, and nothing was ended.
uint32_t qtControl(MPR_DEVICE *d, MPR_ACTION *a)
{
    Priv *p = priv(d);
    if (!p) return 0;
    // Comes before the test for a clip, since a property can be set on a player with none open.
    if (a->command == MPR_CMD_SET_PROPERTY) {
        Clip *c = a->clip ? clipOf(p, a->clip) : nullptr;
        if (a->property) setProperty(p, c, *static_cast<const MPR_PROPERTY *>(a->property));
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
        return 1;
    }
    if (!a->clip) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
        return 1;
    }
    if (a->command == MPR_CMD_OPEN_PLAY) {
        MPR_OPEN_CLIP *oc = a->clip;
        const int32_t rc = openClip(d, p, oc);
        _MPR_DEV_CONTROL_END(d, rc, a->clipRef, nullptr, 0);
        // The device may be gone once the command has ended, so it is checked before any further
        // use, and the clip is looked up afresh.
        if (rc == MPR_OK && _MPR_DEV_EXISTS(d))
            if (Clip *c = clipOf(p, oc)) {
                QT_MOVIE_GET_PROPERTY(c->movie, QT_MP_DURATION, &c->duration);
                oc->outPoint = c->duration;
                _MPR_DEV_MODIFIED_CLIP_STATUS(d, oc);
            }
        return 1;
    }
    if (a->command == MPR_CMD_CLOSE_PLAY) {
        closeClip(p, a->clip);
        _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
        return 1;
    }
    // The framework's clip may have no entry here, for instance when its opening failed.
    Clip *c = clipOf(p, a->clip);
    if (!c || !c->movie) {
        _MPR_DEV_CONTROL_END(d, MPR_ERR_CLIP_NOT_OPEN, a->clipRef, nullptr, 0);
        return 1;
    }
    QT_MOVIE *o = c->movie;
    switch (a->command) {
    case MPR_CMD_FFD: makeCurrent(p, c), QT_MOVIE_DO(o, QT_DO_TO_END, nullptr); break;
    case MPR_CMD_REW: makeCurrent(p, c), QT_MOVIE_DO(o, QT_DO_TO_START, nullptr); break;
    case MPR_CMD_PLAY: {
        makeCurrent(p, c);
        if (p->stage && CP_WIND_EXISTS(p->stage) && !windowAlive(p) && !p->fullSurface) CP_WIND_SHOW(p->stage);
        // The speed is in percent, and both 0 and 100 mean normal: 100 gives 0x10000, 50 gives
        // 0x8000, and -100 plays backwards at -0x10000.
        int32_t rate = a->speed == 0.0f || a->speed == 100.0f ? int32_t(kFixedOne)
                                                               : int32_t(double(a->speed) / 100 * kFixedOne);
        QT_MOVIE_SET_PROPERTY(o, QT_MP_RATE, &rate);
        QT_MOVIE_DO(o, QT_DO_PLAY, nullptr);
        // If the movie has not reached play yet the rate is kept, and the idle sets it once it
        // has.
        c->rateAfter = o->applied.state == QT_STATE_PLAY ? int32_t(QT_NONE) : rate;
        c->playAfter = 0;
        transportShuttle(d, false);
        break;
    }
    case MPR_CMD_STOP:
        // Without this the idle could start the stopped movie again through a request put off
        // earlier.
        c->playAfter = 0, c->rateAfter = int32_t(QT_NONE);
        QT_MOVIE_DO(o, QT_DO_STOP, nullptr);
        transportShuttle(d, false);
        break;
    case MPR_CMD_STILL: {
        makeCurrent(p, c);
        uint8_t paused = 0;
        QT_MOVIE_GET_PROPERTY(o, QT_MP_PAUSED, &paused);
        // In edit mode a still on a movie that is already paused plays out one frame instead of
        // pausing again.
        if (paused && p->edit) QT_MOVIE_DO(o, QT_DO_ONE_FRAME, nullptr);
        else QT_MOVIE_DO(o, QT_DO_PAUSE, nullptr);
        transportShuttle(d, false);
        break;
    }
    case MPR_CMD_SHUTTLE: {
        makeCurrent(p, c);
        float speed = a->speed;
        QT_MOVIE_DO(o, QT_DO_SHUTTLE, &speed);
        // A shuttle at speed 0 clears the shuttle status.
        transportShuttle(d, speed != 0.0f);
        break;
    }
    case MPR_CMD_STEP: {
        makeCurrent(p, c);
        // Stopped first, so that the time read next stands still. The count is added in time-code
        // arithmetic, so 00:00:01:10 and 5 frames give 00:00:01:15.
        QT_MOVIE_DO(o, QT_DO_STOP, nullptr);
        uint32_t now = 0;
        QT_MOVIE_GET_PROPERTY(o, QT_MP_TIME, &now);
        SMPTERec t = SMPTE_FROM_WORD(now);
        SMPTE_TIMEADD(&t, int16_t(a->count));
        uint32_t to = SMPTE_TO_WORD(&t);
        QT_MOVIE_DO(o, QT_DO_GOTO, &to);
        QT_MOVIE_DO(o, QT_DO_RECUE, nullptr);
        if (p->edit) QT_MOVIE_DO(o, QT_DO_ONE_FRAME, nullptr);
        transportShuttle(d, false);
        break;
    }
    case MPR_CMD_GOTO:
        // Without a position in the request nothing moves, yet the command still ends as done.
        if (a->position.flags & MPR_POS_F_POSITION) {
            makeCurrent(p, c);
            const bool keep = a->position.flags & MPR_POS_F_KEEP_PLAYING;
            if (!keep) QT_MOVIE_DO(o, QT_DO_STOP, nullptr);
            uint32_t to = a->position.position;
            QT_MOVIE_DO(o, QT_DO_GOTO, &to);
            QT_MOVIE_DO(o, keep ? QT_DO_PLAY : QT_DO_RECUE, nullptr);
            // The go-to leaves the movie paused, so the play to follow is left to the idle.
            // Without the keep-playing flag an older request is dropped here.
            c->playAfter = keep ? 1 : 0;
        }
        break;
    case MPR_CMD_SELECT:
        makeCurrent(p, c);
        p->lastSelected = c->ref;
        applyOutput(p, *c);
        break;
    case MPR_CMD_RELOAD:
        if (!c->given) {
            // Sockets are bound to track ids, which a reload may change. They are removed before
            // it and made again from the tracks found afterwards.
            deleteSockets(*c);
            QT_MOVIE_RELOAD(o, a->text[0] ? a->text : nullptr);
            setBackground(p, c);
            addSockets(d, *c);
        } else {
            // A movie of the caller's is not loaded again here; it is put back into its window and
            // cued anew.
            if (windowAlive(p)) QT_MOVIE_SET_OUTPUT(o, p->window, uint16_t(p->element));
            QT_MOVIE_DO(o, QT_DO_RECUE_FORCE, nullptr);
        }
        break;
    case MPR_CMD_GET_PROPERTY:
        if (a->property) getProperty(c, static_cast<MPR_PROPERTY *>(a->property));
        break;
    default:
        return 0;
    }
    _MPR_DEV_CONTROL_END(d, MPR_OK, a->clipRef, nullptr, 0);
    return 1;
}

}  // namespace

// The entry by which the player framework reaches this kind: one function for the device's life
// and idle, one for its commands. There is no emulator for it.
extern const MPR_KIND_DESC gcMPR_KIND_QT = {
    .kind = kKind,
    .name = "movie",
    .driver = {qtMain, qtControl},
    .emulatorMain = nullptr,
};
