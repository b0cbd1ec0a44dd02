/*
 * qtpdisp.cpp -- the playback object's display (qtpdisp.h).
 *
 * Divisions: offscreen contexts; backgrounds; visual contexts; the movie
 * element's movies; frame requests. A window element is reached through
 * gCP_QT_DISPLAY_WINDOWS (ui/media/qtpdispwin.h).
 */
#include "media/qtpdisp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/core.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "draw/pixels.h"
#include "media/mvcodec.h"
#include "media/mvdref.h"
#include "media/mvplay.h"
#include "media/qtpctl.h"
#include "platform/compositor.h"
#include "platform/display.h"

// Shows a playback object's movie in one visual context at a time and takes it away again.
// _CP_QT_SET_VISUAL_CONTEXT tears the old context down, binds the movie to new pixels or a
// surface, and asks for a letterboxed box through the property call, so the box itself is set by a
// later idle pass. That pass comes back here to rebind an element's pixels, to mark its window as
// drawn and to serve frame requests one at a time. The element table and the screen surfaces are
// shared between objects, so a context that was taken must be given back.
std::vector<CP_QT_ELEM2MOV> gCP_QT_ELEMS2MOV;
// One slot per screen number. The surface is live only while users is above zero; screenSurface
// raises the count and tearDown lowers it.
CP_QT_FSSTATE gCP_QT_FSSTATE[CP_QT_SCREENS];
// Null until the window storey fills it, so each pointer is tested before its call. Without
// target, an element context falls back to invisible().
CP_QT_DISPLAY_WINDOW_HANDLERS gCP_QT_DISPLAY_WINDOWS = {};

namespace {

// Used when the caller gives no positive number of squares.
constexpr int16_t kChessCell = 20;
constexpr uint8_t kVideoBlack[2] = {0x80, 0x10};   // U or V, then Y

CP_RECT cpRect(const MV_RECT &r) { return CP_RECT{r.top, r.left, r.bottom, r.right}; }
MV_RECT mvRect(const CP_RECT &r) { return MV_RECT{r.top, r.left, r.bottom, r.right}; }
bool emptyBox(const MV_RECT &r) { return r.right <= r.left || r.bottom <= r.top; }

// The movie's own picture size: its first enabled video track's (the box
// an invisible context shrank to 1 x 1 would square every later letterbox),
// else the movie box.
MV_RECT naturalBox(const CP_QT *o)
{
    // The background track is passed over by its layer: it was sized from this function's own
    // result and says nothing about the movie. Width and height are 16.16 fixed point and lose
    // their fraction, so 0x02800000 gives 640.
    for (const auto &t : o->movie->tracks)
        if (t->enabled && t->media && t->media->handler == MV_VIDEO_TYPE && t->layer != CP_QT_BACKGROUND_LAYER &&
            t->width > 0 && t->height > 0)
            return MV_RECT{0, 0, int16_t(t->height >> 16), int16_t(t->width >> 16)};
    // A movie with sound alone ends here. The box may be empty, so callers test for that before
    // they use its size.
    return o->movieBox;
}

// The picture letterboxed into the target (the target itself for a movie
// without a picture).
MV_RECT letterbox(const CP_QT *o, const CP_RECT &target)
{
    const MV_RECT natural = naturalBox(o);
    if (emptyBox(natural)) return mvRect(target);
    const CP_RECT source = cpRect(natural);
    CP_RECT out{};
    DRW_LETTERBOX_RECT(&source, &target, &out);
    return mvRect(out);
}

// Only records the wish: the property call leaves the movie alone, and the idle pass applies the
// box later and then reports the change to _CP_QT_DISPLAY_BOX_CHANGED.
void requestBox(CP_QT *o, const MV_RECT &box) { CP_QT_SET_PROPERTY(o, CP_QT_P_SET_BOX, &box, 0); }

// The pixels of an offscreen context as the movie layer takes them.
int32_t pixelsOf(const CPGDI *gdi, MV_PIXELS *out)
{
    // The YUV formats are described by hand, with the width from the bounds and not from the
    // 32-bit world beneath: a 2vuy picture 1280 pixels wide lies in a world of 640. Returns 0 for
    // success, as the movie calls do.
    if (gdi->pixelFormat == CP_QT_PF_2VUY || gdi->pixelFormat == CP_QT_PF_V210) {
        *out = {gdi->pixelBase, gdi->rowBytes, gdi->bounds.right - gdi->bounds.left,
                gdi->bounds.bottom - gdi->bounds.top,
                gdi->pixelFormat == CP_QT_PF_2VUY ? uint32_t(MV_PIXELS_2VUY) : uint32_t(MV_PIXELS_V210)};
        return 0;
    }
    return MV_PIXELS_FROM_GDI(gdi, out);
}

void forgetEntry(const CP_QT *o)
{
    // Removes each entry of the object, so that no element is left pointing at an object about to
    // change context or be freed.
    std::erase_if(gCP_QT_ELEMS2MOV, [o](const CP_QT_ELEM2MOV &e) { return e.object == o; });
}

void detach(CP_QT *o)
{
    // Made inactive before its pixels are taken away, so the movie has no reason to draw while it
    // has no target. A surface is not cleared here; tearDown does that for the kinds that have
    // one.
    MV_SET_MOVIE_ACTIVE(o->movie, false);
    MV_SET_MOVIE_GWORLD(o->movie, nullptr);
}

}  // namespace

/* ---------------------------------------------------------------- offscreen contexts */

int32_t CP_QT_GDI_NEW(CPGDI *gdi, uint16_t width, uint16_t height, uint16_t format, int16_t ctabId, uint32_t flags)
{
    if (!gdi) return 0;
    // Zeroed before the first failure return, so that CP_QT_GDI_DISPOSE finds no world in a
    // refused context and does nothing.
    memset(gdi, 0, sizeof *gdi);
    if (!width || !height) return 0;
    if (format >= 1 && format <= 9) return GDI_NEW_EXT(gdi, width, height, format, ctabId, flags);
    if (format != CP_QT_PF_2VUY && format != CP_QT_PF_V210) return 0;
    // YUV rows in a 32-bit world wide enough for them; the bounds are the picture's.
    const uint32_t rowBytes = format == CP_QT_PF_2VUY ? (uint32_t(width) * 2 + 3) / 4 * 4 : (uint32_t(width) + 47) / 48 * 128;
    // The row size is rounded up to whole groups: 2vuy of width 5 needs 10 bytes and gets 12, v210
    // of width 50 needs two groups of 48 pixels and gets 256. A quarter of that is the width of
    // the 32-bit world, which must fit a signed 16-bit coordinate.
    if (rowBytes / 4 > 32767 || !GDI_NEW_EXT(gdi, uint16_t(rowBytes / 4), height, CP_QT_OFFSCREEN_FORMAT, 0, GDI_NEW_F_NO_CLEAR))
        return 0;
    // From here the bounds no longer match the allocated world. Code that needs the true row
    // length must use rowBytes, and disposal must go through CP_QT_GDI_DISPOSE.
    gdi->bounds = {0, 0, int16_t(height), int16_t(width)};
    gdi->pixelFormat = format;
    if (format == CP_QT_PF_2VUY) {
        // Zero bytes would not be black in 2vuy, so the pair is written for each pixel. This
        // happens whatever GDI_NEW_F_NO_CLEAR says; that flag spares only the v210 clearing below.
        for (int32_t y = 0; y < height; y++) {
            uint8_t *row = gdi->pixelBase + ptrdiff_t(y) * gdi->rowBytes;
            for (int32_t x = 0; x < width; x++) memcpy(row + 2 * x, kVideoBlack, 2);
        }
    } else if (!(flags & GDI_NEW_F_NO_CLEAR)) {
        memset(gdi->pixelBase, 0, size_t(gdi->rowBytes) * height);
    }
    return 1;
}

void CP_QT_GDI_DISPOSE(CPGDI *gdi)
{
    if (!gdi || !gdi->world) return;
    // Puts back the world's own bounds, which CP_QT_GDI_NEW replaced for the YUV formats, so that
    // GDI_DISPOSE sees the context as GDI_NEW_EXT made it.
    gdi->bounds = gdi->world->bounds;
    GDI_DISPOSE(gdi);
}

/* ---------------------------------------------------------------- backgrounds */

int32_t CP_QT_BACKGROUND_IMAGE(uint32_t kind, const CP_PICTURE *picture, int16_t width, int16_t height,
                               int16_t chessCells, std::vector<uint8_t> *desc, std::vector<uint8_t> *data)
{
    CPGDI gdi;
    // The kind is tested first, so a bad one returns before anything is allocated. A failed
    // context needs no disposal either.
    if (kind < CP_QT_BG_BLACK || kind > CP_QT_BG_PICTURE ||
        !CP_QT_GDI_NEW(&gdi, uint16_t(width), uint16_t(height), CP_QT_OFFSCREEN_FORMAT, 0, 0))
        return 0;
    const CP_RECT r{0, 0, height, width};
    CPGDISAVE save;
    GDI_ENTER(&gdi, &save);
    switch (kind) {
    case CP_QT_BG_BLACK: GDI_SET_FORE_RGB(&gdi, 0, 0, 0); DRW_PAINT_RECT(&gdi, &r); break;
    case CP_QT_BG_WHITE: GDI_SET_FORE_RGB(&gdi, 0xFFFF, 0xFFFF, 0xFFFF); DRW_PAINT_RECT(&gdi, &r); break;
    // Exactly one of the two sizes is in use: a chessCells of 8 passes 0 and 8, while a chessCells
    // of 0 passes the 20 pixel square and 0.
    case CP_QT_BG_CHESS: DRW_CHESS_RECT(&gdi, &r, chessCells > 0 ? int16_t(0) : kChessCell, chessCells); break;
    case CP_QT_BG_BARS: DRW_COLORBAR(&gdi, r, 0, 1); break;
    default: if (picture) DRW_DRAW_PICTURE(&gdi, r, picture); break;
    }
    GDI_LEAVE(&gdi, &save);
    MV_PIXELS px{};
    // An error from either step is kept in rc and not returned at once, so the context is disposed
    // of on both paths.
    int32_t rc = pixelsOf(&gdi, &px);
    if (!rc) rc = MV_COMPRESS_IMAGE(&px, MV_FOUR("rle "), MV_QUALITY_LOSSLESS, data, desc);
    CP_QT_GDI_DISPOSE(&gdi);
    return rc == 0;
}

static void dropBackgroundTrack(CP_QT *o)
{
    if (!o->bgTrack) return;
    // The memory reference is forgotten while the media can still be reached; once the track is
    // disposed of, dataRefs is gone with it.
    if (MV_MEDIA md = MV_GET_TRACK_MEDIA(o->bgTrack))
        if (!md->dataRefs.empty()) MV_MEMORY_REF_FORGET(md->dataRefs[0]);
    MV_DISPOSE_MOVIE_TRACK(o->bgTrack);
    o->bgTrack = nullptr;
}

// The image laid behind the movie on a track of its own for the whole
// movie; 1 when the sample was added.
static int32_t addBackground(CP_QT *o, int16_t width, int16_t height)
{
    if (!width || !height) return 0;
    const int64_t duration = MV_GET_MOVIE_DURATION(o->movie);
    dropBackgroundTrack(o);
    MV_DATA_REF ref;
    MV_MEDIA md = nullptr;
    if (MV_MEMORY_REF_MAKE(o->bgData.data(), o->bgData.size(), &ref) ||
        MV_NEW_MOVIE_TRACK(o->movie, width, height, 0x100, &o->bgTrack)) return 0;
    o->bgTrack->layer = CP_QT_BACKGROUND_LAYER;
    int32_t rc = MV_NEW_TRACK_MEDIA(o->bgTrack, MV_VIDEO_TYPE, o->movie->timeScale, &ref, &md);
    // The whole compressed image is one sample, at offset 0 of the memory reference and one time
    // unit long. Its length on the movie's time line comes from the scaling below.
    if (!rc) rc = MV_ADD_MEDIA_SAMPLE_REFERENCES64(md, 0, uint32_t(o->bgData.size()), 1, o->bgDesc, 1, true, nullptr);
    if (rc) {
        CP_CORE_ERRORC("[CPQT] AddMediaSample in _CP_QT_ADD_BG_MEDIA", rc, "CPQT");
        return 0;
    }
    // The track is emptied, given the sample for one unit at time 0, and that unit is stretched.
    // With a duration of 5000 the segment from 0 to 1 becomes 0 to 5000; a duration of 0 or 1
    // needs no stretching.
    MV_DELETE_TRACK_SEGMENT(o->bgTrack, 0, duration);
    MV_INSERT_MEDIA_INTO_TRACK(o->bgTrack, 0, 0, 1, MV_FIXED_ONE);
    if (duration > 1) MV_SCALE_TRACK_SEGMENT(o->bgTrack, 0, 1, duration);
    // Read again because the new track takes part in the movie's box.
    o->movieBox = o->movie->box;
    return 1;
}

/* ---------------------------------------------------------------- visual contexts */

static void tearDown(CP_QT *o)
{
    // A context that failed to apply leaves this bit clear, so nothing is given back twice. The
    // switch reads o->visual, which must therefore still describe the old context.
    if (!(o->state & CP_QT_STATE_VISUAL)) return;
    detach(o);
    switch (o->visual.kind) {
    case CP_QT_VC_ELEMENT: forgetEntry(o); break;
    case CP_QT_VC_WINDOW: MV_SET_MOVIE_SURFACE(o->movie, nullptr); break;
    case CP_QT_VC_FULL: {
        MV_SET_MOVIE_SURFACE(o->movie, nullptr);
        CP_QT_FSSTATE &slot = gCP_QT_FSSTATE[o->visual.screen];
        // The surface goes with its last user: with two objects on a screen the first to leave
        // lowers users to 1 and the picture of the other stays.
        if (slot.users > 0 && --slot.users == 0) PLAT_COMP_DISPOSE(&slot.surface);
        break;
    }
    case CP_QT_VC_OFFSCREEN:
        if (o->offscreen) {
            CP_QT_GDI_DISPOSE(o->offscreen);
            delete o->offscreen;
            o->offscreen = nullptr;
        }
        break;
    default: break;
    }
    // Cleared last. Until a new context sets it again the object counts as shown nowhere, and the
    // two display callbacks below return at once.
    _CP_QT_STATE_SET(o, CP_QT_STATE_VISUAL, false);
}

static int32_t invisible(CP_QT *o)
{
    _CP_QT_DEBUG("Setting visual Context to Invisible", 0);
    // The kind is overwritten because this is also the fallback for a hidden element or an unknown
    // screen. Otherwise the next tearDown would lower the user count of a screen this object never
    // took.
    o->visual.kind = CP_QT_VC_INVISIBLE;
    detach(o);
    requestBox(o, MV_RECT{0, 0, 1, 1});
    _CP_QT_STATE_SET(o, CP_QT_STATE_VISUAL, true);
    return 1;
}

// The shared surface of screen n, made for its first user; null when the
// backend does not list the screen.
static PLAT_SURFACE *screenSurface(uint16_t n)
{
    CP_QT_FSSTATE &slot = gCP_QT_FSSTATE[n];
    if (!slot.users) {
        PLAT_SCREEN sc{};
        const PLAT_DISPLAY *d = gPLAT_DISPLAY;
        if (!d || !d->screenCount || int32_t(n) >= d->screenCount() || !d->screen(int32_t(n), &sc)) return nullptr;
        slot.surface = PLAT_COMP_NEW(PLAT_RECT{sc.top, sc.left, sc.bottom, sc.right}, 0);
        if (!slot.surface) return nullptr;
        PLAT_COMP_SET_FRAME(slot.surface, 0, 0, 0, 0);
        PLAT_COMP_SHOW(slot.surface, 1);
        PLAT_COMP_BRING_TO_FRONT(slot.surface);
    }
    // Counted only after success: the failure returns above leave users at 0, so the next object
    // tries to make the surface again.
    slot.users++;
    return slot.surface;
}

static CP_RECT surfaceRect(PLAT_SURFACE *s)
{
    const PLAT_RECT c = PLAT_COMP_GET_CONTENT(s);
    // Moves the content rectangle to a zero origin, since the movie is placed within the surface:
    // 100, 200, 820, 1480 (top, left, bottom, right) becomes 0, 0, 720, 1280.
    return CP_RECT{0, 0, int16_t(c.bottom - c.top), int16_t(c.right - c.left)};
}

int32_t _CP_QT_SET_VISUAL_CONTEXT(CP_QT *o, const CP_QT_VISUAL_CONTEXT *request)
{
    if (!o || !o->movie || !request) return 0;
    const CP_QT_VISUAL_CONTEXT vc = *request;   // the request may be the context in force
    // Must come before o->visual is overwritten, because it gives back what the old kind and
    // screen number hold.
    tearDown(o);
    bool bgChanged = vc.background != o->visual.background || vc.picture != o->visual.picture;
    if (bgChanged) {
        o->bgData.clear();
        o->bgDesc.clear();
        if (vc.background == CP_QT_BG_NONE) dropBackgroundTrack(o);
    }
    if (vc.background == CP_QT_BG_NONE && vc.picture == o->visual.picture) bgChanged = false;
    o->visual = vc;
    // Clamped before use, since the number indexes gCP_QT_FSSTATE both here and in the later
    // tearDown.
    if (o->visual.screen >= CP_QT_SCREENS) o->visual.screen = 0;
    switch (vc.kind) {
    case CP_QT_VC_OFFSCREEN: {
        _CP_QT_DEBUG("Setting visual Context to Offscreen", 0);
        const MV_RECT box = naturalBox(o);
        const int32_t w = box.right - box.left, h = box.bottom - box.top;
        o->offscreen = new (std::nothrow) CPGDI{};
        MV_PIXELS px{};
        // Any failing step leads to the same release. The visual state bit stays clear then, so no
        // later teardown looks for the buffer.
        if (!o->offscreen || w <= 0 || h <= 0 ||
            !CP_QT_GDI_NEW(o->offscreen, uint16_t(w), uint16_t(h), CP_QT_OFFSCREEN_FORMAT, 0, GDI_NEW_F_NO_CLEAR) ||
            pixelsOf(o->offscreen, &px) || MV_SET_MOVIE_GWORLD(o->movie, &px)) {
            if (o->offscreen) CP_QT_GDI_DISPOSE(o->offscreen);
            delete o->offscreen;
            o->offscreen = nullptr;
            return 0;
        }
        break;
    }
    case CP_QT_VC_INVISIBLE: return invisible(o);
    case CP_QT_VC_ELEMENT: {
        if (!vc.window || !gCP_QT_DISPLAY_WINDOWS.target) return invisible(o);
        _CP_QT_DEBUG("Setting visual Context to Window Element", 0);
        CP_RECT target{};
        int32_t visible = 0;
        // A null element with visible set means the window's content: the movie is shown there,
        // but no table entry is made and no element hook will find it.
        CPELEMENT *e = gCP_QT_DISPLAY_WINDOWS.target(vc.window, vc.element, &target, &visible);
        if (!visible) return invisible(o);
        o->visual.kind = CP_QT_VC_ELEMENT;
        // Only the box is asked for here. The window's pixels are bound in
        // _CP_QT_DISPLAY_BOX_CHANGED, once the box is in force.
        requestBox(o, letterbox(o, target));
        if (e) {
            if (gCP_QT_DISPLAY_WINDOWS.attach) gCP_QT_DISPLAY_WINDOWS.attach(e);
            gCP_QT_ELEMS2MOV.push_back({vc.window, e, o});
        }
        break;
    }
    case CP_QT_VC_WINDOW:
        _CP_QT_DEBUG("Setting visual Context to WindowRef", 0);
        if (!vc.windowRef) return 0;
        MV_SET_MOVIE_SURFACE(o->movie, vc.windowRef);
        requestBox(o, letterbox(o, surfaceRect(vc.windowRef)));
        break;
    case CP_QT_VC_FULL: {
        _CP_QT_DEBUG("Setting visual Context to Full Screen", o->visual.screen + 1);
        PLAT_SURFACE *s = screenSurface(o->visual.screen);
        if (!s) {
            CP_CORE_MESSAGEC("[CPQT] No such screen: the movie is not shown", o->visual.screen, nullptr, "CPQT", 0,
                             CP_MSG_LEVEL_2);
            return invisible(o);
        }
        MV_SET_MOVIE_SURFACE(o->movie, s);
        requestBox(o, letterbox(o, surfaceRect(s)));
        break;
    }
    default: return 0;
    }
    // Backgrounds are made only for objects with the alpha state, at the movie's natural size
    // rather than the size it is shown at.
    if (bgChanged && (o->state & CP_QT_STATE_ALPHA)) {
        const MV_RECT box = naturalBox(o);
        const int16_t w = int16_t(box.right - box.left), h = int16_t(box.bottom - box.top);
        if (o->bgData.empty() && w > 0 && h > 0) CP_QT_BACKGROUND_IMAGE(vc.background, vc.picture, w, h, 0, &o->bgDesc, &o->bgData);
        if (!o->bgData.empty()) addBackground(o, w, h);
    }
    _CP_QT_STATE_SET(o, CP_QT_STATE_VISUAL, true);
    // The teardown made the movie inactive, so an active object must be activated and drawn again;
    // the idle pass does both.
    if (o->state & CP_QT_STATE_ACTIVE) o->pending |= CP_QT_REQ_ACTIVATE | CP_QT_REQ_UPDATE;
    return 1;
}

void _CP_QT_DISPLAY_BOX_CHANGED(CP_QT *o)
{
    if (!(o->state & CP_QT_STATE_VISUAL) || o->visual.kind != CP_QT_VC_ELEMENT) return;
    MV_PIXELS px{};
    CP_RECT box = cpRect(o->movieBox);
    // The handler clips the rectangle it is given, so it gets a copy and o->movieBox stays whole.
    // When no pixels are left the movie loses its target and draws nowhere.
    if (o->visual.window && gCP_QT_DISPLAY_WINDOWS.pixels && gCP_QT_DISPLAY_WINDOWS.pixels(o->visual.window, &box, &px))
        MV_SET_MOVIE_GWORLD(o->movie, &px);
    else
        MV_SET_MOVIE_GWORLD(o->movie, nullptr);
}

void _CP_QT_DISPLAY_DRAWN(CP_QT *o)
{
    if (!(o->state & CP_QT_STATE_VISUAL) || o->visual.kind != CP_QT_VC_ELEMENT || !o->visual.window ||
        !gCP_QT_DISPLAY_WINDOWS.drawn)
        return;
    gCP_QT_DISPLAY_WINDOWS.drawn(o->visual.window);
}

void _CP_QT_DISPLAY_CLEANUP(CP_QT *o)
{
    // The teardown touches the movie, so it runs only once the movie belongs to this thread.
    if (o->movie && !_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) tearDown(o);
    // Repeated outside the teardown, which may have been skipped; a leftover entry would point at
    // a freed object.
    forgetEntry(o);
    // Waiting requests are dropped without their callbacks being called.
    for (CP_QT_FRAME_REQUEST *r : o->frames) delete r;
    o->frames.clear();
    delete o->frame;
    o->frame = nullptr;
}

/* ---------------------------------------------------------------- the movie element */

CP_QT *_CP_QT_ELEMENT_OBJECT(const CPELEMENT *element)
{
    CP_QT *found = nullptr;
    // Runs to the end on purpose: entries are appended, so the last match is the object attached
    // most recently.
    for (CP_QT_ELEM2MOV &e : gCP_QT_ELEMS2MOV)
        if (e.element == element) found = e.object;
    return found;
}

void _CP_QT_ELEMENT_GONE(const CPELEMENT *element)
{
    for (size_t i = 0; i < gCP_QT_ELEMS2MOV.size();) {
        if (gCP_QT_ELEMS2MOV[i].element != element) {
            i++;
            continue;
        }
        CP_QT *o = gCP_QT_ELEMS2MOV[i].object;
        CP_CORE_MESSAGEC("Element Disposed Before Movie...", -1, nullptr, "CPQT", 0, CP_MSG_LEVEL_2);
        // The thread's counted task ends on its own: wait for it, saying so once.
        if (_CP_QT_TASK_IS_ACTIVE(o)) {
            CP_CORE_MESSAGEC("Waiting...", -1, nullptr, "CPQT", 0, CP_MSG_LEVEL_2);
            // The predicate is tested under finishedMx, which the task thread also takes after
            // lowering its count, so the wake cannot slip in between the test and the sleep.
            std::unique_lock<std::mutex> l(o->finishedMx);
            o->finished.wait(l, [o] { return !_CP_QT_TASK_IS_ACTIVE(o); });
        }
        if (!_CP_QT_TASK_MOVIE_TO_THREAD(o->movie)) detach(o);
        // Erasing moves the next entry into this place, so i is not advanced; one element may show
        // several objects.
        gCP_QT_ELEMS2MOV.erase(gCP_QT_ELEMS2MOV.begin() + ptrdiff_t(i));
        // The movie shows nowhere until the owner gives it a new context.
        o->visual.kind = CP_QT_VC_INVISIBLE;
    }
}

void _CP_QT_ELEMENT_MOVED(const CPELEMENT *element, const CP_RECT &rect)
{
    for (CP_QT_ELEM2MOV &e : gCP_QT_ELEMS2MOV)
        if (e.element == element) requestBox(e.object, letterbox(e.object, rect));
}

/* ---------------------------------------------------------------- frame requests */

int32_t CP_QT_DRAW_FRAME(CP_QT *o, CPGDI *target, const MV_RECT *targetRect, uint32_t frame, CP_QT_FRAME_PROC callback,
                         uintptr_t refCon)
{
    if (!o || !callback) return 0;
    // The frame number is kept as an SMPTE time, the form that currentTime is compared in. The
    // deadline stays 0 until the request's turn comes, so waiting in the queue costs it nothing.
    auto *r = new (std::nothrow) CP_QT_FRAME_REQUEST{callback, refCon, target, targetRect ? *targetRect : MV_RECT{},
                                                      SMPTE_FRAMES2TIME(frame), 0};
    if (!r) {
        CP_CORE_ERRORC("[CPQT] No memory for a frame request", -1, "CP_QT_DRAW_FRAME");
        return 0;
    }
    o->frames.push_back(r);
    _CP_QT_DEBUG("Cue Draw Frame", int32_t(frame));
    return 1;
}

void _CP_QT_SERVICE_FRAME_DRAW_TASKS(CP_QT *o)
{
    if (!o->frame) {
        if (o->frames.empty()) return;
        // A first pass takes one request and positions the movie; later passes wait for it to
        // arrive. The others stay queued, since two positions cannot be held at once.
        o->frame = o->frames.front();
        o->frames.pop_front();
        o->frame->deadline = TIMEOUT_MARK(0, CP_QT_FRAME_SECONDS);
        CP_QT_DO(o, CP_QT_DO_GOTO, &o->frame->time);
        return;
    }
    CP_QT_FRAME_REQUEST *r = o->frame;
    // Waits for an exact match of the time. After CP_QT_FRAME_SECONDS the request is finished
    // anyway with result -1, so a frame that is never reached cannot block the queue.
    if (o->currentTime != r->time && !TIMEOUT_IS_EXPIRED(r->deadline)) return;
    const int32_t result = o->currentTime == r->time ? 0 : -1;
    _CP_QT_DEBUG("Drawing Frame", result);
    // The copy needs an offscreen context. The result tells whether the position was reached, not
    // whether pixels were copied.
    if (result == 0 && r->target && o->visual.kind == CP_QT_VC_OFFSCREEN && o->offscreen) {
        CPGDISAVE save;
        GDI_ENTER(r->target, &save);
        GDI_COPYBITS_EXTENDED(o->offscreen, nullptr, r->target, o->offscreen->bounds, cpRect(r->targetRect), 0, 0,
                              nullptr, nullptr);
        GDI_LEAVE(r->target, &save);
    }
    // Cleared before the callback, so the object no longer refers to a request about to be
    // deleted. A request queued from the callback goes to the end of o->frames.
    o->frame = nullptr;
    r->callback(o, CP_QT_FRAME_DRAWN, result, r->refCon);
    delete r;
}
