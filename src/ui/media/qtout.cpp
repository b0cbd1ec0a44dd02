/*
 * qtout.cpp -- movie output to windows and elements, stages, the hidden
 * movie window and the level meter window (qtout.h).
 */
#include "ui/media/qtout.h"

#include <algorithm>
#include <cstring>

#include "controls/vumeter.h"
#include "core/memory.h"
#include "core/strings.h"
#include "draw/draw.h"
#include "draw/gdi.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/view.h"
#include "gui/viewdraw.h"
#include "gui/wind.h"
#include "media/mvplay.h"
#include "media/qtutil.h"

// Routes a movie object's picture to a window or to one element of it, and keeps gQTELEMS, the
// list that lets an element find its movies again when it is drawn, moved or killed.
// QT_MOVIE_SET_OUTPUT is the centre: stages and the element hook go through it to attach or
// detach. It only asks for a display rectangle, which the object's idle applies later. The level
// meter window runs beside this and polls the sound tracks on its own idle.
std::vector<QT_ELEM_NODE> gQTELEMS;
CPWIND *gQTMOVIEWIND;

namespace {

constexpr int16_t kEmptyColour = 33;   // an element with no movie anywhere
constexpr uint32_t kMeterLow = 0xA2, kMeterMid = 0xE6, kMeterHigh = 0xFF;
constexpr int16_t kMeterInset = 2, kMeterWidth = 6;

const CP_ELEMENT_KIND_DESC kMovieElementKind = {.hook = _QT_MOVIE_ELEMENT_HOOK};

CP_RECT toCp(const MV_RECT &r) { return CP_RECT{r.top, r.left, r.bottom, r.right}; }
MV_RECT toMv(const CP_RECT &r) { return MV_RECT{r.top, r.left, r.bottom, r.right}; }

// The movie box, read from the movie when the cached one is empty: its
// own box, else the size of its largest track (a box the file left empty).
CP_RECT movieBox(QT_MOVIE *o)
{
    // Either side being zero counts as empty.
    auto empty = [](const MV_RECT &r) { return r.right == r.left || r.bottom == r.top; };
    // Without a movie there is nothing to read, so an empty box can come back and callers have to
    // allow for it.
    if (!empty(o->box) || !o->movie) return toCp(o->box);
    o->box = o->movie->box;
    if (empty(o->box)) {
        int32_t width = 0, height = 0;
        for (const auto &t : o->movie->tracks) {
            // Width and height are taken separately, so they may come from different tracks: 640
            // by 480 and 320 by 600 give 640 by 600.
            width = std::max(width, t->width >> 16);
            height = std::max(height, t->height >> 16);
        }
        // The box holds 16-bit coordinates, so a larger size is not narrowed into it and the box
        // stays empty. The order is top, left, bottom, right.
        if (width > 0 && height > 0 && width <= INT16_MAX && height <= INT16_MAX)
            o->box = MV_RECT{0, 0, int16_t(height), int16_t(width)};
    }
    return toCp(o->box);
}

// The display rectangle of the movie in a target: the box letterboxed, or
// the target itself for a box without width.
MV_RECT displayIn(QT_MOVIE *o, const CP_RECT &target)
{
    const CP_RECT box = movieBox(o);
    if (box.right == box.left) return toMv(target);
    CP_RECT out{};
    DRW_LETTERBOX_RECT(&box, &target, &out);
    return toMv(out);
}

// Fills r with colour 33 when `empty` is set, else with the grey behind movies. The enter and
// leave calls bracket the colour change so that it does not stay behind in the window's drawing
// context.
void paintBack(CPWIND *w, const CP_RECT &r, bool empty)
{
    CPGDI *gdi = CP_WIND_GET_GDI(w);
    if (!gdi) return;
    CPGDISAVE save;
    GDI_ENTER(gdi, &save);
    if (empty) GDI_FORE_COLOR(gdi, kEmptyColour);
    else GDI_SET_FORE_RGB(gdi, QT_MOVIE_BACK, QT_MOVIE_BACK, QT_MOVIE_BACK);
    DRW_PAINT_RECT(gdi, &r);
    GDI_LEAVE(gdi, &save);
}

void removeNode(QT_MOVIE *o)
{
    std::erase_if(gQTELEMS, [o](const QT_ELEM_NODE &n) { return n.movie == o; });
}

// The movies shown in an element, copied: detaching changes the registry.
std::vector<QT_MOVIE *> moviesIn(const CPELEMENT *e)
{
    std::vector<QT_MOVIE *> v;
    for (const QT_ELEM_NODE &n : gQTELEMS)
        if (n.element == e) v.push_back(n.movie);
    return v;
}

uint32_t stdEvent(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

}  // namespace

// Detaches from the old place, works out the new rectangle, then attaches. o->window keeps the old
// window until the end because the steps between compare against it.
int32_t QT_MOVIE_SET_OUTPUT(QT_MOVIE *o, CPWIND *window, uint16_t elementIndex)
{
    if (!o) return 0;
    // Comes first so that a new window at a dead window's address is not taken for the current one
    // in the test below.
    _QT_MOVIE_OUTPUT_CHECK(o);
    // A null window never matches here, so a detach always runs in full.
    if (window && window == o->window && elementIndex == o->elementIndex) return 1;
    // The movie stays inactive while its target changes and is switched on again only when there
    // is a new window.
    if (o->movie) MV_SET_MOVIE_ACTIVE(o->movie, false);
    if (o->element) {
        removeNode(o);
        o->element = nullptr;
        o->elementIndex = 0;
    }
    // Stays one pixel in size when the target is hidden or there is no window.
    MV_RECT display{0, 0, 1, 1};
    CPELEMENT *element = nullptr;
    if (window) {
        CP_RECT target{};
        bool visible = false;
        element = elementIndex ? CP_ELEMENT_FIND_BY_INDEX(window->elements, elementIndex) : nullptr;
        if (element) {
            CP_ELEMENT_GETPOS(window, elementIndex, &target);
            visible = CP_ELEMENT_GETVIS(window, elementIndex) != 0;
        } else {
            // The content's own coordinates: the video is placed inside it.
            CP_RECT content{};
            CP_WIND_GET_PROPERTY(window, CP_WIND_P_RECT, &content);
            // A content rectangle of top 40, left 10, bottom 520, right 650 becomes 0, 0, 480,
            // 640.
            target = CP_RECT{0, 0, int16_t(content.bottom - content.top), int16_t(content.right - content.left)};
            visible = !(window->flags & CP_WIND_F_SUSPENDED);
            // An index that finds no element falls back to the content and is stored as 0, so
            // asking again with the same index does not match the test above and routes anew.
            elementIndex = 0;
        }
        if (visible) {
            paintBack(window, target, false);
            display = displayIn(o, target);
        }
    }
    QT_MOVIE_SET_PROPERTY(o, QT_MP_RECT, &display);
    if (!window) {
        if (o->movie) MV_SET_MOVIE_SURFACE(o->movie, nullptr);
    } else {
        // A move between elements of one window keeps the surface, as only the rectangle differs.
        if (window != o->window) {
            QT_SETUP_PORT(window);
            if (o->movie && window->view) MV_SET_MOVIE_SURFACE_BOXED(o->movie, window->view->window);
        }
        if (element) {
            // Done once per element; further movies find it converted. Detaching does not turn it
            // back, so it goes on painting its own background.
            if (element->type != QT_MOVIE_ELEMENT_KIND || element->hook != _QT_MOVIE_ELEMENT_HOOK) {
                CP_ELEMENT_KIND_REGISTER(QT_MOVIE_ELEMENT_KIND, &kMovieElementKind);
                element->type = QT_MOVIE_ELEMENT_KIND;
                element->hook = _QT_MOVIE_ELEMENT_HOOK;
                element->hookData = nullptr;
            }
            o->element = element;
            gQTELEMS.push_back(QT_ELEM_NODE{window, element, o});
        }
        if (o->movie) MV_SET_MOVIE_ACTIVE(o->movie, true);
    }
    o->window = window;
    // Kept beside the pointer because an address can be used again by a later window;
    // _QT_MOVIE_OUTPUT_CHECK compares both.
    o->windowSerial = window ? window->serial : 0;
    o->elementIndex = elementIndex;
    return 1;
}

void _QT_MOVIE_OUTPUT_CHECK(QT_MOVIE *o)
{
    if (!o || !o->window) return;
    if (CP_WIND_EXISTS(o->window) && o->window->serial == o->windowSerial) return;
    // Gone without telling us: nothing of it may be touched.
    removeNode(o);
    // The pointers are dropped without a call on the window or element, since both may already be
    // freed.
    o->element = nullptr;
    o->window = nullptr;
    o->windowSerial = 0;
    o->elementIndex = 0;
    if (o->movie && MV_GET_MOVIE_THREAD_ATTACH_STATE(o->movie) == 1) MV_SET_MOVIE_SURFACE(o->movie, nullptr);
}

uint32_t _QT_MOVIE_ELEMENT_HOOK(CPELEMENT *e, int16_t msg, int16_t, void *data, void *)
{
    if (!e || msg > CP_EM_RECT) return 0;
    switch (msg) {
    case CP_EM_DRAW: {
        // Colour 33 is used only while no element anywhere shows a movie. Once the registry has an
        // entry, an element without a movie is painted grey too.
        paintBack(e->window, e->rect, gQTELEMS.empty());
        if (e->window && e->window->view) CP_VIEW_SHADOWRECT(e->window->view, &e->rect, 1, 0, 1);
        // A movie whose new place waits for its idle is drawn there by it.
        for (QT_MOVIE *o : moviesIn(e))
            if (o->movie && memcmp(&o->applied.rect, &o->wanted.rect, sizeof(MV_RECT)) == 0) MV_UPDATE_MOVIE(o->movie);
        return 0;
    }
    case CP_EM_FOCUSFRAME: return 1;
    case CP_EM_HITTEST:
        return data && DRW_POINT_IN_RECT(e->rect, *static_cast<const CP_POINT *>(data)) ? 1 : 0;
    case CP_EM_KILL:
        // Detaching erases the movie's node and its element pointer, so nothing refers to the
        // element after this.
        for (QT_MOVIE *o : moviesIn(e)) QT_MOVIE_SET_OUTPUT(o, nullptr, 0);
        return 0;
    case CP_EM_RECT:
        for (QT_MOVIE *o : moviesIn(e)) {
            // Letterboxed afresh for each movie, as their boxes can differ. This sets only the
            // wanted rectangle; the idle applies it.
            MV_RECT r = displayIn(o, e->rect);
            QT_MOVIE_SET_PROPERTY(o, QT_MP_RECT, &r);
        }
        // Both rectangles derive from e->rect and have to follow it.
        e->frameRect = CP_ELEMENT_FRAME_RECT(e->rect);
        e->hitRect = e->rect;
        return 0;
    default: return 0;
    }
}

// The element index travels in a small heap block that becomes the window's user data. The window
// owns it from then on, and _QT_MOVIE_STAGE_HOOK frees it when the window is killed.
CPWIND *QT_MOVIE_STAGE_NEW(uint32_t, uint32_t windowFlags, uint32_t dlogID, int16_t elementIndex)
{
    if (!gQT.installed) return nullptr;
    auto *block = static_cast<int16_t *>(MEM_NEW_PTR(sizeof(int16_t), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!block) return nullptr;
    *block = elementIndex;
    CPWIND *w = CP_WIND_NEW_EXT(dlogID, windowFlags ? windowFlags : QT_MOVIE_WIND_KIND, _QT_MOVIE_STAGE_HOOK, block, 0,
                                nullptr, 0);
    if (!w) {
        MEM_DISPOSE_PTR(&block);
        return nullptr;
    }
    QT_SETUP_PORT(w);
    // The mark QT_MOVIE_STAGE_ATTACH_MOVIE looks for before it reads the user data as an index.
    w->classID = QT_STAGE_CLASS;
    return w;
}

int32_t QT_MOVIE_STAGE_ATTACH_MOVIE(QT_MOVIE *o, CPWIND *window)
{
    // The class has to match before the cast below, because other windows keep other things in
    // their user data. Existence is tested first, as the later tests read the window.
    if (!CP_WIND_EXISTS(window) || window->classID != QT_STAGE_CLASS || !window->userData) return 0;
    return QT_MOVIE_SET_OUTPUT(o, window, uint16_t(*static_cast<int16_t *>(window->userData)));
}

uint32_t _QT_MOVIE_STAGE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                              void *userData)
{
    if (msg != CP_WM_KILLED) return stdEvent(w, msg, a, index, e, b);
    QT_CLEANUP_PORT();
    auto *block = static_cast<int16_t *>(userData);
    MEM_DISPOSE_PTR(&block);
    // With the block gone, a later attach to this window is refused instead of reading freed
    // memory.
    w->userData = nullptr;
    return 0;
}

CPWIND *QT_MOVIE_WINDOW(void)
{
    // A remembered window that no longer exists is replaced by a new one.
    if (gQTMOVIEWIND && CP_WIND_EXISTS(gQTMOVIEWIND)) return gQTMOVIEWIND;
    gQTMOVIEWIND = CP_WIND_NEW_EXT(QT_MOVIE_WIND_DLOG, QT_MOVIE_WIND_KIND, _QT_MOVIE_WINDOW_HOOK, nullptr, 0, nullptr, 0);
    return gQTMOVIEWIND;
}

uint32_t _QT_MOVIE_WINDOW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                               void *userData)
{
    switch (msg) {
    case CP_WM_KILLED:
        if (w == gQTMOVIEWIND) gQTMOVIEWIND = nullptr;
        // The shared window is made with null user data and so disposes nothing. A window carrying
        // an object with QT_MOVIE_F_WIND_HOOK set takes that object with it.
        if (auto *o = static_cast<QT_MOVIE *>(userData); o && (o->flags & QT_MOVIE_F_WIND_HOOK)) {
            // Cleared before the dispose, so the window no longer names the object while it is
            // being taken down.
            w->userData = nullptr;
            QT_MOVIE_DISPOSE(&o);
        }
        return 0;
    case CP_WM_CLOSE: CP_WIND_KILL(w); return 0;
    default: return stdEvent(w, msg, a, index, e, b);
    }
}

CPWIND *_QT_MOVIE_METER_WINDOW_OPEN(QT_MOVIE *o)
{
    if (!o || o->sound.empty()) return nullptr;
    CPWIND *w = CP_WIND_NEW_EXT(QT_METER_WIND_DLOG, QT_MOVIE_WIND_KIND, _QT_MOVIE_WINDOW_VUHOOK, o, 0, nullptr, 0);
    if (!w) return nullptr;
    o->meterWindow = w;
    uint16_t width = 0, height = 0;
    CP_VIEW_GET_SIZE(w->view, &width, &height);
    // Only the height of the template counts; the width is set from the track count below.
    CP_RECT r{kMeterInset, kMeterInset, int16_t(height - kMeterInset), int16_t(kMeterInset + kMeterWidth)};
    const uint32_t n = uint32_t(o->sound.size());
    // Elements are numbered from 1, two per track: track 1 has 1 and 2 at left 2 and 12, track 2
    // has 3 and 4 at 22 and 32. The idle handler relies on this numbering.
    for (uint32_t i = 1; i <= 2 * n; i++) {
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, i, &r, 0, nullptr, nullptr);
        N_VU_INIT(nullptr, w, i, 0, 0, kMeterLow, kMeterMid, kMeterHigh);
        r.left = int16_t(r.left + QT_METER_STEP), r.right = int16_t(r.right + QT_METER_STEP);
    }
    CP_VIEW_SET_SIZE(w->view, int16_t(int32_t(QT_METER_TRACK_WIDTH * n) & ~3), int16_t(height), 0);
    uint8_t title[4];
    STR_C2P("VU", title);
    CP_VIEW_SET_PROPERTY(w->view, CP_VIEW_P_TITLE, 0, title);
    STR_C2P("-", w->menuName);
    CP_WIND_SHOW(w);
    return w;
}

uint32_t _QT_MOVIE_WINDOW_VUHOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                 void *userData)
{
    switch (msg) {
    case CP_WM_KILLED:
        // The comparison keeps the death of an older meter window from clearing the pointer to a
        // newer one.
        if (auto *o = static_cast<QT_MOVIE *>(userData); o && o->meterWindow == w) o->meterWindow = nullptr;
        return 0;
    case CP_WM_IDLE: {
        auto *o = static_cast<QT_MOVIE *>(userData);
        if (!o) return 0;
        for (size_t i = 0; i < o->sound.size(); i++) {
            // Starts at zero, so the meters drop to nothing while the movie is missing, opening or
            // being disposed.
            uint32_t lr = 0;
            if (o->movie && !o->opening && !o->disposeStarted)
                QT_MOVIE_GET_TRACK_PROPERTY(o, QT_TP_LEVEL, o->sound[i].code, &lr);
            // Both channels come in one word, left in the upper half: 0x00C80064 is left 200,
            // right 100.
            uint32_t left = lr >> 16, right = lr & 0xFFFF;
            CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(2 * i + 1), CP_VT_U32, &left);
            CP_ELEMENT_SETVAL_BY_TYPE(w, uint32_t(2 * i + 2), CP_VT_U32, &right);
        }
        return 0;
    }
    default: return stdEvent(w, msg, a, index, e, b);
    }
}

// The table is global, so one call serves all movie objects, and a repeated call only writes the
// same entries.
void _QT_MOVIE_OUTPUT_REGISTER(void)
{
    gQT_MOVIE_HANDLERS.setOutput = QT_MOVIE_SET_OUTPUT;
    gQT_MOVIE_HANDLERS.movieWindow = QT_MOVIE_WINDOW;
    gQT_MOVIE_HANDLERS.outputCheck = _QT_MOVIE_OUTPUT_CHECK;
    gQT_MOVIE_HANDLERS.windowExists = [](CPWIND *w) { return CP_WIND_EXISTS(w); };
    gQT_MOVIE_HANDLERS.meterOpen = _QT_MOVIE_METER_WINDOW_OPEN;
    gQT_MOVIE_HANDLERS.meterKill = [](CPWIND *w) { CP_WIND_KILL(w); };
}
